#pragma once
// Creates a customer or edits one, of a kind fixed when the form opens: an individual, or a business
// with its company name, tax identifier and the default discount the till applies to it. Closes
// accepted with the stored record (for a creation, the row read back with its id and timestamps).
#include "core/models/customer.h"
#include "core/repositories/customer_repository.h"

#include <QDialog>
#include <QHash>
#include <functional>
#include <optional>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace kestrova {

class SuffixLineEdit;

class CustomerFormDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kContentWidth = 420;
    static constexpr double kMaxPercent = 50;
    static constexpr double kMaxFixedDa = 99999;
    // Kept free between the dialog and the screen's edges (the window manager's frame).
    static constexpr int kScreenMargin = 32;
    // The error line's words when a scan lands in the form.
    static inline const QString kScanHasNoPlace =
        QStringLiteral("Code scanné ignoré : cette fiche se remplit au clavier");

    CustomerFormDialog(ClientType type, const std::optional<Customer>& customer = std::nullopt,
                       QWidget* parent = nullptr);

    // Opens the form over the window of `over`; `done` gets the stored customer, or none for
    // "Annuler" and a click outside. The dialog is returned for tests.
    static CustomerFormDialog* openOver(QWidget* over, ClientType type, const std::optional<Customer>& customer,
                                        std::function<void(const std::optional<Customer>&)> done);

    // The value typed in "Valeur" for a kind, brought within its bounds; 0 for none or unreadable text.
    static double boundedDiscountValue(DiscountType kind, const QString& text);
    // A stored default value as the field shows it: 12 gives "12", 2.5 gives "2.5"; empty for 0.
    static QString discountValueText(double value);

    // Validates and stores; false with the error shown when nothing was stored.
    bool submit();
    std::optional<Customer> savedCustomer() const { return saved_; }
    DiscountType discountKind() const { return kind_; }
    void setDiscountKind(DiscountType kind);
    QString errorText() const;
    bool isBusy() const { return busy_; }
    QScrollArea* scrollArea() const { return scroll_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool isBusiness() const { return type_ == ClientType::business; }
    QLineEdit* field(const QString& objectName, const QString& label, QWidget* parent, QVBoxLayout* into);
    QWidget* buildDiscountSection(QWidget* parent);
    void setError(const QString& text);
    void setBusy(bool busy);
    // Scrolls the field and the error text into sight and gives the field the keyboard.
    void bringIntoSight(QWidget* field);

    ClientType type_;
    std::optional<Customer> edited_;
    std::optional<Customer> saved_;
    DiscountType kind_ = DiscountType::none;
    bool busy_ = false;
    CustomerRepository repository_;

    QLineEdit* name_ = nullptr;
    QLineEdit* phone_ = nullptr;
    QLineEdit* email_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    QLineEdit* company_ = nullptr;
    QLineEdit* taxId_ = nullptr;
    QButtonGroup* kindButtons_ = nullptr;
    QWidget* valueRow_ = nullptr;
    SuffixLineEdit* value_ = nullptr;
    QLabel* error_ = nullptr;
    QHash<const QWidget*, QWidget*> captions_;  // each field's caption, brought into sight with it
    QPushButton* save_ = nullptr;
    QScrollArea* scroll_ = nullptr;
};

} // namespace kestrova
