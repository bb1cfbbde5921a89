#pragma once
// Adds or edits one extra barcode of a product: its code (typed or scanned), a label, the stock
// units one scan stands for and an optional price of its own. The product form decides whether the
// entry is taken; a refusal shows in the dialog's error line and keeps what was typed.
#include "core/models/product_barcode.h"

#include <QDialog>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace kestrova {

class ExtraBarcodeDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 380;
    // The error line's words when a scan lands in any field but the code's.
    static inline const QString kScanGoesToCode = QStringLiteral("Un code scanné va dans le champ «\u00a0Code\u2011barres\u00a0»");

    // What the dialog read when "Ajouter" was pressed: the trimmed code, the label (none when
    // empty), the quantity and the price (none when switched off, empty or no number).
    struct Entry {
        QString code;
        std::optional<QString> label;
        double quantity = 1;
        std::optional<double> priceOverride;
    };
    // Gets a checked entry; answers an error text to keep the dialog open, none to close it.
    using Confirm = std::function<std::optional<QString>(const Entry& entry)>;

    // `retailPrice` is the product's price of one piece, offered as quantity × price for a
    // several-piece code without a price of its own.
    ExtraBarcodeDialog(const std::optional<ProductBarcode>& existing, double retailPrice, Confirm confirm,
                       QWidget* parent = nullptr);

    // Opens the dialog over the window of `over`; `closed` gets true once an entry was taken.
    static ExtraBarcodeDialog* openOver(QWidget* over, const std::optional<ProductBarcode>& existing,
                                        double retailPrice, Confirm confirm, std::function<void(bool taken)> closed);

    QLineEdit* codeField() const { return code_; }
    QLineEdit* labelField() const { return label_; }
    QLineEdit* quantityField() const { return quantity_; }
    QLineEdit* priceField() const { return price_; }
    QCheckBox* priceSwitch() const { return priceSwitch_; }
    QString errorText() const;
    // Runs the checks, then the product form's decision.
    void confirm();
    void setCode(const QString& code);

protected:
    bool event(QEvent* event) override;

private:
    // Grows the dialog to every line it shows, within the screen.
    void growToContent();
    void showError(const QString& message);
    void suggestPrice();

    Confirm confirm_;
    double retailPrice_;
    bool priceTouched_ = false;
    bool suggested_ = false;
    QString suggestedText_;  // the price last offered
    QLineEdit* code_;
    QLineEdit* label_;
    QLineEdit* quantity_;
    QCheckBox* priceSwitch_;
    QWidget* priceRow_;
    QLineEdit* price_;
    QLabel* error_;
};

} // namespace kestrova
