/*
 * Supplies only the wording, width and default name; fields, checks and result all come from
 * ItemEntryDialog.
 */
#include "features/pos/widgets/free_product_dialog.h"

namespace kestrova {

FreeProductDialog::FreeProductDialog(QWidget* parent)
    : ItemEntryDialog(Texts{QStringLiteral("Produit libre"), 340, QString(), QStringLiteral("Autre"),
                            QStringLiteral("Prix *"), QStringLiteral("Ajouter"), true},
                      parent) {}

} // namespace kestrova
