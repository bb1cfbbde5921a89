#pragma once
// Asks in which unit a product sold by pack or carton goes into the cart: one tile per selling unit
// with its catalogue price (always in "DA"). A tile closes the dialog with its unit; "Annuler" with
// none.
#include "core/models/product.h"

#include <QDialog>
#include <QList>
#include <optional>

class QPushButton;

namespace kestrova {

class UnitChooserDialog : public QDialog {
    Q_OBJECT
public:
    struct Tile {
        QString unit;   // "piece", "pack" or "carton"
        QString label;
        double price;   // the catalogue price a cart line of that unit gets
    };

    explicit UnitChooserDialog(const Product& product, QWidget* parent = nullptr);

    // The tiles of a product, piece first.
    static QList<Tile> tilesOf(const Product& product);

    std::optional<QString> chosenUnit() const { return chosen_; }
    QList<QPushButton*> tileButtons() const { return tiles_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    std::optional<QString> chosen_;
    QList<QPushButton*> tiles_;
    QPushButton* cancel_;
};

} // namespace kestrova
