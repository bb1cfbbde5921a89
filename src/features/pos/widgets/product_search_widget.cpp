/*
 * Turns what the cashier types into a floating list of products and a chosen row into a barcode
 * for the pick action. An edit restarts debounce_, whose timeout hands the text to runner_; Enter
 * skips the wait. The runner's answer comes back through onFound, which keeps the first rows in
 * results_, and showOverlay copies them into the model that the row delegate paints from. Leaving
 * the field, Escape, an emptied field and a choice all stop the timer and drop the running search,
 * so that no late answer reopens the list.
 */
#include "features/pos/widgets/product_search_widget.h"

#include "core/utils/formatters.h"
#include "features/pos/widgets/quantity_text.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"

#include <QAbstractListModel>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace kestrova {

// The rows of the floating list.
class ProductResultsModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    // The list is flat: a valid parent is a row, and rows have no children.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(products_.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || role != Qt::DisplayRole) return {};
        return products_[index.row()].title;
    }
    // The reset makes the view forget its indexes before the rows change under them, so it never
    // asks for a row of the old list.
    void setProducts(const QList<Product>& products) {
        beginResetModel();
        products_ = products;
        endResetModel();
    }
    // The row is not checked, so it must come from a valid index. The reference points into
    // products_ and lasts until the next setProducts.
    const Product& product(int row) const { return products_[row]; }

private:
    QList<Product> products_;
};

namespace {

// Used both for the size hint and for the height of the overlay in placeOverlay; the two must
// agree or the list is cut short or scrolls for nothing.
constexpr int kRowHeight = 58;
constexpr int kMaxListHeight = 360;
constexpr int kGapBelowField = 4;

// One row: title and main barcode on the left, price and stock (or "Rupture") on the right.
class ResultRowDelegate : public QStyledItemDelegate {
public:
    // The model is held by reference, so the delegate must go before it. It belongs to the list
    // view, which the widget's destructor deletes ahead of the model.
    ResultRowDelegate(const ProductResultsModel& model, const QString& currency, QObject* parent)
        : QStyledItemDelegate(parent), model_(model), currency_(currency) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), kRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const Product& product = model_.product(index.row());
        // Negative stock counts as out of stock too, not just zero.
        const bool outOfStock = product.stockQty <= 0;
        // The view paints its rows with one painter, so the pen, brush, font and hints set here
        // are undone at the end or they would leak into the next row.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (option.state & QStyle::State_MouseOver)
            painter->fillRect(option.rect, palette::withAlpha(palette::blue, 0.15));
        const QRect box = option.rect.adjusted(12, 6, -12, -6);
        const QColor text(255, 255, 255, 222);  // the list floats over the dark till
        const QColor dimmed = palette::withAlpha(text, 0.45);

        const QFont titleFont = theme::scaledFont(16, QFont::Bold);
        const QFont small = theme::scaledFont(12);
        const QFontMetrics titleMetrics(titleFont), smallMetrics(small);

        const QString price = formatters::formatCurrency(product.retailPrice, currency_);
        const QFont priceFont = theme::scaledFont(15, QFont::Bold);
        // The price column grows with its text but has a floor, which keeps short prices aligned:
        // a price 70 pixels wide gives 90 + 8 = 98, one of 120 gives 128. The title gets what
        // remains, less a gap of 8.
        const int rightWidth = qMax(QFontMetrics(priceFont).horizontalAdvance(price), 90) + 8;
        const QRect left(box.left(), box.top(), box.width() - rightWidth - 8, box.height());
        const QRect right(box.right() - rightWidth, box.top(), rightWidth, box.height());
        // Both columns share these two tops, so the barcode and the stock line up even though
        // their fonts differ from those above.
        const int upper = box.top(), lower = box.top() + titleMetrics.height() + 2;

        painter->setFont(titleFont);
        painter->setPen(outOfStock ? dimmed : text);
        painter->drawText(QRect(left.left(), upper, left.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          titleMetrics.elidedText(product.title, Qt::ElideRight, left.width()));
        painter->setFont(small);
        painter->setPen(palette::withAlpha(text, 0.55));
        painter->drawText(QRect(left.left(), lower, left.width(), smallMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          product.barcode);

        painter->setFont(priceFont);
        painter->setPen(outOfStock ? dimmed : palette::green);
        painter->drawText(QRect(right.left(), upper, right.width(), titleMetrics.height()), Qt::AlignRight | Qt::AlignVCenter, price);
        painter->setFont(small);
        if (outOfStock) {
            const QString badge = QStringLiteral("Rupture");
            // The extra 10 pixels leave 5 on either side of the centred word.
            const int width = smallMetrics.horizontalAdvance(badge) + 10;
            const QRect badgeRect(right.right() - width, lower, width, smallMetrics.height() + 2);
            painter->setPen(Qt::NoPen);
            painter->setBrush(palette::red);
            painter->drawRoundedRect(badgeRect, 4, 4);
            painter->setPen(Qt::white);
            painter->drawText(badgeRect, Qt::AlignCenter, badge);
        } else {
            painter->setPen(palette::withAlpha(text, 0.7));
            painter->drawText(QRect(right.left(), lower, right.width(), smallMetrics.height()), Qt::AlignRight | Qt::AlignVCenter,
                              QStringLiteral("Stock : ") + quantityText(product.stockQty));
        }
        // The last row gets no separator: with three rows, rows 0 and 1 draw one, and row 2 fails
        // 3 < 3.
        if (index.row() + 1 < model_.rowCount()) {
            painter->setPen(palette::withAlpha(palette::grey, 0.25));
            painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        }
        painter->restore();
    }

private:
    const ProductResultsModel& model_;
    QString currency_;
};

} // namespace

// The floating list is not built here: showOverlay builds it at the first results, in the window
// that holds the field by then.
ProductSearchWidget::ProductSearchWidget(const QString& currencySymbol, PickAction pick, QWidget* parent,
                                         SearchFunction search)
    : QWidget(parent), currency_(currencySymbol), pick_(std::move(pick)) {
    // The search runs on a worker, over a connection of its own: the till keeps taking scans and
    // keys while it reads, however large the catalogue or slow the server.
    runner_ = new ProductSearchRunner(std::move(search), this);
    connect(runner_, &ProductSearchRunner::found, this, [this](const QString&, const QList<Product>& found) { onFound(found); });
    connect(runner_, &ProductSearchRunner::failed, this, [this](const QString&, const QString& error) { onFailed(error); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("productSearchField"));
    field_->setPlaceholderText(QStringLiteral("Rechercher un article (nom / référence / code-barres)"));
    field_->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::LeadingPosition);
    field_->setInputMethodHints(Qt::ImhNoPredictiveText);
    // The filter is how the widget learns of Escape and of the loss of focus, which the field
    // receives, not the widget.
    field_->installEventFilter(this);
    layout->addWidget(field_);

    model_ = new ProductResultsModel(this);
    // Restarted at each edit, the timer fires once after the last one: keys at 0, 200 and 400 ms
    // give a single search at 700 ms.
    debounce_.setSingleShot(true);
    debounce_.setInterval(kDebounceMs);
    connect(&debounce_, &QTimer::timeout, this, [this] { performSearch(pendingText_); });
    focusLoss_.setSingleShot(true);
    focusLoss_.setInterval(kFocusLossMs);
    connect(&focusLoss_, &QTimer::timeout, this, [this] {
        if (isVisible()) closeOverlay();
    });
    // textEdited reports the user's edits, not changes made by code, so the clear() calls below do
    // not come back through onChanged.
    connect(field_, &QLineEdit::textEdited, this, &ProductSearchWidget::onChanged);
    connect(field_, &QLineEdit::returnPressed, this, &ProductSearchWidget::onSubmitted);
}

// If the window went first it took the list with it, the QPointer is null and the delete does
// nothing. Otherwise the list goes here, before the base class deletes model_, which the view and
// its delegate still use.
ProductSearchWidget::~ProductSearchWidget() {
    // The list lives in the window, not in this widget.
    delete overlay_.data();
}

bool ProductSearchWidget::isDropdownOpen() const { return overlay_ && overlay_->isVisible(); }

// list_ is a raw pointer that is not reset when the window deletes the overlay, so it is read only
// after overlay_ has been found alive.
QListView* ProductSearchWidget::dropdown() const { return isDropdownOpen() ? list_ : nullptr; }

void ProductSearchWidget::onChanged(const QString& text) {
    debounce_.stop();
    if (text.isEmpty()) {
        dropRunningSearch();  // its answer would open the list over an empty field
        closeOverlay();       // the results stay as they were
        return;
    }
    pendingText_ = text;  // searched as typed, not trimmed
    debounce_.start();
}

// Enter searches at once, and stopping the timer keeps the same text from being searched a second
// time. A field of spaces alone starts nothing.
void ProductSearchWidget::onSubmitted() {
    debounce_.stop();
    const QString text = field_->text().trimmed();
    if (!text.isEmpty()) performSearch(text);
}

void ProductSearchWidget::performSearch(const QString& text) {
    // Set before the call, so that whatever the runner reports has the last word on the state.
    state_ = SearchState::Searching;
    runner_->search(text);  // the answer to any older text is dropped
}

void ProductSearchWidget::onFound(const QList<Product>& found) {
    state_ = SearchState::Idle;
    // While the widget is hidden the answer is not kept or shown, yet the search still counts as
    // finished.
    if (isVisible()) {
        // With 20 matches the first 8 are kept; with fewer, mid returns them all.
        results_ = found.mid(0, kMaxResults);
        if (results_.isEmpty()) closeOverlay();
        else showOverlay();
    }
    // Emitted last, so a listener reads the final state, results and list.
    emit searchFinished();
}

void ProductSearchWidget::onFailed(const QString& error) {
    // The repository has logged it. The list shown is an older text's: it closes.
    state_ = SearchState::Failed;
    qWarning().noquote() << "[ProductSearchWidget] search error: " + error;
    results_.clear();
    closeOverlay();
    emit searchFinished();
}

void ProductSearchWidget::dropRunningSearch() {
    // A Failed state stays until the next search. No searchFinished is emitted here for the search
    // that is dropped.
    if (state_ == SearchState::Searching) state_ = SearchState::Idle;
    runner_->cancel();
}

void ProductSearchWidget::showOverlay() {
    // Without a visible field there is nothing to hang the list from; results_ stays filled all
    // the same.
    if (!field_->isVisible() || field_->width() <= 0) return;
    QWidget* window = field_->window();
    // Built at first use, and again when the window has deleted it or the field has moved to
    // another window. Otherwise the same frame serves every search.
    if (!overlay_ || overlay_->parentWidget() != window) {
        // Takes the old view, layout and delegate along; model_ belongs to this widget and is
        // reused.
        delete overlay_.data();
        auto* frame = new QFrame(window);
        frame->setObjectName(QStringLiteral("searchDropdown"));
        frame->setAttribute(Qt::WA_StyledBackground);
        // Raised by a lighter surface and a border: a blurred shadow would redraw the whole list at
        // every keystroke.
        frame->setStyleSheet(QStringLiteral("#searchDropdown { background: %1; border: 1px solid %2; border-radius: 8px; }")
                                 .arg(palette::darkSurface.lighter(120).name(),
                                      palette::withAlpha(palette::grey, 0.35).name(QColor::HexArgb)));
        auto* frameLayout = new QVBoxLayout(frame);
        frameLayout->setContentsMargins(2, 4, 2, 4);
        list_ = new QListView(frame);
        list_->setFocusPolicy(Qt::NoFocus);  // the keyboard stays in the field
        list_->setFrameShape(QFrame::NoFrame);
        list_->setMouseTracking(true);
        list_->setSelectionMode(QAbstractItemView::NoSelection);
        list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        list_->setUniformItemSizes(true);
        list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
        list_->setModel(model_);
        // The view does not own its delegate, so list_ is also given as its parent to have both
        // deleted together.
        list_->setItemDelegate(new ResultRowDelegate(*model_, currency_, list_));
        frameLayout->addWidget(list_);
        connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
            if (index.isValid()) selectProduct(model_->product(index.row()));
        });
        overlay_ = frame;
    }
    // The model keeps its own list, so clearing results_ later leaves the rows, and a product
    // reference taken from them, intact.
    model_->setProducts(results_);
    // Placed before it is shown, so it does not flash at its former place or size.
    placeOverlay();
    overlay_->show();
    overlay_->raise();
}

void ProductSearchWidget::placeOverlay() {
    QWidget* window = overlay_->parentWidget();
    // The overlay is a child of the window, so its position is in the window's coordinates, not
    // the field's.
    const QPoint topLeft = field_->mapTo(window, QPoint(0, field_->height() + kGapBelowField));
    // As tall as its rows (up to the list's limit) plus what the frame, its margins and the list's
    // own frame take around them, so that it neither hides more of the till than its rows nor
    // shows a scroll bar for a list that fits.
    overlay_->ensurePolished();
    list_->ensurePolished();
    const QMargins margins = overlay_->layout()->contentsMargins();
    // With a border of 1 pixel and a frameless list this is 2 + 4 + 4 + 0 = 10. Three rows then
    // make 174 + 10 = 184, while eight would need 464, are held to 360 and scroll within 370.
    const int around = overlay_->height() - overlay_->contentsRect().height() + margins.top() + margins.bottom() +
                       2 * list_->frameWidth();
    const int rows = qMin(kMaxListHeight, int(results_.size()) * kRowHeight);
    overlay_->setGeometry(topLeft.x(), topLeft.y(), field_->width(), rows + around);
}

void ProductSearchWidget::closeOverlay() {
    // Hidden, not deleted: the next results reuse it.
    if (overlay_) overlay_->hide();
}

void ProductSearchWidget::selectProduct(const Product& product) {
    // Copied first, so the code no longer depends on the product reference while the widget is
    // reset.
    const QString code = product.barcode;
    closeOverlay();
    debounce_.stop();
    dropRunningSearch();
    field_->clear();
    results_.clear();
    // Sends a FocusOut through eventFilter, which stops and cancels again without effect and
    // starts the focus-loss timer.
    field_->clearFocus();
    // Called last, once the field and list are reset, so the action may open a dialog or start
    // another entry. An empty action is allowed.
    if (pick_) pick_(code);
}

bool ProductSearchWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_) {
        // Qt offers a key first as ShortcutOverride and, once that is accepted, delivers it as an
        // ordinary KeyPress; the two branches below handle these in turn.
        const bool isEscape = (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)
                              && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
        if (isEscape && event->type() == QEvent::ShortcutOverride) {
            // Claim Escape, so the till's "cancel the sale" shortcut does not see it.
            event->accept();
            return true;
        }
        // Applies with the list closed too: Escape empties the field and gives up the focus.
        // Returning true keeps the key from the field and its parents.
        if (isEscape) {
            closeOverlay();
            debounce_.stop();
            dropRunningSearch();
            field_->clear();
            field_->clearFocus();
            return true;
        }
        // Not consumed: the event goes on to the field, which needs it to end its own editing
        // state.
        if (event->type() == QEvent::FocusOut) {
            debounce_.stop();
            dropRunningSearch();  // the list closes below and stays closed
            focusLoss_.start();  // a tap on a row still reaches it within this time
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kestrova
