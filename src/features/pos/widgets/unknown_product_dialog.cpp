/*
 * Supplies the shared item entry dialog with its wording for a code that matched no product, and
 * keeps that code for the caller to read.
 */
#include "features/pos/widgets/unknown_product_dialog.h"

namespace kestrova {

UnknownProductDialog::UnknownProductDialog(const QString& code, QWidget* parent)
    : ItemEntryDialog(Texts{QStringLiteral("Produit non référencé"), 380,
                            QStringLiteral("Code-barres scanné : ") + code, QStringLiteral("Divers"),
                            QStringLiteral("Prix de vente *"), QStringLiteral("Ajouter au panier"), false},
                      parent),
      code_(code) {}

} // namespace kestrova
