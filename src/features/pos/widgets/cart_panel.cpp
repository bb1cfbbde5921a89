/*
 * Builds the widgets once in the constructor and afterwards only updates them. A stack holds a
 * placeholder page and a page of lines, and refresh() picks one by whether the cart is empty. A
 * change signalled by PosProvider leads to refresh(), which hands the lines to CartView and
 * rewrites the rebate band. Column widths travel the other way: CartView announces them and the
 * two header labels copy them.
 */
#include "features/pos/widgets/cart_panel.h"

#include "core/utils/formatters.h"
#include "features/pos/pos_provider.h"
#include "shared/theme/icons.h"
#include "shared/theme/palette.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kestrova {

namespace {

// A width of 0 leaves the label's width to its layout.
QLabel* headerLabel(const QString& text, Qt::Alignment align, int width = 0) {
    auto* label = new QLabel(text);
    label->setProperty("role", "cartHeader");
    label->setAlignment(align | Qt::AlignVCenter);
    if (width > 0) label->setFixedWidth(width);
    return label;
}

QWidget* makeHeader(QLabel* quantity, QLabel* total) {
    auto* header = new QWidget;
    auto* layout = new QHBoxLayout(header);
    // The side margins 12 and 4 equal the kPadLeft and kPadRight of a row, so headings and row
    // contents share their edges.
    layout->setContentsMargins(12, 4, 4, 4);
    layout->setSpacing(0);
    layout->addWidget(headerLabel("Article", Qt::AlignLeft), 1);
    layout->addWidget(quantity);
    layout->addWidget(total);
    // Blank room as wide as the rows' delete button keeps "Total" over the totals.
    layout->addSpacing(CartView::kDeleteWidth);
    return header;
}

} // namespace

CartPanel::CartPanel(PosProvider& pos, const QString& currency, std::function<void()> onFreeItem, QWidget* parent)
    : QWidget(parent), pos_(pos), currency_(currency), stack_(new QStackedWidget), view_(new CartView(pos, currency)),
      rebateBand_(new QLabel) {
    setObjectName("CartPanel");

    // No line: a placeholder over all the room.
    auto* empty = new QWidget;
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch(1);
    auto* scannerIcon = new QLabel;
    scannerIcon->setPixmap(icons::pixmap(icons::Icon::Barcode, palette::withAlpha(Qt::white, 0.3), 64));
    scannerIcon->setAlignment(Qt::AlignCenter);
    auto* placeholder = new QLabel("Scanner un article ou utiliser le bouton\nci-dessous pour ajouter un produit libre");
    placeholder->setObjectName("cartPlaceholder");
    placeholder->setProperty("role", "placeholder");
    placeholder->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(scannerIcon);
    emptyLayout->addSpacing(12);
    emptyLayout->addWidget(placeholder);
    emptyLayout->addStretch(1);

    // Lines: the header, the view, the rebate band.
    auto* lines = new QWidget;
    auto* linesLayout = new QVBoxLayout(lines);
    linesLayout->setContentsMargins(0, 0, 0, 0);
    linesLayout->setSpacing(0);
    totalHeader_ = headerLabel("Total", Qt::AlignRight);
    totalHeader_->setContentsMargins(0, 0, 4, 0);
    quantityHeader_ = headerLabel("Qté", Qt::AlignHCenter);
    linesLayout->addWidget(makeHeader(quantityHeader_, totalHeader_));
    linesLayout->addWidget(view_, 1);
    auto* band = new QFrame;
    band->setObjectName("RebateBand");
    auto* bandLayout = new QHBoxLayout(band);
    bandLayout->setContentsMargins(12, 6, 12, 6);
    rebateBand_->setObjectName("rebateTotal");
    rebateBand_->setTextFormat(Qt::PlainText);
    rebateBand_->setProperty("tone", "orange");
    rebateBand_->setStyleSheet("font-weight: 700;");
    rebateBand_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bandLayout->addWidget(rebateBand_);
    linesLayout->addWidget(band);
    band->setVisible(false);

    // The order of the two calls counts: refresh() selects the placeholder as index 0 and the
    // lines as index 1.
    stack_->addWidget(empty);
    stack_->addWidget(lines);

    auto* freeButton = new QPushButton("+ Produit libre");
    freeButton->setObjectName("freeItemButton");
    freeButton->setProperty("role", "outlined");
    // A click must not take the keyboard focus from the widget that has it.
    freeButton->setFocusPolicy(Qt::NoFocus);
    connect(freeButton, &QPushButton::clicked, this, [onFreeItem] {
        // Calling an empty std::function would throw, so a panel built without a callback has a
        // button that does nothing.
        if (onFreeItem) onFreeItem();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(stack_, 1);
    auto* freeRow = new QHBoxLayout;
    freeRow->setContentsMargins(8, 0, 8, 4);
    freeRow->addWidget(freeButton);
    layout->addLayout(freeRow);

    // The header's columns are as wide as the rows'.
    const auto alignHeader = [this] {
        quantityHeader_->setFixedWidth(view_->columns().quantity);
        totalHeader_->setFixedWidth(view_->columns().total);
    };
    // Needed once by hand, because columnsChanged only tells of later changes.
    alignHeader();
    connect(view_, &CartView::columnsChanged, this, alignHeader);
    connect(&pos_, &PosProvider::changed, this, &CartPanel::refresh);
    refresh();
}

// isVisibleTo() ignores whether the panel itself is on screen, but it is false while the
// placeholder page hides the lines.
QString CartPanel::rebateTotalText() const {
    return rebateBand_->parentWidget()->isVisibleTo(this) ? rebateBand_->text() : QString();
}

void CartPanel::refresh() {
    const QList<CartItem> items = pos_.cartItems();
    view_->setLines(items);

    const double rebates = pos_.summary().lineRebates;
    const QString band = QStringLiteral("Total rabais accordés : -") + formatters::formatCurrency(rebates, currency_);
    rebateBand_->parentWidget()->setVisible(rebates > 0);
    // Without rebates the hidden band keeps its old text, which is why rebateTotalText() looks at
    // the visibility first. An equal text is not set again.
    if (rebates > 0 && rebateBand_->text() != band) rebateBand_->setText(band);
    stack_->setCurrentIndex(items.isEmpty() ? 0 : 1);
}

} // namespace kestrova
