/*
 * Lets the cashier find a customer by typing and then shows the chosen one as a card, in two
 * stacked pages of one widget. Typing restarts a debounce timer whose timeout runs the search, and
 * the answer becomes a list of row buttons that mouse and keyboard can both pick from. A pick is
 * handed to the till's provider, and its change signal comes back to refresh(), which reads the
 * selected customer again and decides the page. The match list, its rows, the highlighted index
 * and the text they answer are one shared state, so they are replaced or emptied together.
 */
#include "features/pos/widgets/customer_search_widget.h"

#include "core/repositories/customer_repository.h"
#include "core/services/loyalty_service.h"
#include "core/utils/formatters.h"
#include "features/pos/pos_provider.h"
#include "features/pos/widgets/fit_label.h"
#include "shared/theme/palette.h"
#include "shared/widgets/barcode_listener.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QStyle>
#include <QVBoxLayout>
#include <exception>

namespace kestrova {

namespace {

const QColor kIndividual = palette::blue;  // the hues of the till's "Client" and "Entreprise" buttons
const QColor kBusiness = palette::orange;

// A person or a building, drawn small in one colour.
QPixmap customerIcon(bool business, const QColor& color, int size = 22) {
    // The pixmap holds twice the pixels and declares a ratio of 2, so painting stays in logical
    // units and lines stay sharp on dense screens: size 22 gives 44 x 44 pixels, drawn with
    // coordinates from 0 to 22.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1.8));
    p.setBrush(Qt::NoBrush);
    const double s = size;
    if (business) {
        p.drawRect(QRectF(s * 0.2, s * 0.15, s * 0.6, s * 0.75));
        for (double y : {0.3, 0.5}) {
            p.drawLine(QPointF(s * 0.35, s * y), QPointF(s * 0.42, s * y));
            p.drawLine(QPointF(s * 0.58, s * y), QPointF(s * 0.65, s * y));
        }
        p.drawRect(QRectF(s * 0.43, s * 0.68, s * 0.14, s * 0.22));
    } else {
        p.drawEllipse(QRectF(s * 0.34, s * 0.12, s * 0.32, s * 0.32));
        // Angles of drawArc are in sixteenths of a degree, so 180 * 16 is a half turn, here the
        // upper half: the shoulders. The rectangle runs past the bottom edge (0.52 + 0.7 = 1.22 of
        // the size), but the drawn half ends at 0.52 + 0.35 = 0.87, inside the pixmap.
        p.drawArc(QRectF(s * 0.18, s * 0.52, s * 0.64, s * 0.7), 0, 180 * 16);
    }
    return pixmap;
}

QLabel* plain(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Plain text keeps a customer name holding markup characters from being rendered as rich text.
    // Ignoring the mouse lets a click on the label reach the row button under it.
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QLabel* badge(const QColor& background, const QColor& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 2px 8px; font-weight: bold;")
                             .arg(background.name(), text.name()));
    label->hide();
    return label;
}

const QChar kMinus(0x2212);

} // namespace

QString CustomerSearchWidget::discountBadge(const Customer& c) {
    // A business is judged by its default discount alone: without one it gets no badge, even if
    // discountRate is set. The units differ too: a business percent of 10 is already in percent,
    // while a discountRate of 0.1 is a fraction and is multiplied by 100; both read "−10.0%".
    if (c.clientType == ClientType::business) {
        if (c.defaultDiscountValue > 0 && c.defaultDiscountType == DiscountType::percent)
            return kMinus + QString::number(c.defaultDiscountValue, 'f', 1) + QLatin1Char('%');
        // Always "DA" here, whatever the currency setting.
        if (c.defaultDiscountValue > 0 && c.defaultDiscountType == DiscountType::fixedDa)
            return kMinus + QString::number(c.defaultDiscountValue, 'f', 0) + QStringLiteral(" DA");
        return {};
    }
    if (c.discountRate > 0) return kMinus + QString::number(c.discountRate * 100, 'f', 1) + QLatin1Char('%');
    return {};
}

CustomerSearchWidget::CustomerSearchWidget(const QString& currencySymbol, PosProvider& pos, QWidget* parent,
                                           SearchFunction search)
    : QWidget(parent), currency_(currencySymbol), pos_(pos), search_(std::move(search)) {
    // Filling in an empty function here means performSearch() can call search_ without testing it.
    if (!search_) search_ = [](const QString& text) { return CustomerRepository().search(text); };
    // The order in which pages are added is relied on elsewhere: the search is index 0 and the
    // card index 1, as refresh() and showsCard() expect.
    pages_ = new QStackedLayout(this);
    pages_->setContentsMargins(0, 0, 0, 0);

    // The search: the field and the framed list of matches under it.
    auto* searchPage = new QWidget(this);
    auto* searchLayout = new QVBoxLayout(searchPage);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    searchLayout->setSpacing(2);
    field_ = new QLineEdit(searchPage);
    field_->setObjectName(QStringLiteral("customerSearch"));
    field_->setPlaceholderText(QStringLiteral("Rechercher un client..."));
    field_->addAction(QIcon(customerIcon(false, palette::grey, 16)), QLineEdit::LeadingPosition);
    field_->installEventFilter(this);
    // Customers are searched by typing: a scan with the cursor here is a product for the cart, and
    // the field keeps what was typed before it.
    BarcodeListener::markScanAware(field_);
    searchLayout->addWidget(field_);
    list_ = new QFrame(searchPage);
    list_->setObjectName(QStringLiteral("customerMatches"));
    list_->setStyleSheet(QStringLiteral("#customerMatches { border: 1px solid %1; border-radius: 6px; }")
                             .arg(palette::withAlpha(palette::grey, 0.4).name(QColor::HexArgb)));
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(2, 2, 2, 2);
    listLayout_->setSpacing(0);
    list_->hide();
    searchLayout->addWidget(list_);
    pages_->addWidget(searchPage);

    // The card of the chosen customer.
    card_ = new QFrame(this);
    card_->setObjectName(QStringLiteral("customerCard"));
    card_->setAttribute(Qt::WA_StyledBackground);
    auto* cardLayout = new QVBoxLayout(card_);
    cardLayout->setContentsMargins(10, 8, 10, 8);
    auto* row = new QHBoxLayout;
    cardIcon_ = new QLabel(card_);
    row->addWidget(cardIcon_);
    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    // The name takes the room the badges and the loyalty button leave, cut when it must.
    cardName_ = new FitLabel(FitLabel::Fit::Elide, QString(), card_);
    QFont bold = cardName_->font();
    bold.setBold(true);
    cardName_->setFont(bold);
    cardName_->setMinimumWidth(40);
    // Ignored drops the width the text would ask for, so a long name cannot widen the card; the
    // minimum of 40 keeps a little of it in view when the row is crowded.
    cardName_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    cardType_ = plain(QString(), card_);
    names->addWidget(cardName_);
    names->addWidget(cardType_);
    row->addLayout(names, 1);
    pointsBadge_ = badge(palette::green, Qt::white, card_);
    discountBadge_ = badge(palette::amber, Qt::black, card_);
    row->addWidget(pointsBadge_);
    row->addWidget(discountBadge_);
    deselect_ = new QPushButton(style()->standardIcon(QStyle::SP_TitleBarCloseButton), QString(), card_);
    deselect_->setToolTip(QStringLiteral("Désélectionner"));
    deselect_->setFlat(true);
    // Without a focus policy, clicking the button does not pull the keyboard away from the widget
    // that has it. The loyalty button is set the same way.
    deselect_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(deselect_);
    cardLayout->addLayout(row);
    loyalty_ = new QPushButton(card_);
    loyalty_->setObjectName(QStringLiteral("loyaltyButton"));
    loyalty_->setFocusPolicy(Qt::NoFocus);
    loyalty_->hide();
    // Beside the name rather than under it, so that the card keeps the cart's room.
    row->insertWidget(row->indexOf(deselect_), loyalty_);
    pages_->addWidget(card_);

    // Both buttons only change the provider's state and touch nothing on the card; the redraw
    // comes through the changed signal connected below. One connection serves both faces of the
    // loyalty button, since the action is a toggle.
    connect(deselect_, &QPushButton::clicked, this, [this] { pos_.selectCustomer(std::nullopt); });
    connect(loyalty_, &QPushButton::clicked, this, [this] { pos_.toggleUsePoints(); });
    debounce_.setSingleShot(true);
    debounce_.setInterval(kDebounceMs);
    connect(&debounce_, &QTimer::timeout, this, [this] { performSearch(pendingText_); });
    focusLoss_.setSingleShot(true);
    focusLoss_.setInterval(kFocusLossMs);
    connect(&focusLoss_, &QTimer::timeout, this, [this] {
        // The focus is checked again after the delay, so a field that lost the keyboard and got it
        // back within 200 ms keeps its list.
        if (isVisible() && !field_->hasFocus()) {
            shownFor_.clear();
            setMatches({});
        }
    });
    // textEdited is emitted for the user's edits and not for clear() or setText(), so
    // clearSearch() can empty the field without coming back through onSearchChanged().
    connect(field_, &QLineEdit::textEdited, this, &CustomerSearchWidget::onSearchChanged);
    connect(&pos_, &PosProvider::changed, this, &CustomerSearchWidget::refresh);
    // A search typed for a sale that is over would offer its customers to the next one.
    connect(&pos_, &PosProvider::saleEnded, this, &CustomerSearchWidget::clearSearch);
    // This has to stay last: it reads the pages, the badges and the buttons created above.
    refresh();
}

void CustomerSearchWidget::clearSearch() {
    debounce_.stop();
    field_->clear();
    shownFor_.clear();
    setMatches({});
}

void CustomerSearchWidget::refresh() {
    const std::optional<Customer> customer = pos_.selectedCustomer();
    // The card is filled before its page is raised, so the previous customer's details are not
    // what comes up.
    if (customer) updateCard(*customer);
    pages_->setCurrentIndex(customer ? 1 : 0);
    // The area takes the height of what it shows: the card's room goes with the customer.
    for (int i = 0; i < pages_->count(); ++i) {
        QWidget* page = pages_->widget(i);
        // A stacked layout asks for the height of its tallest page, but counts a page with an
        // Ignored vertical policy as having none. Switching the policies along with the page is
        // what lets the widget shrink back when the card gives way to the search.
        const QSizePolicy::Policy wanted = i == pages_->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        if (page->sizePolicy().verticalPolicy() != wanted) {
            page->setSizePolicy(QSizePolicy::Preferred, wanted);
            updateGeometry();
        }
    }
}

bool CustomerSearchWidget::showsCard() const { return pages_->currentIndex() == 1; }

QPushButton* CustomerSearchWidget::loyaltyButton() const {
    // isHidden() tells only whether the button itself was hidden, not whether its page is showing,
    // hence the separate test for the card.
    return showsCard() && !loyalty_->isHidden() ? loyalty_ : nullptr;
}
QString CustomerSearchWidget::cardPointsBadge() const { return pointsBadge_->isHidden() ? QString() : pointsBadge_->text(); }
QString CustomerSearchWidget::cardDiscountBadge() const {
    return discountBadge_->isHidden() ? QString() : discountBadge_->text();
}
QColor CustomerSearchWidget::cardColor() const {
    const auto customer = pos_.selectedCustomer();
    return customer && customer->clientType == ClientType::business ? kBusiness : kIndividual;
}

void CustomerSearchWidget::onSearchChanged(const QString& text) {
    // Stopping first makes each edit cancel the search of the one before. It also covers the early
    // return below: with the list answering "dup", typing "dupo" and then going back to "dup"
    // leaves no search for "dupo" running.
    debounce_.stop();
    // The text the list answers, given back (a scan taken out of the field): nothing to ask again.
    if (!matches_.isEmpty() && text == shownFor_) return;
    // Counting untrimmed text means a space and one letter make the two characters needed to start
    // a search. Anything shorter empties the list at once, without waiting for the timer.
    if (text.size() >= kMinLength) {  // as typed, not trimmed
        pendingText_ = text;
        debounce_.start();
    } else {
        shownFor_.clear();
        setMatches({});
    }
}

void CustomerSearchWidget::onSubmitted() {
    debounce_.stop();
    // Enter searches at once with the trimmed text, so "a " counts as one character here and does
    // nothing.
    const QString text = field_->text().trimmed();
    if (text.size() >= kMinLength) performSearch(text);
}

void CustomerSearchWidget::performSearch(const QString& text) {
    try {
        // The call is synchronous: the interface waits for the answer, and no older answer can
        // arrive after a newer one.
        const QList<Customer> found = search_(text);
        if (isVisible()) {
            // The text is recorded only together with its matches. After a failure both keep their
            // old values, so shownFor_ still names the text the visible list answers. Of 12
            // customers found, the first 5 are kept.
            shownFor_ = text;
            setMatches(found.mid(0, kMaxMatches));
        }
    } catch (const std::exception& e) {
        // The repository has logged it; the list stays as it was.
        qWarning().noquote() << "[CustomerSearchWidget] search error: " + QString::fromUtf8(e.what());
    }
}

void CustomerSearchWidget::setMatches(const QList<Customer>& matches) {
    matches_ = matches;
    // The index pointed into the old list; -1 means that no row is highlighted until an arrow key
    // is pressed.
    current_ = -1;
    for (QPushButton* row : std::as_const(rows_)) {
        // This can run from inside a row's own clicked signal, through selectCustomer() and
        // clearSearch(), so deleting the row directly would destroy the sender while it is still
        // emitting. Hiding it takes it out of view until the event loop deletes it.
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    for (const Customer& customer : matches_) {
        auto* row = new QPushButton(list_);
        row->setObjectName(QStringLiteral("customerRow"));
        row->setFocusPolicy(Qt::NoFocus);  // a tap leaves the keyboard where it was
        row->setFlat(true);
        row->setMinimumHeight(customer.phone ? 46 : 34);
        row->setStyleSheet(QStringLiteral("#customerRow { text-align: left; border: none; border-radius: 4px; }"
                                          "#customerRow:hover { background: %1; }"
                                          "#customerRow[current=\"true\"] { background: %2; border: 1px solid %3; }")
                               .arg(palette::withAlpha(palette::blue, 0.15).name(QColor::HexArgb),
                                    palette::withAlpha(palette::blue, 0.35).name(QColor::HexArgb), palette::blue.name()));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(8, 2, 8, 2);
        const bool business = customer.clientType == ClientType::business;
        auto* icon = plain(QString(), row);
        icon->setPixmap(customerIcon(business, business ? kBusiness : kIndividual, 18));
        layout->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* name = plain(customer.name, row);
        name->setStyleSheet(QStringLiteral("color: white;"));
        texts->addWidget(name);
        if (customer.phone && !customer.phone->isEmpty()) {
            auto* phone = plain(*customer.phone, row);
            phone->setStyleSheet(QStringLiteral("color: %1;").arg(palette::grey.name()));
            texts->addWidget(phone);
        }
        layout->addLayout(texts, 1);
        if (customer.loyaltyPoints > 0) {
            auto* points = plain(QString::number(customer.loyaltyPoints) + QStringLiteral(" pts"), row);
            points->setStyleSheet(QStringLiteral("color: %1;").arg(palette::green.name()));
            layout->addWidget(points);
        }
        // The customer is captured by value, so the handler does not depend on matches_, which is
        // emptied while the click is being handled.
        connect(row, &QPushButton::clicked, this, [this, customer] { selectCustomer(customer); });
        listLayout_->addWidget(row);
        // Rows are added in the order of matches_, so one index serves both lists; setCurrent()
        // and handleKey() rely on that.
        rows_ << row;
    }
    list_->setVisible(!matches_.isEmpty());
}

void CustomerSearchWidget::selectCustomer(const Customer& customer) {
    debounce_.stop();  // an answer still to come would open the list again under the card
    // The provider is told before the list is cleared: when Enter made the choice, `customer`
    // refers to an element of matches_, which clearSearch() empties. It must not be read after
    // that call.
    pos_.selectCustomer(customer);
    clearSearch();
    field_->clearFocus();
}

void CustomerSearchWidget::updateCard(const Customer& customer) {
    const bool business = customer.clientType == ClientType::business;
    const QColor color = business ? kBusiness : kIndividual;
    card_->setStyleSheet(QStringLiteral("#customerCard { background: %1; border: 1px solid %2; border-radius: 8px; }"
                                        " #customerCard QLabel { color: white; }")
                             .arg(palette::withAlpha(color, 0.18).name(QColor::HexArgb), color.name()));
    cardIcon_->setPixmap(customerIcon(business, color, 26));
    cardType_->setText(business ? QStringLiteral("Entreprise") : QStringLiteral("Particulier"));
    pointsBadge_->setText(QStringLiteral("★ %1 pts").arg(customer.loyaltyPoints));
    // Visibility is set on every update, in both directions, because the same badges are reused
    // from one customer to the next.
    pointsBadge_->setVisible(customer.loyaltyPoints > 0);
    const QString discount = discountBadge(customer);
    discountBadge_->setText(discount);
    discountBadge_->setVisible(!discount.isEmpty());
    updateLoyaltyButton(customer);
    cardName_->setText(customer.name);
    cardName_->setToolTip(customer.name);
}

void CustomerSearchWidget::updateLoyaltyButton(const Customer& customer) {
    // Both questions are asked at each drawing, so a change of the loyalty settings shows at the
    // next change of the till.
    if (pos_.usePoints()) {
        loyalty_->setText(QStringLiteral("✕  Annuler\n-") + formatters::formatCurrency(pos_.pointsDiscount(), currency_));
        loyalty_->setStyleSheet(QStringLiteral("#loyaltyButton { color: %1; background: transparent; border: 1px solid %1; border-radius: 6px;"
                                                   " text-align: left; padding: 4px 8px; font-weight: bold; }")
                                    .arg(palette::orange.name()));
        loyalty_->show();
        return;
    }
    // A failed check counts as not redeemable, so an exception hides the button rather than
    // offering points.
    bool redeemable = false;
    try {
        redeemable = LoyaltyService::instance().canRedeem(customer.loyaltyPoints);
    } catch (const std::exception& e) {
        qWarning().noquote() << "[CustomerSearchWidget] canRedeem error: " + QString::fromUtf8(e.what());
    }
    if (!redeemable) {
        loyalty_->hide();
        return;
    }
    double value = 0;
    try {
        value = LoyaltyService::instance().calculateRedemptionValue(customer.loyaltyPoints);
    } catch (const std::exception& e) {
        qWarning().noquote() << "[CustomerSearchWidget] redemption value error: " + QString::fromUtf8(e.what());
    }
    loyalty_->setText(QStringLiteral("★  Utiliser %1 pts\n= ").arg(customer.loyaltyPoints)
                      + formatters::formatCurrency(value, currency_));
    loyalty_->setStyleSheet(QStringLiteral("#loyaltyButton { color: %1; background: transparent; border: 1px solid %1; border-radius: 6px;"
                                                   " text-align: left; padding: 4px 8px; font-weight: bold; }")
                                .arg(palette::amber.name()));
    loyalty_->show();
}

void CustomerSearchWidget::setCurrent(int index) {
    // Clamping makes the arrows stop at the ends instead of wrapping: with five rows, Down on
    // index 4 asks for 5 and stays at 4. From -1, Down gives 0.
    current_ = matches_.isEmpty() ? -1 : qBound(0, index, int(rows_.size()) - 1);
    for (int i = 0; i < rows_.size(); ++i) {
        QPushButton* row = rows_.at(i);
        // Rows whose state does not change are skipped, so a move from row 1 to row 2 restyles
        // just those two.
        if (row->property("current").toBool() == (i == current_)) continue;
        row->setProperty("current", i == current_);
        // The style sheet selects on the "current" property, but changing a dynamic property does
        // not restyle a widget by itself; unpolishing and polishing makes the rule apply again.
        row->style()->unpolish(row);
        row->style()->polish(row);
    }
}

// The list is worked from the field, without a mouse: the arrows move through the matches, Enter
// takes the one they stand on, or the only one, and Escape closes the list. A scanner's Enter
// never gets here: the till's scanner took it.
bool CustomerSearchWidget::handleKey(int key) {
    const bool listShown = !matches_.isEmpty();
    switch (key) {
    case Qt::Key_Down:
        if (listShown) setCurrent(current_ + 1);
        // With no list the arrow is reported as not taken and goes on to the field.
        return listShown;
    case Qt::Key_Up:
        if (listShown) setCurrent(current_ <= 0 ? 0 : current_ - 1);
        return listShown;
    case Qt::Key_Escape:
        if (!listShown) return false;
        // A search still waiting would otherwise open the list again just after Escape closed it.
        debounce_.stop();
        shownFor_.clear();
        setMatches({});
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A highlighted match wins. Failing that, a sole match is taken only if it answers the
        // text now in the field: when "dup" found one customer and "dupo" is typed, Enter within
        // the 300 ms searches for "dupo" instead of choosing the old match. Both sides are trimmed
        // because Enter searches trimmed text while the timer searches it as typed.
        if (current_ >= 0 && current_ < matches_.size()) {
            selectCustomer(matches_.at(current_));
        } else if (matches_.size() == 1 && !debounce_.isActive() && field_->text().trimmed() == shownFor_.trimmed()) {
            selectCustomer(matches_.first());
        } else {
            onSubmitted();
        }
        return true;
    default:
        return false;
    }
}

bool CustomerSearchWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::ShortcutOverride) {
        // Escape closes the list first; it reaches the till's own Escape only once the list is shut.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && !matches_.isEmpty()) {
            // Accepting the override tells Qt that the field wants this key, so it arrives as an
            // ordinary key press, handled below, instead of triggering a shortcut.
            event->accept();
            return true;
        }
    }
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is dropped so that the keypad's Enter works like the main one. With
        // another modifier, such as Shift, the key is left to the field.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (mods == Qt::NoModifier && handleKey(key->key())) return true;
    }
    // The pending search is left running: a search started just before the focus left still fills
    // the list when its answer comes.
    if (watched == field_ && event->type() == QEvent::FocusOut) focusLoss_.start();
    return QWidget::eventFilter(watched, event);
}

} // namespace kestrova
