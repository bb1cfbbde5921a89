/*
 * Shows the stock of the products as one painted list, the low ones first, and lets the user
 * adjust a product from its row. Data comes from the manager: a change in its catalogue calls
 * refresh(), which filters the products, rebuilds the flat list of items for the model and has the
 * delegate measure the columns again. The delegate draws the rows and recognises clicks with the
 * same rectangle helpers, so the drawn button and the clickable one coincide. Typed text becomes
 * the filter after a short pause. An adjustment goes from the dialog back to the manager.
 */
#include "features/manager/tabs/stock_tab.h"

#include "core/utils/decimal.h"
#include "features/manager/manager_provider.h"
#include "features/manager/redraw_when_shown.h"
#include "features/manager/widgets/metric_card.h"
#include "features/manager/widgets/number_field_filter.h"
#include "features/manager/widgets/stock_adjust_dialog.h"
#include "shared/theme/icons.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/reading_order.h"
#include "shared/widgets/scan_enter_guard.h"
#include "shared/widgets/snack_bar.h"

#include <QAbstractListModel>
#include <QAction>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace kestrova {

namespace {

const QColor kDarkGreen(0x2E, 0x7D, 0x32);
const QColor kDeepPurple(0x67, 0x3A, 0xB7);
// A least height as well: sizeHint() gives a row more when the bold stock font needs it.
constexpr int kRowHeight = 52;
// The least widths of a row's fixed cells; each grows to its widest text at the current scale.
constexpr int kStockWidth = 100;
constexpr int kMinWidth = 90;
constexpr int kButtonWidth = 100;
constexpr int kButtonIcon = 30;  // the tuning icon before "Ajuster"

// A LowBand or a Header carries a text, a Row carries a product, and a Divider carries neither.
enum class Kind { LowBand, Header, Row, Divider };
// `low` is decided when the item is built, so that measuring and painting agree on which rows have
// a badge.
struct Item {
    Kind kind;
    QString text;
    Product product;
    bool low = false;
};
constexpr int kItemRole = Qt::UserRole + 1;

// The sections of the list as one flat list of items: built at once, drawn lazily by the view.
class StockModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    // The reset tells the view that every index it holds is void, so the list may only be replaced
    // between the two calls. refresh() puts the scroll position back afterwards.
    void setItems(QList<Item> items) {
        beginResetModel();
        items_ = std::move(items);
        endResetModel();
    }
    // The row is not checked: it must come from this model's own indexes or from a loop up to
    // rowCount().
    const Item& at(int row) const { return items_[row]; }
    // A valid parent has no children, which is what keeps the model a flat list.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(items_.size()); }
    // The delegate paints from at(), not from here. The tooltip gives the whole title, which the
    // row may show shortened.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        const Item& item = items_[index.row()];
        if (role == Qt::DisplayRole) return item.kind == Kind::Row ? item.product.title : item.text;
        if (role == Qt::ToolTipRole && item.kind == Kind::Row) return item.product.title;
        return {};
    }

private:
    QList<Item> items_;
};

// These fonts are used by measure() and by paintRow() alike. Were only one side changed, the cells
// would no longer fit the text drawn in them.
QFont stockFont() { return theme::scaledFont(14, QFont::Bold); }
QFont minFont() { return theme::scaledFont(12); }
QFont buttonFont() { return theme::scaledFont(13, QFont::DemiBold); }
QString minText(const Product& p) { return QStringLiteral("min: ") + number_field::decimalText(p.minStock); }

// The widths of a row's fixed cells, the same for every row so that they stand in columns.
struct Cells {
    int stock = kStockWidth;
    int min = kMinWidth;
    int button = kButtonWidth;
    int badge = 40;  // the room of the shortfall badge, after the stock
};

// Everything fixed in a row is placed from its right edge. For a row 600 wide and 52 high at the
// origin, right() is 599, so a button of 100 starts at 599 - 100 - 8 = 491; with a height of 30
// its top is at 25 - 15 = 10.
QRect buttonRect(const QRect& row, const Cells& cells) {
    const int height = std::max(30, QFontMetrics(buttonFont()).height() + 8);
    return QRect(row.right() - cells.button - 8, row.center().y() - height / 2, cells.button, height);
}

// Where a row draws its stock figure and its minimum, right to left from the button.
QRect minRect(const QRect& row, const Cells& cells) {
    return QRect(buttonRect(row, cells).left() - 8 - cells.min, row.top(), cells.min, row.height());
}
// In the same row, with the default widths, the minimum starts at 491 - 8 - 90 = 393, the room for
// the badge at 353 and the stock at 253.
QRect stockRect(const QRect& row, const Cells& cells) {
    return QRect(minRect(row, cells).left() - cells.badge - cells.stock, row.top(), cells.stock, row.height());
}

// Paints the items and turns a click on a drawn button into a dialog. The cell widths hold only
// for the rows and fonts last measured, so measure() must follow each new list and each new text
// scale.
class StockDelegate : public QStyledItemDelegate {
public:
    StockDelegate(StockTab* tab, StockModel* model) : QStyledItemDelegate(tab), tab_(tab), model_(model) {}

    const Cells& cells() const { return cells_; }

    // Measures the cells for the rows shown, in the fonts of the current text scale.
    void measure() {
        const QFontMetrics stock(stockFont()), min(minFont()), badge(theme::scaledFont(11, QFont::Bold));
        // Back to the least widths first, so that a column narrows again once its widest row is
        // gone.
        cells_ = {};
        cells_.button = std::max(kButtonWidth, kButtonIcon + QFontMetrics(buttonFont()).horizontalAdvance(QStringLiteral("Ajuster")) + 12);
        for (int row = 0; row < model_->rowCount(); ++row) {
            const Item& item = model_->at(row);
            if (item.kind != Kind::Row) continue;
            // The widest figure sets the column for every row: one stock text of 130 pixels makes
            // the cell 130 wide throughout.
            cells_.stock = std::max(cells_.stock, stock.horizontalAdvance(number_field::decimalText(item.product.stockQty)));
            cells_.min = std::max(cells_.min, min.horizontalAdvance(minText(item.product)) + 8);
        }
        // The shortfall badge stands between the stock and the minimum.
        for (int row = 0; row < model_->rowCount(); ++row) {
            const Item& item = model_->at(row);
            // The 10 is the padding paintRow() puts inside the badge, the 12 the space around it,
            // about half on each side. A text of 30 pixels thus asks for 52, while the default of
            // 40 is enough for up to 18.
            if (item.kind == Kind::Row && item.low)
                cells_.badge = std::max(cells_.badge, badge.horizontalAdvance(StockTab::shortfallText(item.product)) + 10 + 12);
        }
    }

    // Only the height counts for the layout: a row has at least 52 and grows with its font, so a
    // font 40 high gives 60. The cells play no part, so measuring them needn't come before the
    // layout.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        switch (model_->at(index.row()).kind) {
        case Kind::Row:
            return QSize(option.rect.width(), std::max(kRowHeight, QFontMetrics(stockFont()).height() + 20));
        case Kind::Divider: return QSize(option.rect.width(), 13);
        default: return QSize(option.rect.width(), 40);
        }
    }

    // The view uses one painter for all its items, so the fonts, pens and antialiasing set here
    // are undone by restore() before the next item is drawn.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const Item& item = model_->at(index.row());
        const QRect r = option.rect;
        p->save();
        switch (item.kind) {
        case Kind::LowBand: {
            p->fillRect(r.adjusted(0, 4, 0, 0), QColor(0xFF, 0xEB, 0xEE));
            p->drawPixmap(r.left() + 12, r.center().y() - 8, warning(palette::red));
            p->setFont(theme::scaledFont(14, QFont::Bold));
            p->setPen(palette::red);
            p->drawText(r.adjusted(38, 4, -8, 0), Qt::AlignLeft | Qt::AlignVCenter, item.text);
            break;
        }
        case Kind::Header:
            p->setFont(theme::scaledFont(14, QFont::Bold));
            p->setPen(option.palette.color(QPalette::Text));
            p->drawText(r.adjusted(12, 4, -8, 0), Qt::AlignLeft | Qt::AlignVCenter, item.text);
            break;
        case Kind::Divider:
            p->setPen(QColor(0xE0, 0xE0, 0xE0));
            p->drawLine(r.left(), r.center().y(), r.right(), r.center().y());
            break;
        case Kind::Row: paintRow(p, option, item); break;
        }
        p->restore();
    }

    // The button is only painted, so the view's mouse events are tested against its rectangle
    // here. Acting on the release means a press alone opens nothing. Returning false leaves the
    // event to the view's usual handling.
    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option, const QModelIndex& index) override {
        if (event->type() != QEvent::MouseButtonRelease) return false;
        const Item& item = model_->at(index.row());
        // Bands, headers and dividers have no button, and a product without an id could not be
        // named to the manager.
        if (item.kind != Kind::Row || !item.product.id) return false;
        if (!buttonRect(option.rect, cells_).contains(static_cast<QMouseEvent*>(event)->position().toPoint())) return false;
        // What the dialog needs is copied now: a refresh before the timer fires would replace the
        // list this item lives in.
        QPointer<StockTab> tab(tab_);
        const qint64 id = *item.product.id;
        const double stock = item.product.stockQty;  // the stock at the moment of the tap
        // Waits for the next turn of the event loop, so that the view is done with the mouse
        // release before a dialog opens over it.
        QTimer::singleShot(0, tab_, [tab, id, stock] { if (tab) tab->showAdjustDialog(id, stock); });
        return true;
    }

private:
    static QPixmap warning(const QColor& colour) {
        QPixmap pixmap(18, 18);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPolygon(QPolygonF({QPointF(9, 1.5), QPointF(17, 16), QPointF(1, 16)}));
        // The round cap also shapes the single point drawn below, which makes it the dot of the
        // exclamation mark.
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(9, 6.5), QPointF(9, 10.5));
        p.drawPoint(QPointF(9, 13.5));
        return pixmap;
    }

    // The tint goes down first, or it would cover the line between rows. The texts then follow
    // from left to right, each inside the cell that measure() made wide enough.
    void paintRow(QPainter* p, const QStyleOptionViewItem& option, const Item& item) const {
        const QRect r = option.rect;
        const Product& product = item.product;
        if (item.low) p->fillRect(r, palette::withAlpha(palette::red, 0.04));
        p->setPen(QColor(0xEE, 0xEE, 0xEE));
        p->drawLine(r.bottomLeft(), r.bottomRight());
        const QRect button = buttonRect(r, cells_);
        // The local name hides the helper of the same name, so the call has to be qualified.
        const QRect stockRect = kestrova::stockRect(r, cells_);
        const int stockLeft = stockRect.left();
        // The title takes the free width before the fixed cells.
        const QFont titleFont = theme::scaledFont(13, item.low ? QFont::Bold : QFont::Normal);
        p->setFont(titleFont);
        p->setPen(option.palette.color(QPalette::Text));
        // The title has 12 pixels free on either side: with the stock at 253 in a row starting at
        // 0, it gets 253 - 24 = 229. The floor of 20 keeps the width positive when the window is
        // too narrow for the cells.
        const QRect titleRect(r.left() + 12, r.top(), std::max(20, stockLeft - r.left() - 24), r.height());
        p->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(titleFont).elidedText(product.title, Qt::ElideRight, titleRect.width()));
        p->setFont(stockFont());
        p->setPen(item.low ? palette::red : kDarkGreen);
        const QString stock = number_field::decimalText(product.stockQty);
        // Aligned right, so that the figures of all rows end on the same edge, just before the
        // badge.
        p->drawText(stockRect, Qt::AlignRight | Qt::AlignVCenter, stock);
        if (item.low) {
            const QString badge = StockTab::shortfallText(product);
            const QFont badgeFont = theme::scaledFont(11, QFont::Bold);
            const QFontMetrics bm(badgeFont);
            // Starts 6 pixels after the stock and adds 10 to the text width, the figures measure()
            // reserves the room with; the two must be changed together.
            const QRect b(stockRect.right() + 6, r.center().y() - bm.height() / 2 - 1, bm.horizontalAdvance(badge) + 10, bm.height() + 2);
            p->setRenderHint(QPainter::Antialiasing);
            p->setPen(Qt::NoPen);
            p->setBrush(palette::red);
            p->drawRoundedRect(b, 8, 8);
            p->setPen(Qt::white);
            p->setFont(badgeFont);
            p->drawText(b, Qt::AlignCenter, badge);
        }
        p->setFont(minFont());
        p->setPen(QColor(0x75, 0x75, 0x75));
        p->drawText(minRect(r, cells_), Qt::AlignCenter, minText(product));
        // The "Ajuster" text button with its tuning icon.
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(palette::blue);
        const int x = button.left() + 10, y = button.center().y();
        // Three lines, 5 pixels apart around the middle of the button, each with a knob: at 4
        // pixels from the left on the first and the last, at 10 on the middle one.
        for (int i = 0; i < 3; ++i) {
            p->drawLine(x, y - 5 + i * 5, x + 14, y - 5 + i * 5);
            p->setBrush(palette::blue);
            p->drawEllipse(QPointF(x + (i == 1 ? 10 : 4), y - 5 + i * 5), 2, 2);
        }
        p->setFont(buttonFont());
        // The icon ends 24 pixels into the button, 10 of margin and 14 of line, so starting at 30
        // leaves a gap of 6.
        p->drawText(button.adjusted(kButtonIcon, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Ajuster"));
    }

    StockTab* tab_;
    StockModel* model_;
    Cells cells_;
};

} // namespace

// The widgets, the model and the delegate must all exist before the first refresh(), which uses
// every one of them. The model and the delegate are children of the tab and go with it.
StockTab::StockTab(ManagerProvider& manager, QWidget* parent) : QWidget(parent), manager_(manager) {
    setObjectName(QStringLiteral("stockTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 8);
    layout->setSpacing(10);
    auto* cardsRow = new QHBoxLayout;
    // The order counts: refresh() addresses the cards by position, the alerts as 0 and the units
    // as 1.
    cards_ << new MetricCard(QStringLiteral("⚠️"), QStringLiteral("Alertes rupture"), palette::green, {}, {}, this)
           << new MetricCard(QStringLiteral("🔢"), QStringLiteral("Total unités"), kDeepPurple, {}, {}, this);
    for (MetricCard* c : cards_) cardsRow->addWidget(c, 1);
    layout->addLayout(cardsRow);

    auto* searchRow = new QHBoxLayout;
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("stockSearch"));
    search_->setPlaceholderText(QStringLiteral("Rechercher par nom ou code-barres..."));
    search_->addAction(icons::make(icons::Icon::Barcode, palette::grey, 18), QLineEdit::LeadingPosition);
    clear_ = search_->addAction(icons::make(icons::Icon::Close, palette::grey, 18), QLineEdit::TrailingPosition);
    clear_->setToolTip(QStringLiteral("Effacer"));
    clear_->setVisible(false);
    connect(clear_, &QAction::triggered, this, &StockTab::clearSearch);
    searchRow->addWidget(search_, 1);
    // A code scanned into the search filters by that code alone, in place of what the field held;
    // the cursor stays there for the next scan.
    ScanEnterGuard::install(search_, {search_}, {});
    // The desktop's form of "pull down to refresh".
    auto* reloadButton = new QToolButton(this);
    reloadButton->setObjectName(QStringLiteral("reloadButton"));
    reloadButton->setText(QStringLiteral("⟳"));
    reloadButton->setToolTip(QStringLiteral("Actualiser"));
    reloadButton->setShortcut(QKeySequence::Refresh);
    connect(reloadButton, &QToolButton::clicked, this, &StockTab::reload);
    searchRow->addWidget(reloadButton);
    layout->addLayout(searchRow);

    auto* model = new StockModel(this);
    model_ = model;
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("stockList"));
    list_->setModel(model);
    auto* delegate = new StockDelegate(this, model);
    delegate_ = delegate;
    list_->setItemDelegate(delegate);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    // Scrolling by pixels also makes the position that refresh() saves and restores a pixel
    // offset, not a row number.
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setMouseTracking(true);
    layout->addWidget(list_, 1);

    // Each change of the text starts the timer afresh, so the list is rebuilt once, after a pause
    // in the typing, and not for every letter.
    filterTimer_.setSingleShot(true);
    filterTimer_.setInterval(kFilterDelayMs);
    connect(&filterTimer_, &QTimer::timeout, this, [this] {
        // Put in lower case once here, as filter() compares it with titles and barcodes in lower
        // case: " Lait " becomes "lait".
        filter_ = typed_.trimmed().toLower();
        refresh();
    });
    connect(search_, &QLineEdit::textChanged, this, &StockTab::onSearchChanged);
    // The flags name the parts of the catalogue this page draws from. If refresh() comes to show
    // another part, its flag must be added here or the page would go stale.
    redrawOnChange(this, manager_.catalogueState(), [this] { refresh(); },
                   CatalogueState::Products | CatalogueState::PortionsFilter | CatalogueState::LowStock | CatalogueState::StockSummary);
    // Shows at once what the manager already holds, without waiting for a change.
    refresh();
    reading_order::apply(this);
}

// A stock of 3 for a minimum of 10 gives "-7", and a stock below zero adds to the gap: -2 for a
// minimum of 5 gives "-7" too. A fractional gap such as 1.5 goes to decimalText(). Infinite or
// undefined gaps are kept from the cast, whose result would be undefined.
QString StockTab::shortfallText(const Product& p) {
    const double gap = p.minStock - p.stockQty;
    if (std::isfinite(gap) && gap == std::floor(gap)) return QStringLiteral("-") + QString::number(qint64(gap));
    return QStringLiteral("-") + decimalText(gap, 1);
}

// Matches any part of the title or of the barcode and keeps the order of the list. An empty filter
// returns the list itself, which Qt shares without copying the products.
QList<Product> StockTab::filter(const QList<Product>& list) const {
    if (filter_.isEmpty()) return list;
    QList<Product> out;
    for (const Product& p : list)
        if (p.title.toLower().contains(filter_) || p.barcode.toLower().contains(filter_)) out.append(p);
    return out;
}

// The two cards show the manager's totals whatever the filter, while the counts in the headings
// are those of the filtered lists. A low product can have two rows, one under the alerts and one
// in the full list.
void StockTab::refresh() {
    const qint64 low = manager_.lowStockCount();
    cards_[0]->setValue(QString::number(low));
    cards_[0]->setAccent(low > 0 ? palette::red : palette::green);
    cards_[1]->setValue(QString::number(manager_.totalStockUnits()));
    // Follows the filter in force and not the text being typed, so the button appears only after
    // the typing pause.
    clear_->setVisible(!filter_.isEmpty());

    QList<Item> items;
    const QList<Product> lows = filter(manager_.lowStockProducts());
    if (!lows.isEmpty()) {
        items.append({Kind::LowBand, QStringLiteral("Alertes de rupture (%1)").arg(lows.size()), {}, false});
        for (const Product& p : lows) items.append({Kind::Row, {}, p, true});
        items.append({Kind::Divider, {}, {}, false});
    }
    const QList<Product> all = filter(manager_.products());
    // Added even when nothing matches, so an empty search shows a count of 0 instead of a blank
    // list. The alert band above disappears when it has no rows.
    items.append({Kind::Header, QStringLiteral("Tous les stocks (%1)").arg(all.size()), {}, false});
    // A stock equal to its minimum already counts as low: 5 for a minimum of 5 is drawn in red.
    for (const Product& p : all) items.append({Kind::Row, {}, p, p.stockQty <= p.minStock});
    // Has to be read before the model is reset, as the reset may lose it.
    const int scroll = list_->verticalScrollBar() ? list_->verticalScrollBar()->value() : 0;
    static_cast<StockModel*>(model_)->setItems(items);
    // After setItems(), since it measures the rows the model now holds.
    static_cast<StockDelegate*>(delegate_)->measure();
    // The scroll bar holds a value beyond its range to the nearest end, so a list that became
    // shorter needs no test here.
    list_->verticalScrollBar()->setValue(scroll);
}

// The work waits for the next turn of the event loop. An event that arrives while the constructor
// is still running thus finds the list and the delegate in place, and one for a tab since
// destroyed is dropped.
void StockTab::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new text scale: the cells are measured again and the rows laid out in the new fonts.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        QTimer::singleShot(0, this, [this] {
            static_cast<StockDelegate*>(delegate_)->measure();
            // Makes the view ask sizeHint() again; repainting alone would keep the old row
            // heights.
            list_->doItemsLayout();
        });
}

// The row counts every item, bands and dividers included, and the rectangle is in the coordinates
// of the list's viewport.
QRect StockTab::adjustButtonRect(int row) const {
    return buttonRect(list_->visualRect(list_->model()->index(row, 0)), static_cast<StockDelegate*>(delegate_)->cells());
}

QRect StockTab::stockFigureRect(int row) const {
    return stockRect(list_->visualRect(list_->model()->index(row, 0)), static_cast<StockDelegate*>(delegate_)->cells());
}

// The headings in the order shown, the alert band first when there is one.
QStringList StockTab::headers() const {
    QStringList out;
    auto* model = static_cast<StockModel*>(model_);
    for (int i = 0; i < model->rowCount(); ++i)
        if (model->at(i).kind == Kind::LowBand || model->at(i).kind == Kind::Header) out << model->at(i).text;
    return out;
}

void StockTab::onSearchChanged(const QString& text) {
    typed_ = text;
    filterTimer_.start();
}

// Takes effect at once, without the typing pause. The timer is stopped first, or a pending one
// would build the list a second time.
void StockTab::clearSearch() {
    filterTimer_.stop();
    typed_.clear();
    {
        // Clearing the field would otherwise reach onSearchChanged() and start the timer again.
        // The block ends with these braces, so later typing is heard as usual.
        const QSignalBlocker block(search_);
        search_->clear();
    }
    filter_.clear();
    refresh();
}

// Only asks the manager to load; the page is redrawn through the catalogue change set up in the
// constructor.
void StockTab::reload() {
    manager_.loadProducts(true);
    manager_.loadLowStockProducts();
}

// Works from the id and the stock passed in, not from a row, so the list may be rebuilt while the
// dialog is open. A dialog closed without a quantity changes nothing.
QDialog* StockTab::showAdjustDialog(qint64 productId, double currentStock) {
    QPointer<StockTab> self(this);
    // The message area of the window, taken now: the tab may be rebuilt while the dialog is open.
    QPointer<QWidget> window(this->window());
    return StockAdjustDialog::openOver(this, currentStock, [self, window, productId](std::optional<double> quantity, const QString& reason) {
        if (!quantity || !self) return;
        // Put off until the dialog's callback has returned, since the adjustment can redraw the
        // list and show a message. The quantity is copied out of its optional, already known to
        // hold one.
        QTimer::singleShot(0, self.data(), [self, window, productId, q = *quantity, reason] {
            if (!self) return;
            const bool ok = self->manager_.adjustStock(productId, q, reason);
            // The window is preferred for the message, and the tab itself serves when the window
            // is gone.
            QWidget* anchor = window ? window.data() : self.data();
            if (ok)
                SnackBar::show(anchor, QStringLiteral("Stock ajusté avec succès"), SnackBar::Kind::Success);
            else
                SnackBar::show(anchor, self->manager_.error().value_or(QStringLiteral("Erreur")), SnackBar::Kind::Error);
        });
    });
}

} // namespace kestrova
