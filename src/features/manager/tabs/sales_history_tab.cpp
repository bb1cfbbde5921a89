/*
 * Shows past sales page by page, with filters, two exports and actions on each row. The controls
 * only pass filters and page changes to the manager; its history state then triggers refresh(),
 * which adds rebates and partial returns to the page and rebuilds the model if anything differs.
 * One slot layout serves to draw, measure, click and explain the action cell, and clicks, keys and
 * the context menu all end in the same row methods, which open their dialogs through showDialog.
 * While an export runs, exporting_ keeps the progress page in front whatever refresh() does.
 */
#include "features/manager/tabs/sales_history_tab.h"

#include "core/repositories/return_repository.h"
#include "core/repositories/sale_repository.h"
#include "core/services/export_service.h"
#include "features/manager/widgets/background_export.h"
#include "core/utils/clock.h"
#include "core/utils/decimal.h"
#include "core/utils/errors.h"
#include "core/utils/formatters.h"
#include "features/manager/manager_provider.h"
#include "features/manager/redraw_when_shown.h"
#include "features/manager/tabs/sales_history_model.h"
#include "features/manager/widgets/back_office_icons.h"
#include "features/manager/widgets/flow_layout.h"
#include "features/manager/widgets/sale_delete_dialog.h"
#include "features/manager/widgets/sale_detail_dialog.h"
#include "features/manager/widgets/sale_reprint_dialog.h"
#include "features/manager/widgets/sale_return_dialog.h"
#include "shared/theme/icons.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/french_calendar.h"
#include "shared/widgets/reading_order.h"
#include "shared/widgets/scan_enter_guard.h"
#include "shared/widgets/snack_bar.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDebug>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

namespace kestrova {

namespace {

const QColor kGreyText{0x75, 0x75, 0x75};
const QColor kIconGrey{0x42, 0x42, 0x42};
const QColor kDarkRed{0xB7, 0x1C, 0x1C};
// The earliest day the two calendars offer; an export without a range reaches further back
// (exportPeriod).
const QDate kFirstPickableDay{2020, 1, 1};
// Side of an icon's click area. Row height and the action cell's size hint are derived from it, so
// a change here moves them too.
constexpr int kActionSize = 28;
constexpr int kActionGap = 4;

// Cancelled and PartialBadge are labels: they take a slot and are drawn, but a click on them runs
// nothing.
enum class Action { Detail, Reprint, Cancelled, Delete, PartialBadge, Return };

// The rectangle is in the coordinates of the cell passed to actionSlots, which for painting and
// mouse events are those of the table's viewport.
struct ActionSlot {
    Action action;
    QRect rect;
};

// Used both to measure a chip in actionSlots and to draw it in paint(); with two different fonts
// the text would no longer fit its box.
QFont chipFont() { return theme::scaledFont(11, QFont::Bold); }

// The shape is laid out on a 20 by 20 grid and the painter is scaled to the requested size: the
// row menu's 18 pixels give a factor of 0.9, so the coordinates below stay as they are.
QPixmap returnArrow(const QColor& colour, int size = 20) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 20.0, size / 20.0);
    p.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath path;
    path.moveTo(4, 8);
    path.lineTo(13, 8);
    path.cubicTo(19, 8, 19, 17, 13, 17);
    path.lineTo(8, 17);
    p.drawPath(path);
    p.drawPolyline(QPolygonF({QPointF(7.5, 4.5), QPointF(4, 8), QPointF(7.5, 11.5)}));
    return pixmap;
}

QPixmap funnel(const QColor& colour, int size = 18) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 18.0, size / 18.0);
    p.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolygon(QPolygonF({QPointF(2.5, 3), QPointF(15.5, 3), QPointF(10.5, 9.5), QPointF(10.5, 15),
                             QPointF(7.5, 13.5), QPointF(7.5, 9.5)}));
    return pixmap;
}

// Both directions share a 16-unit grid; `left` only picks which side the point is on.
QPixmap chevron(const QColor& colour, bool left, int size = 16) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 16.0, size / 16.0);
    p.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (left) p.drawPolyline(QPolygonF({QPointF(10, 3), QPointF(5, 8), QPointF(10, 13)}));
    else p.drawPolyline(QPolygonF({QPointF(6, 3), QPointF(11, 8), QPointF(6, 13)}));
    return pixmap;
}

// Plain text keeps Qt from reading markup in a string that happens to contain it. The label has no
// parent until a layout adopts it.
QLabel* plain(const QString& text = {}) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Meant for the two chips only: any action other than Cancelled gets the partial return text.
QString chipText(Action action) {
    return action == Action::Cancelled ? QStringLiteral("ANNULÉE") : QStringLiteral("Retour partiel");
}

// The controls of a row's action cell, left to right.
QList<ActionSlot> actionSlots(const QRect& cell, const SalesHistoryModel& model, int row) {
    // The row must exist. Detail and reprint are offered for every sale, and the rest depends on
    // its state: a cancelled sale gets its label and the bin, a returnable one the return arrow,
    // and a negative sale that is not cancelled nothing more.
    const Sale& sale = model.saleAt(row);
    QList<Action> actions{Action::Detail, Action::Reprint};
    if (sale.isCancelled) actions << Action::Cancelled << Action::Delete;
    else if (SalesHistoryModel::isReturnable(sale)) {
        if (model.hasPartialReturn(row)) actions << Action::PartialBadge;
        actions << Action::Return;
    }
    const QFontMetrics metrics(chipFont());
    QList<ActionSlot> placed;
    // Slots run from 8 pixels inside the cell, each centred vertically. For a returnable sale
    // without a badge in a cell at 0, the 28-pixel icons start at 8, 40 and 72 (28 wide plus a gap
    // of 4).
    int x = cell.left() + 8;
    for (Action a : actions) {
        const bool chip = a == Action::Cancelled || a == Action::PartialBadge;
        const int width = chip ? metrics.horizontalAdvance(chipText(a)) + 14 : kActionSize;
        const int height = chip ? metrics.height() + 6 : kActionSize;
        placed.append({a, QRect(x, cell.top() + (cell.height() - height) / 2, width, height)});
        x += width + kActionGap;
    }
    return placed;
}

// An empty text means no tooltip, which helpEvent relies on for the partial return badge. The row
// menu takes its captions for reprint, delete and return from here, so changing one changes both.
QString tooltipOf(Action action, const Sale& sale) {
    switch (action) {
    case Action::Detail: return QStringLiteral("Détail");
    case Action::Reprint:
        return sale.isCancelled ? QStringLiteral("Réimprimer (vente annulée — ticket avec mention ANNULÉE)")
                                : QStringLiteral("Réimprimer le ticket");
    case Action::Cancelled: return SalesHistoryModel::cancellationTooltip(sale);
    case Action::Delete: return QStringLiteral("Supprimer définitivement");
    case Action::PartialBadge: return {};
    case Action::Return: return QStringLiteral("Gérer le retour");
    }
    return {};
}

// Draws the action cell and turns its clicks into the tab's row actions.
class ActionsDelegate : public QStyledItemDelegate {
public:
    // The tab is the delegate's parent and so deletes it; a view does not take ownership of its
    // delegate.
    ActionsDelegate(SalesHistoryTab* tab, SalesHistoryModel* model) : QStyledItemDelegate(tab), tab_(tab), model_(model) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The row colour is painted here: the table's item style sheet would hide the model's.
        const QVariant background = index.data(Qt::BackgroundRole);
        // Filled before anything else, so that the item, its selection tint and its text come on
        // top.
        if (background.isValid()) painter->fillRect(option.rect, background.value<QBrush>());
        if (index.column() != SalesHistoryModel::ActionsColumn) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        // The style still draws the cell's background, border and selection, but without any text
        // under the icons.
        opt.text.clear();
        const QWidget* widget = opt.widget;
        (widget ? widget->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        // Pen, brush, font and antialiasing change below, and the view reuses this painter for the
        // next cells.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        for (const ActionSlot& slot : actionSlots(option.rect, *model_, index.row())) {
            // QRect::center() rounds down for an even size: for a 28-pixel slot at 8 it gives 21,
            // and the added pixel makes 22, the true middle. The 20-pixel icon then starts at 12,
            // 4 pixels inside the slot.
            const QPoint centre = slot.rect.center() + QPoint(1, 1);
            switch (slot.action) {
            case Action::Detail:
                painter->drawPixmap(centre - QPoint(10, 10), back_office_icons::pixmap(back_office_icons::Icon::Eye, kIconGrey, 20));
                break;
            case Action::Reprint:
                painter->drawPixmap(centre - QPoint(10, 10), icons::pixmap(icons::Icon::Receipt, kIconGrey, 20));
                break;
            case Action::Delete:
                painter->drawPixmap(centre - QPoint(10, 10), icons::pixmap(icons::Icon::Delete, palette::red, 20));
                break;
            case Action::Return:
                painter->drawPixmap(centre - QPoint(10, 10), returnArrow(palette::orange));
                break;
            case Action::Cancelled:
                painter->setPen(Qt::NoPen);
                painter->setBrush(palette::red);
                painter->drawRoundedRect(slot.rect, 4, 4);
                painter->setPen(Qt::white);
                painter->setFont(chipFont());
                painter->drawText(slot.rect, Qt::AlignCenter, chipText(slot.action));
                break;
            case Action::PartialBadge:
                painter->setPen(QPen(palette::orange, 1));
                painter->setBrush(palette::withAlpha(palette::orange, 0.12));
                // Half a pixel inwards on each side puts the one-pixel outline wholly inside the
                // slot and on whole pixels.
                painter->drawRoundedRect(QRectF(slot.rect).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
                painter->setPen(palette::orange.darker(130));
                painter->setFont(chipFont());
                painter->drawText(slot.rect, Qt::AlignCenter, chipText(slot.action));
                break;
            }
        }
        painter->restore();
    }

    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        // Acts on the release only. Returning false leaves presses, and clicks in the other
        // columns, to the view's normal handling such as selecting the row.
        if (index.column() != SalesHistoryModel::ActionsColumn || event->type() != QEvent::MouseButtonRelease) return false;
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        const int row = index.row();
        // The slots are computed again from the same cell rectangle as in paint(), so the click
        // areas match what is drawn without storing any positions.
        for (const ActionSlot& slot : actionSlots(option.rect, *model_, row)) {
            if (!slot.rect.contains(at)) continue;
            void (SalesHistoryTab::*run)(int) = nullptr;
            switch (slot.action) {
            case Action::Detail: run = &SalesHistoryTab::showDetail; break;
            case Action::Reprint: run = &SalesHistoryTab::showReprintDialog; break;
            case Action::Delete: run = &SalesHistoryTab::deleteSale; break;
            case Action::Return: run = &SalesHistoryTab::manageReturn; break;
            // The chips are not buttons: a click on one is handed back to the view.
            default: return false;
            }
            // After the view has finished with the click: the action opens a dialog.
            QPointer<SalesHistoryTab> tab(tab_);
            // Only the row number is carried over. The row method looks the sale up again when it
            // runs, and does nothing if the row is gone by then.
            QTimer::singleShot(0, tab_, [tab, run, row] {
                if (tab) (tab.data()->*run)(row);
            });
            return true;
        }
        return false;
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        // A slot without a tooltip is passed over like the gaps between slots: the text still
        // showing is hidden and the event is consumed, so the default tooltip handling does not
        // run.
        if (index.column() == SalesHistoryModel::ActionsColumn) {
            for (const ActionSlot& slot : actionSlots(option.rect, *model_, index.row())) {
                const QString tip = tooltipOf(slot.action, model_->saleAt(index.row()));
                if (slot.rect.contains(event->pos()) && !tip.isEmpty()) {
                    QToolTip::showText(event->globalPos(), tip, view);
                    return true;
                }
            }
            QToolTip::hideText();
            return true;
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (index.column() == SalesHistoryModel::ActionsColumn) {
            // A dummy cell wide enough for the layout; only the right edge of the last slot
            // counts. With three icons the last one covers 72 to 99, so the hint is 99 + 12 = 111
            // wide and 40 high. fitActionsColumn uses this width.
            const QList<ActionSlot> placed = actionSlots(QRect(0, 0, 1000, kActionSize + 12), *model_, index.row());
            return {placed.isEmpty() ? 0 : placed.last().rect.right() + 12, kActionSize + 12};
        }
        // The item's padding keeps 20 pixels between the texts of two columns.
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(qMax(size.height(), kActionSize + 12));
        return size;
    }

private:
    SalesHistoryTab* tab_;
    SalesHistoryModel* model_;
};

QPushButton* outlined(const QString& text, const QIcon& icon) {
    auto* button = new QPushButton(icon, text);
    button->setAutoDefault(false);
    button->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid #BDBDBD; border-radius: 6px; padding: 6px 14px;"
                                         " background: white; } QPushButton:hover { background: #F5F5F5; }"));
    return button;
}

} // namespace

// The widgets are created without a parent and are adopted by the layouts they are added to. The
// order below matters in places: the table's model before its column modes, and the three body
// pages in the order showBody() counts them.
SalesHistoryTab::SalesHistoryTab(ManagerProvider& manager, QWidget* parent)
    : QWidget(parent), manager_(manager), model_(new SalesHistoryModel(this)), table_(new QTableView),
      count_(plain()), pdfButton_(outlined(QStringLiteral("PDF"), icons::make(icons::Icon::Report, kIconGrey, 18))),
      excelButton_(outlined(QStringLiteral("Excel"), icons::make(icons::Icon::Grid, kIconGrey, 18))),
      filterToggle_(new QPushButton(QIcon(funnel(palette::blue)), QStringLiteral("Filtres"))), filterBar_(new QFrame),
      dateButton_(new QPushButton(QStringLiteral("Toutes les dates"))), modeBox_(new QComboBox),
      minField_(new QLineEdit), maxField_(new QLineEdit), customerField_(new QLineEdit),
      resetButton_(new QPushButton(icons::make(icons::Icon::Close, kIconGrey, 16), QStringLiteral("Réinitialiser"))),
      body_(new QStackedWidget), empty_(plain(QStringLiteral("Aucune vente trouvée"))), pager_(new QWidget),
      prev_(new QPushButton(QIcon(chevron(kIconGrey, true)), QStringLiteral("Précédent"))), pageLabel_(plain()),
      next_(new QPushButton(QIcon(chevron(kIconGrey, false)), QStringLiteral("Suivant"))),
      customerTimer_(new QTimer(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 8);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout;
    auto* title = plain(QStringLiteral("Historique des ventes"));
    title->setFont(theme::scaledFont(20, QFont::Bold));
    header->addWidget(title);
    count_->setObjectName(QStringLiteral("salesCount"));
    count_->setStyleSheet(QStringLiteral("color: %1;").arg(kGreyText.name()));
    count_->setFont(theme::scaledFont(15));
    header->addWidget(count_);
    header->addStretch(1);
    header->addWidget(pdfButton_);
    header->addWidget(excelButton_);
    filterToggle_->setAutoDefault(false);
    filterToggle_->setStyleSheet(QStringLiteral("QPushButton { background: #E3F2FD; color: #1565C0; border: none;"
                                                " border-radius: 6px; padding: 6px 14px; }"));
    header->addWidget(filterToggle_);
    layout->addLayout(header);

    // The filter bar.
    filterBar_->setObjectName(QStringLiteral("salesFilterBar"));
    filterBar_->setStyleSheet(QStringLiteral("QFrame#salesFilterBar { background: #F5F5F5; border-radius: 8px; }"));
    // Its controls go on to a further line rather than widen the window (a narrow window, a large
    // text scale).
    auto* barFrame = new QVBoxLayout(filterBar_);
    barFrame->setContentsMargins(12, 8, 12, 8);
    auto* controls = new QWidget;
    auto* bar = new FlowLayout(controls, 10);
    barFrame->addWidget(controls);
    dateButton_->setAutoDefault(false);
    dateButton_->setIcon(QIcon(icons::pixmap(icons::Icon::Report, kIconGrey, 16)));
    bar->addWidget(dateButton_);
    modeBox_->setPlaceholderText(QStringLiteral("Mode paiement"));
    // Carries no data, which onModeChosen reads as "no filter". The other entries carry the stored
    // mode keys, the same ones SalesHistoryModel::modeLabel translates.
    modeBox_->addItem(QStringLiteral("Tous"));
    modeBox_->addItem(QStringLiteral("Espèces"), QStringLiteral("cash"));
    modeBox_->addItem(QStringLiteral("Carte"), QStringLiteral("card"));
    modeBox_->addItem(QStringLiteral("Chèque"), QStringLiteral("check"));
    // No entry chosen, so the placeholder shows until the user picks one; resetFilters returns to
    // this state.
    modeBox_->setCurrentIndex(-1);
    bar->addWidget(modeBox_);
    // One validator serves both amount fields: digits only, and an empty field is accepted so that
    // a bound can be removed.
    const auto digitsOnly = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), this);
    for (auto [field, hint] : {std::pair{minField_, "Montant min"}, std::pair{maxField_, "Montant max"}}) {
        field->setPlaceholderText(QString::fromUtf8(hint));
        field->setValidator(digitsOnly);
        // An amount is not applied while it is typed: it takes effect on Enter, or with the next
        // change of date or mode, since applyFilters reads both fields each time.
        connect(field, &QLineEdit::returnPressed, this, &SalesHistoryTab::applyFilters);
        bar->addWidget(field);
        // A code scanned into an amount would filter on a 13-digit sum and empty the list: the
        // burst is taken back and its Enter filters nothing.
        QPointer<SalesHistoryTab> self(this);
        ScanEnterGuard::install(field, {}, [self](QWidget*) {
            if (self)
                SnackBar::show(self, QStringLiteral("Code scanné ignoré : saisissez le montant au clavier"),
                               SnackBar::Kind::Error);
        });
    }
    customerField_->setPlaceholderText(QStringLiteral("Nom client"));
    customerField_->addAction(icons::make(icons::Icon::Person, kIconGrey, 16), QLineEdit::LeadingPosition);
    sizeFilterFields();
    bar->addWidget(customerField_);
    // A scan in the name replaces what it held, never adds to it; the cursor stays. The name is
    // read from the field when its timer fires, so the code alone is filtered on.
    ScanEnterGuard::install(customerField_, {customerField_}, {});
    resetButton_->setAutoDefault(false);
    bar->addWidget(resetButton_);
    filterBar_->hide();
    layout->addWidget(filterBar_);

    auto* rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    rule->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
    layout->addWidget(rule);

    // The body: progress while exporting, the table with its pager, or the empty text.
    auto* progressPage = new QWidget;
    auto* progressLayout = new QVBoxLayout(progressPage);
    auto* progress = new QProgressBar;
    // A range from 0 to 0 makes the bar a busy indicator without a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(theme::scaledPixels(200));
    progressLayout->addWidget(progress, 0, Qt::AlignCenter);
    // Page 0 of the body; the table becomes page 1 and the empty text page 2. showBody() selects
    // them by these numbers.
    body_->addWidget(progressPage);

    auto* tablePage = new QWidget;
    auto* tableLayout = new QVBoxLayout(tablePage);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    tableLayout->setSpacing(6);
    table_->setModel(model_);
    // Set for the whole table and not just the actions column, because the delegate also paints
    // the row colour of the other cells.
    table_->setItemDelegate(new ActionsDelegate(this, model_));
    table_->setObjectName(QStringLiteral("salesTable"));
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setFocusPolicy(Qt::StrongFocus);
    table_->setTabKeyNavigation(false);  // Tab leaves the table for the pager
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Brings the table's key presses and resizes to eventFilter().
    table_->installEventFilter(this);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setShowGrid(false);
    table_->setMouseTracking(true);
    table_->verticalHeader()->hide();
    // Row heights are fixed at 28 + 14 = 42 pixels, so they do not follow the delegate's size
    // hints.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(kActionSize + 14);
    // Every column as wide as its widest cell of the page; the actions take the width left, never
    // less than their widest cell (a cancelled sale's chip and bin, a partial return's badge), at
    // any text scale (fitActionsColumn).
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Has to come after the call for all columns, which would overwrite it, and after setModel,
    // since a column's mode can be set only once the column exists.
    table_->horizontalHeader()->setSectionResizeMode(SalesHistoryModel::ActionsColumn, QHeaderView::Fixed);
    table_->horizontalHeader()->setStretchLastSection(false);
    connect(table_->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section) {
        // Any other column changing width changes what is left for the actions. The actions column
        // itself is skipped, as fitActionsColumn resizes it and would otherwise set itself off
        // again.
        if (section != SalesHistoryModel::ActionsColumn) fitActionsColumn();
    });
    table_->horizontalHeader()->setHighlightSections(false);
    fitHeadingHeight();
    table_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table_->setStyleSheet(QStringLiteral("QTableView { border: none; background: white; }"
                                         " QTableView::item { border-bottom: 1px solid #EEEEEE; padding-left: 10px;"
                                         " padding-right: 10px; }"
                                         " QTableView::item:selected { background: rgba(33, 150, 243, 0.16);"
                                         " color: #212121; }"
                                         " QHeaderView::section { background: #F5F5F5; border: none;"
                                         " border-bottom: 1px solid #E0E0E0; padding: 8px 10px; font-weight: 600; }"));
    table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    tableLayout->addWidget(table_, 1);
    auto* pagerLayout = new QHBoxLayout(pager_);
    pagerLayout->setContentsMargins(0, 0, 0, 4);
    pagerLayout->addStretch(1);
    for (QPushButton* b : {prev_, next_}) b->setAutoDefault(false);
    next_->setLayoutDirection(Qt::RightToLeft);  // the chevron after the text
    pagerLayout->addWidget(prev_);
    pageLabel_->setObjectName(QStringLiteral("pageLabel"));
    pagerLayout->addSpacing(12);
    pagerLayout->addWidget(pageLabel_);
    pagerLayout->addSpacing(12);
    pagerLayout->addWidget(next_);
    pagerLayout->addStretch(1);
    tableLayout->addWidget(pager_);
    body_->addWidget(tablePage);

    empty_->setAlignment(Qt::AlignCenter);
    empty_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::grey.name()));
    empty_->setFont(theme::scaledFont(16));
    body_->addWidget(empty_);
    layout->addWidget(body_, 1);

    // Single shot, and restarted on each keystroke: the name is filtered on once typing has paused
    // for the interval, not at every letter.
    customerTimer_->setSingleShot(true);
    customerTimer_->setInterval(kCustomerNameDelayMs);
    connect(customerTimer_, &QTimer::timeout, this, &SalesHistoryTab::applyCustomerName);
    // textEdited reports the user's edits only, so clearing the field in resetFilters does not
    // start the timer.
    connect(customerField_, &QLineEdit::textEdited, this, &SalesHistoryTab::onCustomerNameEdited);
    connect(filterToggle_, &QPushButton::clicked, this, &SalesHistoryTab::toggleFilters);
    connect(dateButton_, &QPushButton::clicked, this, &SalesHistoryTab::pickDateRange);
    // activated fires for a choice by the user, not for setCurrentIndex, so resetFilters can empty
    // the box without applying filters a second time.
    connect(modeBox_, &QComboBox::activated, this, &SalesHistoryTab::onModeChosen);
    connect(resetButton_, &QPushButton::clicked, this, &SalesHistoryTab::resetFilters);
    connect(pdfButton_, &QPushButton::clicked, this, &SalesHistoryTab::exportPdf);
    connect(excelButton_, &QPushButton::clicked, this, &SalesHistoryTab::exportExcel);
    // The pager asks the manager for another page and draws nothing itself; the new page arrives
    // through the redraw registered just below.
    connect(prev_, &QPushButton::clicked, this, [this] { manager_.prevSalesPage(); });
    connect(next_, &QPushButton::clicked, this, [this] { manager_.nextSalesPage(); });
    redrawOnChange(this, manager_.historyState(), [this] { refresh(); });
    // The row the keyboard is on is the row shown chosen, also when the table takes the keyboard
    // by Tab (the view makes the first row current without choosing it).
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
        // The test skips a row that is already selected, as after a mouse click, so the selection
        // is not made twice.
        if (current.isValid() && !table_->selectionModel()->isRowSelected(current.row(), {})) table_->selectRow(current.row());
    });
    connect(table_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = table_->indexAt(at);
        // A right click below the last row hits no item and opens no menu.
        if (!index.isValid()) return;
        table_->setCurrentIndex(index);
        showRowMenu(index.row(), table_->viewport()->mapToGlobal(at));
    });

    // Fills the tab from what the manager already holds, and moves the body off the progress page,
    // which a stacked widget shows first.
    refresh();
    // The first page with the filters already applied, once the tab is on screen.
    QPointer<SalesHistoryTab> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) self->manager_.loadSalesHistory(true);
    });
    reading_order::apply(this);
}

SalesHistoryTab::~SalesHistoryTab() { customerTimer_->stop(); }

// Can run at any time and as often as needed: it reads the current page from the manager, and
// leaves the table alone when nothing in it has changed, so that selection and scroll position
// survive unrelated notifications.
void SalesHistoryTab::refresh() {
    const QList<Sale> sales = manager_.salesHistory();
    // The number of sales matching the filters as the manager counts them, not the number of rows
    // on this page.
    count_->setText(QStringLiteral("(") + QString::number(manager_.salesHistoryTotal()) + QStringLiteral(")"));
    const int page = manager_.salesHistoryPage();
    const int pages = manager_.salesHistoryPageCount();
    // Pages are counted from 0 inside and from 1 on screen. On page 0 of 3 the label reads "Page 1
    // / 3", the previous button is off and the next one is on (0 < 2). With no pages at all both
    // are off.
    pageLabel_->setText(QStringLiteral("Page ") + QString::number(page + 1) + QStringLiteral(" / ") + QString::number(pages));
    prev_->setEnabled(page >= 1);
    next_->setEnabled(page < pages - 1);

    // The page's rebates and partial returns: two reads for the whole page. A failed read shows
    // no rebate and no badge.
    QList<qint64> ids;
    for (const Sale& s : sales)
        if (s.id) ids.append(*s.id);
    QMap<qint64, double> rebates;
    QSet<qint64> partial;
    // Two separate try blocks: if the rebates cannot be read, the partial returns are still
    // loaded, and the other way round.
    try {
        rebates = SaleRepository().getLineDiscountTotals(ids);
    } catch (const std::exception&) {
    }
    try {
        partial = ReturnRepository().getSalesWithPartialReturns(ids);
    } catch (const std::exception&) {
    }
    // The state holder notifies for every tab: rebuild the rows only when this page changed.
    bool same = sales.size() == model_->sales().size();
    // Compares the sales field by field through toMap() and in order, stopping at the first
    // difference. A change of size has already settled the answer, so the index is valid in both
    // lists.
    for (qsizetype i = 0; same && i < sales.size(); ++i) same = sales[i].toMap() == model_->sales()[i].toMap();
    if (same) {
        // The sales may be equal while their rebates or returns are not: a partial return can add
        // a badge to an otherwise unchanged row. The lookup defaults match those of the model, so
        // a missing rebate equals 0.
        for (int row = 0; same && row < model_->rowCount(); ++row) {
            const qint64 id = sales[row].id.value_or(0);
            same = model_->lineRebateOf(row) == rebates.value(id, 0) && model_->hasPartialReturn(row) == partial.contains(id);
        }
    }
    if (!same) {
        // The row the keyboard was on stays chosen when the page comes back with it, else the row
        // in its place.
        const int current = table_->currentIndex().row();
        // Has to be noted before setPage, which resets the table's current row and replaces the
        // sale it stood for.
        std::optional<qint64> currentId;
        if (current >= 0 && current < model_->rowCount()) currentId = model_->saleAt(current).id;
        model_->setPage(sales, rebates, partial);
        fitActionsColumn();
        if (current >= 0 && model_->rowCount() > 0) {
            // Falls back to the same position, limited to the new page: row 9 on a page of 4
            // becomes row 3. The loop below overrides this if the same sale is still there. When
            // no row was current, none is made current.
            int row = std::min(current, model_->rowCount() - 1);
            for (int r = 0; currentId && r < model_->rowCount(); ++r)
                if (model_->saleAt(r).id == currentId) row = r;
            table_->setCurrentIndex(model_->index(row, SalesHistoryModel::TicketColumn));
        }
    }
    // Runs even when the rows are unchanged: an empty page compared with an empty model counts as
    // the same, yet the empty text still has to be brought up.
    showBody();
}

void SalesHistoryTab::sizeFilterFields() {
    // In the fonts of the current text scale, so each hint shows whole.
    modeBox_->setMinimumWidth(QFontMetrics(theme::scaledFont(15)).horizontalAdvance(QStringLiteral("Mode paiement")) + 48);
    // Run once the placeholders are set, and again from changeEvent when the font or style
    // changes.
    for (QLineEdit* field : {minField_, maxField_}) field->setFixedWidth(theme::fieldWidth(field, 110));
    customerField_->setFixedWidth(theme::scaledPixels(160));
}

void SalesHistoryTab::fitHeadingHeight() {
    // Room for a heading on two lines at a large text scale.
    const QFontMetrics bold(theme::scaledFont(15, QFont::Bold));
    // The threshold of 1.3 is the one at which SalesHistoryModel::headerData breaks its long
    // heading in two; the two have to change together. Two lines need twice the bold line height
    // plus 18 pixels, and the heading is never lower than the scaled 40.
    const int lines = theme::currentScale() > 1.3 ? 2 : 1;
    table_->horizontalHeader()->setFixedHeight(std::max(theme::scaledPixels(40), lines * bold.height() + 18));
}

void SalesHistoryTab::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new text scale: the headings may change their lines.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        QTimer::singleShot(0, this, [this] {
            // Deferred to the event loop, so that the measuring happens after the change event has
            // been dealt with.
            fitHeadingHeight();
            sizeFilterFields();
            // The heading text depends on the text scale, not on the model's data, so the header
            // has to be told to read it again.
            emit model_->headerDataChanged(Qt::Horizontal, 0, model_->columnCount() - 1);
            fitActionsColumn();
        });
}

void SalesHistoryTab::showBody() {
    // A running export takes precedence, so a refresh arriving meanwhile does not bring the table
    // back early.
    if (exporting_) body_->setCurrentIndex(0);
    else body_->setCurrentIndex(model_->rowCount() > 0 ? 1 : 2);
}

void SalesHistoryTab::toggleFilters() {
    filterBar_->setVisible(!filterBar_->isVisible());
    // The caption is read back from the bar after the switch, so text and state agree. Hiding the
    // bar does not remove its filters.
    filterToggle_->setText(filterBar_->isVisible() ? QStringLiteral("Masquer filtres") : QStringLiteral("Filtres"));
}

// Opens the picker and returns at once; the range is applied later, when the dialog is accepted.
// Cancelling leaves range_ and the list as they were.
void SalesHistoryTab::pickDateRange() {
    auto* picker = new QDialog(this);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->setWindowTitle(QStringLiteral("Choisir une période"));
    auto* layout = new QVBoxLayout(picker);
    auto* calendars = new QHBoxLayout;
    const QDate today = Clock::today();
    // Index 0 is the first day and 1 the last, in step with the captions and object names set in
    // the loop.
    QCalendarWidget* ends[2];
    for (int i = 0; i < 2; ++i) {
        auto* column = new QVBoxLayout;
        auto* caption = plain(i == 0 ? QStringLiteral("Du") : QStringLiteral("Au"));
        caption->setFont(theme::scaledFont(14, QFont::Bold));
        column->addWidget(caption);
        ends[i] = new QCalendarWidget;
        useFrenchCalendar(ends[i]);
        ends[i]->setObjectName(i == 0 ? QStringLiteral("firstDay") : QStringLiteral("lastDay"));
        ends[i]->setDateRange(kFirstPickableDay, today);
        ends[i]->setGridVisible(true);
        const QDate shown = range_ ? (i == 0 ? range_->first : range_->second) : today;
        // Opens on the range in force, or on today if there is none. A stored day outside the
        // selectable span is moved to its nearest end, so 30 December 2019 would show as 1 January
        // 2020.
        ends[i]->setSelectedDate(qBound(kFirstPickableDay, shown, today));
        column->addWidget(ends[i]);
        calendars->addLayout(column);
    }
    layout->addLayout(calendars);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Annuler"));
    auto* ok = new QPushButton(QStringLiteral("Valider"));
    // Only the cancel button gives up being an automatic default, which leaves Enter to the
    // confirming one.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, picker, &QDialog::reject);
    connect(ok, &QPushButton::clicked, picker, &QDialog::accept);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    picker->resize(picker->sizeHint());
    QPointer<SalesHistoryTab> self(this);
    // The array is local to this function, while the handler runs after it has returned, so the
    // two pointers are copied out. The calendars can still be read then, because Qt defers the
    // dialog's deletion until control is back in the event loop.
    QCalendarWidget* first = ends[0];
    QCalendarWidget* last = ends[1];
    connect(picker, &QDialog::accepted, this, [self, first, last] {
        if (self) self->applyDateRange(first->selectedDate(), last->selectedDate());
    });
    picker->open();
}

void SalesHistoryTab::applyDateRange(const QDate& first, const QDate& last) {
    // The two days may come in either order, as the calendars do not restrict each other: 12 March
    // and 3 March are stored as 3 to 12 March. The same day twice is a one-day range. The code
    // that uses range_ relies on this order.
    range_ = first <= last ? std::pair{first, last} : std::pair{last, first};
    dateButton_->setText(formatters::formatDateShort(QDateTime(range_->first, QTime(0, 0))) + QStringLiteral(" — ") +
                         formatters::formatDateShort(QDateTime(range_->second, QTime(0, 0))));
    applyFilters();
}

void SalesHistoryTab::onModeChosen(int index) {
    const QVariant key = modeBox_->itemData(index);
    // "Tous" has no data and so clears the mode; this is how the user drops the mode filter
    // without resetting the others.
    mode_ = key.isValid() ? std::optional<QString>(key.toString()) : std::nullopt;
    applyFilters();
}

// Sends five criteria each time, including the unset ones as invalid variants, so that a value set
// earlier is replaced when its control is emptied. The customer's name is not among them: it
// travels alone through applyCustomerName.
void SalesHistoryTab::applyFilters() {
    const auto amount = [](const QLineEdit* field) -> QVariant {
        // Text that does not parse, an empty field included, yields no bound rather than a bound
        // of 0.
        const std::optional<double> value = parseDecimal(field->text());
        return value ? QVariant(*value) : QVariant();
    };
    manager_.setSalesFilter(ManagerProvider::kFrom, range_ ? QVariant(QDateTime(range_->first, QTime(0, 0))) : QVariant());
    // The last day counts in full: the bound is its final millisecond, where midnight would drop
    // every sale made during that day.
    manager_.setSalesFilter(ManagerProvider::kTo,
                            range_ ? QVariant(QDateTime(range_->second, QTime(23, 59, 59, 999))) : QVariant());
    manager_.setSalesFilter(ManagerProvider::kPaymentMode, mode_ ? QVariant(*mode_) : QVariant());
    manager_.setSalesFilter(ManagerProvider::kMinAmount, amount(minField_));
    manager_.setSalesFilter(ManagerProvider::kMaxAmount, amount(maxField_));
}

// Starting a running timer restarts its delay, so only the last edit of a burst leads to a filter.
void SalesHistoryTab::onCustomerNameEdited() { customerTimer_->start(); }

void SalesHistoryTab::applyCustomerName() {
    const QString name = customerField_->text().trimmed();
    // A name made only of spaces is empty after trimming and removes the filter instead of
    // searching for blanks.
    manager_.setSalesFilter(ManagerProvider::kCustomerName, name.isEmpty() ? QVariant() : QVariant(name));
}

void SalesHistoryTab::resetFilters() {
    // Stopped first, so that a name typed just before the reset does not send another filter
    // change after it.
    customerTimer_->stop();
    range_.reset();
    mode_.reset();
    dateButton_->setText(QStringLiteral("Toutes les dates"));
    modeBox_->setCurrentIndex(-1);
    minField_->clear();
    maxField_->clear();
    customerField_->clear();
    // The stored choices and controls are emptied before this call, so they already agree with the
    // cleared filters when the list is redrawn. None of the lines above sends a filter by itself.
    manager_.clearSalesFilters();
}

std::pair<QDateTime, QDateTime> SalesHistoryTab::exportPeriod() const {
    // Without a date filter the report runs from 1 January 2000 to now. An export follows the date
    // range only; mode, amounts and customer stay filters of the list on screen.
    if (!range_) return {QDateTime(QDate(2000, 1, 1), QTime(0, 0)), Clock::now()};
    return {QDateTime(range_->first, QTime(0, 0)), QDateTime(range_->second, QTime(23, 59, 59, 999))};
}

void SalesHistoryTab::setExporting(bool exporting) {
    // Set before the page is chosen, since showBody() decides by this flag. Each end of an export,
    // good or bad, has to set it back, or the progress page would stay.
    exporting_ = exporting;
    showBody();
}

void SalesHistoryTab::exportPdf() {
    const auto [start, end] = exportPeriod();
    setExporting(true);
    QPointer<SalesHistoryTab> self(this);
    // Read, laid out and painted on workers: years of sales keep the window responsive.
    BackgroundExport::printSalesReport(
        this, start, end,
        [self](PrintOutcome outcome) {
            // The result arrives later, and the tab may have been closed meanwhile. Only a failure
            // gives a message; any other outcome just brings the list back.
            if (!self) return;
            self->setExporting(false);
            if (outcome == PrintOutcome::Failed)
                SnackBar::show(self, QStringLiteral("Erreur PDF : impression impossible"), SnackBar::Kind::Error);
        },
        [self](const QString& error) {
            self->setExporting(false);
            SnackBar::show(self, QStringLiteral("Erreur PDF : ") + error, SnackBar::Kind::Error);
        });
}

void SalesHistoryTab::exportExcel() {
    const auto [start, end] = exportPeriod();
    setExporting(true);
    QPointer<SalesHistoryTab> self(this);
    // Catches what is thrown on this thread, while the header is read or the export started. An
    // error during the export itself comes through the callback instead.
    try {
        // Read before the export starts and copied into the job, which works with the database
        // adapter it is handed and touches no widget.
        const SalesReportData header = ExportService::instance().reportHeader();
        // Read and written on a worker, behind a progress dialog.
        BackgroundExport::run(
            this, QStringLiteral("Export Excel en cours…"),
            [header, start, end](DatabaseAdapter& db, const ExportProgress& progress) {
                return ExportService::exportSalesReportToExcel(db, header, start, end, progress);
            },
            [self](const QString& path) {
                self->setExporting(false);
                SnackBar::show(self, QStringLiteral("Excel exporté : ") + path, SnackBar::Kind::Success);
            },
            [self](const QString& error) {
                self->setExporting(false);
                SnackBar::show(self, QStringLiteral("Erreur Excel : ") + error, SnackBar::Kind::Error);
            });
    } catch (const std::exception& e) {
        // The callbacks do not run when the start itself failed, so the progress page is taken
        // down here.
        setExporting(false);
        SnackBar::show(this, QStringLiteral("Erreur Excel : ") + errorText(e), SnackBar::Kind::Error);
    }
}

// Returns null for a row outside the page, which lets the row methods cope with a row that has
// since gone. The pointer leads into the model's list and holds only until the next setPage, so it
// should not be stored.
const Sale* SalesHistoryTab::saleAt(int row) const {
    return row >= 0 && row < model_->rowCount() ? &model_->saleAt(row) : nullptr;
}

// Gives the last column the remaining width, but never less than its widest row. With a viewport
// of 1000, other columns of 700 and a widest cell of 180 it gets 300; if the others need 900 it
// keeps 180 and the table scrolls sideways.
void SalesHistoryTab::fitActionsColumn() {
    QHeaderView* header = table_->horizontalHeader();
    const int actions = SalesHistoryModel::ActionsColumn;
    int others = 0;
    for (int c = 0; c < model_->columnCount(); ++c)
        if (c != actions) others += header->sectionSize(c);
    // Starts from what the heading needs, so that an empty page still gets a usable column.
    int widest = header->sectionSizeHint(actions);
    QStyleOptionViewItem option;
    option.initFrom(table_);
    // Asks the delegate for each row, because the width depends on the sale's state and on the
    // chip texts in the current font.
    for (int row = 0; row < model_->rowCount(); ++row)
        widest = std::max(widest, table_->itemDelegate()->sizeHint(option, model_->index(row, actions)).width());
    const int width = std::max(widest, table_->viewport()->width() - others);
    // Resizes only on a real change, which keeps repeated calls from causing further layout work.
    if (header->sectionSize(actions) != width) header->resizeSection(actions, width);
}

bool SalesHistoryTab::eventFilter(QObject* watched, QEvent* event) {
    // This filter sees the resize before the table does, so the viewport still has its old width.
    // Waiting one turn of the event loop lets the new one be measured.
    if (watched == table_ && event->type() == QEvent::Resize) QTimer::singleShot(0, this, &SalesHistoryTab::fitActionsColumn);
    if (watched == table_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QModelIndex current = table_->currentIndex();
        const int row = current.isValid() ? current.row() : -1;
        // Without a current row the keys below keep their usual meaning for the table.
        if (row >= 0) {
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                showDetail(row);
                // Returning true ends the key here, so the view does not act on it as well.
                return true;
            }
            if (key->key() == Qt::Key_Delete) {
                // Safe to send for any row: deleteSale itself ignores a sale that is not
                // cancelled, and the key is consumed either way.
                deleteSale(row);
                return true;
            }
            if (key->matches(QKeySequence::Print)) {
                showReprintDialog(row);
                return true;
            }
            if (key->key() == Qt::Key_Menu || (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier)) {
                const QRect cell = table_->visualRect(model_->index(row, SalesHistoryModel::ActionsColumn));
                // The keyboard gives no mouse position, so the menu opens under the row's action
                // cell, or at the viewport's top left corner if that cell has no rectangle.
                showRowMenu(row, table_->viewport()->mapToGlobal(cell.isValid() ? cell.bottomLeft() : QPoint(0, 0)));
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SalesHistoryTab::showRowMenu(int row, const QPoint& globalPos) {
    const Sale* sale = saleAt(row);
    if (!sale) return;
    // One row menu at a time: an earlier one is closed before its pointer is overwritten.
    if (menu_) menu_->close();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("saleRowMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu_ = menu;
    QPointer<SalesHistoryTab> self(this);
    // The key of an action is written after a tab, so the menu shows it without taking it: Enter in
    // the menu presses the action it is on.
    const auto add = [&](const QIcon& icon, const QString& text, const QString& key, void (SalesHistoryTab::*run)(int)) {
        QAction* action = menu->addAction(icon, key.isEmpty() ? text : text + QLatin1Char('\t') + key);
        // Once the menu has gone: the action opens a dialog.
        connect(action, &QAction::triggered, this, [self, run, row] {
            QTimer::singleShot(0, self.data(), [self, run, row] {
                if (self) (self.data()->*run)(row);
            });
        });
    };
    add(back_office_icons::make(back_office_icons::Icon::Eye, kIconGrey, 18), QStringLiteral("Détail"),
        QStringLiteral("Entrée"), &SalesHistoryTab::showDetail);
    add(icons::make(icons::Icon::Receipt, kIconGrey, 18), tooltipOf(Action::Reprint, *sale),
        QKeySequence(QKeySequence::Print).toString(QKeySequence::NativeText),
        &SalesHistoryTab::showReprintDialog);
    // The same conditions as in actionSlots, so the menu offers the actions the row shows. A rule
    // changed in one place has to change in the other.
    if (sale->isCancelled)
        add(icons::make(icons::Icon::Delete, palette::red, 18), tooltipOf(Action::Delete, *sale),
            QStringLiteral("Suppr"), &SalesHistoryTab::deleteSale);
    else if (SalesHistoryModel::isReturnable(*sale))
        add(QIcon(returnArrow(palette::orange, 18)), tooltipOf(Action::Return, *sale), QString(),
            &SalesHistoryTab::manageReturn);
    // popup() does not wait for a choice; the function returns while the menu is still open.
    menu->popup(globalPos);
}

// The common path of the row dialogs. The dialog deletes itself when closed, so callers pass a new
// one and keep no pointer. The success text shows only when the dialog is accepted; an empty one,
// as for the detail dialog, means no message.
void SalesHistoryTab::showDialog(QDialog* dialog, const QString& successText) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog_ = dialog;
    QPointer<SalesHistoryTab> self(this);
    // The keyboard comes back to the row the dialog was opened from.
    QPointer<QWidget> before(QApplication::focusWidget());
    connect(dialog, &QDialog::finished, this, [self, before, successText](int result) {
        if (!self) return;
        self->window()->activateWindow();
        // A widget hidden in the meantime, such as the table behind the progress page, is not
        // given the focus.
        if (before && before->isVisible()) before->setFocus(Qt::OtherFocusReason);
        if (result == QDialog::Accepted && !successText.isEmpty())
            SnackBar::show(self, successText, SnackBar::Kind::Success);
    });
    dialog->open();
}

void SalesHistoryTab::showDetail(int row) {
    const Sale* sale = saleAt(row);
    // Without an id the sale's lines cannot be looked up, so no dialog opens.
    if (!sale || !sale->id) return;
    QList<SaleLine> lines;
    try {
        // The lines are loaded before the dialog is built; if that fails, the error goes to the
        // log and nothing opens.
        lines = manager_.getSaleItems(*sale->id);
    } catch (const std::exception& e) {
        qWarning().noquote() << "[SalesHistoryTab] detail error: " + errorText(e);
        return;
    }
    showDialog(new SaleDetailDialog(*sale, lines, this), {});
}

void SalesHistoryTab::showReprintDialog(int row) {
    const Sale* sale = saleAt(row);
    // No test of the sale's state: a cancelled sale can be reprinted too, as its tooltip
    // announces.
    if (!sale) return;
    // The dialog closes with yes only once a printer took the receipt; a failure stays in it.
    showDialog(new SaleReprintDialog(manager_, *sale, this), QStringLiteral("Ticket envoyé à l'imprimante"));
}

void SalesHistoryTab::deleteSale(int row) {
    // The state is tested again here because the Delete key reaches this method for any row, while
    // the bin is drawn only on cancelled ones.
    if (const Sale* sale = saleAt(row); sale && sale->isCancelled)
        showDialog(new SaleDeleteDialog(manager_, *sale, this), QStringLiteral("Vente supprimée de l'historique"));
}

void SalesHistoryTab::manageReturn(int row) {
    // The rule that decides whether the arrow is drawn is applied once more when the action runs,
    // since the row may hold another sale or a changed one by then.
    if (const Sale* sale = saleAt(row); sale && SalesHistoryModel::isReturnable(*sale))
        showDialog(new SaleReturnDialog(manager_, *sale, this), QStringLiteral("Retour traité — stock recréédité"));
}

} // namespace kestrova
