/*
 * Lays out a stored sale for reading: heading and date, a five-column grid of the lines, then
 * total, discount, payment and note. The constructor does this in one pass and in a fixed order:
 * it fills the body, puts it in a scroll area, and only then measures the finished content to set
 * the dialog's width and height. Line quantities and rebates are shown without their stored sign,
 * and roundCents decides whether a rebate or discount counts as zero.
 */
#include "features/manager/widgets/sale_detail_dialog.h"

#include "core/utils/formatters.h"
#include "core/utils/money.h"
#include "features/manager/widgets/sale_dialog_parts.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/reading_order.h"

#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>

namespace kestrova {

namespace {

const QString kDa = QStringLiteral("DA");
const QColor kGreyText{0x75, 0x75, 0x75};
const QColor kGreen{0x2E, 0x7D, 0x32};
const QColor kDeepOrange{0xE6, 0x4A, 0x19};

// Plain text keeps a product title that contains markup from being rendered as such. A default
// QColor is invalid and leaves the label in its normal colour. The label has no parent until a
// layout takes it.
QLabel* cell(const QString& text, const QColor& colour = {}, bool bold = false) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(theme::scaledFont(12, bold ? QFont::Bold : QFont::Normal));
    label->setContentsMargins(6, 6, 6, 6);
    if (colour.isValid()) label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    return label;
}

// The catalogue column: the catalogue price struck through above the price paid, for a rebated line.
QWidget* priceCell(const SaleLine& line, bool rebated) {
    const double unit = line.unitPrice;
    const double catalogue = line.catalogPrice;
    // Without a rebate only the price paid is shown, even where the catalogue price differs from
    // it.
    if (!rebated) return cell(formatters::formatCurrency(unit, kDa));
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // A rebated line whose catalogue price is zero shows the price paid alone, not a zero struck
    // through.
    if (roundCents(catalogue) > 0) {
        QLabel* struck = cell(formatters::formatCurrency(catalogue, kDa), palette::grey);
        struck->setObjectName(QStringLiteral("cataloguePrice"));
        QFont font = struck->font();
        font.setStrikeOut(true);
        struck->setFont(font);
        // The bottom margin is dropped so that the two prices read as a pair; the 6 pixels above
        // the price paid remain between them.
        struck->setContentsMargins(6, 6, 6, 0);
        column->addWidget(struck);
    }
    QLabel* paid = cell(formatters::formatCurrency(unit, kDa), kGreen);
    paid->setObjectName(QStringLiteral("paidPrice"));
    column->addWidget(paid);
    return box;
}

} // namespace

// The comparison is exact, case included: "cash" gives "Espèces", while "Cash" would be shown as
// it is.
QString SaleDetailDialog::modeLabel(const QString& mode) {
    if (mode == QLatin1String("cash")) return QStringLiteral("Espèces");
    if (mode == QLatin1String("card")) return QStringLiteral("Carte bancaire");
    if (mode == QLatin1String("check")) return QStringLiteral("Chèque");
    return mode;
}

// The stretch between the two labels pushes the value to the right edge. The row is returned
// without a parent, so the caller has to put it in a layout.
QWidget* SaleDetailDialog::detailRow(const QString& label, const QString& value, bool bold) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("detailRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    auto* caption = new QLabel(label);
    caption->setTextFormat(Qt::PlainText);
    caption->setObjectName(QStringLiteral("detailLabel"));
    caption->setStyleSheet(QStringLiteral("color: %1;").arg(kGreyText.name()));
    auto* shown = new QLabel(value);
    shown->setTextFormat(Qt::PlainText);
    shown->setObjectName(QStringLiteral("detailValue"));
    shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (bold) shown->setFont(theme::scaledFont(15, QFont::Bold));
    layout->addWidget(caption);
    layout->addStretch(1);
    layout->addWidget(shown);
    return row;
}

SaleDetailDialog::SaleDetailDialog(const Sale& sale, const QList<SaleLine>& lines, QWidget* parent)
    : QDialog(parent), grid_(new QGridLayout) {
    const QString title = QStringLiteral("Vente #") + QString::number(sale.id.value_or(0));
    setWindowTitle(title);
    setFixedWidth(theme::scaledPixels(520));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 18, 20, 14);
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* heading = new QLabel(title);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(theme::scaledFont(18, QFont::Bold));
    layout->addWidget(heading);
    auto* when = new QLabel(formatters::formatDate(sale.dateTime));
    when->setTextFormat(Qt::PlainText);
    when->setStyleSheet(QStringLiteral("color: %1;").arg(kGreyText.name()));
    layout->addWidget(when);

    auto* table = new QFrame;
    table->setObjectName(QStringLiteral("linesTable"));
    table->setStyleSheet(QStringLiteral("QFrame#linesTable { border: 1px solid #E0E0E0; border-radius: 4px; }"));
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(0);
    grid_->setVerticalSpacing(0);
    // The stretches add up to 10, so the title column aims at three tenths of the width and the
    // quantity at one tenth, as far as the contents' minimum widths allow. Both arrays are indexed
    // by column and must keep as many entries as the loop has turns.
    const int stretch[] = {3, 1, 2, 2, 2};
    const char* headers[] = {"Désignation", "Qté", "Catalogue", "Rabais", "Total"};
    for (int c = 0; c < 5; ++c) {
        grid_->setColumnStretch(c, stretch[c]);
        // Side by side without spacing, the headers' own backgrounds make the grey heading row.
        QLabel* header = cell(QString::fromUtf8(headers[c]), {}, true);
        // This replaces any style sheet set in cell, so a text colour passed to cell for a heading
        // would be lost.
        header->setStyleSheet(QStringLiteral("background: #F5F5F5;"));
        grid_->addWidget(header, 0, c);
    }
    // Row 0 holds the headings.
    int r = 1;
    for (const SaleLine& line : lines) {
        // The sign is dropped here and the minus is written by hand in the rebate column, so a
        // stored discount of -5 and one of 5 read the same. Testing the rounded amount keeps a
        // tiny floating-point residue from marking a line as rebated.
        const double rebate = std::fabs(line.discount);
        const bool rebated = roundCents(rebate) > 0;
        const double quantity = std::fabs(line.quantity);
        auto* name = new QWidget;
        auto* nameLayout = new QHBoxLayout(name);
        nameLayout->setContentsMargins(0, 0, 0, 0);
        nameLayout->setSpacing(2);
        QLabel* titleLabel = cell(line.productTitle.value_or(QStringLiteral("?")));
        titleLabel->setWordWrap(true);
        nameLayout->addWidget(titleLabel, 1);
        if (line.isFreeItem) {
            auto* freeMark = new QLabel(QStringLiteral("Libre"));
            freeMark->setObjectName(QStringLiteral("freeMark"));
            freeMark->setFont(theme::scaledFont(10, QFont::Bold));
            freeMark->setStyleSheet(QStringLiteral("color: %1; border: 1px solid %1; border-radius: 3px; padding: 0 3px;")
                                    .arg(kDeepOrange.name()));
            nameLayout->addWidget(freeMark, 0, Qt::AlignVCenter);
        }
        grid_->addWidget(name, r, 0);
        // Weighed lines keep their fraction (2.5 kg reads 2.50), as in the return dialog.
        grid_->addWidget(cell(sale_dialog_parts::quantityText(quantity)), r, 1);
        grid_->addWidget(priceCell(line, rebated), r, 2);
        grid_->addWidget(rebated ? cell(QStringLiteral("-") + formatters::formatCurrency(rebate, kDa), palette::orange)
                                 : cell(QStringLiteral("—"), palette::grey),
                         r, 3);
        // unitPrice is the price paid, so the rebate is not taken off again: 2.5 at 120 gives 300.
        // The unsigned quantity keeps a line stored with a negative quantity in line with the
        // quantity column.
        grid_->addWidget(cell(formatters::formatCurrency(line.unitPrice * quantity, kDa)), r, 4);
        ++r;
    }
    // The grid has no owner until this call; the frame takes it over, and the cells already in it
    // become the frame's children.
    table->setLayout(grid_);
    layout->addWidget(table);

    auto* rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    rule->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
    layout->addWidget(rule);
    layout->addWidget(detailRow(QStringLiteral("Total TTC"), formatters::formatCurrency(sale.totalAmount, kDa), true));
    if (roundCents(sale.discountAmount) != 0)
        layout->addWidget(detailRow(QStringLiteral("Remise"), QStringLiteral("-") + formatters::formatCurrency(sale.discountAmount, kDa)));
    layout->addWidget(detailRow(QStringLiteral("Mode paiement"), modeLabel(sale.paymentMode)));
    // Only an absent value drops this row or the next; a stored zero is still shown.
    if (sale.cashGiven)
        layout->addWidget(detailRow(QStringLiteral("Espèces remises"), formatters::formatCurrency(*sale.cashGiven, kDa)));
    if (sale.changeGiven)
        layout->addWidget(detailRow(QStringLiteral("Monnaie rendue"), formatters::formatCurrency(*sale.changeGiven, kDa)));
    if (sale.notes && !sale.notes->isEmpty()) {
        auto* note = new QLabel(QStringLiteral("Note : ") + *sale.notes);
        note->setTextFormat(Qt::PlainText);
        note->setObjectName(QStringLiteral("saleNote"));
        note->setWordWrap(true);
        QFont font = theme::scaledFont(12);
        font.setItalic(true);
        note->setFont(font);
        note->setStyleSheet(QStringLiteral("color: %1;").arg(kGreyText.name()));
        layout->addWidget(note);
    }

    auto* scroll = new QScrollArea;
    scroll->setWidget(body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll, 1);
    auto* close = new QPushButton(QStringLiteral("Fermer"));
    // A dialog's Enter key presses an auto-default button; with this off, Enter does not close the
    // dialog.
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(close);
    outer->addLayout(actions);

    // As tall as the content, never past the screen; wider than 520 when large amounts need it, so
    // that no amount is cut at the right edge (the content does not scroll sideways).
    body->adjustSize();
    // The parent's screen is used because the dialog has not been shown yet. With an available
    // height of 1040 the room is 1040 - 160 = 880; the fixed figures apply when no screen is
    // found.
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const int room = screen ? screen->availableGeometry().height() - 160 : 600;
    const int scrollBar = scroll->verticalScrollBar()->sizeHint().width();
    const int screenWidth = screen ? screen->availableGeometry().width() - 40 : 1000;
    // 40 is the outer layout's two side margins of 20. The scroll bar's width is counted even if
    // the bar never shows, so that it cannot take room from the amounts. A body needing 560 with a
    // bar of 16 gives 560 + 40 + 16 = 616, and the screen's limit wins over all of it.
    setFixedWidth(qMin(screenWidth, qMax(theme::scaledPixels(520), body->minimumSizeHint().width() + 40 + scrollBar)));
    // The wrapped titles' height at the dialog's own width, not at the body's first guess.
    const int width = this->width() - 40 - scrollBar;
    const int height = body->hasHeightForWidth() ? body->heightForWidth(width) : body->sizeHint().height();
    // Content of 300 in a room of 880 gets 300, and content of 1500 gets 880 and scrolls. On a
    // very low screen the room still counts as 200.
    scroll->setMinimumHeight(qMin(height, qMax(200, room)));
    adjustSize();
    reading_order::apply(this);
}

} // namespace kestrova
