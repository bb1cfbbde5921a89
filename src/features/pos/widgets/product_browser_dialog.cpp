/*
 * Shows products as a grid of cards that the cashier narrows by text or category and taps to add,
 * the dialog staying open between taps. Pages come from the loader into loaded_, the one store of
 * products; applyFilter() turns it into a list of indexes, the model exposes those as rows, and
 * the delegate paints each row from the same store. A change of loaded_ has to be followed by
 * applyFilter(), or rows and products no longer agree. Loading is started from the event loop, one
 * page at a time, and the body switches between progress, empty and grid as it goes.
 */
#include "features/pos/widgets/product_browser_dialog.h"

#include "core/repositories/product_repository.h"
#include "core/utils/formatters.h"
#include "shared/theme/till_dialog_style.h"
#include "features/pos/widgets/quantity_text.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/tap_outside_barrier.h"
#include "shared/widgets/wheel_guard.h"

#include <QAbstractListModel>
#include <QComboBox>
#include <QFrame>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

namespace kestrova {

// The rows of the grid: the shown products, in load order, then the "Charger plus" cell when more
// pages are offered. It points into the dialog's loaded list and is told what to show.
class ProductGridModel : public QAbstractListModel {
public:
    enum Role { ProductRole = Qt::UserRole + 1, LoadMoreRole, LoadingRole };

    // Keeps a reference, not a copy: products the dialog appends are reachable at once, but the
    // view learns of new rows only through setContents().
    explicit ProductGridModel(const QList<Product>& loaded, QObject* parent)
        : QAbstractListModel(parent), loaded_(loaded) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        // The list is flat, so a valid parent has no children. With 50 products shown and more
        // pages offered this gives 51 rows.
        return parent.isValid() ? 0 : int(shown_.size()) + (moreCell_ ? 1 : 0);
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        // Tested before product() is called: the extra cell's row is one past the end of shown_
        // and has no product behind it.
        const bool more = isLoadMore(index.row());
        switch (role) {
        case LoadMoreRole: return more;
        case LoadingRole: return loading_;
        case Qt::DisplayRole: return more ? QStringLiteral("Charger plus") : product(index.row()).title;
        default: return {};
        }
    }

    bool isLoadMore(int row) const { return moreCell_ && row == shown_.size(); }
    // Two steps: with shown_ = {0, 3, 5}, row 1 is loaded_[3]. The row must be below shownCount(),
    // and the reference lasts only as long as loaded_ is left unchanged.
    const Product& product(int row) const { return loaded_[shown_[row]]; }
    int shownCount() const { return int(shown_.size()); }
    const QList<int>& shown() const { return shown_; }

    // New contents. Rows are appended in place when the old ones stay in front (a further page),
    // so the view keeps its scroll position; anything else resets the view.
    void setContents(const QList<int>& shown, bool moreCell) {
        // From {0, 1, 2} to {0, 1, 2, 3} is an append, to {0, 2} a reset. The size test comes
        // first so that std::equal never reads past the end of the new list. An empty old list
        // counts as a prefix of anything.
        const bool appended = shown.size() >= shown_.size() && std::equal(shown_.begin(), shown_.end(), shown.begin());
        if (!appended) {
            beginResetModel();
            shown_ = shown;
            moreCell_ = moreCell;
            endResetModel();
            return;
        }
        // The extra cell sits where the new products go, so it is taken out first and put back at
        // the end. With 50 products shown and 50 more arriving, row 50 is removed, rows 50 to 99
        // are inserted, then the cell returns at row 100. Each change of state stays between its
        // begin and end calls, as the view relies on rowCount() matching them.
        if (moreCell_) {
            beginRemoveRows({}, int(shown_.size()), int(shown_.size()));
            moreCell_ = false;
            endRemoveRows();
        }
        // Skipped when nothing was added: the range given to beginInsertRows() would end before it
        // starts.
        if (shown.size() > shown_.size()) {
            beginInsertRows({}, int(shown_.size()), int(shown.size()) - 1);
            shown_ = shown;
            endInsertRows();
        }
        if (moreCell) {
            beginInsertRows({}, int(shown_.size()), int(shown_.size()));
            moreCell_ = true;
            endInsertRows();
        }
    }

    void setLoading(bool loading) {
        loading_ = loading;
        // Loading only alters the look of the extra cell, so that one row is repainted.
        if (moreCell_) emit dataChanged(index(int(shown_.size())), index(int(shown_.size())), {LoadingRole});
    }

private:
    const QList<Product>& loaded_;
    QList<int> shown_;
    bool moreCell_ = false;
    bool loading_ = false;
};

namespace {

// Up to `maxLines` lines of `text` in `width`, the last one cut with an ellipsis.
QStringList wrappedLines(const QString& text, const QFont& font, int width, int maxLines) {
    QStringList lines;
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        const int start = line.textStart();
        // The last allowed line takes all the text that remains, not just what the layout would
        // fit, so that elidedText() can see it overflow and add the ellipsis. With two lines
        // allowed, the first is wrapped at a break and the second holds everything after it.
        if (lines.size() == maxLines - 1) {
            lines << QFontMetrics(font).elidedText(text.mid(start), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(start, line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

// Paints a product card, or the "Charger plus" cell.
class ProductCardDelegate : public QStyledItemDelegate {
public:
    ProductCardDelegate(const ProductGridModel& model, const QString& currency, QObject* parent)
        : QStyledItemDelegate(parent), model_(model), currency_(currency) {}

    // Set by updateGridSize() whenever the grid's width changes; the delegate doesn't compute it.
    QSize cardSize;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return cardSize; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The painter is shared between cells, so the pen, brush, font and antialiasing set here
        // must be undone before the next one is painted.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Four pixels on each side leave a gap of eight between neighbouring cards, since the
        // cells themselves touch.
        const QRectF card = QRectF(option.rect).adjusted(4, 4, -4, -4);
        const bool hovered = option.state & QStyle::State_MouseOver;
        const QColor surface = palette::darkRowOdd;  // the till's dark cards
        if (index.data(ProductGridModel::LoadMoreRole).toBool()) {
            paintLoadMore(painter, option, card, hovered, index.data(ProductGridModel::LoadingRole).toBool());
        } else {
            const Product& product = model_.product(index.row());
            // A negative stock counts as out of stock too; it gets the red border here and the
            // badge in paintProduct().
            const bool outOfStock = product.stockQty <= 0;
            QPainterPath path;
            path.addRoundedRect(card, 8, 8);
            painter->fillPath(path, hovered ? surface.lighter(125) : surface);
            painter->setPen(QPen(outOfStock ? palette::red : palette::withAlpha(palette::grey, 0.35), outOfStock ? 2 : 1));
            painter->drawPath(path);
            paintProduct(painter, card.toRect().adjusted(10, 8, -10, -8), product, outOfStock);
        }
        painter->restore();
    }

private:
    void paintProduct(QPainter* painter, const QRect& box, const Product& product, bool outOfStock) const {
        const QFont titleFont = theme::scaledFont(15, QFont::Bold);
        const QFontMetrics titleMetrics(titleFont);
        painter->setFont(titleFont);
        painter->setPen(QColor(255, 255, 255, 222));
        // The title runs down from the top while price and stock are placed up from the bottom, so
        // prices line up across a row whether a title takes one line or two.
        int y = box.top();
        for (const QString& line : wrappedLines(product.title, titleFont, box.width(), 2)) {
            painter->drawText(QRect(box.left(), y, box.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += titleMetrics.height();
        }

        const QFont priceFont = theme::scaledFont(17, QFont::Bold);
        const QFontMetrics priceMetrics(priceFont);
        const QFont small = theme::scaledFont(12);
        const QFontMetrics smallMetrics(small);

        const int stockTop = box.bottom() - smallMetrics.height() - 2;
        const int priceTop = stockTop - priceMetrics.height() - 2;
        painter->setFont(priceFont);
        painter->setPen(palette::green);
        painter->drawText(QRect(box.left(), priceTop, box.width(), priceMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          formatters::formatCurrency(product.retailPrice, currency_));

        painter->setFont(small);
        painter->setPen(palette::grey);
        const QString stock = QStringLiteral("Stock: ") + quantityText(product.stockQty);
        const QRect stockRect(box.left(), stockTop, box.width(), smallMetrics.height() + 2);
        painter->drawText(stockRect, Qt::AlignLeft | Qt::AlignVCenter, stock);
        if (outOfStock) {
            const QString badge = QStringLiteral("Rupture");
            const int width = smallMetrics.horizontalAdvance(badge) + 10;
            // The badge shares the stock line, pushed to its right end; its width is the text plus
            // five pixels of padding on each side.
            const QRect badgeRect(stockRect.right() - width, stockRect.top(), width, stockRect.height());
            painter->setBrush(palette::red);
            painter->setPen(Qt::NoPen);
            painter->drawRoundedRect(badgeRect, 4, 4);
            painter->setPen(Qt::white);
            painter->drawText(badgeRect, Qt::AlignCenter, badge);
        }
    }

    void paintLoadMore(QPainter* painter, const QStyleOptionViewItem& option, const QRectF& card, bool hovered,
                       bool loading) const {
        QPainterPath path;
        path.addRoundedRect(card, 8, 8);
        painter->fillPath(path, palette::withAlpha(palette::blue, hovered && !loading ? 0.25 : 0.12));
        painter->setPen(QPen(palette::withAlpha(palette::blue, 0.6), 1, Qt::DashLine));
        painter->drawPath(path);
        const QPointF centre = card.center();
        const QRectF mark(centre.x() - 12, centre.y() - 30, 24, 24);
        painter->setPen(QPen(palette::blue, 3, Qt::SolidLine, Qt::RoundCap));
        if (loading) {
            // Qt counts arcs in sixteenths of a degree: this starts at twelve o'clock and runs
            // clockwise over three quarters of the circle. It is a still image, repainted when
            // setLoading() signals a change.
            painter->drawArc(mark, 90 * 16, -270 * 16);  // a small progress ring
        } else {
            // Two strokes meeting at the bottom centre form a downward chevron.
            painter->drawLine(QPointF(mark.left() + 4, mark.center().y() - 4), QPointF(mark.center().x(), mark.center().y() + 4));
            painter->drawLine(QPointF(mark.center().x(), mark.center().y() + 4), QPointF(mark.right() - 4, mark.center().y() - 4));
        }
        painter->setFont(option.font);
        painter->setPen(palette::blue);
        painter->drawText(QRectF(card.left(), centre.y(), card.width(), 28), Qt::AlignCenter, QStringLiteral("Charger plus"));
    }

    const ProductGridModel& model_;
    QString currency_;
};

constexpr int kColumns = 3;
// A cell 260 pixels wide is 200 high.
constexpr double kCardAspect = 1.3;  // width over height

} // namespace

ProductBrowserDialog::ProductBrowserDialog(const QString& currencySymbol, AddAction addByCode, QWidget* parent,
                                           PageLoader loader)
    : QDialog(parent), currency_(currencySymbol), addByCode_(std::move(addByCode)), loader_(std::move(loader)) {
    // Without a loader from the caller, pages are read from the product repository.
    if (!loader_) loader_ = [](int limit, int page) { return ProductRepository().getAll(limit, page); };
    styleTillDialog(this);
    setWindowTitle(QStringLiteral("Parcourir les produits"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    filter_ = new QLineEdit(this);
    filter_->setPlaceholderText(QStringLiteral("Rechercher un article..."));
    filter_->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::LeadingPosition);
    filter_->setClearButtonEnabled(true);
    category_ = new QComboBox(this);
    category_->addItem(QStringLiteral("Toutes"));
    category_->setMinimumWidth(200);
    header->addWidget(filter_, 1);
    header->addWidget(category_);
    layout->addLayout(header);

    body_ = new QStackedWidget(this);
    auto* progress = new QProgressBar(body_);
    // An empty range makes the bar a busy indicator, as the duration of a load isn't known.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(240);
    auto* progressPage = new QWidget(body_);
    auto* progressLayout = new QVBoxLayout(progressPage);
    progressLayout->addWidget(progress, 0, Qt::AlignCenter);
    auto* empty = new QLabel(QStringLiteral("Aucun article trouvé"), body_);
    empty->setAlignment(Qt::AlignCenter);
    empty->setStyleSheet(QStringLiteral("color: %1;").arg(palette::grey.name()));

    model_ = new ProductGridModel(loaded_, this);
    grid_ = new QListView(body_);
    grid_->setViewMode(QListView::IconMode);
    grid_->setFlow(QListView::LeftToRight);
    grid_->setWrapping(true);
    grid_->setResizeMode(QListView::Adjust);
    grid_->setMovement(QListView::Static);
    // Lets the view rely on one size for all items instead of asking for each; it holds because
    // sizeHint() returns the same cardSize for every row.
    grid_->setUniformItemSizes(true);
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    grid_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Needed for the hover shade: without tracking, the view hears of mouse moves only while a
    // button is pressed.
    grid_->setMouseTracking(true);
    grid_->setFrameShape(QFrame::NoFrame);
    grid_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    grid_->setModel(model_);
    grid_->installEventFilter(this);
    grid_->setItemDelegate(new ProductCardDelegate(*model_, currency_, grid_));
    // The order of these three pages matters: updateBody() and bodyState() address them by number,
    // 0 for progress, 1 for empty, 2 for the grid.
    body_->addWidget(progressPage);
    body_->addWidget(empty);
    body_->addWidget(grid_);
    layout->addWidget(body_, 1);

    strip_ = new QFrame(this);
    strip_->setObjectName(QStringLiteral("addedStrip"));
    strip_->setStyleSheet(QStringLiteral("#addedStrip { background: %1; border-radius: 6px; } QLabel { color: white; }")
                              .arg(palette::green.name()));
    auto* stripLayout = new QHBoxLayout(strip_);
    stripLayout->setContentsMargins(12, 8, 12, 8);
    stripText_ = new QLabel(strip_);
    // Product titles are shown literally, even when they contain characters that look like markup.
    stripText_->setTextFormat(Qt::PlainText);
    stripText_->setMinimumWidth(1);
    // With the text's own width ignored, a long title can't widen the dialog; showConfirmation()
    // cuts it to fit instead.
    stripText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    stripLayout->addWidget(stripText_, 1);
    auto* opacity = new QGraphicsOpacityEffect(strip_);
    strip_->setGraphicsEffect(opacity);
    fade_ = new QPropertyAnimation(opacity, "opacity", this);
    fade_->setDuration(300);
    strip_->hide();
    layout->addWidget(strip_);

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    close_ = new QPushButton(QStringLiteral("Fermer"), this);
    // Otherwise Enter in the search field would press this button and close the dialog.
    close_->setAutoDefault(false);
    footer->addWidget(close_);
    layout->addLayout(footer);

    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    connect(filter_, &QLineEdit::textChanged, this, &ProductBrowserDialog::applyFilter);
    connect(category_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Index 0 is "Toutes" and -1 means no choice; both lift the category filter.
        category_filter_ = index <= 0 ? std::nullopt : std::optional<QString>(category_->itemText(index));
        applyFilter();
    });
    connect(grid_, &QListView::clicked, this, &ProductBrowserDialog::onActivated);
    confirmationTimer_.setSingleShot(true);
    confirmationTimer_.setInterval(kConfirmationMs);
    connect(&confirmationTimer_, &QTimer::timeout, this, &ProductBrowserDialog::hideConfirmation);

    // 90 % of the till window's width and 85 % of its height, set before the dialog is shown.
    setProperty(TapOutsideBarrier::kWindowFraction, QSizeF(0.9, 0.85));
    updateBody();
    // Only schedules the first read, so the constructor returns before the loader runs.
    loadPage(0);
    WheelGuard::guardChildren(this);
}

ProductBrowserDialog::~ProductBrowserDialog() = default;

int ProductBrowserDialog::shownCount() const { return model_->shownCount(); }

QList<Product> ProductBrowserDialog::shownProducts() const {
    // Copies in display order, so the result stays valid after further loads.
    QList<Product> products;
    for (int i : model_->shown()) products << loaded_[i];
    return products;
}

QString ProductBrowserDialog::bodyState() const {
    switch (body_->currentIndex()) {
    case 0: return QStringLiteral("progress");
    case 1: return QStringLiteral("empty");
    default: return QStringLiteral("grid");
    }
}

void ProductBrowserDialog::loadNextPage() {
    // lastPage_ moves only once an answer has come, so a second tap during a load would otherwise
    // fetch the same page again and list its products twice.
    if (loading_) return;
    loadPage(lastPage_ + 1);
}

void ProductBrowserDialog::loadPage(int page) {
    loading_ = true;
    model_->setLoading(true);
    updateBody();
    // Read once the loading state is drawn; the dialog may be gone by then.
    QTimer::singleShot(0, this, [this, page] {
        try {
            const QList<Product> answer = loader_(kPageSize, page);
            if (page == 0) loaded_ = answer;
            else loaded_ += answer;
            // Reached only if the loader didn't throw: after a failure, the next tap on the extra
            // cell asks for the same page again.
            lastPage_ = page;
            // A full page may be the last one: the next load then comes back empty.
            hasMore_ = answer.size() >= kPageSize;
            updateCategories();
            // Cleared before applyFilter(), whose updateBody() would otherwise keep the progress
            // page up when the first page comes back empty.
            loading_ = false;
            model_->setLoading(false);
            applyFilter();
        } catch (const std::exception& e) {
            // The repository has logged it; the cashier keeps what was loaded.
            qWarning().noquote() << "[ProductBrowserDialog] loadPage error: " + QString::fromUtf8(e.what());
            // Rows and filter are untouched here, so only the body is updated: a failed first load
            // ends on the empty page, a later one keeps the grid.
            loading_ = false;
            model_->setLoading(false);
            updateBody();
        }
        // Emitted after failures as well as successes, so a listener learns that the load is over,
        // not that it worked.
        emit pageLoaded();
    });
}

// Works on the loaded products alone, without a new query. It runs at each change of text or
// category and after each page.
void ProductBrowserDialog::applyFilter() {
    const QString q = filter_->text().toLower();
    QList<int> shown;
    shown.reserve(loaded_.size());
    for (int i = 0; i < loaded_.size(); ++i) {
        const Product& product = loaded_[i];
        const bool textMatches = q.isEmpty() || product.title.toLower().contains(q) || product.barcode.toLower().contains(q);
        // A product with no category appears only under "Toutes". Text and category must both
        // match.
        const bool categoryMatches = !category_filter_ || (product.category && *product.category == *category_filter_);
        if (textMatches && categoryMatches) shown << i;
    }
    model_->setContents(shown, hasMore_);
    updateBody();
}

void ProductBrowserDialog::updateCategories() {
    QStringList found;
    for (const Product& product : std::as_const(loaded_))
        if (product.category) found << *product.category;
    found.removeDuplicates();
    std::sort(found.begin(), found.end());  // character-code order: upper case first
    // An unchanged list leaves the combo box alone, which is usual when a further page brings no
    // new category.
    if (found == categories_) return;
    categories_ = found;
    // Clearing and refilling would signal index changes, and the handler would then overwrite
    // category_filter_ and filter again midway.
    const QSignalBlocker block(category_);
    category_->clear();
    category_->addItem(QStringLiteral("Toutes"));
    category_->addItems(categories_);
    // The added one makes room for "Toutes": with two categories and the second chosen, indexOf()
    // gives 1 and the combo row is 2.
    category_->setCurrentIndex(category_filter_ ? int(categories_.indexOf(*category_filter_)) + 1 : 0);
}

void ProductBrowserDialog::updateBody() {
    // The progress page is for the first load only; later ones keep the grid visible and show
    // their ring in the extra cell.
    if (loading_ && loaded_.isEmpty()) body_->setCurrentIndex(0);
    else if (model_->shownCount() == 0) body_->setCurrentIndex(1);
    else body_->setCurrentIndex(2);
}

void ProductBrowserDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    updateGridSize();
}

bool ProductBrowserDialog::eventFilter(QObject* watched, QEvent* event) {
    // Three cards a row at whatever width the grid gets.
    if (watched == grid_ && event->type() == QEvent::Resize) updateGridSize();
    return QDialog::eventFilter(watched, event);
}

void ProductBrowserDialog::updateGridSize() {
    const int scrollBar = grid_->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The scroll bar's width is set aside even while it is hidden, so its appearance can't push
    // the third card to the next row. A grid 926 wide with a 16 pixel bar and no frame gives 906 /
    // 3 = 302, and a height of 232. Below the 120 pixel floor, fewer than three cards fit in a
    // row.
    const int width = qMax(120, (grid_->width() - scrollBar - 2 * grid_->frameWidth() - 4) / kColumns);
    const QSize cell(width, int(width / kCardAspect));
    // The cast relies on the constructor having installed this delegate. The size is stored before
    // setGridSize() so that the new layout finds both in agreement.
    static_cast<ProductCardDelegate*>(grid_->itemDelegate())->cardSize = cell;
    grid_->setGridSize(cell);
}

void ProductBrowserDialog::onActivated(const QModelIndex& index) {
    if (!index.isValid()) return;
    // The extra cell is ruled out first, as product() has no entry for its row.
    if (model_->isLoadMore(index.row())) loadNextPage();
    else addToCart(model_->product(index.row()));
}

void ProductBrowserDialog::addToCart(const Product& product) {
    // Copy first: the action may reach the database and reload what the model points into.
    const Product chosen = product;
    if (addByCode_) addByCode_(chosen.barcode);
    showConfirmation(chosen.title);
    // Starting a running timer restarts it, so after several quick taps the strip stays for the
    // full delay after the last one.
    confirmationTimer_.start();
}

void ProductBrowserDialog::showConfirmation(const QString& title) {
    lastAdded_ = title;
    const QString text = QStringLiteral("✓  Ajouté : ") + title;
    // Cut to the dialog's current width, with the full title left in the tooltip.
    stripText_->setText(stripText_->fontMetrics().elidedText(text, Qt::ElideRight, qMax(80, width() - 64)));
    stripText_->setToolTip(title);
    // An end value of 1 means the strip is already shown or fading in: the new text is enough, and
    // restarting the fade would make it flicker.
    if (strip_->isVisible() && fade_->endValue().toDouble() == 1.0) return;
    fade_->stop();
    // Drops the handler left by an interrupted fade-out, which would otherwise still be waiting
    // for the next finished signal.
    fade_->disconnect(this);
    strip_->show();
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    fade_->start();
}

void ProductBrowserDialog::hideConfirmation() {
    // Reset before the fade so that the handler below can tell whether a product was added
    // meanwhile; if so, the strip stays.
    lastAdded_.reset();
    fade_->stop();
    fade_->setStartValue(1.0);
    fade_->setEndValue(0.0);
    // Connected afresh for each fade-out and for one use, so handlers don't pile up and the end of
    // a fade-in doesn't trigger it.
    connect(fade_, &QPropertyAnimation::finished, this, [this] {
        if (!lastAdded_) strip_->hide();
    }, Qt::SingleShotConnection);
    fade_->start();
}

} // namespace kestrova
