/*
 * Shows the manager's customers in a searchable, filterable table and starts every action on them:
 * card, creation, editing, deletion and CSV export. Data comes from manager_: refresh() copies its
 * customers through the kind filter into shown_, hands that list to the model, and the delegate
 * paints each row from it. Row numbers from clicks and keys index shown_, so shown_ and the model
 * must hold the same list in the same order. Searches and saved forms ask manager_ to load again,
 * and its change notice leads back to refresh(). The column widths are settled by fitNameColumn()
 * after each change of content, size or font.
 */
#include "features/manager/tabs/customers_tab.h"

#include "core/services/export_service.h"
#include "features/manager/widgets/background_export.h"
#include "core/utils/errors.h"
#include "core/utils/formatters.h"
#include "features/manager/manager_provider.h"
#include "features/manager/redraw_when_shown.h"
#include "features/manager/widgets/customer_detail_dialog.h"
#include "features/manager/widgets/customer_form_dialog.h"
#include "shared/theme/icons.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/confirm_dialog.h"
#include "shared/widgets/reading_order.h"
#include "shared/widgets/scan_enter_guard.h"
#include "shared/widgets/snack_bar.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QButtonGroup>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>
#include <functional>
#include <numbers>

namespace kestrova {

namespace {

// The values are the section numbers of the model and index the heading lists in headerData, so a
// change of order must be made in both heading lists as well.
enum Column { TypeColumn, NameColumn, PhoneColumn, PointsColumn, SpentColumn, DiscountColumn, JoinedColumn, ActionsColumn };
// Must equal the number of Column values: columnCount, the bounds check in headerData and the
// width sum in fitNameColumn all rely on it.
constexpr int kColumns = 8;
constexpr int kButton = 30;
constexpr int kRowHeight = 54;
constexpr int kCellPadding = 9;  // 18 between the texts of two columns
const QColor kTeal{0x00, 0x96, 0x88};
const QColor kAmber{0xFF, 0x8F, 0x00};
const QString kDa = QStringLiteral("DA");

// The values give a button's place from left to right and also index the tooltips, pictures and
// tones in the delegate, which therefore keep this order.
enum Action { DetailAction, EditAction, DeleteAction };

// Painting, clicks and tooltips all take their rectangle from here, so a button reacts exactly
// where it is drawn. In a cell with left 100 and height 54, button 1 starts at x = 100 + 6 + 34 =
// 140 and lies 12 pixels below the top. The third button ends 104 pixels into the cell, within the
// 110 that sizeHint asks for.
QRect actionRect(const QRect& cell, int which) {
    return QRect(cell.left() + 6 + which * (kButton + 4), cell.top() + (cell.height() - kButton) / 2, kButton, kButton);
}

// The small drawings the shared icon set does not have.
QPixmap drawn(int size, const std::function<void(QPainter&)>& draw) {
    QPixmap pixmap(size, size);
    // A new pixmap has undefined content, so it is cleared before anything is drawn on it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    return pixmap;
}

// The coordinates are fixed for a box of 18 pixels, as in searchIcon and downloadIcon. Another
// size needs new coordinates; only starIcon scales with its size.
QPixmap editIcon(const QColor& colour) {
    return drawn(18, [&](QPainter& p) {
        QPainterPath body;
        body.moveTo(2.5, 15.5);
        body.lineTo(3.5, 11.5);
        body.lineTo(11.5, 3.5);
        body.lineTo(14.5, 6.5);
        body.lineTo(6.5, 14.5);
        body.closeSubpath();
        p.fillPath(body, colour);
        p.fillRect(QRectF(12.2, 1.6, 3.2, 3.2).translated(0.6, 0.2), colour);
    });
}

// Ten points 36 degrees apart, alternating between an outer and an inner radius, make a star with
// five tips. At size 16 the radii are 7.68 and 3.52 around (8, 8.5), so the first point is the
// upper tip at (8, 0.82).
QPixmap starIcon(const QColor& colour, int size) {
    return drawn(size, [&](QPainter& p) {
        QPainterPath star;
        const QPointF c(size / 2.0, size / 2.0 + 0.5);
        for (int i = 0; i < 10; ++i) {
            const double r = (i % 2 ? 0.22 : 0.48) * size;
            const double a = std::numbers::pi / 2 + i * std::numbers::pi / 5;
            // The sine is subtracted because y grows downwards on a pixmap; added, the star would
            // stand on its tip.
            const QPointF pt(c.x() + r * std::cos(a), c.y() - r * std::sin(a));
            i == 0 ? star.moveTo(pt) : star.lineTo(pt);
        }
        star.closeSubpath();
        p.fillPath(star, colour);
    });
}

QPixmap searchIcon(const QColor& colour) {
    return drawn(18, [&](QPainter& p) {
        p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawEllipse(QPointF(7.5, 7.5), 5, 5);
        p.drawLine(QPointF(11.5, 11.5), QPointF(16, 16));
    });
}

QPixmap downloadIcon(const QColor& colour) {
    return drawn(18, [&](QPainter& p) {
        p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(9, 2.5), QPointF(9, 11));
        p.drawPolyline(QPolygonF({QPointF(5, 7.5), QPointF(9, 11.5), QPointF(13, 7.5)}));
        p.drawLine(QPointF(3, 15.5), QPointF(15, 15.5));
    });
}

// The plus is drawn over the upper right corner of the shared Person icon, its two strokes of 6
// pixels crossing at (14, 5).
QPixmap addPersonIcon(const QColor& colour) {
    QPixmap base = icons::pixmap(icons::Icon::Person, colour, 18);
    QPainter p(&base);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 2));
    p.drawLine(QPointF(14, 2), QPointF(14, 8));
    p.drawLine(QPointF(11, 5), QPointF(17, 5));
    return base;
}

// Cuts the text without parsing it: the first ten characters are taken as the day, and a shorter
// text, even an empty one, is returned whole.
QString dayOf(const QString& createdAt) { return createdAt.size() >= 10 ? createdAt.left(10) : createdAt; }

// The one rule for putting the company name in place of the customer's name, used for the cell
// text, the tooltip, the width and the painting. An individual who has a company name, or a
// business with an empty one, is shown under its own name. It also makes the dereferences of
// companyName that follow it valid.
bool showsCompany(const Customer& c) {
    return c.clientType == ClientType::business && c.companyName && !c.companyName->isEmpty();
}

} // namespace

// A flat, read-only table over its own copy of the list. It gives the texts, the alignment and the
// name's tooltip, while the delegate reads whole customers through at() for what one text cannot
// carry.
class CustomersTab::Model : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setCustomers(const QList<Customer>& customers) {
        // The reset makes the view drop its current row and selection, which is why refresh()
        // notes the current customer beforehand and chooses it again afterwards.
        beginResetModel();
        customers_ = customers;
        endResetModel();
    }
    // No bounds check: the row must come from an index of the current list. The reference holds
    // only until the next setCustomers.
    const Customer& at(int row) const { return customers_[row]; }

    // A valid parent has no rows, as Qt expects of a model without a tree.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(customers_.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kColumns; }

    // The headings of several words go on to a second line when the table is short of width.
    void setHeadingsWrapped(bool wrapped) {
        // Without a change no signal goes out, so callers can ask for the same state again at no
        // cost.
        if (wrapped_ == wrapped) return;
        wrapped_ = wrapped;
        emit headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
    }
    bool headingsWrapped() const { return wrapped_; }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        static const QStringList headers{"Type", "Nom / Raison sociale", "Téléphone", "Points", "Total dépensé",
                                         "Remise perso", "Inscrit le", "Actions"};
        static const QStringList wrapped{"Type", "Nom /\nRaison sociale", "Téléphone", "Points", "Total\ndépensé",
                                         "Remise\nperso", "Inscrit\nle", "Actions"};
        // The bounds check comes before the lists are indexed with the section.
        if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return {};
        if (role == Qt::DisplayRole) return (wrapped_ ? wrapped : headers)[section];
        if (role == Qt::TextAlignmentRole)
            return int((section == PointsColumn || section == SpentColumn ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        return {};
    }

    QVariant data(const QModelIndex& index, int role) const override {
        // Guards the list access below against an index whose row is past the end of the current
        // list.
        if (!index.isValid() || index.row() >= customers_.size()) return {};
        const Customer& c = customers_[index.row()];
        if (role == Qt::TextAlignmentRole)
            return int((index.column() == PointsColumn || index.column() == SpentColumn ? Qt::AlignRight : Qt::AlignLeft) |
                       Qt::AlignVCenter);
        // A name too long for its column shows whole under the pointer.
        if (role == Qt::ToolTipRole && index.column() == NameColumn)
            return showsCompany(c) && c.name != *c.companyName ? *c.companyName + QStringLiteral("\n") + c.name : c.name;
        if (role != Qt::DisplayRole) return {};
        switch (index.column()) {
        case TypeColumn: return c.clientType == ClientType::business ? QStringLiteral("Entreprise") : QStringLiteral("Particulier");
        case NameColumn: return showsCompany(c) ? *c.companyName : c.name;
        case PhoneColumn: return c.phone && !c.phone->isEmpty() ? *c.phone : QStringLiteral("—");
        // Zero and negative balances both show as "0"; the delegate tests the same limit of 1
        // before it draws the star.
        case PointsColumn: return QString::number(c.loyaltyPoints < 1 ? 0 : c.loyaltyPoints);
        case SpentColumn: return formatters::formatCurrency(c.totalSpent, kDa);
        case DiscountColumn: return CustomersTab::discountLabel(c);
        case JoinedColumn: return dayOf(c.createdAt);
        default: return {};
        }
    }

private:
    QList<Customer> customers_;
    bool wrapped_ = false;
};

namespace {

// Draws the badge, the two-line names, the starred points and the three action buttons.
class CustomerRowDelegate : public QStyledItemDelegate {
public:
    // The delegate keeps no customers: at_ looks the row up in the model for each call, so a reset
    // leaves nothing stale here. The tab is both its parent and the target of its actions.
    CustomerRowDelegate(CustomersTab* tab, std::function<const Customer&(int)> at)
        : QStyledItemDelegate(tab), tab_(tab), at_(std::move(at)) {}

    // Columns with a look of their own return from the switch. The others, and a points cell below
    // 1, fall through to paintText, so a zero appears without a star.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const Customer& c = at_(index.row());
        switch (index.column()) {
        case TypeColumn: return paintBadge(painter, option, index, c);
        case NameColumn: return paintName(painter, option, index, c);
        case PointsColumn:
            if (c.loyaltyPoints >= 1) return paintPoints(painter, option, index, c);
            break;
        case ActionsColumn: return paintActions(painter, option, index);
        default: break;
        }
        paintText(painter, option, index);
    }

    // These widths feed the columns that size themselves to their content, so each must cover the
    // margins its paint method uses, measured in the same font.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const Customer& c = at_(index.row());
        switch (index.column()) {
        case TypeColumn: {
            const QFontMetrics m(badgeFont());
            // Measured on one fixed label, so the column does not change width with the kinds on
            // show. The 44 is the 32 that paintBadge adds around the text plus 6 on each side.
            return {m.horizontalAdvance(QStringLiteral("Particulier")) + 44, kRowHeight};
        }
        case NameColumn: {
            const QFontMetrics strong(nameFont()), small(smallFont());
            int width = strong.horizontalAdvance(index.data().toString());
            // The second line counts only when paintName will draw it, under the same condition.
            if (showsCompany(c) && c.name != *c.companyName) width = std::max(width, small.horizontalAdvance(c.name));
            // Very long names are cut (whole in the tooltip) at a width that grows with the text scale.
            return {std::min(width, theme::scaledPixels(360)) + 20, kRowHeight};
        }
        case PointsColumn: {
            const QFontMetrics m(pointsFont());
            // The 40 covers the star and its gap (20) and the margins of 6 and 8 in paintPoints,
            // with 6 to spare.
            return {m.horizontalAdvance(index.data().toString()) + 40, kRowHeight};
        }
        case ActionsColumn: return {3 * kButton + 20, kRowHeight};
        default: return {option.fontMetrics.horizontalAdvance(index.data().toString()) + 2 * kCellPadding + 4, kRowHeight};
        }
    }

    // Acts on the release of a mouse button inside one of the three rectangles. Returning true
    // marks the event as handled; a release between the buttons, or in another column, is left to
    // the view.
    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option, const QModelIndex& index) override {
        if (index.column() != ActionsColumn || event->type() != QEvent::MouseButtonRelease) return false;
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        for (int which : {DetailAction, EditAction, DeleteAction}) {
            if (!actionRect(option.rect, which).contains(at)) continue;
            const int row = index.row();
            // After the view has finished with the click: the action opens a dialog.
            QPointer<CustomersTab> tab(tab_);
            // The tab is the timer's context object, so the call is dropped if the tab is
            // destroyed before the event loop runs it. Only the row number is carried, and the
            // three methods check it against shown_.
            QTimer::singleShot(0, tab_, [tab, row, which] {
                if (!tab) return;
                if (which == DetailAction) tab->openDetail(row);
                else if (which == EditAction) tab->openEdit(row);
                else tab->confirmDelete(row);
            });
            return true;
        }
        return false;
    }

    // Names the button under the pointer. Everything else goes to the base class, which shows the
    // model's tooltip and so the full name of a shortened one.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (index.column() == ActionsColumn) {
            static const QStringList tips{QStringLiteral("Fiche"), QStringLiteral("Modifier"), QStringLiteral("Supprimer")};
            for (int which = 0; which < 3; ++which)
                if (actionRect(option.rect, which).contains(event->pos())) {
                    QToolTip::showText(event->globalPos(), tips[which], view);
                    return true;
                }
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

private:
    static QFont badgeFont() { return theme::scaledFont(11, QFont::DemiBold); }
    static QFont nameFont() { return theme::scaledFont(13, QFont::DemiBold); }
    static QFont smallFont() { return theme::scaledFont(11); }
    static QFont pointsFont() { return theme::scaledFont(13, QFont::Bold); }

    // Lets the style draw the cell's own parts, such as the selection and the style sheet's bottom
    // border. The text is cleared first because each paint method draws its own over it; otherwise
    // it would appear twice. It must run before any of that drawing, or it would cover it.
    void background(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        opt.text.clear();
        const QWidget* widget = opt.widget;
        (widget ? widget->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    }

    void paintBadge(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index, const Customer& c) const {
        background(painter, option, index);
        const bool business = c.clientType == ClientType::business;
        const QColor tone = business ? palette::orange : palette::blue;
        const QString text = index.data().toString();
        const QFontMetrics m(badgeFont());
        // A pill 24 high around the middle of the cell. Its width is the text plus 32: 24 before
        // the text for the 16-pixel icon and its margins, and 8 after it.
        const QRect r(option.rect.left() + 6, option.rect.center().y() - 12, m.horizontalAdvance(text) + 32, 24);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(palette::withAlpha(tone, 0.5), 1));
        painter->setBrush(palette::withAlpha(tone, 0.12));
        // The half-pixel inset puts the 1-pixel outline on pixel centres, so it stays sharp and
        // inside the rectangle. A radius of 12, half the height, makes the ends round.
        painter->drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter->drawPixmap(r.left() + 6, r.top() + 4, icons::pixmap(business ? icons::Icon::Business : icons::Icon::Person, tone, 16));
        painter->setPen(tone.darker(130));
        painter->setFont(badgeFont());
        painter->drawText(r.adjusted(24, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
        painter->restore();
    }

    // Draws one centred line, or the company name with the customer's name in small grey below
    // when the two differ. Both lines are shortened to the cell's width, which fitNameColumn may
    // have made narrower than the text.
    void paintName(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index, const Customer& c) const {
        background(painter, option, index);
        const QRect r = option.rect.adjusted(8, 4, -8, -4);
        const QString main = index.data().toString();
        const bool second = showsCompany(c) && c.name != *c.companyName;
        painter->save();
        painter->setPen(option.palette.color(QPalette::Text));
        painter->setFont(nameFont());
        const QFontMetrics strong(nameFont());
        const QString mainText = strong.elidedText(main, Qt::ElideRight, r.width());
        if (!second) {
            painter->drawText(r, Qt::AlignVCenter | Qt::AlignLeft, mainText);
        } else {
            const QFontMetrics small(smallFont());
            const int total = strong.height() + small.height();
            // The two lines are centred as one block. In a cell 54 high, 46 remain after the
            // margins; with line heights of 18 and 15 the block of 33 starts 6 pixels below that
            // inner top.
            const int top = r.top() + (r.height() - total) / 2;
            painter->drawText(QRect(r.left(), top, r.width(), strong.height()), Qt::AlignLeft | Qt::AlignVCenter, mainText);
            painter->setFont(smallFont());
            painter->setPen(QColor(0x75, 0x75, 0x75));
            painter->drawText(QRect(r.left(), top + strong.height(), r.width(), small.height()), Qt::AlignLeft | Qt::AlignVCenter,
                              small.elidedText(c.name, Qt::ElideRight, r.width()));
        }
        painter->restore();
    }

    // Plain text kept kCellPadding from each side of its cell, so that a right-aligned amount and
    // the text of the next column never touch.
    void paintText(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
        background(painter, option, index);
        // The model returns the alignment as an int, so it is turned back into flags; amounts thus
        // line up on the right, under their heading.
        const auto align = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
        const QRect r = option.rect.adjusted(kCellPadding, 0, -kCellPadding, 0);
        const bool selected = option.state & QStyle::State_Selected;
        painter->save();
        painter->setFont(option.font);
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(r, int(align), option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, r.width()));
        painter->restore();
    }

    void paintPoints(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index, const Customer&) const {
        background(painter, option, index);
        const QString text = index.data().toString();
        const QFontMetrics m(pointsFont());
        const QRect r = option.rect.adjusted(6, 0, -8, 0);
        const int width = m.horizontalAdvance(text);
        painter->save();
        // The number is right-aligned and the star placed from its measured width, so it moves
        // left as the number grows. The 20 is the star's 16 pixels plus a gap of 4.
        painter->drawPixmap(r.right() - width - 20, r.center().y() - 8, starIcon(kAmber, 16));
        painter->setFont(pointsFont());
        painter->setPen(kAmber);
        painter->drawText(r, Qt::AlignRight | Qt::AlignVCenter, text);
        painter->restore();
    }

    void paintActions(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
        background(painter, option, index);
        const QPixmap pictures[] = {icons::pixmap(icons::Icon::Person, palette::blue, 18), editIcon(kTeal),
                                    icons::pixmap(icons::Icon::Delete, palette::red, 18)};
        const QColor tones[] = {palette::blue, kTeal, palette::red};
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        for (int which = 0; which < 3; ++which) {
            const QRect r = actionRect(option.rect, which);
            painter->setPen(Qt::NoPen);
            painter->setBrush(palette::withAlpha(tones[which], 0.10));
            painter->drawRoundedRect(r, 6, 6);
            // Centres an 18-pixel picture in a 30-pixel button: the integer centre is 14 from the
            // left edge, and 14 - 8 = 6 leaves 6 pixels on either side.
            painter->drawPixmap(r.center() - QPoint(8, 8), pictures[which]);
        }
        painter->restore();
    }

    CustomersTab* tab_;
    std::function<const Customer&(int)> at_;
};

// The hover colour is derived from the tone, so a caller gives a single colour. The button belongs
// to the parent it is given.
QPushButton* filledButton(const QPixmap& icon, const QString& text, const QColor& tone, QWidget* parent) {
    auto* button = new QPushButton(QIcon(icon), text, parent);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                                         " padding: 8px 16px; }"
                                         "QPushButton:hover { background: %2; }")
                              .arg(tone.name(), tone.darker(110).name()));
    return button;
}

} // namespace

// Builds the widgets, connects them, then calls refresh() once so that the tab shows a state
// before its first load. The table, its model and error_ must exist before that call or before a
// timer can reach them.
CustomersTab::CustomersTab(ManagerProvider& manager, QWidget* parent) : QWidget(parent), manager_(manager) {
    setObjectName(QStringLiteral("customersTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 8);
    layout->setSpacing(10);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("customerSearch"));
    search_->setPlaceholderText(QStringLiteral("Rechercher (nom, raison sociale, téléphone)…"));
    search_->addAction(QIcon(searchIcon(QColor(0x75, 0x75, 0x75))), QLineEdit::LeadingPosition);
    // Every change of the text, so that a scan, which leaves its code alone in the field, searches it.
    connect(search_, &QLineEdit::textChanged, this, &CustomersTab::onSearchChanged);
    top->addWidget(search_, 1);
    // A scanned code replaces what the field held, never adds to it; the cursor stays.
    ScanEnterGuard::install(search_, {search_}, {});

    csv_ = new QPushButton(QIcon(downloadIcon(QColor(0x42, 0x42, 0x42))), QStringLiteral("CSV"), this);
    csv_->setObjectName(QStringLiteral("csvButton"));
    csv_->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid #9E9E9E; border-radius: 6px; padding: 7px 14px;"
                                       " background: white; color: #424242; }"
                                       "QPushButton:disabled { color: #BDBDBD; border-color: #E0E0E0; }"));
    connect(csv_, &QPushButton::clicked, this, &CustomersTab::exportCsv);
    top->addWidget(csv_);
    auto* newCustomer = filledButton(addPersonIcon(Qt::white), QStringLiteral("Nouveau client"), palette::blue, this);
    newCustomer->setObjectName(QStringLiteral("newCustomerButton"));
    connect(newCustomer, &QPushButton::clicked, this, [this] { openCreateDialog(ClientType::individual); });
    top->addWidget(newCustomer);
    auto* newBusiness = filledButton(icons::pixmap(icons::Icon::Business, Qt::white, 18), QStringLiteral("Nouvelle entreprise"),
                                     palette::orange, this);
    newBusiness->setObjectName(QStringLiteral("newBusinessButton"));
    connect(newBusiness, &QPushButton::clicked, this, [this] { openCreateDialog(ClientType::business); });
    top->addWidget(newBusiness);
    layout->addLayout(top);

    auto* toggles = new QHBoxLayout;
    toggles->setSpacing(0);
    kinds_ = new QButtonGroup(this);
    // The id of each button is its KindFilter value, and an icon of -1 means that the button has
    // none.
    const struct { const char* text; KindFilter filter; const char* name; int icon; } kinds[] = {
        {"Tous", KindFilter::All, "filterAll", -1},
        {"Clients", KindFilter::Individuals, "filterIndividuals", int(icons::Icon::Person)},
        {"Entreprises", KindFilter::Businesses, "filterBusinesses", int(icons::Icon::Business)}};
    for (const auto& k : kinds) {
        auto* button = new QPushButton(QString::fromUtf8(k.text), this);
        button->setObjectName(QLatin1String(k.name));
        if (k.icon >= 0) button->setIcon(icons::make(icons::Icon(k.icon), QColor(0x42, 0x42, 0x42), 18));
        button->setCheckable(true);
        button->setStyleSheet(QStringLiteral(
            "QPushButton { border: 1px solid #BDBDBD; padding: 6px 16px; background: white; color: #424242; }"
            "QPushButton:checked { background: #E3F2FD; color: #1565C0; border-color: #2196F3; }"));
        kinds_->addButton(button, int(k.filter));
        toggles->addWidget(button);
    }
    kinds_->button(int(KindFilter::All))->setChecked(true);
    // idClicked comes from the user's clicks only, so the setChecked in setKindFilter does not
    // call back into it.
    connect(kinds_, &QButtonGroup::idClicked, this, [this](int id) { setKindFilter(KindFilter(id)); });
    toggles->addStretch(1);
    layout->addLayout(toggles);

    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("customersError"));
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: #F44336;"));
    error_->hide();
    layout->addWidget(error_);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
    layout->addWidget(line);

    // Holds the empty text and the table as two pages; refresh() picks the one to show.
    area_ = new QStackedWidget(this);
    empty_ = new QLabel(area_);
    empty_->setObjectName(QStringLiteral("emptyText"));
    empty_->setTextFormat(Qt::PlainText);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setFont(theme::scaledFont(15));
    empty_->setStyleSheet(QStringLiteral("color: #9E9E9E;"));
    area_->addWidget(empty_);
    table_ = new QTableView(area_);
    table_->setObjectName(QStringLiteral("customersTable"));
    model_ = new Model(table_);
    table_->setModel(model_);
    // The return type is spelled out because a plain lambda would return a copy, and the reference
    // handed to the delegate would then point to a dead temporary.
    table_->setItemDelegate(new CustomerRowDelegate(this, [this](int row) -> const Customer& { return model_->at(row); }));
    // The keyboard reaches the rows too: the arrows choose one, Enter opens its card and Delete
    // asks to delete it, as the row's buttons do.
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Whole rows are selected, as the keys act on a customer and not on a cell.
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setFocusPolicy(Qt::StrongFocus);
    // Tab leaves the table for the next widget instead of walking through the cells.
    table_->setTabKeyNavigation(false);
    // The filter sits on both objects: key presses are taken from the table, resizes from the
    // table and its viewport.
    table_->installEventFilter(this);
    table_->viewport()->installEventFilter(this);
    table_->setMouseTracking(true);
    table_->setShowGrid(false);
    table_->setStyleSheet(QStringLiteral("QTableView { border: none; }"
                                         "QTableView::item { border-bottom: 1px solid #EEEEEE; }"
                                         "QHeaderView::section { background: #F5F5F5; border: none;"
                                         " border-bottom: 1px solid #E0E0E0; padding: 0 9px; }"));
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(kRowHeight);
    // Every column as wide as its content; the name takes what is left of the width (fitNameColumn).
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Fixed takes the name out of the automatic sizing, so the width set by fitNameColumn stays.
    table_->horizontalHeader()->setSectionResizeMode(NameColumn, QHeaderView::Fixed);
    table_->horizontalHeader()->setMinimumSectionSize(60);
    // When another column changes width, the room left for the name changes with it. The name's
    // own resize is left out, since it is the result of that calculation.
    connect(table_->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section) {
        if (section != NameColumn) fitNameColumn();
    });
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area_->addWidget(table_);
    layout->addWidget(area_, 1);

    // Started again at each change of the text, the timer runs out only after kSearchDelayMs
    // without typing, so a fast scan or a typed word leads to one search. It reads pendingSearch_
    // when it fires and so searches the latest text.
    searchTimer_.setSingleShot(true);
    searchTimer_.setInterval(kSearchDelayMs);
    connect(&searchTimer_, &QTimer::timeout, this, [this] { manager_.searchCustomers(pendingSearch_); });
    redrawOnChange(this, manager_.customerState(), [this] { refresh(); }, CustomerState::Customers);
    refresh();
    // After the first frame, without waiting.
    QTimer::singleShot(0, this, [this] { manager_.loadCustomers(); });
    reading_order::apply(this);
}

// Works in a fixed order: settle the other columns, choose one or two lines for the headings, then
// give the name what is left. Each change of the headings changes the widths, so they are measured
// again before the next decision.
void CustomersTab::fitNameColumn() {
    // The resizes below emit sectionResized, which is connected to this method; the flag stops
    // that recursion. It is cleared at the end only, so a return added in between would block
    // every later fit.
    if (fitting_) return;
    fitting_ = true;
    QHeaderView* header = table_->horizontalHeader();
    const auto othersWidth = [&] {
        int others = 0;
        for (int c = 0; c < kColumns; ++c)
            if (c != NameColumn) others += header->sectionSize(c);
        return others;
    };
    // The content sizes still pending are taken first: applied later, inside this guard, their
    // re-fit would be lost and the columns would overflow.
    // (resizeSections is a protected slot, reached by name.)
    const auto contentSizes = [&] { QMetaObject::invokeMethod(header, "resizeSections", Qt::DirectConnection); };
    contentSizes();
    int others = othersWidth();
    // Reads others by reference, so it judges the latest measurement each time. With a viewport of
    // 900, others at 800 and a least name width of 150, the 100 left are too few and the headings
    // wrap.
    const auto shortOfWidth = [&] {
        return table_->viewport()->width() - others < std::max(header->sectionSizeHint(NameColumn), theme::scaledPixels(140));
    };
    const auto wrapHeadings = [&] {
        // Must be taken before the headings wrap, while the sizes are still those of one line.
        // With others at 800 and a name heading of 150, one line is tried again once the viewport
        // reaches 950.
        oneLineWidth_ = others + header->sectionSizeHint(NameColumn);
        model_->setHeadingsWrapped(true);
        contentSizes();
        others = othersWidth();
    };
    // Short of width (a large text scale), the headings take two lines before the name gives way;
    // they go back to one line once the width they need on one line is there.
    if (!model_->headingsWrapped() && shortOfWidth()) {
        wrapHeadings();
    } else if (model_->headingsWrapped() && table_->viewport()->width() >= oneLineWidth_) {
        model_->setHeadingsWrapped(false);
        contentSizes();
        others = othersWidth();
        // That width was measured on the rows of then: on one line now, headings that still do
        // not fit go back to two.
        if (shortOfWidth()) wrapHeadings();
    }
    // The name takes the width the other columns leave, cut with an ellipsis (whole in its tooltip)
    // when that is less than it needs, so the actions stay in sight at any text scale; only below
    // a readable least width does the table scroll sideways.
    const int least = std::max(header->sectionSizeHint(NameColumn), theme::scaledPixels(140));
    // With a viewport of 900 and others at 640, the name gets 260. With a viewport of 700 only 60
    // are left, so it gets the least width, say 140, and the table scrolls by 80.
    const int room = table_->viewport()->width() - others;
    const int width = std::max(least, room);
    if (header->sectionSize(NameColumn) != width) header->resizeSection(NameColumn, width);
    fitting_ = false;
}

void CustomersTab::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new text scale: the headings are measured again on one line first.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        QTimer::singleShot(0, this, [this] {
            // oneLineWidth_ still belongs to the former font. Starting from one line makes
            // fitNameColumn decide afresh and, if it wraps, record a new width.
            model_->setHeadingsWrapped(false);
            fitNameColumn();
        });
}

// Gives the rectangle of a row's button in viewport coordinates, from the same geometry the
// delegate uses.
QRect CustomersTab::actionRect(int row, int which) const {
    const QRect cell = table_->visualRect(model_->index(row, ActionsColumn));
    // The qualified name is needed: inside the class, the member of the same name hides the free
    // function.
    return kestrova::actionRect(cell, which);
}

// Resizes only schedule a fit and are passed on, so the fit runs once the new layout is in place.
// Enter and Delete are consumed, so the table does not handle them as well.
bool CustomersTab::eventFilter(QObject* watched, QEvent* event) {
    // The viewport narrows without the table when the vertical scroll bar comes back with more rows.
    if ((watched == table_ || watched == table_->viewport()) && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, &CustomersTab::fitNameColumn);
    if (watched == table_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Without a current row this is -1, and the keys keep their ordinary effect.
        const int row = table_->currentIndex().isValid() ? table_->currentIndex().row() : -1;
        if (row >= 0 && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            openDetail(row);
            return true;
        }
        if (row >= 0 && key == Qt::Key_Delete) {
            confirmDelete(row);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// A business shows its own discount by type: 250 as "250 DA", 12.5 percent as "13%", and "globale"
// when it has none. Others show discountRate, a fraction, as a percentage: 0.05 gives "5%". A rate
// of zero or less gives a dash.
QString CustomersTab::discountLabel(const Customer& c) {
    if (c.clientType == ClientType::business) {
        switch (c.defaultDiscountType) {
        case DiscountType::fixedDa: return QString::number(std::round(c.defaultDiscountValue), 'f', 0) + QStringLiteral(" DA");
        case DiscountType::percent: return QString::number(std::round(c.defaultDiscountValue), 'f', 0) + QStringLiteral("%");
        case DiscountType::none: return QStringLiteral("globale");
        }
    }
    if (c.discountRate > 0) return QString::number(std::round(c.discountRate * 100), 'f', 0) + QStringLiteral("%");
    return QStringLiteral("—");
}

// Keeps the order of the list it is given and changes nothing else; with All the list comes back
// as it is.
QList<Customer> CustomersTab::filtered(const QList<Customer>& customers, KindFilter filter) {
    if (filter == KindFilter::All) return customers;
    const ClientType wanted = filter == KindFilter::Businesses ? ClientType::business : ClientType::individual;
    QList<Customer> out;
    for (const Customer& c : customers)
        if (c.clientType == wanted) out.append(c);
    return out;
}

// Checks the button as well, so that a call from code and a click leave the same state. The new
// filter is applied to the customers manager_ already holds, without a new load.
void CustomersTab::setKindFilter(KindFilter filter) {
    filter_ = filter;
    if (QAbstractButton* b = kinds_->button(int(filter))) b->setChecked(true);
    refresh();
}

void CustomersTab::onSearchChanged(const QString& text) {
    pendingSearch_ = text;  // as typed: an emptied field reloads the first page
    searchTimer_.start();
}

// Rebuilds shown_ and the model from manager_, then restores the current row, the widths and the
// right page. It can be called at any time, and every change of the list or the filter has to pass
// through it.
void CustomersTab::refresh() {
    // The row the keyboard was on stays chosen when the list comes back with it.
    const int current = table_->currentIndex().row();
    std::optional<qint64> currentId;
    // The id is kept rather than the row, because the same customer may come back at another
    // place: row 4 can become row 2 under a filter. If there was no current row, or the customer
    // has no id, nothing is restored.
    if (current >= 0 && current < shown_.size()) currentId = shown_[current].id;
    shown_ = filtered(manager_.customers(), filter_);
    // Follows the line above directly, so that no row of the view can point to a different
    // customer in shown_.
    model_->setCustomers(shown_);
    for (int row = 0; currentId && row < shown_.size(); ++row)
        if (shown_[row].id == currentId) {
            table_->setCurrentIndex(model_->index(row, NameColumn));
            break;
        }
    // The new rows may need other column widths, which changes the room for the name.
    fitNameColumn();
    if (shown_.isEmpty()) {
        // An empty list has two meanings: with a search or a kind filter on, nothing matched;
        // without them, there are no customers at all.
        const bool narrowed = !manager_.customerSearchQuery().isEmpty() || filter_ != KindFilter::All;
        empty_->setText(narrowed ? QStringLiteral("Aucun résultat") : QStringLiteral("Aucun client enregistré"));
        area_->setCurrentWidget(empty_);
    } else {
        area_->setCurrentWidget(table_);
    }
}

void CustomersTab::openDetail(int row) {
    // The row may come from a queued click, and the list can have become shorter since then.
    if (row < 0 || row >= shown_.size()) return;
    CustomerDetailDialog::openOver(this, manager_, shown_[row]);
}

void CustomersTab::openEdit(int row) {
    if (row < 0 || row >= shown_.size()) return;
    // A copy, because a refresh can replace shown_ while the form is open.
    const Customer customer = shown_[row];
    QPointer<CustomersTab> self(this);
    // The callback may run after the tab is gone, hence the guarded pointer. The list is loaded
    // again only when a saved customer comes back.
    CustomerFormDialog::openOver(this, customer.clientType, customer, [self](const std::optional<Customer>& saved) {
        if (self && saved) self->manager_.loadCustomers();
    });
}

// Passes no customer, so the form starts from the type alone. The new customer appears through the
// reload, not by being added to shown_ here.
void CustomersTab::openCreateDialog(ClientType type) {
    QPointer<CustomersTab> self(this);
    CustomerFormDialog::openOver(this, type, std::nullopt, [self](const std::optional<Customer>& saved) {
        if (self && saved) self->manager_.loadCustomers();
    });
}

void CustomersTab::confirmDelete(int row) {
    if (row < 0 || row >= shown_.size()) return;
    // The answer acts on this copy, so the customer deleted is the one named in the question even
    // if the rows have changed meanwhile.
    const Customer customer = shown_[row];
    const QString named = customer.companyName && !customer.companyName->isEmpty() ? *customer.companyName : customer.name;
    QPointer<CustomersTab> self(this);
    ConfirmDialog::ask(this, QStringLiteral("Supprimer ?"),
                       QStringLiteral("\"") + named + QStringLiteral("\" et ses données de fidélité seront supprimés."),
                       QStringLiteral("Annuler"), QStringLiteral("Supprimer"), [self, customer](bool yes) {
                           if (self && yes) self->deleteCustomer(customer);
                       });
}

void CustomersTab::deleteCustomer(const Customer& customer) {
    // A customer without an id has nothing to be deleted by.
    if (!customer.id) return;
    // The message of an earlier attempt is removed first, so that a success does not leave it
    // standing.
    error_->hide();
    const bool deleted = manager_.deleteCustomer(*customer.id);
    // A refused deletion (promo codes still owned, a store failure) is not silent: its reason in red.
    if (!deleted) {
        error_->setText(manager_.error().value_or(QStringLiteral("Erreur lors de la suppression du client")));
        error_->show();
    }
}

// Only the database and the progress go to the export, neither the search nor the kind filter. The
// work on the worker captures nothing of the tab; the flag, the button and the message are handled
// in the callbacks.
void CustomersTab::exportCsv() {
    // The button is disabled during an export; the flag also turns away a call that does not come
    // from it.
    if (exporting_) return;
    exporting_ = true;
    csv_->setEnabled(false);
    QPointer<CustomersTab> self(this);
    // Success and failure both end here. Each must clear the flag and enable the button again, or
    // no further export could be started from this tab.
    const auto end = [self](const QString& text, SnackBar::Kind kind) {
        SnackBar::show(self, text, kind);
        self->exporting_ = false;
        self->csv_->setEnabled(true);
    };
    // Read and written on a worker, behind a progress dialog.
    BackgroundExport::run(
        this, QStringLiteral("Export CSV en cours…"),
        [](DatabaseAdapter& db, const ExportProgress& progress) { return ExportService::exportCustomersToCsv(db, progress); },
        [end](const QString& path) { end(QStringLiteral("CSV exporté : ") + path, SnackBar::Kind::Success); },
        [end](const QString& error) { end(QStringLiteral("Erreur export : ") + error, SnackBar::Kind::Error); });
}

} // namespace kestrova
