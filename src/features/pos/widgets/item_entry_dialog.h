#pragma once
// The three-field form (name, quantity, price) that brings an item without a catalogue product into
// the cart; FreeProductDialog and UnknownProductDialog are its two faces.
#include <QDialog>
#include <QString>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kestrova {

struct ItemEntryResult {
    QString name;      // trimmed
    double quantity;   // above 0
    double unitPrice;  // above 0, tax included
};

class ItemEntryDialog : public QDialog {
    Q_OBJECT
public:
    struct Texts {
        QString title;
        int width;
        QString codeLine;  // a first line in small grey text, or empty for none
        QString defaultName;
        QString priceLabel;
        QString confirmLabel;
        bool selectNameOnTap;
    };

    // The longest leading part of `text` that reads as a number with at most one decimal separator
    // (point or comma) and at most `decimals` decimals: "12,345" with 2 gives "12,34".
    static QString filterNumber(const QString& text, int decimals);
    // The filtered text with commas read as points; none unless it is a number above 0.
    static std::optional<double> positiveNumber(const QString& text);

    // Set once the confirming action passed validation; none after "Annuler".
    std::optional<ItemEntryResult> result() const { return result_; }

    QLineEdit* nameField() const { return name_; }
    QLineEdit* quantityField() const { return quantity_; }
    QLineEdit* priceField() const { return price_; }
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* cancelButton() const { return cancel_; }
    // The message under each field, empty while it is valid.
    QString nameError() const;
    QString quantityError() const;
    QString priceError() const;

signals:
    // Emitted with the result just before the dialog closes as accepted.
    void submitted(const kestrova::ItemEntryResult& result);

protected:
    ItemEntryDialog(const Texts& texts, QWidget* parent);
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void confirm();

    Texts texts_;
    QLineEdit* name_ = nullptr;
    QLineEdit* quantity_ = nullptr;
    QLineEdit* price_ = nullptr;
    QLabel* nameError_ = nullptr;
    QLabel* quantityError_ = nullptr;
    QLabel* priceError_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* confirm_ = nullptr;
    std::optional<ItemEntryResult> result_;
};

} // namespace kestrova
