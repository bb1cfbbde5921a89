#pragma once
// The three-field form (name, quantity, price) that brings an item without a catalogue product into
// the cart; FreeProductDialog and UnknownProductDialog are its two faces. No field takes a scanned
// code: a scanner's burst is taken back, its Enter confirms nothing, and a line says so.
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

    // The line shown when a scan lands in the form, by the field it landed in.
    static inline const QString kScanIsNoName = QStringLiteral("Code scanné ignoré : saisissez le nom au clavier");
    static inline const QString kScanIsNoQuantity =
        QStringLiteral("Code scanné ignoré : saisissez la quantité au clavier");
    static inline const QString kScanIsNoPrice = QStringLiteral("Code scanné ignoré : saisissez le prix au clavier");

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
    // The line that says a scanned code was not taken, empty while none was.
    QString scanNote() const;

signals:
    // Emitted with the result just before the dialog closes as accepted.
    void submitted(const kestrova::ItemEntryResult& result);

protected:
    ItemEntryDialog(const Texts& texts, QWidget* parent);
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void confirm();
    void showScanNote(QWidget* field);
    // Message lines wrap: the dialog grows to them instead of squeezing the fields.
    void growToContents();

    Texts texts_;
    QLineEdit* name_ = nullptr;
    QLineEdit* quantity_ = nullptr;
    QLineEdit* price_ = nullptr;
    QLabel* nameError_ = nullptr;
    QLabel* quantityError_ = nullptr;
    QLabel* priceError_ = nullptr;
    QLabel* scanNote_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* confirm_ = nullptr;
    std::optional<ItemEntryResult> result_;
};

} // namespace kestrova
