#pragma once
// Asks in which unit a product sold by pack or carton goes into the cart: one tile per selling unit
// with its catalogue price (always in "DA"). A tile closes the dialog with its unit; "Annuler" with
// none. Enter typed by hand takes the tile that has the keyboard, the piece at first, and the arrows
// move it; a scanner's Enter takes none.
#include "core/models/product.h"

#include <QDialog>
#include <QList>
#include <optional>

class QLabel;
class QPushButton;

namespace kestrova {

class ChoiceListKeys;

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
    // The line that says a code scanned while the chooser is open was not taken.
    QLabel* scanNote() const { return scanNote_; }

    // Closes once: the second press of a double click, or a click after "Annuler", changes nothing.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::optional<QString> chosen_;
    QList<QPushButton*> tiles_;
    QPushButton* cancel_;
    QLabel* scanNote_;
    ChoiceListKeys* keys_;
    bool closed_ = false;
};

} // namespace kestrova
