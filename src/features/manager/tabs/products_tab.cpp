/*
 * Builds the back office's product screen and keeps it in step with the manager: refresh() copies
 * the manager's product list into the table model, then measures columns and rows, picks the table
 * or the empty text, and fills the cards. Searching, paging and the row actions go the other way,
 * as calls on the manager, and the redraw hook set up in the constructor brings the changes back
 * through refresh(). A row number in the table is used directly as an index into the manager's
 * list, so the two must keep the same order. Dialogs answer through callbacks that may come late,
 * which is why they hold guarded pointers and put off the actual work with a zero timer.
 */
#include "features/manager/tabs/products_tab.h"

#include "core/labels/barcode_generator_type.h"
#include "core/database/database_service.h"
#include "core/services/export_service.h"
#include "features/manager/widgets/background_export.h"
#include "core/utils/errors.h"
#include "core/utils/formatters.h"
#include "features/manager/manager_provider.h"
#include "features/manager/redraw_when_shown.h"
#include "features/manager/tabs/barcode_generator_panel.h"
#include "features/manager/widgets/csv_import_preview_dialog.h"
#include "features/manager/widgets/metric_card.h"
#include "features/manager/widgets/number_field_filter.h"
#include "features/manager/widgets/product_form_dialog.h"
#include "shared/platform/file_picker_service.h"
#include "shared/theme/icons.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/confirm_dialog.h"
#include "shared/widgets/reading_order.h"
#include "shared/widgets/scan_enter_guard.h"
#include "shared/widgets/snack_bar.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QStyle>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

namespace kestrova {

namespace {

// The least height of a row; fitColumns() goes above it when the current fonts need more.
constexpr int kRowHeight = 54;
constexpr int kActionSize = 30;
constexpr int kCellPadding = 10;  // each side of a cell's text, the item's own margin included
// In the order of the button numbers 0, 1, 2 shared by paint(), editorEvent() and actionRect(); a
// new order has to be made in all of these places.
const QStringList kActionTips{QStringLiteral("Imprimer étiquette"), QStringLiteral("Modifier"), QStringLiteral("Supprimer")};

// The limit itself counts as low: a stock of 5 with a minimum of 5 is flagged, and so is 0 with a
// minimum of 0.
bool isLow(const Product& p) { return p.stockQty <= p.minStock; }

// Used both to draw the codes and to measure their column; a font changed in one place only would
// cut the codes or waste width.
QFont codeFont() {
    QFont mono = theme::scaledFont(12);
    mono.setFamilies({QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")});
    mono.setStyleHint(QFont::Monospace);
    return mono;
}

// The three lines of a portion product's designation.
struct PortionFonts {
    // Built afresh at each use, so a changed text scale is picked up without any cached font to
    // invalidate.
    QFont title = theme::scaledFont(13);
    QFont small = theme::scaledFont(11);
    QFont badge = theme::scaledFont(10, QFont::DemiBold);
};

// A row high enough for the three lines of a portion product at the current text scale.
int rowHeight() {
    const PortionFonts f;
    // The 12 extra pixels cover what paint() adds around the text: 3 above and 3 below the cell's
    // content, 2 between the second line and the badge, and 2 inside the badge's height. That
    // makes 10 and leaves 2 to spare.
    return std::max(kRowHeight, QFontMetrics(f.title).height() + QFontMetrics(f.small).height() +
                                    QFontMetrics(f.badge).height() + 12);
}
// Looks at the unit alone; portionLine() also asks for a positive pack quantity before it treats
// the product as one sold in portions.
bool isPortion(const Product& p) { return Product::portionUnits().contains(p.unit); }

// The one source of the buttons' geometry, for drawing, clicks and tooltips alike. In a cell
// starting at x = 0 and 54 high, the buttons start at x = 6, 40 and 74, at y = 12; the last one
// ends at 104, which leaves 6 of the 110 pixels fitColumns() reserves.
QRect actionRect(const QRect& cell, int which) {
    const int top = cell.top() + (cell.height() - kActionSize) / 2;
    return QRect(cell.left() + 6 + which * (kActionSize + 4), top, kActionSize, kActionSize);
}

// The loaded products as rows; pages that extend the list are appended, so the view keeps its place.
class ProductModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Picks the lightest notification that is still true for the view by comparing ids in order:
    // same ids, a longer list that starts with the same ids, or anything else. Only the last case
    // resets the view.
    void setProducts(const QList<Product>& products) {
        const auto sameId = [](const Product& a, const Product& b) { return a.id == b.id; };
        // The size test has to come first: std::equal reads as many items from the new list as
        // there are old rows, and would run past the end of a shorter one.
        const bool prefix = products.size() >= rows_.size() && std::equal(rows_.begin(), rows_.end(), products.begin(), sameId);
        if (prefix && products.size() == rows_.size()) {
            // The same rows (a summary reload, a changed value): redrawn in place, the view keeps its place.
            rows_ = products;
            // With no rows the last index would be row -1, so an empty list that stays empty
            // signals nothing.
            if (!rows_.isEmpty()) emit dataChanged(index(0, 0), index(rowCount() - 1, ProductsTab::ColumnCount - 1));
            return;
        }
        // An empty list is a prefix of any list, but the first fill is left to the reset below.
        if (prefix && !rows_.isEmpty()) {
            const int first = int(rows_.size());
            // The range is inclusive and has to be announced before rows_ changes: going from 50
            // to 120 products announces rows 50 to 119.
            beginInsertRows({}, first, int(products.size()) - 1);
            rows_ = products;
            endInsertRows();
            return;
        }
        // First fill, new search results, a deletion or another order: row positions no longer
        // match, so the view has to forget what it knew about them.
        beginResetModel();
        rows_ = products;
        endResetModel();
    }
    // Does no range check; the caller passes a row between 0 and rowCount() - 1.
    const Product& at(int row) const { return rows_[row]; }

    // A valid parent is a cell, and cells have no children in a flat table, hence the 0 here and
    // in columnCount().
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : ProductsTab::ColumnCount; }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal) return {};
        // The names follow the order of ProductsTab::Column, as the section number is used as the
        // index.
        static const QStringList names{QStringLiteral("Code-barres"), QStringLiteral("Désignation"), QStringLiteral("P. achat"),
                                       QStringLiteral("P. vente"), QStringLiteral("TVA%"), QStringLiteral("Stock"),
                                       QStringLiteral("Min"), QStringLiteral("Catégorie"), QStringLiteral("Actions")};
        if (role == Qt::DisplayRole) return names.value(section);
        // The same rule as for the cells, so a heading lines up with the figures under it.
        if (role == Qt::TextAlignmentRole) return int((numeric(section) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        return {};
    }

    static bool numeric(int column) {
        return column == ProductsTab::PurchaseColumn || column == ProductsTab::RetailColumn || column == ProductsTab::TaxColumn ||
               column == ProductsTab::StockColumn || column == ProductsTab::MinColumn;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        // Protects the row access below from an index that is invalid or points past the current
        // list.
        if (!index.isValid() || index.row() >= rows_.size()) return {};
        const Product& p = rows_[index.row()];
        const int c = index.column();
        switch (role) {
        case Qt::DisplayRole:
            switch (c) {
            case ProductsTab::CodeColumn: return p.barcode;
            case ProductsTab::TitleColumn: return p.title;
            // Asked for without a currency symbol, and trimmed so that no stray blank shifts the
            // right-aligned figures. fitColumns() measures this same text.
            case ProductsTab::PurchaseColumn: return formatters::formatCurrency(p.purchasePrice, QString()).trimmed();
            case ProductsTab::RetailColumn: return formatters::formatCurrency(p.retailPrice, QString()).trimmed();
            // The rate is held as a fraction and shown as a whole percentage: 0.19 becomes 19 and
            // then "19%".
            case ProductsTab::TaxColumn: return QString::number(std::round(p.taxRate * 100), 'f', 0) + QLatin1Char('%');
            case ProductsTab::StockColumn: return number_field::decimalText(p.stockQty);
            case ProductsTab::MinColumn: return number_field::decimalText(p.minStock);
            // An absent category and an empty one look the same to the user: a dash.
            case ProductsTab::CategoryColumn: return p.category && !p.category->isEmpty() ? *p.category : QStringLiteral("—");
            default: return {};
            }
        case Qt::ToolTipRole:
            // These two columns can be narrower than their text, so the tooltip gives it in full.
            if (c == ProductsTab::TitleColumn || c == ProductsTab::CategoryColumn) return data(index, Qt::DisplayRole);
            return {};
        case Qt::TextAlignmentRole:
            return int((numeric(c) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        case Qt::BackgroundRole:
            // Tints the whole row. The delegate reads this role itself for the cells it paints by
            // hand, so the tint runs on without a gap.
            if (isLow(p)) return palette::withAlpha(palette::red, 0.06);
            return {};
        case Qt::ForegroundRole:
            if (c == ProductsTab::StockColumn && isLow(p)) return palette::red;
            if (c == ProductsTab::CategoryColumn) return QColor(0x75, 0x75, 0x75);
            return {};
        case Qt::FontRole:
            // Fonts given here widen the text; fitColumns() measures the code and the low stock
            // figure in the same two fonts and has to follow a change.
            if (c == ProductsTab::CodeColumn) return codeFont();
            if (c == ProductsTab::StockColumn && isLow(p)) return theme::scaledFont(13, QFont::Bold);
            return {};
        default:
            return {};
        }
    }

private:
    // The model's own copy, replaced in setProducts() only, between the matching begin and end
    // calls when the number of rows changes.
    QList<Product> rows_;
};

// Draws the designation of portion products on three lines and the three action buttons.
class ProductDelegate : public QStyledItemDelegate {
public:
    // The tab is the parent and also the target of the actions; the model is read directly,
    // because the designation needs the whole product and not just the cell's text.
    ProductDelegate(ProductsTab* tab, ProductModel* model) : QStyledItemDelegate(tab), tab_(tab), model_(model) {}

    // Paints two kinds of cell by hand, the actions and the designation of portion products, and
    // leaves the others to the base class. In both cases the background goes first, as it would
    // cover anything drawn before it.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (index.column() == ProductsTab::ActionsColumn) {
            background(painter, option, index);
            const QList<QPixmap> pixmaps{icons::pixmap(icons::Icon::QrCode, QColor(0x42, 0x42, 0x42), 20),
                                         pencil(QColor(0x42, 0x42, 0x42)),
                                         icons::pixmap(icons::Icon::Delete, palette::red, 20)};
            for (int i = 0; i < 3; ++i) {
                QRect target(0, 0, 20, 20);
                // A 20 pixel picture centred in a 30 pixel button: the area that takes the click
                // is larger than what is seen.
                target.moveCenter(actionRect(option.rect, i).center());
                painter->drawPixmap(target, pixmaps[i]);
            }
            return;
        }
        if (index.column() == ProductsTab::TitleColumn) {
            // The view's row is used as the model's row, which holds as long as no sorting or
            // filtering proxy sits between the two.
            const Product& p = model_->at(index.row());
            const QString second = ProductsTab::portionLine(p);
            // An empty second line means an ordinary product, which falls through to the standard
            // painting at the end.
            if (!second.isEmpty()) {
                background(painter, option, index);
                // The painter is shared with the cells drawn after this one; font, pen, brush and
                // antialiasing have to be put back.
                painter->save();
                const QRect r = option.rect.adjusted(6, 3, -6, -3);
                const PortionFonts fonts;
                const QFont& titleFont = fonts.title;
                const QFont& small = fonts.small;
                const QFontMetrics tm(titleFont), sm(small);
                painter->setFont(titleFont);
                painter->setPen(option.palette.color(QPalette::Text));
                painter->drawText(QRect(r.left(), r.top(), r.width(), tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                                  tm.elidedText(p.title, Qt::ElideRight, r.width()));
                painter->setFont(small);
                painter->setPen(QColor(0x75, 0x75, 0x75));
                // Each line starts where the one above ends, by font metrics and not by fixed
                // offsets, so the three never overlap at a larger text scale.
                const int y2 = r.top() + tm.height();
                painter->drawText(QRect(r.left(), y2, r.width(), sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                                  sm.elidedText(second, Qt::ElideRight, r.width()));
                const QString badge = QStringLiteral("Vente en portions");
                const QFont& badgeFont = fonts.badge;
                const QFontMetrics bm(badgeFont);
                // The badge is as wide as its text plus 6 pixels on each side, and does not
                // stretch with the column.
                const QRect b(r.left(), y2 + sm.height() + 2, bm.horizontalAdvance(badge) + 12, bm.height() + 2);
                painter->setRenderHint(QPainter::Antialiasing);
                painter->setPen(Qt::NoPen);
                painter->setBrush(palette::withAlpha(palette::orange, 0.18));
                painter->drawRoundedRect(b, 4, 4);
                painter->setPen(QColor(0xE6, 0x51, 0x00));
                painter->setFont(badgeFont);
                painter->drawText(b, Qt::AlignCenter, badge);
                painter->restore();
                return;
            }
        }
        QStyledItemDelegate::paint(painter, option, index);
    }

    // Answers the release of a mouse button in the actions column. For other cells it returns
    // false, and the view's clicked signal opens the edit form instead.
    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option, const QModelIndex& index) override {
        if (index.column() != ProductsTab::ActionsColumn || event->type() != QEvent::MouseButtonRelease) return false;
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        const int row = index.row();
        // The action runs after this function has returned, when the tab may be gone; the lambda
        // therefore holds a guarded pointer and the row number, not the index or the option.
        QPointer<ProductsTab> tab(tab_);
        for (int i = 0; i < 3; ++i) {
            if (!actionRect(option.rect, i).contains(at)) continue;
            // After the view has finished with the click: each action opens a dialog.
            QTimer::singleShot(0, tab_, [tab, row, i] {
                if (!tab) return;
                if (i == 0) tab->printLabel(row);
                else if (i == 1) tab->openEditDialog(row);
                else tab->confirmDelete(row);
            });
            return true;
        }
        return true;  // between the buttons: no edit either
    }

    // Shows the tip of the button under the pointer; the gaps between buttons and the other
    // columns get the base class's behaviour, which uses the model's tooltip role.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index) override {
        if (index.column() == ProductsTab::ActionsColumn) {
            for (int i = 0; i < 3; ++i)
                if (actionRect(option.rect, i).contains(event->pos())) {
                    QToolTip::showText(event->globalPos(), kActionTips[i], view);
                    return true;
                }
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

private:
    static QPixmap pencil(const QColor& colour) {
        QPixmap pixmap(20, 20);
        // A new pixmap has undefined content, so it has to be cleared before drawing on it.
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(colour, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolygon(QPolygonF({QPointF(3, 17), QPointF(4, 12.5), QPointF(13.5, 3), QPointF(17, 6.5), QPointF(7.5, 16)}));
        p.drawLine(QPointF(11.5, 5), QPointF(15, 8.5));
        return pixmap;
    }
    // Draws the cell's panel without its text. The option handed to paint() has not yet been
    // filled from the model, so the background colour is fetched here; on rows that are not low
    // the role is empty and the brush stays as it was.
    static void background(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) {
        QStyleOptionViewItem opt(option);
        opt.text.clear();
        opt.features &= ~QStyleOptionViewItem::HasDisplay;
        const QVariant bg = index.data(Qt::BackgroundRole);
        if (bg.canConvert<QColor>()) opt.backgroundBrush = bg.value<QColor>();
        // Goes through the widget's own style so that these cells look like those the base class
        // paints; the option must carry its widget.
        opt.widget->style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    }

    ProductsTab* tab_;
    ProductModel* model_;
};

// The object name lets style sheets and lookups by name find the button; the parent owns it.
QPushButton* toolButton(const QString& text, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

} // namespace

// The order matters in places: the cards, the table, its model and the stacked pages must exist
// before refresh() runs at the end, since it uses all of them without checks.
ProductsTab::ProductsTab(ManagerProvider& manager, QWidget* parent) : QWidget(parent), manager_(manager) {
    setObjectName(QStringLiteral("productsTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 8);
    layout->setSpacing(10);

    auto* firstRow = new QHBoxLayout;
    // The order in cards_ is a contract: refresh() fills the cards by position, 0 to 4, and card()
    // hands them out the same way.
    cards_ << new MetricCard(QStringLiteral("📦"), QStringLiteral("Total produits"), palette::blue, {}, {}, this)
           << new MetricCard(QStringLiteral("🔢"), QStringLiteral("Unités en stock"), palette::purple, {}, {}, this);
    // At this point the list holds just the first two cards; the second loop starts at 2 to place
    // the remaining three.
    for (MetricCard* c : cards_) firstRow->addWidget(c, 1);
    layout->addLayout(firstRow);
    auto* secondRow = new QHBoxLayout;
    cards_ << new MetricCard(QStringLiteral("💰"), QStringLiteral("Valeur au coût"), QColor(0x00, 0x79, 0x6B),
                             QStringLiteral("Ce que vous avez investi"), {}, this)
           << new MetricCard(QStringLiteral("📈"), QStringLiteral("Valeur à la vente"), QColor(0x2E, 0x7D, 0x32),
                             QStringLiteral("Votre bénéfice potentiel"), {}, this)
           << new MetricCard(QStringLiteral("⚗️"), QStringLiteral("Produits en portions"), palette::orange,
                             QStringLiteral("Stock calculé en portions"), [this] { manager_.togglePortionsOnlyFilter(); }, this);
    for (int i = 2; i < cards_.size(); ++i) secondRow->addWidget(cards_[i], 1);
    layout->addLayout(secondRow);

    auto* tools = new QHBoxLayout;
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("productSearch"));
    search_->setPlaceholderText(QStringLiteral("Rechercher par nom ou code-barres"));
    search_->addAction(icons::make(icons::Icon::Barcode, palette::grey, 18), QLineEdit::LeadingPosition);
    tools->addWidget(search_, 1);
    // A code scanned into the search is searched for alone, in place of what the field held; the
    // cursor stays there for the next scan.
    ScanEnterGuard::install(search_, {search_}, {});
    auto* importButton = toolButton(QStringLiteral("Import CSV"), QStringLiteral("importCsvButton"), this);
    auto* exportButton = toolButton(QStringLiteral("Export CSV"), QStringLiteral("exportCsvButton"), this);
    auto* create = toolButton(QStringLiteral("Nouveau"), QStringLiteral("newProductButton"), this);
    create->setProperty("role", "filled");
    create->setStyleSheet(QStringLiteral("QPushButton { background: #2196F3; color: white; padding: 6px 16px; border-radius: 6px; }"));
    tools->addWidget(importButton);
    tools->addWidget(exportButton);
    tools->addWidget(create);
    layout->addLayout(tools);
    connect(importButton, &QPushButton::clicked, this, &ProductsTab::onImportCsv);
    connect(exportButton, &QPushButton::clicked, this, &ProductsTab::onExportCsv);
    connect(create, &QPushButton::clicked, this, &ProductsTab::openCreateDialog);

    body_ = new QStackedWidget(this);
    auto* model = new ProductModel(this);
    model_ = model;
    table_ = new QTableView(body_);
    table_->setObjectName(QStringLiteral("productTable"));
    table_->setModel(model);
    table_->setItemDelegate(new ProductDelegate(this, model));
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Scrolling by pixel also makes the scroll bar's values pixels, the unit in which onScroll()
    // compares them with kPagingMargin.
    table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setWordWrap(false);
    table_->setMouseTracking(true);
    table_->verticalHeader()->hide();
    // Row heights belong to fitColumns(), so the user cannot drag them.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(kRowHeight);
    QHeaderView* header = table_->horizontalHeader();
    header->setHighlightSections(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    // The designation alone stretches; fitColumns() leaves this section out and sets the widths of
    // the others.
    header->setSectionResizeMode(TitleColumn, QHeaderView::Stretch);
    header->setMinimumSectionSize(50);
    // The actions column is left out because the delegate has already handled that click;
    // otherwise a click on delete would open the edit form too.
    connect(table_, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (index.column() != ActionsColumn) openEditDialog(index.row());
    });
    connect(table_->verticalScrollBar(), &QScrollBar::valueChanged, this, &ProductsTab::onScroll);
    auto* empty = new QLabel(QStringLiteral("Aucun produit trouvé"), body_);
    empty->setObjectName(QStringLiteral("emptyProducts"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setStyleSheet(QStringLiteral("color: #9E9E9E;"));
    // The table has to be page 0 and the empty text page 1: refresh() and showsEmptyText() use
    // these numbers.
    body_->addWidget(table_);
    body_->addWidget(empty);
    layout->addWidget(body_, 1);

    // Single shot and restarted at every keystroke: with keys at 0, 200 and 400 ms, one search
    // starts at 700 ms.
    searchTimer_.setSingleShot(true);
    searchTimer_.setInterval(kSearchDelayMs);
    connect(&searchTimer_, &QTimer::timeout, this, [this] {
        // A new search shows its first results: the old list's scroll offset would hide them.
        table_->scrollToTop();
        manager_.searchProducts(pendingSearch_);
    });
    connect(search_, &QLineEdit::textChanged, this, &ProductsTab::onSearchChanged);
    // The catalogue outlives the tab: a search typed in an earlier back office (before a restore
    // sent the manager back to the login) would still filter the list under this empty box.
    if (!manager_.productSearchQuery().isEmpty()) manager_.searchProducts(QString());
    // From here on a change to the products, the portions filter or the stock summary leads to
    // refresh(), so the actions below need not update the table themselves.
    redrawOnChange(this, manager_.catalogueState(), [this] { refresh(); },
                   CatalogueState::Products | CatalogueState::PortionsFilter | CatalogueState::StockSummary);
    // The first fill is made by hand, as the manager may already hold products and have no change
    // left to announce.
    refresh();
    reading_order::apply(this);
}

// Both limits are exclusive. Up to 800 pixels five columns show: code, designation, retail price,
// stock and actions. From 801 purchase price and minimum join them, and from 1201 tax and
// category, for all nine.
QList<ProductsTab::Column> ProductsTab::visibleColumns(int width) {
    const bool medium = width > kMediumWidth, wide = width > kWideWidth;
    QList<Column> out{CodeColumn, TitleColumn};
    if (medium) out << PurchaseColumn;
    out << RetailColumn;
    if (wide) out << TaxColumn;
    out << StockColumn;
    if (medium) out << MinColumn;
    if (wide) out << CategoryColumn;
    out << ActionsColumn;
    return out;
}

// Divides the stock by the pack quantity to get doses. The count is rounded for display but the
// value is not: a stock of 120 with packs of 50 gives 2.4 doses, shown as ~2, and at a purchase
// price of 30 the value is 72, not 60.
QString ProductsTab::portionLine(const Product& p) {
    // Also keeps the division below from meeting a pack quantity of zero.
    if (!isPortion(p) || p.packQuantity <= 0) return {};
    const double q = double(p.packQuantity);
    const double doses = p.stockQty / q;
    return formatters::formatQuantity(p.stockQty, p.unit) + QStringLiteral(" → ~") + QString::number(std::llround(doses)) +
           QStringLiteral(" doses (÷") + QString::number(p.packQuantity) + QLatin1Char(' ') + p.unit +
           QStringLiteral("/dose) · Valeur : ") + formatters::formatCurrency(p.purchasePrice * doses, QString());
}

bool ProductsTab::showsEmptyText() const { return body_->currentIndex() == 1; }

// Can be called at any time and as often as needed, as it rebuilds everything shown from the
// manager's current state.
void ProductsTab::refresh() {
    auto* model = static_cast<ProductModel*>(model_);
    const QList<Product> products = manager_.products();
    // Must come before fitColumns(), which measures the rows held by the model. Which columns are
    // hidden is not decided here but on resize.
    model->setProducts(products);
    fitColumns();
    body_->setCurrentIndex(products.isEmpty() ? 1 : 0);
    // The figures come from the manager's totals, not from counting the rows, since the table may
    // hold only the pages loaded so far.
    cards_[0]->setValue(QString::number(manager_.totalProductCount()) + QStringLiteral(" références"));
    cards_[1]->setValue(QString::number(manager_.totalStockUnits()) + QStringLiteral(" unités"));
    cards_[2]->setValue(formatters::formatCurrency(manager_.totalStockValue(), QStringLiteral("DA")));
    cards_[3]->setValue(formatters::formatCurrency(manager_.totalStockValueAtRetail(), QStringLiteral("DA")));
    cards_[4]->setValue(QString::number(manager_.portionProductsCount()));
}

void ProductsTab::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyColumns();
}

// The measuring waits for the next turn of the event loop, once the change of font or style has
// been fully delivered.
void ProductsTab::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new text scale: the columns and rows are measured again in the new fonts.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) QTimer::singleShot(0, this, [this] { fitColumns(); });
}

void ProductsTab::applyColumns() {
    // Falls back on the tab's own width while the stacked pages have none.
    const QList<Column> shown = visibleColumns(body_->width() > 0 ? body_->width() : width());
    // Visibility is settled before fitColumns(), which leaves hidden columns out of its sum of
    // widths.
    for (int c = 0; c < ColumnCount; ++c) table_->setColumnHidden(c, !shown.contains(Column(c)));
    fitColumns();
}

void ProductsTab::fitColumns() {
    // Codes, prices and quantities are measured in the fonts they are drawn in, so they show whole
    // at any text scale; the designation takes the width left and is cut with an ellipsis.
    auto* model = static_cast<ProductModel*>(model_);
    QHeaderView* header = table_->horizontalHeader();
    const QFontMetrics text(table_->font()), code(codeFont()), lowStock(theme::scaledFont(13, QFont::Bold));
    QList<int> widths(ColumnCount, 0);
    // The heading's own width is the starting point, so a column of short values never cuts its
    // title.
    for (int c = 0; c < ColumnCount; ++c) widths[c] = header->sectionSizeHint(c);
    // Raises a width and never lowers it, adding the padding of both sides: a text of 90 pixels
    // asks for 110.
    const auto atLeast = [&](int c, int textWidth) { widths[c] = std::max(widths[c], textWidth + 2 * kCellPadding); };
    // An EAN-13 shows whole before the first page is there.
    atLeast(CodeColumn, code.horizontalAdvance(QString(13, QLatin1Char('0'))));
    for (int row = 0; row < model->rowCount(); ++row) {
        const Product& p = model->at(row);
        // Measures the very text the model displays, so a change of format in data() is followed
        // here without further work.
        const auto shown = [&](int c) { return model->data(model->index(row, c), Qt::DisplayRole).toString(); };
        atLeast(CodeColumn, code.horizontalAdvance(p.barcode));
        for (int c : {PurchaseColumn, RetailColumn, TaxColumn, MinColumn}) atLeast(c, text.horizontalAdvance(shown(c)));
        // A low stock is drawn in bold and is wider, so it is measured in that font.
        atLeast(StockColumn, (isLow(p) ? lowStock : text).horizontalAdvance(shown(StockColumn)));
    }
    // Takes off the padding that atLeast() adds back: three buttons of 30 plus 20 for margins and
    // gaps give exactly 110.
    atLeast(ActionsColumn, 3 * kActionSize + 20 - 2 * kCellPadding);
    // The category is text too: it gives way to a designation that would otherwise be too narrow.
    widths[CategoryColumn] = std::max(widths[CategoryColumn], theme::scaledPixels(150));
    int others = 0;
    for (int c = 0; c < ColumnCount; ++c)
        if (c != TitleColumn && !table_->isColumnHidden(c)) others += widths[c];
    // What the designation lacks to reach its minimum. With a minimum of 220, a viewport of 1250
    // and 1100 taken by the others, 150 are left and 70 are missing; a category of 150 then
    // shrinks to 80, or to its heading's width if that is larger.
    const int shortfall = theme::scaledPixels(220) - (table_->viewport()->width() - others);
    if (shortfall > 0 && !table_->isColumnHidden(CategoryColumn))
        widths[CategoryColumn] = std::max(header->sectionSizeHint(CategoryColumn), widths[CategoryColumn] - shortfall);
    // Sets only the widths that differ, to spare the view needless layout work. A width dragged by
    // the user lasts until the next fit.
    for (int c = 0; c < ColumnCount; ++c)
        if (c != TitleColumn && header->sectionSize(c) != widths[c]) table_->setColumnWidth(c, widths[c]);
    // A portion product's three lines make its row higher; the other rows keep one line's height.
    QHeaderView* rows = table_->verticalHeader();
    const int plain = std::max(kRowHeight, text.height() + 16), portion = std::max(plain, rowHeight());
    // Set before the loop, which then corrects the rows that need another height.
    if (rows->defaultSectionSize() != plain) rows->setDefaultSectionSize(plain);
    for (int row = 0; row < model->rowCount(); ++row) {
        const int height = portionLine(model->at(row)).isEmpty() ? plain : portion;
        // A row can also come back down, for example when an edit makes it an ordinary product or
        // a reload puts another product there.
        if (rows->sectionSize(row) != height) rows->resizeSection(row, height);
    }
    // The headings stay on one line of their own height rather than the theme's tall one, so the
    // rows keep the room at the largest text.
    header->setFixedHeight(QFontMetrics(theme::scaledFont(14, QFont::Bold)).height() + theme::scaledPixels(20));
}

void ProductsTab::onSearchChanged(const QString& text) {
    // Only the last text of a pause in typing reaches the catalogue, as typed.
    pendingSearch_ = text;
    // Starting a running timer restarts it, which is what pushes the search back while the user
    // types.
    searchTimer_.start();
}

void ProductsTab::onScroll(int value) {
    // Loads more before the end is reached: with a maximum of 1000, from 800 on. If everything
    // fits, the maximum is 0 and no scrolling happens to trigger this.
    if (value >= table_->verticalScrollBar()->maximum() - kPagingMargin) manager_.loadProducts();
}

// Passes no product to the form, which marks a creation; the answer comes later in the callback,
// and a cancelled form gives no result and changes nothing.
void ProductsTab::openCreateDialog() {
    QPointer<ProductsTab> self(this);
    ProductFormDialog::openOver(this, std::nullopt, [self](std::optional<ProductFormResult> result) {
        if (!result || !self) return;
        // The form is still closing: store once it has gone, so the table is not rebuilt under it.
        QTimer::singleShot(0, self.data(), [self, r = *result] {
            // Checked a second time because the tab can be destroyed between the callback and this
            // turn of the event loop.
            if (!self) return;
            if (self->manager_.createProduct(r.product, r.pendingBarcodes))
                SnackBar::show(self, QStringLiteral("Produit créé avec succès"), SnackBar::Kind::Success);
            else
                SnackBar::show(self, self->manager_.error().value_or(QStringLiteral("Erreur")), SnackBar::Kind::Error);
        });
    });
}

void ProductsTab::openEditDialog(int index) {
    const QList<Product> products = manager_.products();
    // The call may come from a timer after the click, and the list can have become shorter since;
    // a row that no longer exists is ignored.
    if (index < 0 || index >= products.size()) return;
    QPointer<ProductsTab> self(this);
    ProductFormDialog::openOver(this, products[index], [self](std::optional<ProductFormResult> result) {
        if (!result || !self) return;
        // Put off for the same reason as in openCreateDialog(): the update redraws the table while
        // the form would still be closing.
        QTimer::singleShot(0, self.data(), [self, r = *result] {
            if (!self) return;
            if (self->manager_.updateProduct(r.product, r.stockShownInForm))
                SnackBar::show(self, QStringLiteral("Produit mis à jour"), SnackBar::Kind::Success);
            else
                SnackBar::show(self, self->manager_.error().value_or(QStringLiteral("Erreur")), SnackBar::Kind::Error);
        });
    });
}

void ProductsTab::confirmDelete(int index) {
    const QList<Product> products = manager_.products();
    // A product without an id has not been stored, so there is nothing to delete and no question
    // is asked.
    if (index < 0 || index >= products.size() || !products[index].id) return;
    const Product product = products[index];
    QPointer<ProductsTab> self(this);
    // The callback keeps the id and not the row: if the list is reloaded while the question is
    // open, the product named in it is still the one deleted.
    ConfirmDialog::ask(this, QStringLiteral("Supprimer le produit ?"),
                       QStringLiteral("Supprimer \"%1\" ? Cette action est irréversible.").arg(product.title),
                       QStringLiteral("Non"), QStringLiteral("Supprimer"), [self, id = *product.id](bool yes) {
                           if (!self || !yes) return;
                           QTimer::singleShot(0, self.data(), [self, id] {
                               if (!self) return;
                               if (self->manager_.deleteProduct(id))
                                   SnackBar::show(self, QStringLiteral("Produit supprimé"), SnackBar::Kind::Success);
                               else
                                   SnackBar::show(self, self->manager_.error().value_or(QStringLiteral("Erreur")),
                                                  SnackBar::Kind::Error);
                           });
                       });
}

void ProductsTab::printLabel(int index) {
    const QList<Product> products = manager_.products();
    if (index < 0 || index >= products.size()) return;
    // Opens the panel over the tab with the QR code type chosen, matching the icon of the button.
    BarcodeGeneratorPanel::showInDialog(this, products[index], BarcodeGeneratorType::qrCode);
}

void ProductsTab::onExportCsv() {
    const std::optional<QString> folder = FilePickerService(this).pickExportFolder();
    // No folder means the user closed the picker, which is not an error and shows no message.
    if (!folder) return;
    exportInventoryTo(*folder);
}

void ProductsTab::exportInventoryTo(const QString& folder) {
    // Every product is read and written on a worker, behind a progress dialog.
    QPointer<ProductsTab> self(this);
    // The first function runs on the worker, so it captures a copy of the folder and touches no
    // widget; the two others receive its outcome and show the messages.
    BackgroundExport::run(
        this, QStringLiteral("Export CSV en cours…"),
        [folder](DatabaseAdapter& db, const ExportProgress& progress) {
            // The text returned here is the path that the success message displays.
            return ExportService::exportInventoryToCsv(db, folder, progress);
        },
        [self](const QString& path) { SnackBar::show(self, QStringLiteral("CSV exporté : ") + path, SnackBar::Kind::Success); },
        [self](const QString& error) { SnackBar::show(self, QStringLiteral("Erreur export : ") + error, SnackBar::Kind::Error); });
}

void ProductsTab::onImportCsv() {
    const std::optional<QString> path = FilePickerService(this).pickCsvFile();
    if (!path) return;
    importFrom(*path);
}

// Runs in three stages: the preview asks for consent, the worker stores the products, and finish()
// reloads and reports. Refusing the preview stops before anything is stored.
void ProductsTab::importFrom(const QString& path) {
    QPointer<ProductsTab> self(this);
    CsvImportPreviewDialog::openOver(this, path, [self, path](bool import) {
        if (!import || !self) return;
        // The products are stored on a worker in transactions of a few hundred, behind a dialog
        // that counts them; the summary is shown on the window's message area taken now.
        QPointer<QWidget> messages(self->window());
        // Shared between the worker, which writes the counts, and finish(), which reads them
        // afterwards; it has to outlive this callback, which returns as soon as the import has
        // been started.
        auto result = std::make_shared<ImportResult>();
        const auto finish = [self, messages, result] {
            // The tab may be gone by the end of a long import. Only the reload depends on it; the
            // local copy is refreshed and the summary shown in either case.
            if (self) self->manager_.loadProducts(true);
            // On the server, the local file gets the new products at once, not at the next copy.
            DatabaseService::instance().refreshLocalMirror();
            SnackBar::show(messages, QStringLiteral("Import terminé — Importés: %1, Ignorés: %2")
                                         .arg(result->imported)
                                         .arg(result->skipped),
                           SnackBar::Kind::Success);
        };
        // Attached to the window and not to the tab, so the progress dialog does not depend on the
        // tab staying open.
        BackgroundExport::run(
            messages, QStringLiteral("Import des produits…"),
            [path, result](DatabaseAdapter& db, const ExportProgress& progress) {
                *result = ExportService::importProductsFromCsv(db, path, [progress](int done, int total) {
                    // The progress function can be empty, and calling an empty one would throw.
                    if (progress)
                        progress(total > 0 ? double(done) / total : 1.0,
                                 QStringLiteral("Import des produits… %1 / %2").arg(done).arg(total));
                });
                // There is no file path to report as there is for an export; the outcome travels
                // in the shared result, and the success function ignores this text.
                return QString();
            },
            [finish](const QString&) { finish(); },
            [messages](const QString& error) {
                // On this path finish() does not run, so neither the reload nor the summary takes
                // place.
                SnackBar::show(messages, QStringLiteral("Erreur import : ") + error, SnackBar::Kind::Error);
            });
    });
}

} // namespace kestrova
