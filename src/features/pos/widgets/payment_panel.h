#pragma once
// The till's right-hand panel: the payment mode, the totals of the sale, the cash handed over and
// the change, the global discount as an amount or a percentage, and the promo code. All of them live
// in PosProvider: the panel shows them and hands the cashier's choices to it.
#include "shared/widgets/snack_bar.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace kestrova {

class PosProvider;
class SuffixLineEdit;

class PaymentPanel : public QWidget {
    Q_OBJECT
public:
    PaymentPanel(PosProvider& pos, const QString& currency, QWidget* parent = nullptr);

    // Reads PosProvider again; runs at every change it notifies. Every field shows what the till
    // holds, except the one the cashier is typing in while the till holds what it gave: a cash
    // given put back to 0 (after a checkout, a cancelled sale, a hold, the last line deleted or a
    // change of mode) empties the cash field, a discount reset by a sale empties the discount's.
    void refresh();

    // The code typed in the promo field and not applied yet, applied as Enter would: a checkout
    // counts what the field holds. True when there was none or it is now applied; false when it
    // was refused (its reason is shown in red and the code stays in the field).
    bool applyTypedPromoCode();

    // For tests.
    QPushButton* modeButton(const QString& mode) const;
    QLineEdit* cashField() const;
    QLineEdit* discountField() const;
    QLineEdit* promoField() const { return promoField_; }
    QPushButton* promoButton() const { return promoButton_; }
    QPushButton* fixedChip() const { return fixedChip_; }
    QPushButton* percentChip() const { return percentChip_; }
    QString grossText() const;
    QString notesText() const;   // the small notes under the gross total, joined by " | "
    QString subtotalText() const;
    QString discountHintText() const;  // "= … de remise", empty when hidden
    QString renduText() const;         // label and amount, empty when hidden
    bool isCashBlockShown() const;
    bool isPromoApplied() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitToScale();
    QWidget* buildModeSelector();
    QWidget* buildTotalCard();
    QWidget* buildDiscountSection();
    QWidget* buildCashBlock();
    QWidget* buildPromoSection();
    void handleModeChanged(const QString& mode);
    void syncDiscountField();
    double shownDiscount() const;  // the till's value for the current mode: an amount or a percentage
    void onDiscountChanged(const QString& text);
    void onDiscountSubmitted();
    void endDiscountEdit();
    void onSaleEnded();
    bool applyPromo();
    void showRendu();

    PosProvider& pos_;
    QString currency_;
    double shownCash_ = 0;  // the cash given that the cash field stands for

    QList<QPushButton*> modeButtons_;
    QLabel* gross_ = nullptr;
    QLabel* itemsNote_ = nullptr;
    QLabel* discountNote_ = nullptr;
    QLabel* pointsNote_ = nullptr;
    QLabel* promoNote_ = nullptr;

    QPushButton* fixedChip_ = nullptr;
    QPushButton* percentChip_ = nullptr;
    SuffixLineEdit* discountField_ = nullptr;
    QLabel* discountHint_ = nullptr;
    bool discountEditing_ = false;
    bool enteringDiscount_ = false;  // while the field's entry is handed to the till
    double enteredDiscount_ = 0;     // what the till made of the field's last entry
    std::optional<bool> lastFixedMode_;

    QWidget* cashBlock_ = nullptr;
    SuffixLineEdit* cashField_ = nullptr;
    QLabel* renduLabel_ = nullptr;
    QLabel* renduAmount_ = nullptr;
    QWidget* renduRow_ = nullptr;

    QLabel* subtotal_ = nullptr;
    QLabel* tax_ = nullptr;
    QWidget* pointsRow_ = nullptr;
    QLabel* pointsAmount_ = nullptr;
    QWidget* promoRow_ = nullptr;
    QLabel* promoRowLabel_ = nullptr;
    QLabel* promoRowAmount_ = nullptr;

    QWidget* promoEntry_ = nullptr;
    QLineEdit* promoField_ = nullptr;
    QPushButton* promoButton_ = nullptr;
    QWidget* promoBand_ = nullptr;
    QLabel* promoBandText_ = nullptr;
    bool promoBusy_ = false;
    QPointer<SnackBar> promoError_;  // the refusal of the last code tried, while shown
};

} // namespace kestrova
