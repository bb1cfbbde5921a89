#pragma once
// The customer's card in the back office: contact data, points and total spent, the personal
// discount rate, the latest purchases and points movements, and manual point corrections with a
// reason. Changes are written at once through ManagerProvider; the dialog returns no value.
#include "core/models/customer.h"
#include "shared/widgets/snack_bar.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QScrollArea;
class QTabWidget;
class QVBoxLayout;

namespace kestrova {

class ManagerProvider;
class SuffixLineEdit;

class CustomerDetailDialog : public QDialog {
    Q_OBJECT
public:
    CustomerDetailDialog(ManagerProvider& manager, const Customer& customer, QWidget* parent = nullptr);

    // Opens the card over the window of `over`, 80 % of its width and 85 % of its height.
    static CustomerDetailDialog* openOver(QWidget* over, ManagerProvider& manager, const Customer& customer);

    // A scanner's burst in a field is taken back, and its Enter saves nothing.
    static inline const QString kScanIsNoRate = QStringLiteral("Code scanné ignoré : saisissez le taux au clavier");
    static inline const QString kScanIsNoCorrection =
        QStringLiteral("Code scanné ignoré : saisissez la correction au clavier");
    // The largest correction of points made at once, either sign: beyond it a number is a slip.
    static constexpr qint64 kMaxCorrection = 1'000'000;
    static QString correctionTooLarge();

    // Typing filters: a rate of at most two digits and one decimal; a signed whole number.
    static QString rateFilter(const QString& text);
    static QString pointsFilter(const QString& text);
    // The stored fraction as the field shows it: 0.125 gives "13".
    static QString rateText(double fraction);

    const Customer& customer() const { return customer_; }
    void saveDiscountRate();
    void applyAdjustment();
    QString adjustError() const;
    // The name as the header draws it (cut with an ellipsis when long; whole in its tooltip).
    QString shownName() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildRateSection();
    QWidget* buildAdjustSection();
    void refreshHeader();
    void loadHistory();
    void setAdjustError(const QString& text);
    // The correction row, with its error line when it shows, scrolled into sight once laid out: a
    // message along the bottom or a large text scale leaves the body less height than it needs.
    void keepAdjustInSight();
    void setApplying(bool applying);
    void setSaving(bool saving);
    // A snack bar over the card's bottom edge; the content makes room above it while it is up.
    void notify(const QString& text, SnackBar::Kind kind, int durationMs = SnackBar::kDefaultDurationMs);

    ManagerProvider& manager_;
    Customer customer_;
    bool saving_ = false;
    bool applying_ = false;

    QLabel* badge_ = nullptr;
    class ElidedLabel;
    ElidedLabel* name_ = nullptr;
    ElidedLabel* phone_ = nullptr;
    ElidedLabel* email_ = nullptr;
    QLabel* points_ = nullptr;
    QLabel* spent_ = nullptr;
    SuffixLineEdit* rate_ = nullptr;
    QPushButton* saveRate_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QStackedWidget* salesPane_ = nullptr;
    QVBoxLayout* salesRows_ = nullptr;
    QStackedWidget* pointsPane_ = nullptr;
    QVBoxLayout* pointsRows_ = nullptr;
    QLineEdit* adjustPoints_ = nullptr;
    QLineEdit* adjustReason_ = nullptr;
    QPushButton* apply_ = nullptr;
    QLabel* adjustError_ = nullptr;
    QScrollArea* body_ = nullptr;
};

} // namespace kestrova
