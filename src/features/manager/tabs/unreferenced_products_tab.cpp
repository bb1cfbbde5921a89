/*
 * Paints one card per group of sales with an unknown barcode, and lets the user complete the
 * matching product in the product form. refresh() copies the manager's groups into the model and
 * switches between the list and the empty text; the constructor runs it once and hands it to
 * redrawOnChange for later changes. The first show queues the load of the groups. A click travels
 * from the delegate through a queued call to addToStock(), then through the form's callback and a
 * second queued call to the manager, which does the promotion. Painting and hit testing both take
 * the button from buttonRect(), so the two must keep using the same item rectangle.
 */
#include "features/manager/tabs/unreferenced_products_tab.h"

#include "core/utils/errors.h"
#include "core/utils/formatters.h"
#include "features/manager/manager_provider.h"
#include "features/manager/redraw_when_shown.h"
#include "features/manager/widgets/number_field_filter.h"
#include "features/manager/widgets/product_form_dialog.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/reading_order.h"
#include "shared/widgets/snack_bar.h"

#include <QAbstractListModel>
#include <QDebug>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

namespace kestrova {

namespace {

// The least height of a row and the least width of a button; both grow when the scaled fonts need
// more room.
constexpr int kCardHeight = 92;
constexpr int kMinCardWidth = 480;
constexpr int kButtonWidth = 150;
const QString kAddText = QStringLiteral("Ajouter au stock");

QFont titleFont() { return theme::scaledFont(14, QFont::Bold); }
QFont detailFont() { return theme::scaledFont(12); }
QFont buttonFont() { return theme::scaledFont(13, QFont::DemiBold); }

// A card as high as its title and two lines of details need at the current text scale.
int cardHeight() {
    // The 30 covers what paint() adds around the text: 4 of inset, 12 down to the details, and 14
    // left below. With a title 20 high and details 16 high the sum is 20 + 36 + 30 = 86, so 92
    // holds; with 28 and 24 it is 110. Another line of details or another offset in paint() has to
    // be counted here too.
    return std::max(kCardHeight, QFontMetrics(titleFont()).height() + 2 * (QFontMetrics(detailFont()).height() + 2) + 30);
}

class GroupModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    // Replaces all rows at once. The swap has to stay between the two reset calls, so that the
    // view drops its old indexes before it reads the new rows.
    void setGroups(const QList<UnknownProductGroup>& groups) {
        beginResetModel();
        groups_ = groups;
        endResetModel();
    }
    // The row is not checked, and the reference lasts only until the next setGroups(); code that
    // runs later must copy what it needs.
    const UnknownProductGroup& at(int row) const { return groups_[row]; }
    // A valid parent has no rows, as a flat list model must answer.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(groups_.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        // The tooltip gives the name in full, which the card may have to elide.
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return groups_[index.row()].name;
        return {};
    }

private:
    QList<UnknownProductGroup> groups_;
};

// The "Ajouter au stock" button, wide enough for its text in the current fonts.
QRect buttonRect(const QRect& card) {
    // Measured from the whole item rectangle, not from the inset card that paint() outlines. For
    // an item at x = 0 that is 600 wide, right() is 599, so a button 150 wide starts at 433. The
    // 28 and 12 are the room left around the text when a large font decides the size.
    const QFontMetrics m(buttonFont());
    const int width = std::max(kButtonWidth, m.horizontalAdvance(kAddText) + 28);
    const int height = std::max(34, m.height() + 12);
    return QRect(card.right() - width - 16, card.center().y() - height / 2, width, height);
}

class GroupDelegate : public QStyledItemDelegate {
public:
    GroupDelegate(UnreferencedProductsTab* tab, GroupModel* model) : QStyledItemDelegate(tab), tab_(tab), model_(model) {}

    // A narrow width: the list gives each card the viewport's width, so a card wider than the
    // viewport (as wide as it was before the scroll bar came) is never cut at the right.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return QSize(kMinCardWidth, cardHeight()); }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const UnknownProductGroup& g = model_->at(index.row());
        // Insetting by 4 on every side leaves a gap of 8 between two neighbouring cards.
        const QRect card = option.rect.adjusted(4, 4, -4, -4);
        // The view uses the same painter for the following rows, so the pen, brush, font and
        // render hint are restored at the end.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(QColor(0xE0, 0xE0, 0xE0));
        p->setBrush(option.palette.color(QPalette::Base));
        p->drawRoundedRect(card, 8, 8);
        // The orange question mark in front.
        const QRect icon(card.left() + 14, card.center().y() - 18, 36, 36);
        p->setPen(Qt::NoPen);
        p->setBrush(palette::withAlpha(palette::orange, 0.18));
        p->drawEllipse(icon);
        p->setPen(palette::orange);
        p->setFont(theme::scaledFont(20, QFont::Bold));
        p->drawText(icon, Qt::AlignCenter, QStringLiteral("?"));
        // Takes option.rect, as editorEvent() does; passing the inset card would move the drawn
        // button away from its clickable area.
        const QRect button = buttonRect(option.rect);
        const int textLeft = icon.right() + 14;
        // The text stops 12 before the button. In an item 600 wide at x = 0 the text starts at 67
        // and the button at 433, which leaves 354. The floor of 40 keeps the width positive in a
        // very narrow list.
        const int textWidth = std::max(40, button.left() - 12 - textLeft);
        const QFontMetrics tm(titleFont());
        p->setFont(titleFont());
        p->setPen(option.palette.color(QPalette::Text));
        p->drawText(QRect(textLeft, card.top() + 10, textWidth, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    tm.elidedText(g.name, Qt::ElideRight, textWidth));
        const QFontMetrics sm(detailFont());
        p->setFont(detailFont());
        p->setPen(QColor(0x61, 0x61, 0x61));
        // detailText() joins its two lines with one line break; cardHeight() reserves room for
        // exactly these two.
        const QStringList lines = UnreferencedProductsTab::detailText(g.scannedBarcode, g.totalQty, g.lastUnitPrice, g.saleCount)
                                      .split(QLatin1Char('\n'));
        int y = card.top() + 12 + tm.height();
        for (const QString& line : lines) {
            p->drawText(QRect(textLeft, y, textWidth, sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                        sm.elidedText(line, Qt::ElideRight, textWidth));
            y += sm.height() + 2;
        }
        p->setPen(Qt::NoPen);
        p->setBrush(palette::blue);
        p->drawRoundedRect(button, 6, 6);
        p->setPen(Qt::white);
        p->setFont(buttonFont());
        p->drawText(button, Qt::AlignCenter, kAddText);
        p->restore();
    }

    // Handles only a release inside the button. Returning false leaves other events to the view.
    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option, const QModelIndex& index) override {
        if (event->type() != QEvent::MouseButtonRelease) return false;
        if (!buttonRect(option.rect).contains(static_cast<QMouseEvent*>(event)->position().toPoint())) return false;
        QPointer<UnreferencedProductsTab> tab(tab_);
        // Copied now, because the model may be reset before the queued call runs.
        const QString code = model_->at(index.row()).scannedBarcode;
        // Queued so that the view finishes with the mouse event before a form opens over it.
        QTimer::singleShot(0, tab_, [tab, code] { if (tab) tab->addToStock(code); });
        return true;
    }

private:
    UnreferencedProductsTab* tab_;
    GroupModel* model_;
};

} // namespace

UnreferencedProductsTab::UnreferencedProductsTab(ManagerProvider& manager, QWidget* parent)
    : QWidget(parent), manager_(manager) {
    setObjectName(QStringLiteral("unreferencedProductsTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 8);
    body_ = new QStackedWidget(this);
    auto* model = new GroupModel(this);
    // Kept under its base type because GroupModel is local to this file; refresh() casts it back,
    // so no other model may be stored here.
    model_ = model;
    list_ = new QListView(body_);
    list_->setObjectName(QStringLiteral("unknownGroups"));
    list_->setModel(model);
    list_->setItemDelegate(new GroupDelegate(this, model));
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setFrameShape(QFrame::NoFrame);
    auto* empty = new QLabel(QStringLiteral("Aucun produit non référencé en attente"), body_);
    empty->setObjectName(QStringLiteral("noUnknownProducts"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setStyleSheet(QStringLiteral("color: #9E9E9E;"));
    // The order sets the page numbers: 0 is the list and 1 the empty text, as refresh() and
    // showsEmptyText() expect.
    body_->addWidget(list_);
    body_->addWidget(empty);
    layout->addWidget(body_, 1);
    redrawOnChange(this, manager_.catalogueState(), [this] { refresh(); }, CatalogueState::UnknownGroups);
    // Needs the model and both pages in place, so it comes after they are built.
    refresh();
    reading_order::apply(this);
}

void UnreferencedProductsTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Once, after the first frame is drawn.
    if (loadScheduled_) return;
    // Set before the call is queued, so a second show in between does not start another load. It
    // is not reset: the tab loads once in its lifetime, and later shows rely on the change
    // notification.
    loadScheduled_ = true;
    QPointer<UnreferencedProductsTab> self(this);
    QTimer::singleShot(0, this, [self] { if (self) self->manager_.loadUnknownProductGroups(); });
}

QString UnreferencedProductsTab::detailText(const QString& code, double totalQty, double lastUnitPrice, qint64 saleCount) {
    return QStringLiteral("Code-barres : ") + code + QLatin1Char('\n') + QStringLiteral("Quantité vendue : ") +
           number_field::decimalText(totalQty) + QStringLiteral(" · Dernier prix : ") +
           formatters::formatCurrency(lastUnitPrice, QStringLiteral("DA")) + QStringLiteral(" · ") + QString::number(saleCount) +
           QStringLiteral(" vente(s)");
}

bool UnreferencedProductsTab::showsEmptyText() const { return body_->currentIndex() == 1; }

// In the coordinates of the list's viewport, so it moves with scrolling. The row must exist: an
// empty item rectangle would still give a button-sized result.
QRect UnreferencedProductsTab::addButtonRect(int row) const { return buttonRect(list_->visualRect(list_->model()->index(row, 0))); }

// The view keeps the sizes it got from sizeHint(), so a new cardHeight() needs a fresh layout,
// queued until this event has been handled.
void UnreferencedProductsTab::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new text scale: the cards are laid out again at their new height.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        QTimer::singleShot(0, this, [this] { list_->doItemsLayout(); });
}

void UnreferencedProductsTab::refresh() {
    const QList<UnknownProductGroup> groups = manager_.unknownProductGroups();
    static_cast<GroupModel*>(model_)->setGroups(groups);
    body_->setCurrentIndex(groups.isEmpty() ? 1 : 0);
}

// Looks up the product behind the code, opens the form on it and promotes the group with the
// form's result. Each step that waits checks again that the tab still exists.
void UnreferencedProductsTab::addToStock(const QString& code) {
    std::optional<Product> product;
    // This runs from a timer, and an exception must not escape into Qt's event loop. A failed
    // lookup is logged and ends the action before a form opens.
    try {
        product = manager_.findProductForUnknownBarcode(code);
    } catch (const std::exception& e) {
        qInfo().noquote() << "[UnreferencedProducts] lookup error: " + errorText(e);
        return;
    }
    // The click was queued, so the tab may have been hidden since; neither a message nor a form
    // then appears.
    if (!isVisible()) return;
    if (!product) {
        SnackBar::show(this, QStringLiteral("Produit introuvable pour ce code-barres"), SnackBar::Kind::Error, 4000);
        return;
    }
    QPointer<UnreferencedProductsTab> self(this);
    ProductFormDialog::openOver(this, product, [self, code](std::optional<ProductFormResult> result) {
        // An empty result means the form gave no product, and nothing is changed.
        if (!result || !self) return;
        // The result is copied into the queued call, since the callback's argument is gone by
        // then. Queuing lets the form's callback return before the manager runs and a message is
        // shown.
        QTimer::singleShot(0, self.data(), [self, code, r = *result] {
            if (!self || !self->isVisible()) return;
            // The group is the code as the till stored it, whatever code the product now carries.
            if (self->manager_.promoteUnknownProductToStock(code, r.product, r.stockShownInForm))
                SnackBar::show(self, QStringLiteral("Produit ajouté au stock"), SnackBar::Kind::Success);
            else
                SnackBar::show(self, self->manager_.error().value_or(QStringLiteral("Erreur")), SnackBar::Kind::Error);
        });
    });
}

} // namespace kestrova
