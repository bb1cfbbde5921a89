/*
 * A button whose text, tooltip and colours follow one flag, closedToday_, and whose click opens
 * the closing modal through a barrier that calls back at the end. refresh() reads the flag from
 * the closing service and applyLook() redraws from it, at the first show and again after each
 * modal. modal_ is both the way to the open dialog and the lock against a second one, so the
 * callback has to clear it before another click can work.
 */
#include "features/pos/widgets/cashier_closing_button.h"

#include "core/services/cashier_close_service.h"
#include "features/pos/widgets/cashier_closing_modal.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/tap_outside_barrier.h"

#include <QPointer>

namespace kestrova {

CashierClosingButton::CashierClosingButton(const QString& currency, PosProvider& pos, QWidget* parent)
    : QPushButton(parent), currency_(currency), pos_(pos) {
    setObjectName(QStringLiteral("closingButton"));
    // A click leaves the keyboard focus where it was in the till.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setFont(theme::scaledFont(13, QFont::DemiBold));
    connect(this, &QPushButton::clicked, this, &CashierClosingButton::open);
    applyLook();  // not closed until the first answer, asked when first shown
}

void CashierClosingButton::showEvent(QShowEvent* event) {
    QPushButton::showEvent(event);
    // refresh() sets asked_, so hiding and showing the button again costs no new query.
    if (!asked_) refresh();
}

void CashierClosingButton::refresh() {
    asked_ = true;
    closedToday_ = CashierCloseService::instance().isClosedToday();
    applyLook();
}

void CashierClosingButton::applyLook() {
    const QColor tone = closedToday_ ? palette::green : QColor(255, 255, 255, 190);
    setText(closedToday_ ? QStringLiteral("🏦 Clôture ✓") : QStringLiteral("🏦 Clôture"));
    setToolTip(closedToday_ ? QStringLiteral("Clôture du jour effectuée — voir le résumé")
                            : QStringLiteral("Clôture de caisse"));
    // HexArgb keeps the alpha in the colour name: white at alpha 190 becomes #beffffff.
    setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 14px;"
                                 " padding: 4px 12px; }"
                                 "QPushButton:hover { border-color: %1; }")
                      .arg(tone.name(QColor::HexArgb), palette::withAlpha(tone, 0.14).name(QColor::HexArgb),
                           palette::withAlpha(tone, 0.5).name(QColor::HexArgb)));
}

void CashierClosingButton::open() {
    if (modal_) return;
    modal_ = new CashierClosingModal(currency_, pos_);
    QPointer<CashierClosingButton> self(this);
    TapOutsideBarrier::open(modal_, this, true, [self](int) {
        if (!self) return;
        // validated() is read before modal_ is cleared, and the modal has to be alive still when
        // this runs.
        const bool validated = self->modal_ && self->modal_->validated();
        self->modal_ = nullptr;
        if (validated)
            SnackBar::show(self, QStringLiteral("Clôture validée — bonne fin de journée !"), SnackBar::Kind::Success,
                           kSuccessMs);
        // Runs for a plain close too, and before the signal, so that a listener reading
        // closedToday() gets the new state.
        self->refresh();
        emit self->modalClosed();
    });
}

} // namespace kestrova
