/*
 * Mirrors the held carts of PosProvider as a row of chips and routes taps back to it. The
 * provider's changed signal drives refresh(), which rebuilds the chips only when what they show
 * differs. A chip's click goes through restoreOrder(), which restores at once over an empty cart
 * or opens a question whose choice comes back later in answer(). The bar keeps no cart of its own:
 * whether a hold worked is read from the provider's state afterwards.
 */
#include "features/pos/widgets/held_orders_bar.h"

#include "features/pos/pos_provider.h"
#include "features/pos/widgets/laid_out_button.h"
#include "shared/theme/till_dialog_style.h"
#include "features/pos/widgets/quantity_text.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/confirm_dialog.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/tap_outside_barrier.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace kestrova {

namespace {

// Adds up quantities, not lines: lines of 2 and 1.5 give 3.5. The badge and the comparison in
// refresh() both use this sum, so a chip is redrawn when its badge would change.
double quantityOf(const HeldOrder& order) {
    double sum = 0;
    for (const CartItem& line : order.items) sum += line.quantity;
    return sum;
}

QPushButton* chipButton(const HeldOrder& order, QWidget* parent) {
    auto* chip = new LaidOutButton(parent);
    chip->setObjectName(QStringLiteral("heldChip"));
    chip->setFocusPolicy(Qt::NoFocus);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setStyleSheet(QStringLiteral("#heldChip { background: %1; border: 1px solid %2; border-radius: 16px;"
                                       " padding: 4px 10px; }"
                                       "#heldChip:hover { background: %3; }")
                            .arg(palette::withAlpha(palette::orange, 0.25).name(QColor::HexArgb), palette::orange.name(),
                                 palette::withAlpha(palette::orange, 0.4).name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(10, 2, 6, 2);
    row->setSpacing(6);
    auto label = [chip](const QString& text) {
        auto* l = new QLabel(text, chip);
        l->setStyleSheet(QStringLiteral("color: white;"));
        l->setTextFormat(Qt::PlainText);
        // Presses pass through the labels to the button beneath; otherwise a tap on the text might
        // not count as a click on the chip.
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        return l;
    };
    auto* pause = label(QString());
    pause->setPixmap(chip->style()->standardIcon(QStyle::SP_MediaPause).pixmap(14, 14));
    row->addWidget(pause);
    row->addWidget(label(order.label));
    auto* badge = label(quantityText(quantityOf(order)));
    badge->setObjectName(QStringLiteral("quantityBadge"));
    badge->setStyleSheet(QStringLiteral("#quantityBadge { background: %1; color: white; border-radius: 8px; padding: 0 6px; }")
                             .arg(palette::orange.name()));
    row->addWidget(badge);
    chip->setMinimumHeight(32);
    return chip;
}

} // namespace

HeldOrdersBar::HeldOrdersBar(PosProvider& pos, std::function<void()> hold, QWidget* parent)
    : QWidget(parent), pos_(pos), hold_(std::move(hold)) {
    // An empty callback falls back to the provider's own hold, so hold_ can be called without a
    // check by the button and by answer().
    if (!hold_) hold_ = [this] { pos_.holdCart(); };
    setFixedHeight(kHeight);
    setObjectName(QStringLiteral("heldOrdersBar"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#heldOrdersBar { background: %1; border-top: 1px solid %2; }")
                      .arg(palette::darkAppBar.name(), palette::darkDivider.name(QColor::HexArgb)));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    auto* title = new QLabel(QStringLiteral("En attente :"), this);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(palette::grey.name()));
    layout->addWidget(title);

    auto* scroller = new QScrollArea(this);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroller->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* strip = new QWidget(scroller);
    chipRow_ = new QHBoxLayout(strip);
    chipRow_->setContentsMargins(0, 0, 0, 0);
    chipRow_->setSpacing(8);
    // The stretch stays the last item and packs the chips to the left; refresh() relies on it when
    // it inserts.
    chipRow_->addStretch(1);
    scroller->setWidget(strip);
    layout->addWidget(scroller, 1);

    holdButton_ = new QPushButton(QStringLiteral("+  Mettre en attente"), this);
    holdButton_->setObjectName(QStringLiteral("holdButton"));
    holdButton_->setFocusPolicy(Qt::NoFocus);
    holdButton_->setStyleSheet(QStringLiteral("#holdButton { color: %1; border: 1px solid %1; border-radius: 6px; padding: 4px 12px; }")
                                   .arg(palette::orange.name()));
    layout->addWidget(holdButton_);
    connect(holdButton_, &QPushButton::clicked, this, [this] { hold_(); });

    connect(&pos_, &PosProvider::changed, this, &HeldOrdersBar::refresh);
    refresh();
}

// isVisibleTo() asks whether the button would show if the bar did, so the answer does not depend
// on the bar being on screen.
QPushButton* HeldOrdersBar::holdButton() const { return holdButton_->isVisibleTo(this) ? holdButton_ : nullptr; }

void HeldOrdersBar::refresh() {
    const QList<HeldOrder> held = pos_.heldOrders();
    const bool cartHasLines = !pos_.cartItems().isEmpty();
    // Nothing held and nothing to hold: the bar takes no room.
    setVisible(!held.isEmpty() || cartHasLines);
    holdButton_->setVisible(cartHasLines && held.size() < PosProvider::kMaxHeldOrders);

    // Holds everything a chip displays, plus the id its click needs. Anything new drawn on a chip
    // must join this tuple, or a change to it would be missed by the early return below.
    QList<std::tuple<qint64, QString, double>> wanted;
    for (const HeldOrder& order : held) wanted.append({order.id, order.label, quantityOf(order)});
    if (wanted == shownChips_) return;  // the till redraws often; chips change only with the held carts
    shownChips_ = wanted;
    // If the till signals a change while a chip's click is still being handled, deleting the chip
    // directly would destroy the sender in the middle of its own signal.
    for (QPushButton* chip : std::as_const(chips_)) {
        chip->hide();  // gone from sight now, deleted once the event loop is back
        chip->deleteLater();
    }
    chips_.clear();
    for (const HeldOrder& order : held) {
        QPushButton* chip = chipButton(order, chipRow_->parentWidget());
        // Captures the id rather than the order and looks it up again at the click, so the current
        // version of the held cart is used. An id that is no longer held does nothing.
        connect(chip, &QPushButton::clicked, this, [this, id = order.id] {
            for (const HeldOrder& o : pos_.heldOrders())
                if (o.id == id) return restoreOrder(o);
        });
        // count() - 1 is the place just before the stretch: with two chips and the stretch, the
        // count is 3 and the new chip goes in at index 2.
        chipRow_->insertWidget(chipRow_->count() - 1, chip);
        chips_ << chip;
    }
}

void HeldOrdersBar::restoreOrder(const HeldOrder& order) {
    if (pos_.cartItems().isEmpty()) {
        restore(order.id);
        return;
    }
    // One question at a time: a second chip tapped meanwhile is ignored. The QPointer clears
    // itself when the dialog is destroyed, which allows the next question.
    if (question_) return;
    auto* dialog = new QDialog;
    styleTillDialog(dialog);
    dialog->setWindowTitle(QStringLiteral("Panier actuel non vide"));
    auto* layout = new QVBoxLayout(dialog);
    auto* heading = new QLabel(QStringLiteral("Panier actuel non vide"), dialog);
    heading->setFont(theme::scaledFont(18, QFont::Bold));
    layout->addWidget(heading);
    auto* text = new QLabel(QStringLiteral("Que faire du panier actuel avant de restaurer \"%1\" ?").arg(order.label), dialog);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    layout->addWidget(text);
    layout->addWidget(ConfirmDialog::makeScanNote(ConfirmDialog::kScanNotAdded, dialog));
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    // The choice serves as both object name and stored answer. All three buttons accept the
    // dialog, "Annuler" included, so the closing code cannot tell them apart; the "answer"
    // property does, and its values must match those tested in answer().
    auto addAction = [&](const QString& label, const QString& choice, const QString& style) {
        auto* button = new QPushButton(label, dialog);
        button->setObjectName(choice);
        // Keeps Enter from triggering whichever button happens to be the dialog's automatic
        // default.
        button->setAutoDefault(false);
        if (!style.isEmpty()) button->setStyleSheet(style);
        actions->addWidget(button);
        connect(button, &QPushButton::clicked, dialog, [dialog, choice] {
            dialog->setProperty("answer", choice);
            dialog->accept();
        });
    };
    addAction(QStringLiteral("Annuler"), QStringLiteral("cancel"), {});
    addAction(QStringLiteral("Abandonner"), QStringLiteral("discard"), QStringLiteral("color: %1;").arg(palette::red.name()));
    addAction(QStringLiteral("Mettre en attente"), QStringLiteral("hold"), {});
    layout->addLayout(actions);
    // A scan answers nothing here: the code is said not added.
    ConfirmDialog::keepScansOut(dialog, dialog->findChild<QLabel*>(QStringLiteral("scanNote")));
    question_ = dialog;

    // The answer arrives after this method has returned, by which time the bar may be gone; hence
    // the guarded pointer. The order is captured by copy, because the reference passed in may no
    // longer be valid then.
    QPointer<HeldOrdersBar> self(this);
    TapOutsideBarrier::open(dialog, this, true, [self, dialog, order](int) {
        const QString choice = dialog->property("answer").toString();  // empty after a tap outside
        if (self) self->answer(order, choice);
    });
}

void HeldOrdersBar::answer(const HeldOrder& order, const QString& choice) {
    if (choice == QLatin1String("hold")) {
        // hold_() returns nothing, so success is judged by its effect: the cart must be empty and
        // the held list longer. Going from 2 to 3 held carts with an empty cart passes; a refused
        // hold leaves the count at 2, and returning there keeps the current cart from being mixed
        // with or replaced by the restored one.
        const auto heldBefore = pos_.heldOrders().size();
        hold_();
        const bool held = pos_.cartItems().isEmpty() && pos_.heldOrders().size() > heldBefore;
        if (!held) {
            // The hold failed ("Maximum 5 paniers en attente atteint"...): nothing is restored.
            const QString error = pos_.errorMessage();
            if (!error.isEmpty()) {
                SnackBar::show(this, error, SnackBar::Kind::Warning);
                pos_.clearError();
            }
            return;
        }
    } else if (choice == QLatin1String("discard")) {
        pos_.clearCart();
    } else {
        return;  // "Annuler" or a tap outside: nothing changes
    }
    // Reached only after a hold that worked or a discard, so the current cart has been dealt with
    // before the held one comes back.
    restore(order.id);
}

void HeldOrdersBar::restore(qint64 id) { pos_.restoreHeldOrder(id); }

} // namespace kestrova
