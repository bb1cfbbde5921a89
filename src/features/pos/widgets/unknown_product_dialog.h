#pragma once
// "Produit non référencé": the cashier names and prices a scanned code that matches no product.
// Open with open(); read result() when it finishes accepted.
#include "features/pos/widgets/item_entry_dialog.h"

namespace kestrova {

using UnknownProductDialogResult = ItemEntryResult;

class UnknownProductDialog : public ItemEntryDialog {
    Q_OBJECT
public:
    // `code` is the scanned code as the till normalised it.
    explicit UnknownProductDialog(const QString& code, QWidget* parent = nullptr);
    QString code() const { return code_; }

private:
    QString code_;
};

} // namespace kestrova
