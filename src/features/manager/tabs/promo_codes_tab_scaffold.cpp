/*
 * Lists promo codes in a table with a search field and buttons to create, edit and delete. Data
 * goes one way: load() fills loaded_ from the repository, applyFilter() copies the matches into
 * shown_ and hands that list to Model, and ActionsDelegate paints the cells. A click in the last
 * column comes back as a row number, which editCode() and deleteCode() use as an index into
 * shown_, so shown_ and the model must hold the same codes in the same order. A saved form or a
 * completed deletion calls load() again instead of patching the lists.
 */
#include "features/manager/tabs/promo_codes_tab_scaffold.h"

#include "core/utils/clock.h"
#include "core/utils/decimal.h"
#include "core/utils/errors.h"
#include "core/utils/formatters.h"
#include "features/manager/widgets/promo_code_form_dialog.h"
#include "shared/theme/icons.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/confirm_dialog.h"
#include "shared/widgets/snack_bar.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDebug>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

namespace kestrova {

namespace {

// The order is the order on screen. The titles in Model::headerData() are looked up by the same
// numbers, so a new column needs a title at the matching place and a higher kColumns.
enum Column { CodeColumn, BusinessColumn, TypeColumn, ValueColumn, UsesColumn, ExpiryColumn, StatusColumn, ActionsColumn };
constexpr int kColumns = 8;
constexpr int kActionSize = 28;

// The edit and delete buttons of a row's last cell.
QRect actionRect(const QRect& cell, int which) {
    // In a cell 44 px high the button starts (44 - 28) / 2 = 8 px down. Horizontally, button 0
    // covers 8 to 36 px from the cell's left edge and button 1 covers 40 to 68.
    const int top = cell.top() + (cell.height() - kActionSize) / 2;
    return QRect(cell.left() + 8 + which * (kActionSize + 4), top, kActionSize, kActionSize);
}

// Drawn on an 18 px square, the size paint() assumes when it centres the icon with an offset of 9.
QPixmap pencil(const QColor& colour) {
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolygon(QPolygonF({QPointF(3, 15), QPointF(4, 11), QPointF(12, 3), QPointF(15, 6), QPointF(7, 14)}));
    p.drawLine(QPointF(10.5, 4.5), QPointF(13.5, 7.5));
    return pixmap;
}

QPixmap magnifier(const QColor& colour) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(QRectF(2, 2, 9, 9));
    p.drawLine(QPointF(10, 10), QPointF(14, 14));
    return pixmap;
}

// A table that keeps an empty strip under its last row for the floating button.
class PaddedTable : public QTableView {
public:
    using QTableView::QTableView;
    void setBottomRoom(int pixels) { setViewportMargins(0, 0, 0, pixels); }
};

// Serves the whole table but treats two columns specially: the status chip and the two action
// buttons. The buttons are not widgets. Painting, clicks and tooltips each ask actionRect() for
// their place, so a change there moves all three together.
class ActionsDelegate : public QStyledItemDelegate {
public:
    // The tab becomes the delegate's parent and so deletes it; the view does not take ownership of
    // a delegate.
    ActionsDelegate(PromoCodesTabScaffold* tab) : QStyledItemDelegate(tab), tab_(tab) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (index.column() == StatusColumn) {
            paintBackground(painter, option, index);
            // The model packs the text and the colour of the status into one map under
            // Qt::UserRole; the keys must stay the same on both sides.
            const auto status = index.data(Qt::UserRole).value<QVariantMap>();
            const QString text = status.value(QStringLiteral("text")).toString();
            const QFont font = theme::scaledFont(11, QFont::DemiBold);
            const QFontMetrics metrics(font);
            // The chip leaves 8 px on each side of the text and 3 px above and below. sizeHint()
            // measures with the same font, so the two must change together.
            const QSize chip(metrics.horizontalAdvance(text) + 16, metrics.height() + 6);
            const QRect r(option.rect.left() + 6, option.rect.center().y() - chip.height() / 2, chip.width(), chip.height());
            // The view uses one painter for its cells, so the pen, brush and font set here have to
            // be put back.
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(status.value(QStringLiteral("colour")).value<QColor>());
            painter->drawRoundedRect(r, chip.height() / 2.0, chip.height() / 2.0);
            // The pen was switched off to fill the chip without an outline; the text needs one
            // again.
            painter->setPen(Qt::white);
            painter->setFont(font);
            painter->drawText(r, Qt::AlignCenter, text);
            painter->restore();
            return;
        }
        if (index.column() == ActionsColumn) {
            paintBackground(painter, option, index);
            const QRect edit = actionRect(option.rect, 0), remove = actionRect(option.rect, 1);
            // Half of the 18 px icon is taken off the button's centre to get the icon's top left
            // corner.
            painter->drawPixmap(edit.center() - QPoint(9, 9), pencil(QColor(0x42, 0x42, 0x42)));
            painter->drawPixmap(remove.center() - QPoint(9, 9), icons::pixmap(icons::Icon::Delete, palette::red, 18));
            return;
        }
        QStyledItemDelegate::paint(painter, option, index);
    }

    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        // Acts on the release of the button, and returning false leaves other events to the view's
        // usual handling.
        if (index.column() != ActionsColumn || event->type() != QEvent::MouseButtonRelease) return false;
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        // The row is copied as a number because a QModelIndex must not be kept beyond the call.
        // The list may change before the timer fires, which is why editCode() and deleteCode()
        // check the range again.
        const int row = index.row();
        // Run after the view has finished with the click: the action opens a dialog.
        QPointer<PromoCodesTabScaffold> tab(tab_);
        if (actionRect(option.rect, 0).contains(at))
            QTimer::singleShot(0, tab_, [tab, row] { if (tab) tab->editCode(row); });
        else if (actionRect(option.rect, 1).contains(at))
            QTimer::singleShot(0, tab_, [tab, row] { if (tab) tab->deleteCode(row); });
        else
            return false;
        return true;
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (index.column() == ActionsColumn) {
            if (actionRect(option.rect, 0).contains(event->pos())) {
                QToolTip::showText(event->globalPos(), QStringLiteral("Modifier"), view);
                return true;
            }
            if (actionRect(option.rect, 1).contains(event->pos())) {
                QToolTip::showText(event->globalPos(), QStringLiteral("Supprimer"), view);
                return true;
            }
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Both buttons end 68 px from the left, so a width of 2 * 28 + 20 = 76 leaves 8 px on the
        // right as on the left.
        if (index.column() == ActionsColumn) return {2 * kActionSize + 20, kActionSize + 12};
        if (index.column() == StatusColumn) {
            // The 28 px are the chip's own 16 of padding, the 6 paint() leaves on its left, and 6
            // more on its right.
            const QFontMetrics metrics(theme::scaledFont(11, QFont::DemiBold));
            return {metrics.horizontalAdvance(index.data(Qt::UserRole).toMap().value("text").toString()) + 28,
                    kActionSize + 12};
        }
        return QStyledItemDelegate::sizeHint(option, index);
    }

private:
    // The cell's background and grid as the style draws them, without its text.
    void paintBackground(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
        QStyleOptionViewItem opt(option);
        // Fills the option from the model, the text included, so the text can be cleared only
        // after this call.
        initStyleOption(&opt, index);
        opt.text.clear();
        const QWidget* widget = opt.widget;
        (widget ? widget->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    }

    PromoCodesTabScaffold* tab_;
};

} // namespace

// Holds its own copy of the filtered codes, together with the moment they were set. Everything the
// table displays is worked out from these two on request.
class PromoCodesTabScaffold::Model : public QAbstractTableModel {
public:
    explicit Model(QObject* parent) : QAbstractTableModel(parent) {}

    void setCodes(const QList<PromoCode>& codes) {
        beginResetModel();
        codes_ = codes;
        // One moment is kept for the whole list, so that rows are compared with the same time
        // however often they are repainted. A code that expires while displayed keeps its old
        // status until the next setCodes().
        now_ = Clock::now();
        endResetModel();
    }

    // A valid parent would be a cell, and cells of a flat table have no children, hence 0.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(codes_.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kColumns; }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        static const QStringList headers{"Code", "Entreprise", "Type", "Valeur", "Utilisations", "Expire le", "Statut", "Actions"};
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumns) return {};
        return headers[section];
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= codes_.size()) return {};
        const PromoCode& c = codes_[index.row()];
        // The bold font is given as data, so that the column's width is measured with it as well
        // as painted.
        if (role == Qt::FontRole && index.column() == CodeColumn) return theme::scaledFont(14, QFont::Bold);
        // The status column answers two roles: this map for the delegate's chip, and the bare text
        // under DisplayRole further down.
        if (role == Qt::UserRole && index.column() == StatusColumn) {
            const Status s = statusOf(c, now_);
            return QVariantMap{{QStringLiteral("text"), s.text}, {QStringLiteral("colour"), s.colour}};
        }
        if (role != Qt::DisplayRole) return {};
        switch (index.column()) {
        case CodeColumn: return c.code;
        case BusinessColumn: return c.businessName;
        // Any type other than "percent" counts as an amount in DA; valueText() makes the same
        // split.
        case TypeColumn: return c.discountType == QLatin1String("percent") ? QStringLiteral("%") : QStringLiteral("DA");
        case ValueColumn: return valueText(c);
        case UsesColumn: return usesText(c);
        case ExpiryColumn: return expiryText(c);
        case StatusColumn: return statusOf(c, now_).text;
        // The actions column ends up here: it has no text, since the delegate draws its buttons.
        default: return {};
        }
    }

private:
    QList<PromoCode> codes_;
    QDateTime now_;
};

// The first test that holds decides. An active code with 10 uses out of 10 is "Épuisé", the same
// code switched off is "Inactif", and either one past its date is "Expiré".
PromoCodesTabScaffold::Status PromoCodesTabScaffold::statusOf(const PromoCode& code, const QDateTime& now) {
    if (code.isExpired(now)) return {QStringLiteral("Expiré"), palette::grey};
    // No maxUses means no limit. With a limit of 10, the ninth use still leaves the code "Actif"
    // and the tenth does not.
    if (code.isActive && (!code.maxUses || code.usesCount < *code.maxUses)) return {QStringLiteral("Actif"), palette::green};
    if (code.isActive) return {QStringLiteral("Épuisé"), palette::red};
    return {QStringLiteral("Inactif"), palette::orange};
}

QString PromoCodesTabScaffold::valueText(const PromoCode& code) {
    if (code.discountType == QLatin1String("percent")) return decimalText(code.discountValue, 1) + QStringLiteral(" %");
    return decimalText(code.discountValue, 2) + QStringLiteral(" DA");
}

QString PromoCodesTabScaffold::usesText(const PromoCode& code) {
    return QString::number(code.usesCount) + QStringLiteral(" / ") +
           (code.maxUses ? QString::number(*code.maxUses) : QStringLiteral("∞"));
}

QString PromoCodesTabScaffold::expiryText(const PromoCode& code) {
    if (!code.validUntil) return QStringLiteral("—");
    // When the formatter gives back nothing, the stored text is displayed as it is, so the cell
    // does not go blank.
    const QString day = formatters::formatDateShort(*code.validUntil);
    return day.isEmpty() ? *code.validUntil : day;
}

PromoCodesTabScaffold::PromoCodesTabScaffold(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("promoCodesTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);

    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("promoSearch"));
    search_->setPlaceholderText(QStringLiteral("Rechercher par code ou entreprise…"));
    search_->addAction(QIcon(magnifier(QColor(0x75, 0x75, 0x75))), QLineEdit::LeadingPosition);
    search_->setClearButtonEnabled(true);
    // textChanged also fires for the clear button and for text set by code, so the list follows
    // those as well.
    connect(search_, &QLineEdit::textChanged, this, &PromoCodesTabScaffold::applyFilter);
    layout->addWidget(search_);

    // The waiting page must be added first: load() selects it by index 0. The other two pages are
    // selected by widget, so their order is free.
    area_ = new QStackedWidget(this);
    auto* waiting = new QWidget(area_);
    auto* waitingLayout = new QVBoxLayout(waiting);
    auto* progress = new QProgressBar(waiting);
    // A range of 0 to 0 makes Qt draw a busy indicator without a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(160);
    waitingLayout->addWidget(progress, 0, Qt::AlignCenter);
    area_->addWidget(waiting);

    auto* table = new PaddedTable(area_);
    // The member has the plain QTableView type; the local pointer is kept because setBottomRoom()
    // belongs to PaddedTable.
    table_ = table;
    table_->setObjectName(QStringLiteral("promoTable"));
    // A view does not own its model, so the table is made its parent to have them deleted
    // together.
    model_ = new Model(table_);
    table_->setModel(model_);
    table_->setItemDelegate(new ActionsDelegate(this));
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    // No editor opens in a cell, yet the view still passes mouse events to the delegate's
    // editorEvent(), on which the buttons depend.
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setMouseTracking(true);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows are 28 + 16 = 44 px high, which leaves 8 px above and below an action button.
    table_->verticalHeader()->setDefaultSectionSize(kActionSize + 16);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Set after the general mode, which would otherwise override it: this column takes the spare
    // width while the others fit their content.
    table_->horizontalHeader()->setSectionResizeMode(BusinessColumn, QHeaderView::Stretch);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area_->addWidget(table_);

    empty_ = new QLabel(area_);
    empty_->setObjectName(QStringLiteral("emptyText"));
    // The text repeats what was typed in the search field; as plain text, a search for "<b>" is
    // displayed literally.
    empty_->setTextFormat(Qt::PlainText);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    empty_->setStyleSheet(QStringLiteral("color: #9E9E9E;"));
    empty_->setFont(theme::scaledFont(15));
    area_->addWidget(empty_);
    layout->addWidget(area_, 1);

    // The button is a child of the tab but in no layout, so placeButton() has to position it.
    newButton_ = new QPushButton(QStringLiteral("+  Nouveau code promo"), this);
    newButton_->setObjectName(QStringLiteral("newPromoButton"));
    newButton_->setFont(theme::scaledFont(14, QFont::DemiBold));
    newButton_->setStyleSheet(QStringLiteral(
        "QPushButton { background: #2196F3; color: white; border: none; border-radius: 18px; padding: 10px 20px; }"
        "QPushButton:hover { background: #1E88E5; }"));
    newButton_->adjustSize();
    connect(newButton_, &QPushButton::clicked, this, &PromoCodesTabScaffold::createCode);
    // Room under the last row, so the floating button never hides it.
    table->setBottomRoom(newButton_->sizeHint().height() + 16);

    // Runs once the event loop is back, after construction. With the tab as context, the call is
    // dropped if the tab is destroyed first.
    QTimer::singleShot(0, this, &PromoCodesTabScaffold::load);
}

void PromoCodesTabScaffold::load() {
    loading_ = true;
    area_->setCurrentIndex(0);
    try {
        loaded_ = repository_.getAll();
    } catch (const std::exception&) {
        // The repository has logged it; the codes loaded before stay.
    }
    // Must come before applyFilter(), which stops short of updating the table while the flag is
    // set.
    loading_ = false;
    applyFilter();
}

void PromoCodesTabScaffold::applyFilter() {
    // Both sides are put in lower case, so "caf" finds a code "CAFE10". An empty search lets every
    // code through.
    const QString needle = search_->text().toLower();
    shown_.clear();
    for (const PromoCode& c : loaded_)
        if (needle.isEmpty() || c.code.toLower().contains(needle) || c.businessName.toLower().contains(needle))
            shown_.append(c);
    // While a load is pending the waiting page stays up; load() calls this method again when it is
    // done.
    if (loading_) return;
    // Hands over shown_ in its own order, which keeps a table row and an index into shown_ the
    // same thing.
    model_->setCodes(shown_);
    empty_->setText(emptyText());
    // The cast gives both branches one type, as a label pointer and a table pointer have no common
    // type for the conditional operator.
    area_->setCurrentWidget(shown_.isEmpty() ? static_cast<QWidget*>(empty_) : table_);
}

QString PromoCodesTabScaffold::emptyText() const {
    if (!shown_.isEmpty()) return {};
    // Tells a search without a match from a shop without codes, where the text invites the user to
    // create one.
    if (!search_->text().isEmpty()) return QStringLiteral("Aucun résultat pour \"") + search_->text() + QStringLiteral("\".");
    return QStringLiteral("Aucun code promo.\nCliquez sur + pour en créer un.");
}

// Passing no code opens the form for a new one. The answer may come after the tab is gone, which
// the QPointer detects, and a cancelled form causes no reload.
void PromoCodesTabScaffold::createCode() {
    QPointer<PromoCodesTabScaffold> self(this);
    PromoCodeFormDialog::openOver(this, std::nullopt, [self](bool saved) {
        if (self && saved) self->load();
    });
}

void PromoCodesTabScaffold::editCode(int row) {
    // The click was queued, so the filter or a reload may have shortened the list since; a row out
    // of range is ignored.
    if (row < 0 || row >= shown_.size()) return;
    QPointer<PromoCodesTabScaffold> self(this);
    PromoCodeFormDialog::openOver(this, shown_[row], [self](bool saved) {
        if (self && saved) self->load();
    });
}

void PromoCodesTabScaffold::deleteCode(int row) {
    if (row < 0 || row >= shown_.size()) return;
    // Copied, because shown_ may be rebuilt before the manager answers and the row could then mean
    // another code.
    const PromoCode code = shown_[row];
    QPointer<PromoCodesTabScaffold> self(this);
    ConfirmDialog::ask(this, QStringLiteral("Supprimer le code promo ?"),
                       QStringLiteral("Le code \"") + code.code + QStringLiteral("\" sera définitivement supprimé."),
                       QStringLiteral("Annuler"), QStringLiteral("Supprimer"), [self, code](bool yes) {
                           // A code without an id is left alone, even after a yes.
                           if (!self || !yes || !code.id) return;
                           try {
                               self->repository_.remove(code);
                           } catch (const RuleViolation& e) {
                               // Nothing deleted: the code's store is not the live one; the manager is told why.
                               SnackBar::show(self, e.message(), SnackBar::Kind::Error);
                               // Skips the reload, since the list has not changed.
                               return;
                           } catch (const std::exception&) {
                               return;  // logged by the repository; the code stays listed
                           }
                           self->load();
                       });
}

void PromoCodesTabScaffold::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeButton();
}

// Keeps the button 24 px from the right and bottom edges: in a tab of 800 by 600, a button of 200
// by 40 goes to (576, 536). Called on each resize, as no layout does this work.
void PromoCodesTabScaffold::placeButton() {
    newButton_->adjustSize();
    newButton_->move(width() - newButton_->width() - 24, height() - newButton_->height() - 24);
    // Puts the button above its sibling area_, which covers the same corner and would otherwise be
    // able to hide it.
    newButton_->raise();
}

} // namespace kestrova
