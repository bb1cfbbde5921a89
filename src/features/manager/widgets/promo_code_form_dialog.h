#pragma once
// Creates a promo code for a business customer or edits one: the code (typed or generated), the
// business, the kind and size of the discount, two point counts, a limit of uses, the validity
// period and the active switch. Closes accepted once the code is stored.
#include "core/models/customer.h"
#include "core/models/promo_code.h"

#include <QDate>
#include <QRect>
#include <QDialog>
#include <exception>
#include <functional>
#include <optional>

class QBoxLayout;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace kestrova {

class SnackBar;
class SuffixLineEdit;

class PromoCodeFormDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 480;
    // The message when a scan lands in any field but the code's.
    static inline const QString kScanGoesToCode = QStringLiteral("Un code scanné va dans le champ «\u00a0Code\u00a0promo\u00a0»");

    explicit PromoCodeFormDialog(const std::optional<PromoCode>& code = std::nullopt, QWidget* parent = nullptr);

    // Opens the form over the window of `over`; `done` gets true after a save, false otherwise
    // ("Annuler" or a click outside). The dialog is returned for tests.
    static PromoCodeFormDialog* openOver(QWidget* over, const std::optional<PromoCode>& code,
                                     std::function<void(bool saved)> done);

    // Eight characters drawn one by one, uniformly from A-Z and 0-9, from the system's secure source.
    static QString generateCode();
    // Keeps the leading digits with at most one decimal point ("1.2.3" gives "1.2").
    static QString decimalPrefix(const QString& text);
    // Whether a failed write was refused because another promo code has the same code, on
    // either engine.
    static bool isDuplicateCode(const std::exception& e);

    const QList<Customer>& businesses() const { return businesses_; }
    std::optional<qint64> chosenBusinessId() const;
    std::optional<QDate> startDate() const { return start_; }
    std::optional<QDate> endDate() const { return end_; }
    void setStartDate(const std::optional<QDate>& date);
    void setEndDate(const std::optional<QDate>& date);
    // The date a picker opened on a field starts at.
    QDate pickerStart(bool endField) const;
    // Opens the date picker for one of the two fields; the picked date replaces the field's.
    QDialog* pickDate(bool endField);
    // The record the form would store.
    PromoCode record() const;
    // Validates, then stores; false when nothing was stored.
    bool save();
    bool isSaving() const { return saving_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A red snack bar along the bottom; the form grows by its height (within the screen) and
    // makes room above it while it is up.
    void notify(const QString& text);
    void makeRoomFor(const SnackBar* bar);
    void loadBusinesses();
    bool validate();
    void setSaving(bool saving);
    void showKind();
    void refreshDates();
    // The kind of discount and the two dates side by side while they show whole in the form's
    // width, else one above the other.
    void arrangeRows(int viewportWidth);

    std::optional<PromoCode> edited_;
    QList<Customer> businesses_;
    std::optional<QDate> start_;
    std::optional<QDate> end_;
    bool saving_ = false;
    int bottomMargin_ = 0;
    std::optional<QRect> beforeBar_;  // where the form stood before it grew for a message

    QScrollArea* scroll_;
    QLineEdit* code_;
    QLabel* codeError_;
    QComboBox* business_;
    QLabel* businessError_;
    QButtonGroup* kind_;
    QBoxLayout* kindRow_;
    QBoxLayout* datesRow_;
    QLabel* valueCaption_;
    SuffixLineEdit* value_;
    QLabel* valueError_;
    QLineEdit* businessPoints_;
    QLineEdit* customerPoints_;
    QLineEdit* maxUses_;
    QWidget* startField_;
    QWidget* endField_;
    QCheckBox* active_;
    QPushButton* cancel_;
    QPushButton* primary_;
};

} // namespace kestrova
