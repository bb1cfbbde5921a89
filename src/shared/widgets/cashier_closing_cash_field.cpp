#include "shared/widgets/cashier_closing_cash_field.h"

#include "core/services/cashier_close_service.h"
#include "core/utils/decimal.h"
#include "core/utils/formatters.h"
#include "core/utils/money.h"
#include "core/utils/validators.h"
#include "shared/theme/palette.h"
#include "shared/widgets/barcode_listener.h"
#include "shared/widgets/scan_enter_guard.h"

#include <QLabel>
#include <QRegularExpression>
#include <cmath>

namespace kestrova {

CashierClosingCashField::CashierClosingCashField(const QString& suffix, QWidget* parent) : SuffixLineEdit(parent) {
    setSuffix(suffix);
    // The field stays light in the till's dark dialogs too, whose labels are white: its suffix
    // keeps a grey that reads on it.
    if (auto* label = findChild<QLabel*>(QStringLiteral("suffix")))
        label->setStyleSheet(QStringLiteral("QLabel { color: #757575; }"));
    setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // Filtering after the edit keeps the longest part of a paste that fits, where a validator
    // would refuse the whole paste.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& typed) {
        const QString kept = filter(typed);
        if (kept != typed) {
            const int cursor = qMin(cursorPosition(), int(kept.size()));
            setText(kept);  // comes back here with the kept text
            setCursorPosition(cursor);
            return;
        }
        emit amountChanged(read(kept));
    });
}

void CashierClosingCashField::refuseScans(QWidget* form, std::function<void(const QString&)> say) {
    // No field of a closing takes a code: a burst there is a scan in the wrong place.
    ScanEnterGuard::install(form, {}, [say = std::move(say)](QWidget* field) {
        const bool note = field && !qobject_cast<CashierClosingCashField*>(field) && BarcodeListener::isTextField(field);
        say(note ? kScanIsNoNote : kScanIsNoAmount);
    });
}

QString CashierClosingCashField::refusal() const {
    return amount() > validators::kMaxPrice ? CashierCloseService::countedTooLarge() : QString();
}

QString CashierClosingCashField::filter(const QString& text) {
    static const QRegularExpression leading(QStringLiteral("^\\d*(?:[.,]\\d{0,2})?"));
    return leading.match(text).captured(0);
}

double CashierClosingCashField::read(const QString& text) {
    return parseDecimal(QString(text).replace(QLatin1Char(','), QLatin1Char('.'))).value_or(0);
}

QString CashierClosingCashField::textOf(double amount) {
    return amount == std::floor(amount) ? QString::number(qint64(amount)) : decimalText(amount, 2);
}

QColor CashierClosingCashField::gapColor(double difference) {
    const double gap = std::fabs(roundCents(difference));
    if (gap < 1) return palette::green;
    if (gap <= 100) return palette::orange;
    return palette::red;
}

QString CashierClosingCashField::gapText(double difference, const QString& symbol) {
    return (roundCents(difference) >= 0 ? QStringLiteral("+") : QString()) + formatters::formatCurrency(difference, symbol);
}

} // namespace kestrova
