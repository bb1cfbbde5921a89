/*
 * Shows one customer's card as a dialog and lets a manager set a personal discount rate or correct
 * loyalty points. The constructor builds header, rate, history and correction sections, then fills
 * them from customer_, the card's own copy of the record. Both actions check their input first, go
 * through the ManagerProvider, and then replace customer_ so that refreshHeader draws the new
 * state; a correction also reloads both histories. Feedback takes two routes: notify raises a bar
 * along the bottom and shifts the content above it, while setAdjustError writes a red line under
 * the correction fields and scrolls to it.
 */
#include "features/manager/widgets/customer_detail_dialog.h"

#include "core/models/loyalty_transaction.h"
#include "core/models/sale.h"
#include "core/repositories/config_repository.h"
#include "core/repositories/customer_repository.h"
#include "core/utils/decimal.h"
#include "core/utils/formatters.h"
#include "features/manager/manager_provider.h"
#include "shared/theme/icons.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/reading_order.h"
#include "shared/widgets/scan_enter_guard.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/suffix_line_edit.h"
#include "shared/widgets/tap_outside_barrier.h"

#include <QDebug>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QLineEdit>
#include <QPushButton>
#include <QPainter>
#include <QRegularExpression>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace kestrova {

namespace {

// Each history pane keeps this height whatever it holds; a longer list scrolls inside its own
// pane.
constexpr int kPaneHeight = 260;
// The margin at rest. notify and eventFilter add a message bar's height to it and come back to
// this value when the bar hides.
constexpr int kBottomMargin = 16;
const QString kDa = QStringLiteral("DA");

// The plain text format matters for data such as names: by default a QLabel guesses the format,
// and text that looks like HTML would be rendered instead of shown as typed.
QLabel* plainLabel(const QString& text, QWidget* parent, double size = 13, int weight = QFont::Normal) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(theme::scaledFont(size, weight));
    return label;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
    return line;
}

// The longest leading part of `text` that the pattern matches.
QString leadingMatch(const QRegularExpression& pattern, const QString& text) {
    // Anchoring at offset 0 makes the result a prefix of the text, never a piece from its middle.
    // Both patterns used here can also match nothing, so text with no valid start gives an empty
    // string.
    const QRegularExpressionMatch m = pattern.match(text, 0, QRegularExpression::NormalMatch,
                                                    QRegularExpression::AnchorAtOffsetMatchOption);
    return m.hasMatch() ? m.captured(0) : QString();
}

// Cuts the field back to what the filter accepts after each edit by the user. textEdited is not
// emitted by setText, so the correction below does not call this handler again, and text set by
// the program is not filtered.
void filterWhileTyped(QLineEdit* field, QString (*filter)(const QString&)) {
    QObject::connect(field, &QLineEdit::textEdited, field, [field, filter](const QString& text) {
        const QString kept = filter(text);
        if (kept != text) {
            // setText moves the cursor to the end, so the position is saved first and held within
            // the shortened text. Typing a second decimal after "12.5" gives "12.55" with the
            // cursor at 5; the text goes back to "12.5" and the cursor to 4.
            const int cursor = std::min<int>(field->cursorPosition(), int(kept.size()));
            field->setText(kept);
            field->setCursorPosition(cursor);
        }
    });
}

// A pane of rows with its waiting, empty and listed states.
QStackedWidget* historyPane(const QString& emptyText, QVBoxLayout** rows, QWidget* parent) {
    // The order in which pages are added is a contract with loadHistory, which picks them by
    // number: 0 is waiting, 1 is empty, 2 is the list. The caller gets the list's layout through
    // `rows` and fills it later.
    auto* pane = new QStackedWidget(parent);
    pane->setFixedHeight(kPaneHeight);
    auto* waiting = plainLabel(QStringLiteral("Chargement…"), pane);
    waiting->setAlignment(Qt::AlignCenter);
    pane->addWidget(waiting);
    auto* empty = plainLabel(emptyText, pane);
    empty->setObjectName(QStringLiteral("emptyText"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setStyleSheet(QStringLiteral("color: #9E9E9E;"));
    pane->addWidget(empty);
    auto* scroll = new QScrollArea(pane);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus);  // Tab goes from field to field, not to the panes
    auto* list = new QWidget(scroll);
    *rows = new QVBoxLayout(list);
    (*rows)->setContentsMargins(8, 4, 8, 4);
    (*rows)->setSpacing(0);
    scroll->setWidget(list);
    pane->addWidget(scroll);
    return pane;
}

// Deleting a layout item does not delete its widget, so the widget goes first. The closing stretch
// has no widget, and deleting null does nothing; since the stretch is removed too, each refill has
// to add it again.
void clearRows(QVBoxLayout* rows) {
    while (QLayoutItem* item = rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

QWidget* historyRow(QWidget* parent, const QPixmap& icon, const QString& title, const QString& under,
                    const QString& right, const QColor& rightColour) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("historyRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 6, 4, 6);
    auto* iconLabel = new QLabel(row);
    iconLabel->setPixmap(icon);
    layout->addWidget(iconLabel);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(plainLabel(title, row, 13, QFont::DemiBold));
    // With no second text the label is left out altogether, so the title stands centred in the
    // row. Sales rows use this; points rows pass a date.
    if (!under.isEmpty()) {
        auto* small = plainLabel(under, row, 11);
        small->setStyleSheet(QStringLiteral("color: #757575;"));
        texts->addWidget(small);
    }
    // The texts take all spare width, which pushes the amounts to the right edge so that they line
    // up from row to row.
    layout->addLayout(texts, 1);
    auto* amount = plainLabel(right, row, 14, QFont::Bold);
    amount->setObjectName(QStringLiteral("rowAmount"));
    amount->setStyleSheet(QStringLiteral("color: %1;").arg(rightColour.name()));
    layout->addWidget(amount);
    return row;
}

// Draws a filled disc 18 wide, centred at (10, 10) in a 20 by 20 pixmap. The horizontal stroke is
// common to both signs, and the vertical one turns a minus into a plus.
QPixmap signIcon(bool plus, const QColor& colour) {
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QRectF(1, 1, 18, 18));
    p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(6, 10), QPointF(14, 10));
    if (plus) p.drawLine(QPointF(10, 6), QPointF(10, 14));
    return pixmap;
}

QString reasonText(LoyaltyReason reason) {
    // There is no default branch, so a compiler that warns about unhandled enumerators can point
    // here when a reason is added. A value outside the three cases falls through to an empty
    // title.
    switch (reason) {
    case LoyaltyReason::sale: return QStringLiteral("Achat");
    case LoyaltyReason::redemption: return QStringLiteral("Utilisation");
    case LoyaltyReason::manualAdjust: return QStringLiteral("Ajustement");
    }
    return {};
}

// QString::number writes the minus itself, so only the plus is added: 50 gives "+50", -50 gives
// "-50" and 0 gives "+0".
QString signedPoints(qint64 points) { return points >= 0 ? QStringLiteral("+") + QString::number(points) : QString::number(points); }

} // namespace

// A header text cut with an ellipsis to the width the card gives it, whole in its tooltip: a long
// name must not widen the card past the window.
class CustomerDetailDialog::ElidedLabel : public QLabel {
public:
    // The Ignored policy makes the layout disregard the width the text would like, so the label
    // takes what is left over. The text is cut to that width afterwards.
    explicit ElidedLabel(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    void setFullText(const QString& text) {
        full_ = text;
        setToolTip(text);
        fit();
    }
    QString fullText() const { return full_; }
    // A QLabel's own minimum follows its text, which would stop the column from shrinking below a
    // long name. Only the height is kept.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        fit();
    }

private:
    // The cut starts from full_ and not from the text on show, so letters come back when the label
    // grows. A contents width below zero is treated as 0.
    void fit() { setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, contentsRect().width()))); }
    QString full_;
};

// The sections must be built before the calls at the end: refreshHeader writes to the header
// labels, loadHistory fills the two panes, and the reading order is applied once all the widgets
// exist.
CustomerDetailDialog::CustomerDetailDialog(ManagerProvider& manager, const Customer& customer, QWidget* parent)
    : QDialog(parent), manager_(manager), customer_(customer) {
    setObjectName(QStringLiteral("customerDetailDialog"));
    setWindowTitle(customer.name);
    setProperty(TapOutsideBarrier::kWindowFraction, QSizeF(0.8, 0.85));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, kBottomMargin);
    outer->setSpacing(12);
    outer->addWidget(buildHeader());

    auto* scroll = new QScrollArea(this);
    // Kept so that keepAdjustInSight can scroll this area; the correction row is its last section
    // and may lie below the visible part.
    body_ = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* body = new QWidget(scroll);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 8, 0);
    bodyLayout->setSpacing(12);
    bodyLayout->addWidget(buildRateSection());

    tabs_ = new QTabWidget(body);
    tabs_->setObjectName(QStringLiteral("historyTabs"));
    salesPane_ = historyPane(QStringLiteral("Aucun achat enregistré"), &salesRows_, tabs_);
    salesPane_->setObjectName(QStringLiteral("salesPane"));
    pointsPane_ = historyPane(QStringLiteral("Aucun mouvement de points"), &pointsRows_, tabs_);
    pointsPane_->setObjectName(QStringLiteral("pointsPane"));
    tabs_->addTab(salesPane_, QStringLiteral("Historique achats"));
    tabs_->addTab(pointsPane_, QStringLiteral("Historique points"));
    bodyLayout->addWidget(tabs_);
    bodyLayout->addWidget(divider(body));
    bodyLayout->addWidget(buildAdjustSection());
    bodyLayout->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Fermer"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a text field
    // would then press one of them as well. Here that could close the card while a rate is being
    // saved.
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    actions->addWidget(close);
    outer->addLayout(actions);

    rate_->setText(rateText(customer_.discountRate));
    // The callback chooses the place of the message by the field it is given: the rate field and
    // its button get the bottom bar, anything else gets the red line of the correction section.
    ScanEnterGuard::install(this, {}, [this](QWidget* field) {
        if (field == rate_ || field == saveRate_)
            notify(kScanIsNoRate, SnackBar::Kind::Error, 4000);
        else
            setAdjustError(kScanIsNoCorrection);
    });
    rate_->setFocus();
    refreshHeader();
    loadHistory();
    reading_order::apply(this);
}

QWidget* CustomerDetailDialog::buildHeader() {
    auto* header = new QWidget(this);
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    badge_ = plainLabel(QString(), header, 22, QFont::Bold);
    badge_->setObjectName(QStringLiteral("initialBadge"));
    badge_->setAlignment(Qt::AlignCenter);
    badge_->setFixedSize(52, 52);
    // The radius is half of the fixed 52 by 52 size, which turns the square label into a circle;
    // change the two together.
    badge_->setStyleSheet(QStringLiteral("background: #BBDEFB; color: #1565C0; border-radius: 26px;"));
    layout->addWidget(badge_);
    auto* contact = new QVBoxLayout;
    contact->setSpacing(2);
    name_ = new ElidedLabel(header);
    name_->setFont(theme::scaledFont(18, QFont::Bold));
    name_->setObjectName(QStringLiteral("headerName"));
    phone_ = new ElidedLabel(header);
    phone_->setFont(theme::scaledFont(13));
    phone_->setObjectName(QStringLiteral("headerPhone"));
    email_ = new ElidedLabel(header);
    email_->setFont(theme::scaledFont(13));
    email_->setObjectName(QStringLiteral("headerEmail"));
    for (QLabel* l : {phone_, email_}) l->setStyleSheet(QStringLiteral("color: #616161;"));
    contact->addWidget(name_);
    contact->addWidget(phone_);
    contact->addWidget(email_);
    // The contact column takes the width that the badge and the figures leave. Its labels ask for
    // no width of their own, so a long name is cut here instead of pushing the points out of the
    // card.
    layout->addLayout(contact, 1);
    auto* figures = new QVBoxLayout;
    figures->setSpacing(2);
    points_ = plainLabel(QString(), header, 18, QFont::Bold);
    points_->setObjectName(QStringLiteral("headerPoints"));
    points_->setStyleSheet(QStringLiteral("color: #FF8F00;"));
    points_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    spent_ = plainLabel(QString(), header, 13);
    spent_->setObjectName(QStringLiteral("headerSpent"));
    spent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    figures->addWidget(points_);
    figures->addWidget(spent_);
    layout->addLayout(figures);
    return header;
}

QWidget* CustomerDetailDialog::buildRateSection() {
    auto* section = new QWidget(this);
    auto* layout = new QHBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(plainLabel(QStringLiteral("Taux de remise personnalisée :"), section, 13, QFont::DemiBold));
    rate_ = new SuffixLineEdit(section);
    rate_->setObjectName(QStringLiteral("rateField"));
    rate_->setSuffix(QStringLiteral("%"));
    rate_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    rate_->setFixedWidth(110);
    filterWhileTyped(rate_, &CustomerDetailDialog::rateFilter);
    layout->addWidget(rate_);
    saveRate_ = new QPushButton(QStringLiteral("Sauvegarder"), section);
    saveRate_->setObjectName(QStringLiteral("saveRateButton"));
    saveRate_->setAutoDefault(false);
    connect(saveRate_, &QPushButton::clicked, this, &CustomerDetailDialog::saveDiscountRate);
    // Enter in the field saves, as the button beside it does (the dialog has no default button).
    connect(rate_, &QLineEdit::returnPressed, this, &CustomerDetailDialog::saveDiscountRate);
    layout->addWidget(saveRate_);
    layout->addStretch(1);
    return section;
}

QWidget* CustomerDetailDialog::buildAdjustSection() {
    auto* section = new QWidget(this);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(plainLabel(QStringLiteral("Ajustement manuel de points"), section, 15, QFont::Bold));
    auto* row = new QHBoxLayout;
    adjustPoints_ = new QLineEdit(section);
    adjustPoints_->setObjectName(QStringLiteral("adjustPointsField"));
    adjustPoints_->setPlaceholderText(QStringLiteral("Points (+/-)"));
    adjustPoints_->setFixedWidth(theme::fieldWidth(adjustPoints_, 140));
    filterWhileTyped(adjustPoints_, &CustomerDetailDialog::pointsFilter);
    adjustReason_ = new QLineEdit(section);
    adjustReason_->setObjectName(QStringLiteral("adjustReasonField"));
    adjustReason_->setPlaceholderText(QStringLiteral("Motif *"));
    apply_ = new QPushButton(QStringLiteral("Appliquer"), section);
    apply_->setObjectName(QStringLiteral("applyButton"));
    apply_->setAutoDefault(false);
    connect(apply_, &QPushButton::clicked, this, &CustomerDetailDialog::applyAdjustment);
    // Enter in either field and a click on the button all lead to applyAdjustment, so its checks
    // and its applying_ guard must hold for each route.
    connect(adjustPoints_, &QLineEdit::returnPressed, this, &CustomerDetailDialog::applyAdjustment);
    connect(adjustReason_, &QLineEdit::returnPressed, this, &CustomerDetailDialog::applyAdjustment);
    row->addWidget(adjustPoints_);
    row->addWidget(adjustReason_, 1);
    row->addWidget(apply_);
    layout->addLayout(row);
    adjustError_ = plainLabel(QString(), section, 12);
    adjustError_->setObjectName(QStringLiteral("adjustError"));
    adjustError_->setWordWrap(true);
    adjustError_->setStyleSheet(QStringLiteral("color: #F44336;"));
    // Hidden while there is no error, so the line takes no room; setAdjustError shows and hides it
    // along with its text.
    adjustError_->hide();
    layout->addWidget(adjustError_);
    return section;
}

// Allows up to two digits, then a point with at most one digit: "123" becomes "12" and "12.55"
// becomes "12.5". Values up to 99.9 still get through, so the range is checked in
// saveDiscountRate.
QString CustomerDetailDialog::rateFilter(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("\\d{0,2}(\\.\\d?)?"));
    return leadingMatch(pattern, text);
}

// A lone "-" has to pass, since it is the first key of a negative correction. The number of digits
// is not limited here; applyAdjustment checks the size.
QString CustomerDetailDialog::pointsFilter(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("-?\\d*"));
    return leadingMatch(pattern, text);
}

QString CustomerDetailDialog::rateText(double fraction) { return QString::number(std::round(fraction * 100), 'f', 0); }

// The figure comes from kMaxCorrection, the same constant applyAdjustment compares with, so the
// message and the check cannot drift apart.
QString CustomerDetailDialog::correctionTooLarge() {
    return QStringLiteral("Correction trop grande : au plus %1 points à la fois")
        .arg(QLocale(QLocale::French).toString(kMaxCorrection));
}

QString CustomerDetailDialog::adjustError() const { return adjustError_->text(); }

// Gives the text as cut to the label's width, possibly ending in an ellipsis; the whole name is in
// customer_.name.
QString CustomerDetailDialog::shownName() const { return name_->text(); }

void CustomerDetailDialog::notify(const QString& text, SnackBar::Kind kind, int durationMs) {
    SnackBar* bar = SnackBar::show(this, text, kind, durationMs);
    // Lets eventFilter follow the bar's later show, resize and hide. Qt does not run a filter
    // twice when the same object is installed again, so a bar that is used more than once does no
    // harm.
    bar->installEventFilter(this);
    // The first message is up at once, before its show could be watched.
    if (bar->isVisible()) layout()->setContentsMargins(24, 20, 24, kBottomMargin + bar->height());
}

bool CustomerDetailDialog::eventFilter(QObject* watched, QEvent* event) {
    // While a message is up along the bottom, the content stands above it: "Fermer" stays in sight.
    if (auto* bar = qobject_cast<SnackBar*>(watched)) {
        // A resize counts only while the bar is visible, otherwise a hidden bar would leave a gap
        // at the bottom. For a bar 40 high the margin becomes 16 + 40 = 56, and it returns to 16
        // on hide.
        if (event->type() == QEvent::Show || (event->type() == QEvent::Resize && bar->isVisible()))
            layout()->setContentsMargins(24, 20, 24, kBottomMargin + bar->height());
        else if (event->type() == QEvent::Hide)
            layout()->setContentsMargins(24, 20, 24, kBottomMargin);
    }
    // The bar's events are only observed; handing them to the base class lets the bar go on to
    // process them.
    return QDialog::eventFilter(watched, event);
}

// Redraws the header from customer_ alone, so that copy must be replaced before the call. An empty
// name gives "?" in the badge, and a missing or empty phone or email hides its line.
void CustomerDetailDialog::refreshHeader() {
    const QString name = customer_.name;
    badge_->setText(name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper());
    name_->setFullText(name);
    const QString phone = customer_.phone.value_or(QString());
    const QString email = customer_.email.value_or(QString());
    phone_->setFullText(phone);
    phone_->setVisible(!phone.isEmpty());
    email_->setFullText(email);
    email_->setVisible(!email.isEmpty());
    points_->setText(QStringLiteral("★ ") + QString::number(customer_.loyaltyPoints) + QStringLiteral(" pts"));
    spent_->setText(QStringLiteral("Total dépensé : ") + formatters::formatCurrency(customer_.totalSpent, kDa));
}

void CustomerDetailDialog::loadHistory() {
    const qint64 id = customer_.id.value_or(0);
    salesPane_->setCurrentIndex(0);
    pointsPane_->setCurrentIndex(0);

    // Old rows go before the new ones are added, since this also runs after each correction and
    // would otherwise list everything twice.
    clearRows(salesRows_);
    const QList<Sale> sales = manager_.getCustomerSalesHistory(id);  // empty on failure
    for (qsizetype i = 0; i < sales.size(); ++i) {
        const Sale& s = sales[i];
        // The line is placed before each row except the first, so three sales get two dividers and
        // none hangs at the top or bottom.
        if (i > 0) salesRows_->addWidget(divider(salesRows_->parentWidget()));
        salesRows_->addWidget(historyRow(salesRows_->parentWidget(), icons::pixmap(icons::Icon::Receipt, palette::blue, 20),
                                         formatters::formatDate(s.dateTime), {},
                                         formatters::formatCurrency(s.totalAmount, kDa), QColor(0x21, 0x21, 0x21)));
    }
    // Takes up the spare height, so a short list stays at the top of the pane instead of spreading
    // over it.
    salesRows_->addStretch(1);
    salesPane_->setCurrentIndex(sales.isEmpty() ? 1 : 2);

    clearRows(pointsRows_);
    QList<LoyaltyTransaction> movements;
    // Unlike the sales call, this one may throw. The list is declared outside the block, so after
    // a failure it is still empty and the pane shows its empty text.
    try {
        movements = manager_.getCustomerLoyaltyHistory(id);
    } catch (const std::exception&) {
        // Logged by the repository; a failed read shows as an empty list.
    }
    for (qsizetype i = 0; i < movements.size(); ++i) {
        const LoyaltyTransaction& t = movements[i];
        if (i > 0) pointsRows_->addWidget(divider(pointsRows_->parentWidget()));
        // Zero counts as a gain, in agreement with signedPoints, which writes it as "+0".
        const bool gain = t.points >= 0;
        const QColor colour = gain ? palette::green : palette::red;
        pointsRows_->addWidget(historyRow(pointsRows_->parentWidget(), signIcon(gain, colour), reasonText(t.reason),
                                          t.createdAt.left(10), signedPoints(t.points), colour.darker(115)));
    }
    pointsRows_->addStretch(1);
    pointsPane_->setCurrentIndex(movements.isEmpty() ? 1 : 2);
}

// The flag is needed besides the disabled button, because Enter in the rate field calls
// saveDiscountRate directly, whatever the button's state.
void CustomerDetailDialog::setSaving(bool saving) {
    saving_ = saving;
    saveRate_->setEnabled(!saving);
    saveRate_->setText(saving ? QStringLiteral("…") : QStringLiteral("Sauvegarder"));
}

// Works as setSaving does, for the correction: applying_ stops a second run started with Enter in
// one of the two fields.
void CustomerDetailDialog::setApplying(bool applying) {
    applying_ = applying;
    apply_->setEnabled(!applying);
    apply_->setText(applying ? QStringLiteral("…") : QStringLiteral("Appliquer"));
}

// An empty text clears the line and hides it without scrolling; any other text also brings the
// correction row into view.
void CustomerDetailDialog::setAdjustError(const QString& text) {
    adjustError_->setText(text);
    adjustError_->setVisible(!text.isEmpty());
    if (!text.isEmpty()) keepAdjustInSight();
}

void CustomerDetailDialog::keepAdjustInSight() {
    QPointer<CustomerDetailDialog> self(this);
    // Scrolling waits for the next turn of the event loop, because a label just shown or a margin
    // just changed has not been laid out yet and the positions would be old ones. The error line
    // is made visible last, so it wins when it and the button do not both fit.
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        self->body_->ensureWidgetVisible(self->apply_, 0, 0);
        if (self->adjustError_->isVisible()) self->body_->ensureWidgetVisible(self->adjustError_, 0, 0);
    });
}

void CustomerDetailDialog::saveDiscountRate() {
    if (saving_) return;
    const std::optional<double> rate = parseDecimal(rate_->text());
    // This fixed range, both ends included, is checked before the shop's own maximum. With a
    // maximum of 10, a rate of 60 is refused here as invalid, while 12.5 passes and is refused
    // below with the maximum named.
    if (!rate || *rate < 0 || *rate > 50) {
        notify(QStringLiteral("Taux invalide (0 – 50 %)"), SnackBar::Kind::Error, 4000);
        return;
    }
    double maximum = 10;
    try {
        maximum = ConfigRepository().getMaxDiscountPercent();
    } catch (const std::exception&) {
        // Logged by the repository; the shop's default maximum holds.
    }
    if (*rate > maximum) {
        notify(QStringLiteral("Remise perso ne peut pas dépasser la remise max (") + QString::number(maximum, 'f', 0) +
                   QStringLiteral("%)"),
               SnackBar::Kind::Warning);
        return;
    }
    // Set only after all the checks, so none of the early returns above has to release the button.
    setSaving(true);
    // The rate is laid on the row as stored now, so an edit of the customer's other fields made
    // since the card opened is not written back; the counters are never written by an update.
    Customer base = customer_;
    try {
        // If the customer has no id, or no row is found, base stays the card's own copy.
        if (customer_.id)
            if (const std::optional<Customer> fresh = CustomerRepository().findById(*customer_.id)) base = *fresh;
    } catch (const std::exception&) {
        // Logged by the repository; the card's own copy is used.
    }
    Customer updated = base;
    // The field holds a percentage and the record a fraction: 7.5 is stored as 0.075.
    updated.discountRate = *rate / 100;
    QPointer<CustomerDetailDialog> self(this);
    const bool ok = manager_.updateCustomer(updated);
    // The card may have been destroyed during the update, so no member is touched until this check
    // has passed.
    if (!self) return;
    setSaving(false);
    if (ok) {
        // The card's copy changes only on success; after a failure the header keeps the former
        // record and the typed rate stays in the field for another try.
        customer_ = updated;
        refreshHeader();
        notify(QStringLiteral("Remise mise à jour"), SnackBar::Kind::Success);
    } else {
        notify(QStringLiteral("Erreur de sauvegarde"), SnackBar::Kind::Error);
    }
}

void CustomerDetailDialog::applyAdjustment() {
    if (applying_) return;
    const std::optional<qint64> points = parseInteger(adjustPoints_->text());
    const QString reason = adjustReason_->text().trimmed();
    if (!points || *points == 0) {
        setAdjustError(QStringLiteral("Valeur de points invalide"));
        return;
    }
    // Both bounds are compared directly because taking the absolute value of the lowest qint64
    // would overflow. Exactly kMaxCorrection points, in either direction, is accepted.
    if (*points > kMaxCorrection || *points < -kMaxCorrection) {
        setAdjustError(correctionTooLarge());
        return;
    }
    // The reason was trimmed when read, so one made only of spaces is refused too.
    if (reason.isEmpty()) {
        setAdjustError(QStringLiteral("Le motif est obligatoire"));
        return;
    }
    setApplying(true);
    // Removes the message of an earlier attempt, so whatever shows afterwards belongs to this one.
    setAdjustError({});
    const qint64 id = customer_.id.value_or(0);
    QPointer<CustomerDetailDialog> self(this);
    manager_.adjustCustomerPoints(id, *points, reason);
    if (!self) return;
    setApplying(false);
    adjustPoints_->clear();
    adjustReason_->clear();
    // The call's result is read back from the manager's list, matched by id, to get the new points
    // total. If the customer is not in that list, the card keeps its former copy.
    for (const Customer& c : manager_.customers())
        if (c.id == customer_.id) {
            customer_ = c;
            break;
        }
    refreshHeader();
    loadHistory();
    // The outcome is learnt from the manager's error text. The success message is reached only
    // when there is none, or when it is empty.
    if (const std::optional<QString> error = manager_.error(); error && !error->isEmpty()) {
        setAdjustError(*error);
        return;
    }
    notify(QStringLiteral("Ajustement de ") + signedPoints(*points) + QStringLiteral(" points appliqué"),
           SnackBar::Kind::Success);
    // The message along the bottom takes height from the body: the row the manager used stays.
    keepAdjustInSight();
}

CustomerDetailDialog* CustomerDetailDialog::openOver(QWidget* over, ManagerProvider& manager, const Customer& customer) {
    auto* dialog = new CustomerDetailDialog(manager, customer, over);
    if (over) {
        // Over a window, the barrier takes charge of showing the card.
        TapOutsideBarrier::open(dialog, over, true);
    } else {
        // With no window there is no parent to delete the dialog, so it deletes itself on close,
        // and the returned pointer must not be used after that. open() does not block, so the
        // caller gets the pointer while the card is still up.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->resize(1000, 640);
        dialog->open();
    }
    return dialog;
}

} // namespace kestrova
