#pragma once
// "Produit libre": an item typed by hand (a service, a loose article), sold at the typed price with
// no tax and no stock. Open with open(); read result() when it finishes accepted.
#include "features/pos/widgets/item_entry_dialog.h"

namespace kestrova {

using FreeProductDialogResult = ItemEntryResult;

class FreeProductDialog : public ItemEntryDialog {
    Q_OBJECT
public:
    explicit FreeProductDialog(QWidget* parent = nullptr);
};

} // namespace kestrova
