#pragma once
// The variant chooser: a scanned extra barcode of a product that has several, and the cashier picks
// the product itself or one of its extra barcodes. It follows the till's pending choice and closes
// itself with no value once that is gone. Enter typed by hand takes the choice that has the keyboard,
// the scanned code at first, and the arrows move it; a scanner's Enter takes none. Open with open();
// read selection() when it finishes.
#include "core/models/product_barcode.h"
#include "core/models/product_with_variant.h"

#include <QDialog>
#include <QList>
#include <functional>
#include <optional>
#include <variant>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kestrova {

class ChoiceListKeys;
class PosProvider;

// The product itself, sold without an extra barcode.
struct BaseProductSelection {};
using VariantSelection = std::variant<BaseProductSelection, ProductBarcode>;

class VariantSelectorDialog : public QDialog {
    Q_OBJECT
public:
    // Where the pending choice is read, at construction and at each refresh().
    using PendingChoice = std::function<std::optional<ProductWithVariant>()>;

    explicit VariantSelectorDialog(PendingChoice pending, QWidget* parent = nullptr);
    // Follows the till state: its pending variant, read again at each of its changes.
    explicit VariantSelectorDialog(PosProvider& pos, QWidget* parent = nullptr);

    // The choice the dialog closed with; none after "Annuler" or when the pending choice went.
    std::optional<VariantSelection> selection() const { return selection_; }

    // Draws the pending choice again; with none left, closes with no value after this frame.
    void refresh();

    // The choice buttons, the product itself first, then one per extra barcode.
    QList<QPushButton*> choiceButtons() const { return buttons_; }
    QPushButton* cancelButton() const { return cancel_; }
    // The button of the scanned extra barcode, or null.
    QPushButton* highlightedButton() const { return highlighted_; }
    // The line that says a code scanned while the chooser is open was not taken.
    QLabel* scanNote() const { return scanNote_; }

    // Closes once: the second press of a double click, or a click after "Annuler", changes nothing.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build(const ProductWithVariant& choice);
    void choose(const VariantSelection& selection);

    PendingChoice pending_;
    std::optional<ProductWithVariant> shown_;
    std::optional<VariantSelection> selection_;
    QLabel* title_ = nullptr;
    QVBoxLayout* choices_ = nullptr;
    QList<QPushButton*> buttons_;
    QPushButton* highlighted_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QLabel* scanNote_ = nullptr;
    ChoiceListKeys* keys_ = nullptr;
    bool closed_ = false;
};

} // namespace kestrova
