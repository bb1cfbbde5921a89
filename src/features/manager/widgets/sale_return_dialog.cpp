/*
 * Lets the manager choose lines of a stored sale and quantities to give back, shows the refund as
 * it is typed, and records the return under the manager password. The constructor builds the
 * frame, then load() fills it from the event loop: sold lines, quantities already returned and the
 * refund basis. Rows and lines share one index, while selected_ and returned_ are keyed by line
 * id. Each edit of a quantity goes through onQuantityChanged, which keeps the selection, tick and
 * totals in step. submit() checks the fields in turn, and a refusal by the store reloads the
 * returned quantities before the cursor is placed.
 */
#include "features/manager/widgets/sale_return_dialog.h"

#include "core/repositories/return_repository.h"
#include "core/utils/decimal.h"
#include "core/utils/errors.h"
#include "core/utils/formatters.h"
#include "core/utils/money.h"
#include "features/manager/manager_provider.h"
#include "features/manager/widgets/sale_delete_dialog.h"
#include "features/manager/widgets/sale_dialog_parts.h"
#include "shared/theme/icons.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/password_field.h"
#include "shared/widgets/reading_order.h"
#include "shared/widgets/scan_enter_guard.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace kestrova {

namespace {

const QString kDa = QStringLiteral("DA");
const QString kSubmitText = QStringLiteral("Valider le retour");
const QColor kGreyText{0x75, 0x75, 0x75};
const QColor kDarkGrey{0x42, 0x42, 0x42};
// Absorbs the remainders of binary fractions: 0.8 sold less 0.5 returned less 0.3 asked leaves
// about 5.6e-17, which must count as nothing left.
constexpr double kTolerance = 1e-9;
// Unscaled column widths, used by both the headings and the rows so that they line up;
// scaledPixels is applied where each is set.
constexpr int kTickWidth = 44, kSoldWidth = 80, kReturnedWidth = 100, kQtyWidth = 110, kRefundWidth = 130;

// A title cut with an ellipsis to the width it is given.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const QString& text) : full_(text) {
        setTextFormat(Qt::PlainText);
        setToolTip(text);
        // The horizontal size hint is ignored, so a long title neither widens the row nor stops it
        // from shrinking.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(text);
    }
    QString fullText() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // Cut from full_ and not from the text on show, so a label that widens again gets its
        // letters back.
        setText(fontMetrics().elidedText(full_, Qt::ElideRight, width()));
    }

private:
    QString full_;
};

QLabel* plain(const QString& text = {}) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Sets the width and right alignment of a numeric column and returns the same label, so calls can
// be nested.
QLabel* fixed(QLabel* label, int width) {
    label->setFixedWidth(theme::scaledPixels(width));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QFrame* divider() {
    auto* rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    rule->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
    return rule;
}

} // namespace

QString SaleReturnDialog::formatQty(double quantity) { return sale_dialog_parts::quantityText(quantity); }

// Reads a quantity with either decimal separator: "1,5" becomes "1.5" and gives 1.5. Text that
// does not parse, such as an empty field, counts as 0 and so as a line not asked for.
double SaleReturnDialog::typedQuantity(const QString& text) {
    QString t = text;
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    return parseDecimal(t).value_or(0);
}

// Only the frame is built here; rows_ stays empty until load() runs, so the totals start at zero.
SaleReturnDialog::SaleReturnDialog(ManagerProvider& manager, const Sale& sale, QWidget* parent)
    : QDialog(parent), manager_(manager), sale_(sale), body_(new QStackedWidget), linesLayout_(new QVBoxLayout),
      noLines_(plain(QStringLiteral("Aucun article sur cette vente"))), selection_(plain()), total_(plain()),
      reason_(new QPlainTextEdit), password_(managerPasswordField()), error_(sale_dialog_parts::errorLabel()),
      selectAll_(new QPushButton(QStringLiteral("Tout sélectionner"))),
      deselectAll_(new QPushButton(QStringLiteral("Tout désélectionner"))),
      cancel_(new QPushButton(QStringLiteral("Annuler"))), submit_(new QPushButton(kSubmitText)) {
    const QString id = QString::number(sale.id.value_or(0));
    setWindowTitle(QStringLiteral("Gérer le retour — Vente #") + id);
    // Takes 85 % of the width and 80 % of the height of the parent's window: 1200 by 800 gives
    // 1020 by 640. Without a parent a scaled default applies.
    if (parent) resize(int(parent->window()->width() * 0.85), int(parent->window()->height() * 0.8));
    else resize(theme::scaledPixels(1000), theme::scaledPixels(600));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 14);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    auto* heading = plain(QStringLiteral("Gérer le retour — Vente #") + id);
    heading->setFont(theme::scaledFont(18, QFont::Bold));
    titles->addWidget(heading);
    auto* sub = plain(formatters::formatDate(sale.dateTime) + QStringLiteral(" · Total original : ") +
                      formatters::formatCurrency(sale.totalAmount, kDa));
    sub->setStyleSheet(QStringLiteral("color: %1;").arg(kGreyText.name()));
    titles->addWidget(sub);
    header->addLayout(titles, 1);
    auto* possible = plain(QStringLiteral("Retour partiel possible"));
    possible->setStyleSheet(QStringLiteral("color: #E65100; border: 1px solid %1; border-radius: 4px; padding: 3px 8px;")
                                .arg(palette::orange.name()));
    header->addWidget(possible, 0, Qt::AlignTop);
    auto* close = new QPushButton(icons::make(icons::Icon::Close, kDarkGrey, 18), QString());
    close->setObjectName(QStringLiteral("closeButton"));
    close->setToolTip(QStringLiteral("Fermer"));
    close->setFlat(true);
    // Buttons in a dialog are auto-default unless told otherwise, and Enter in a field could then
    // press this one and close the dialog.
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(close, 0, Qt::AlignTop);
    layout->addLayout(header);
    layout->addWidget(divider());

    auto* selectors = new QHBoxLayout;
    for (QPushButton* b : {selectAll_, deselectAll_}) {
        b->setAutoDefault(false);
        b->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid #BDBDBD; border-radius: 6px; padding: 5px 12px;"
                                        " background: white; }"));
        selectors->addWidget(b);
    }
    selectors->addStretch(1);
    layout->addLayout(selectors);

    // The body: a progress indicator while the lines are read, then the lines.
    auto* loadingPage = new QWidget;
    auto* loadingLayout = new QVBoxLayout(loadingPage);
    auto* progress = new QProgressBar;
    // An equal minimum and maximum makes the bar a busy indicator with no percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(theme::scaledPixels(180));
    loadingLayout->addWidget(progress, 0, Qt::AlignCenter);
    // The loading page is added first and so has index 0; load() switches to index 1, the lines
    // page, so the order of the two additions matters.
    body_->addWidget(loadingPage);
    auto* linesPage = new QWidget;
    auto* linesColumn = new QVBoxLayout(linesPage);
    linesColumn->setContentsMargins(0, 0, 0, 0);
    linesColumn->setSpacing(0);
    auto* headings = new QWidget;
    headings->setObjectName(QStringLiteral("returnHeadings"));
    headings->setStyleSheet(QStringLiteral("QWidget#returnHeadings { background: #F5F5F5; }"));
    auto* headingRow = new QHBoxLayout(headings);
    headingRow->setContentsMargins(0, 6, 8, 6);
    const auto headingLabel = [](const QString& text) {
        QLabel* l = plain(text);
        l->setFont(theme::scaledFont(13, QFont::Bold));
        l->setWordWrap(true);
        // Room for two wrapped lines at most, so a narrow column does not push the heading row
        // taller.
        l->setMaximumHeight(l->fontMetrics().lineSpacing() * 2 + 2);
        return l;
    };
    // Stands for the tick column, which has no heading; with the same 8 pixel right margin as the
    // rows, the columns fall under their titles.
    headingRow->addSpacing(theme::scaledPixels(kTickWidth));
    headingRow->addWidget(headingLabel(QStringLiteral("Désignation")), 1);
    headingRow->addWidget(fixed(headingLabel(QStringLiteral("Qté vendue")), kSoldWidth));
    headingRow->addWidget(fixed(headingLabel(QStringLiteral("Déjà retourné")), kReturnedWidth));
    headingRow->addWidget(fixed(headingLabel(QStringLiteral("Qté à retourner")), kQtyWidth));
    headingRow->addWidget(fixed(headingLabel(QStringLiteral("Montant remboursé")), kRefundWidth));
    linesColumn->addWidget(headings);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget;
    // The layout is still empty here; buildLines() adds the rows to it later.
    list->setLayout(linesLayout_);
    linesLayout_->setContentsMargins(0, 0, 0, 0);
    linesLayout_->setSpacing(0);
    scroll->setWidget(list);
    linesColumn->addWidget(scroll, 1);
    noLines_->setAlignment(Qt::AlignCenter);
    noLines_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::grey.name()));
    noLines_->hide();
    linesColumn->addWidget(noLines_, 1);
    body_->addWidget(linesPage);
    layout->addWidget(body_, 1);

    layout->addWidget(divider());
    auto* totals = new QHBoxLayout;
    totals->addWidget(selection_);
    totals->addStretch(1);
    total_->setFont(theme::scaledFont(17, QFont::Bold));
    totals->addWidget(total_);
    layout->addLayout(totals);

    auto* fields = new QHBoxLayout;
    reason_->setPlaceholderText(QStringLiteral("Motif du retour *"));
    // Tab would otherwise be typed into the reason instead of moving on to the password.
    reason_->setTabChangesFocus(true);
    reason_->setFixedHeight(reason_->fontMetrics().lineSpacing() * 2 + 14);
    fields->addWidget(reason_, 2);
    fields->addWidget(password_, 1, Qt::AlignTop);
    layout->addLayout(fields);
    layout->addWidget(error_);
    layout->addLayout(sale_dialog_parts::actionRow(this, cancel_, submit_, palette::orange, QColor(0xFF, 0xCC, 0x80)));
    connect(submit_, &QPushButton::clicked, this, &SaleReturnDialog::submit);
    // Enter in the password confirms, as in the deletion dialog.
    connect(password_, &QLineEdit::returnPressed, this, &SaleReturnDialog::submit);
    connect(selectAll_, &QPushButton::clicked, this, &SaleReturnDialog::selectAll);
    connect(deselectAll_, &QPushButton::clicked, this, &SaleReturnDialog::deselectAll);
    updateTotals();
    // A scanner's burst would stand as a quantity of billions, or its Enter confirm the return from
    // the password: the dialog takes no code, so a burst is taken back and the line says so.
    ScanEnterGuard::install(this, {}, [this](QWidget* field) { showError(scanRefusal(field)); });

    // The lines once the dialog is on screen.
    QPointer<SaleReturnDialog> self(this);
    // A zero delay queues load() for the event loop, after the constructor has returned. The timer
    // is bound to the dialog, so it does not fire once the dialog is destroyed.
    QTimer::singleShot(0, this, [self] {
        if (self) self->load();
    });
    reading_order::apply(this);
}

// Runs once, from the constructor's timer. Lines and returned quantities go to locals first and
// are stored only when all three reads have succeeded.
void SaleReturnDialog::load() {
    const qint64 id = sale_.id.value_or(0);
    try {
        QList<SaleLine> lines = manager_.getSaleItems(id);
        QMap<qint64, double> returned = manager_.getReturnedQuantitiesBySale(id);
        basis_ = ReturnRepository().getRefundBasis(id);
        lines_ = std::move(lines);
        returned_ = std::move(returned);
    } catch (const std::exception& e) {
        // After a failure both are emptied, so buildLines() shows the "no article" text under the
        // error instead of a partial table.
        lines_.clear();
        returned_.clear();
        showError(QStringLiteral("Erreur lors du chargement des articles : ") + kestrova::errorText(e));
    }
    loading_ = false;
    buildLines();
    body_->setCurrentIndex(1);
    updateTotals();
}

// Called after the store refused a return, to bring the rows up to date with what has been
// returned since. Gives the index of the first row whose quantity was lowered, or -1 when none was
// or the read failed.
int SaleReturnDialog::reloadReturned() {
    const qint64 id = sale_.id.value_or(0);
    // The former quantities are kept to tell a line returned elsewhere from one that was simply
    // typed too high.
    const QMap<qint64, double> before = returned_;
    try {
        QMap<qint64, double> returned = manager_.getReturnedQuantitiesBySale(id);
        basis_ = ReturnRepository().getRefundBasis(id);
        // Stored only after the basis was read, so a failure in either read leaves the old
        // returned quantities and the old basis together.
        returned_ = std::move(returned);
    } catch (const std::exception&) {
        return -1;  // the refusal's own text stays on screen
    }
    int firstCapped = -1;
    for (int i = 0; i < rows_.size(); ++i) {
        showLineState(i);
        const double left = maxReturnable(i);
        if (!(left > kTolerance)) {
            // Nothing left of this line: it is closed as if the dialog had opened so.
            rows_[i].quantity->setText(QStringLiteral("0"));
            rows_[i].check->setChecked(false);
            continue;
        }
        // Returned elsewhere meanwhile: what was asked comes down to what is left, and the refund
        // shows what the field now holds. A quantity typed above what was left all along stays as
        // typed, for the store's refusal to name it.
        const bool returnedElsewhere = returned_.value(lineId(i), 0) > before.value(lineId(i), 0) + kTolerance;
        // With 5 sold, none returned before and 3 now, 2 are left: a typed 4 is lowered to 2. If
        // the returned quantity has not moved, a typed 8 stays 8.
        if (returnedElsewhere && typedQuantity(rows_[i].quantity->text()) > left + kTolerance) {
            rows_[i].quantity->setText(formatQty(left));
            if (firstCapped < 0) firstCapped = i;
        }
    }
    updateTotals();
    return firstCapped;
}

// Draws one row from returned_ and the quantity left. It sets both the exhausted and the open
// look, so it serves for the first display and for a refresh; rows_ must already hold the row.
void SaleReturnDialog::showLineState(int line) {
    const LineRow& r = rows_.at(line);
    const bool exhausted = !(maxReturnable(line) > kTolerance);
    const double already = returned_.value(lineId(line), 0);
    const QString grey = QStringLiteral("color: %1;").arg(palette::grey.name());
    r.row->setStyleSheet(QStringLiteral("QWidget#returnLine { border-bottom: 1px solid #EEEEEE; background: %1; }")
                             .arg(exhausted ? QStringLiteral("#F2F2F2") : QStringLiteral("transparent")));
    for (QLabel* l : {r.title, r.sold, r.refund}) l->setStyleSheet(exhausted ? grey : QString());
    r.returned->setText(already > 0 ? formatQty(already) : QStringLiteral("—"));
    r.returned->setStyleSheet(
        QStringLiteral("color: %1;").arg((already > 0 && !exhausted ? kDarkGrey : palette::grey).name()));
    r.check->setEnabled(!exhausted);
    r.quantity->setEnabled(!exhausted);
}

// The key of a line in selected_ and returned_; a line without an id gives 0.
qint64 SaleReturnDialog::lineId(int line) const { return lines_.at(line).id.value_or(0); }

// What can still be returned, never below zero: 5 sold and 2 returned give 3. The sold quantity is
// taken without its sign.
double SaleReturnDialog::maxReturnable(int line) const {
    const double sold = std::fabs(lines_.at(line).quantity);
    return std::max(0.0, sold - returned_.value(lineId(line), 0));
}

// Must run once only, since it appends to rows_ without clearing it. The rows are never reordered
// afterwards, which keeps the index captured by each connection valid.
void SaleReturnDialog::buildLines() {
    noLines_->setVisible(lines_.isEmpty());
    // One validator serves all the fields. It bars a minus sign and letters but lets through text
    // such as "1.2.3", which typedQuantity() has to deal with.
    const auto quantityValidator = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.,]*")), this);
    for (int i = 0; i < lines_.size(); ++i) {
        const SaleLine& line = lines_.at(i);
        LineRow r;
        r.row = new QWidget;
        r.row->setObjectName(QStringLiteral("returnLine"));
        r.row->setAttribute(Qt::WA_StyledBackground);
        auto* h = new QHBoxLayout(r.row);
        h->setContentsMargins(0, 4, 8, 4);
        r.check = new QCheckBox;
        auto* tickBox = new QWidget;
        tickBox->setFixedWidth(theme::scaledPixels(kTickWidth));
        auto* tickLayout = new QHBoxLayout(tickBox);
        tickLayout->setContentsMargins(0, 0, 0, 0);
        tickLayout->addWidget(r.check, 0, Qt::AlignCenter);
        h->addWidget(tickBox);
        r.title = new ElidedLabel(line.productTitle.value_or(QStringLiteral("?")));
        h->addWidget(r.title, 1);
        r.sold = fixed(plain(formatQty(std::fabs(line.quantity))), kSoldWidth);
        h->addWidget(r.sold);
        r.returned = fixed(plain(), kReturnedWidth);
        h->addWidget(r.returned);
        r.quantity = new QLineEdit(QStringLiteral("0"));
        r.quantity->setAlignment(Qt::AlignRight);
        r.quantity->setValidator(quantityValidator);
        r.quantity->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        // The theme draws a disabled field as an enabled one: an exhausted line shows it faded.
        r.quantity->setStyleSheet(QStringLiteral("QLineEdit:disabled { color: %1; background: #EEEEEE;"
                                                 " border-color: #E0E0E0; }")
                                      .arg(palette::grey.name()));
        r.quantity->setFixedWidth(theme::scaledPixels(kQtyWidth - 10));
        auto* qtyBox = new QWidget;
        qtyBox->setFixedWidth(theme::scaledPixels(kQtyWidth));
        auto* qtyLayout = new QHBoxLayout(qtyBox);
        qtyLayout->setContentsMargins(0, 0, 0, 0);
        qtyLayout->addStretch(1);
        qtyLayout->addWidget(r.quantity);
        h->addWidget(qtyBox);
        r.refund = fixed(plain(), kRefundWidth);
        h->addWidget(r.refund);
        linesLayout_->addWidget(r.row);
        // Appended before showLineState(), which looks the row up by its index.
        rows_.append(r);
        showLineState(i);
        // Uses clicked and not toggled: clicked comes only from the user, so the setChecked calls
        // elsewhere do not lead back into toggleSelect().
        connect(r.check, &QCheckBox::clicked, this, [this, i](bool ticked) { toggleSelect(i, ticked); });
        connect(r.quantity, &QLineEdit::textChanged, this, [this, i](const QString& text) { onQuantityChanged(i, text); });
    }
    // Keeps a short list at the top of the scroll area.
    linesLayout_->addStretch(1);
    // Applied in the constructor too, but the row fields did not exist then.
    reading_order::apply(this);
}

// Ticking asks for all that is left of the line, replacing a partial quantity typed before;
// unticking puts 0.
void SaleReturnDialog::toggleSelect(int line, bool ticked) {
    // The field's change below selects or unselects the line through onQuantityChanged.
    rows_[line].quantity->setText(ticked ? formatQty(maxReturnable(line)) : QStringLiteral("0"));
    // Repeated here because setText emits nothing when the text is unchanged, for example when the
    // field already holds the full quantity; the selection must still follow the tick.
    if (ticked) selected_.insert(lineId(line));
    else selected_.remove(lineId(line));
    rows_[line].check->setChecked(selected_.contains(lineId(line)));
    updateTotals();
}

// Lines with nothing left are passed over, so their disabled fields stay at 0.
void SaleReturnDialog::selectAll() {
    for (int i = 0; i < rows_.size(); ++i)
        if (maxReturnable(i) > kTolerance) toggleSelect(i, true);
}

void SaleReturnDialog::deselectAll() {
    selected_.clear();
    for (int i = 0; i < rows_.size(); ++i) toggleSelect(i, false);
}

// Any quantity above zero selects the line, even one beyond what is left: the limit is left to the
// store when the return is submitted.
void SaleReturnDialog::onQuantityChanged(int line, const QString& text) {
    if (typedQuantity(text) > 0) selected_.insert(lineId(line));
    else selected_.remove(lineId(line));
    rows_[line].check->setChecked(selected_.contains(lineId(line)));
    updateTotals();
}

int SaleReturnDialog::selectedCount() const {
    int count = 0;
    for (int i = 0; i < rows_.size(); ++i)
        if (selected_.contains(lineId(i)) && typedQuantity(rows_[i].quantity->text()) > 0) ++count;
    return count;
}

// Gives one refund per row, 0 for a row not asked for, and writes the overall refund through
// total, which must not be null.
QList<double> SaleReturnDialog::quote(double* total) const {
    // Priced as the repository prices the request: the sale's total spread over its lines, capped
    // by what is left of it, and the rest of the total for a return that completes the sale.
    QList<ReturnedLine> sent;
    // The quote covers only the rows sent, so their indexes are kept: with rows 0 and 2 sent, the
    // second amount belongs to row 2.
    QList<int> sentRows;
    bool completes = true;
    for (int i = 0; i < rows_.size(); ++i) {
        const double typed = selected_.contains(lineId(i)) ? typedQuantity(rows_[i].quantity->text()) : 0;
        if (typed > 0) {
            sent.append({lines_.at(i).unitPrice, typed});
            sentRows.append(i);
        }
        const double sold = lines_.at(i).quantity;
        // Any sold line with something left means the sale is not completed. With 3 sold and 1
        // returned, asking for 2 leaves 0 and the flag stands; asking for 1 leaves 1 and clears
        // it. Lines with a quantity of zero or less have no say.
        if (sold > 0 && sold - returned_.value(lineId(i), 0) - typed > kTolerance) completes = false;
    }
    QList<double> perLine(rows_.size(), 0.0);
    *total = 0;
    // Returns before basis_ is used, which covers the calls made before load() has read it.
    if (sent.isEmpty()) return perLine;
    const RefundQuote q = RefundPricing::quote(basis_, sent, completes);
    for (qsizetype k = 0; k < sentRows.size(); ++k) perLine[sentRows[k]] = q.lines.value(k);
    *total = q.total;
    return perLine;
}

double SaleReturnDialog::totalRefund() const {
    double total = 0;
    quote(&total);
    return total;
}

void SaleReturnDialog::updateTotals() {
    double total = 0;
    const QList<double> perLine = quote(&total);
    // All the rows are redrawn, not just the edited one, because the completing flag and the cap
    // concern the whole request and can change the other refunds.
    for (int i = 0; i < rows_.size(); ++i) rows_[i].refund->setText(formatters::formatCurrency(perLine.value(i), kDa));
    selection_->setText(QString::number(selectedCount()) + QStringLiteral(" article(s) sélectionné(s)"));
    total_->setText(QStringLiteral("Total à rembourser : ") + formatters::formatCurrency(total, kDa));
}

// Picks the message for the field the burst landed in; a field that is neither the reason nor the
// password gets the quantity one.
QString SaleReturnDialog::scanRefusal(const QWidget* field) const {
    if (field == reason_) return kScanIsNoReason;
    if (field == password_) return kScanIsNoPassword;
    return kScanIsNoQuantity;
}

QString SaleReturnDialog::errorText() const { return error_->isVisibleTo(this) ? error_->text() : QString(); }

void SaleReturnDialog::showError(const QString& text) {
    error_->setText(text);
    error_->setVisible(!text.isEmpty());
}

// Besides its look, the disabled button is the flag submit() tests, since Enter in the password
// reaches submit() without going through the button.
void SaleReturnDialog::setSubmitting(bool submitting) {
    submit_->setEnabled(!submitting);
    submit_->setText(submitting ? QStringLiteral("…") : kSubmitText);
}

// Keeps the rows that are both selected and above zero, the same test as selectedCount(), so a
// request built after that check is not empty.
QList<ReturnRequestItem> SaleReturnDialog::returnRequest() const {
    QList<ReturnRequestItem> request;
    for (int i = 0; i < rows_.size(); ++i) {
        const double quantity = typedQuantity(rows_[i].quantity->text());
        if (!selected_.contains(lineId(i)) || !(quantity > 0)) continue;
        ReturnRequestItem item;
        item.saleItemId = lineId(i);
        item.productId = lines_.at(i).productId;
        item.quantityReturned = quantity;
        request.append(item);
    }
    return request;
}

// Checks the selection, then the reason, then the password, and stops at the first that is
// missing. The manager is called only from the action, which runs after the password has been
// compared.
void SaleReturnDialog::submit() {
    if (!submit_->isEnabled()) return;
    // Noted before anything is disabled, because disabling the button moves the focus away from
    // it.
    QPointer<QWidget> before(QApplication::focusWidget());
    showError({});
    // A refusal puts the cursor in the field at fault.
    const auto refuse = [this](const QString& text, QWidget* field) {
        showError(text);
        if (!field) return;
        field->setFocus(Qt::OtherFocusReason);
        // Selected so that typing replaces the faulty value; the reason is not a line edit and
        // keeps its text unselected.
        if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->selectAll();
    };
    if (selectedCount() == 0) {
        QWidget* first = nullptr;
        // Exhausted lines have a disabled field, so the cursor goes to the first one that can be
        // filled in; with none, only the message is shown.
        for (int i = 0; i < rows_.size() && !first; ++i)
            if (rows_[i].quantity->isEnabled()) first = rows_[i].quantity;
        refuse(QStringLiteral("Sélectionnez au moins un article à retourner."), first);
        return;
    }
    const QString reason = reason_->toPlainText().trimmed();
    if (reason.isEmpty()) {
        refuse(QStringLiteral("Le motif du retour est obligatoire."), reason_);
        return;
    }
    // Taken as typed: a trailing space is part of the password.
    const QString typed = password_->text();
    if (typed.isEmpty()) {
        refuse(QStringLiteral("Mot de passe manager obligatoire."), password_);
        return;
    }
    setSubmitting(true);
    const bool stored = sale_dialog_parts::runWithManagerPassword(
        this, typed, [this](bool busy) { setSubmitting(busy); },
        [this, refuse, before](const QString& text, sale_dialog_parts::Stop why) {
            // Only a refusal by the store can mean that the quantities have moved, so the other
            // stops skip the reload.
            const int capped = why == sale_dialog_parts::Stop::Refused ? reloadReturned() : -1;
            // The choices go from weakest to strongest: the field used before, or the password if
            // that one is gone or disabled; the password when it was wrong; a lowered row; and
            // last a row still above its limit.
            QWidget* field = before && before->isEnabled() ? before.data() : password_;
            if (why == sale_dialog_parts::Stop::WrongPassword) field = password_;
            if (capped >= 0) field = rows_[capped].quantity;
            // The repository refuses a quantity above what is left: the first such line.
            for (int i = 0; why == sale_dialog_parts::Stop::Refused && i < rows_.size(); ++i)
                if (selected_.contains(lineId(i)) && typedQuantity(rows_[i].quantity->text()) > maxReturnable(i) + kTolerance) {
                    field = rows_[i].quantity;
                    break;
                }
            refuse(text, field);
        },
        [this, &reason]() -> std::optional<QString> {
            // An empty result means the return was recorded; otherwise the manager's own error, or
            // a general text when it has none, becomes the refusal to show.
            if (manager_.processReturn(returnRequest(), reason, sale_.id.value_or(0))) return std::nullopt;
            return manager_.error().value_or(QStringLiteral("Erreur lors du traitement du retour"));
        });
    // The error callback has already reported the stop, and the dialog stays open with its entries
    // for another try.
    if (!stored) return;
    accept();
}

} // namespace kestrova
