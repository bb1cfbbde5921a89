/*
 * Turns a sale, its lines and the settings into the rows of a receipt, without drawing anything.
 * The constructor indexes the products by id so that lines without a title can find their name.
 * paperReceipt builds the page and the screen sheet, forPrinter the receipt printer's version, and
 * rows come out in the order they are added. Both take names, quantities, dates and the subtotal
 * from the same helpers, so a change there shows on every kind of receipt, while a change to the
 * rows themselves has to be made in both.
 */
#include "core/receipts/receipt_layout.h"

#include "core/utils/clock.h"
#include "core/utils/formatters.h"
#include "core/utils/money.h"

#include <cmath>

namespace kestrova {

namespace {

using formatters::formatCurrency;

const QString kPageCredit = QStringLiteral("Propulsé par Malvenor - www.malvenor.com");
const QString kScreenCredit = QStringLiteral("Propulsé par QOR · malvenor.com");
const QString kCancelledMark = QStringLiteral("*** VENTE ANNULÉE ***");

// For pages and screens: sets the text size and leaves the printer magnification at 1.
// printerStyle does the opposite and leaves the size at 0.
ReceiptStyle style(ReceiptAlign align, bool bold = false, int size = 0) {
    ReceiptStyle s;
    s.align = align;
    s.bold = bold;
    s.size = size;
    return s;
}

ReceiptStyle printerStyle(ReceiptAlign align, bool bold, int height = 1, int width = 1) {
    ReceiptStyle s;
    s.align = align;
    s.bold = bold;
    s.height = height;
    s.width = width;
    return s;
}

// The receipt printer's styles.
const ReceiptStyle kHeading = printerStyle(ReceiptAlign::Centre, true, 2, 2);
const ReceiptStyle kPlain = printerStyle(ReceiptAlign::Left, false);
const ReceiptStyle kCentred = printerStyle(ReceiptAlign::Centre, false);
const ReceiptStyle kCentredBold = printerStyle(ReceiptAlign::Centre, true);
const ReceiptStyle kLeftBold = printerStyle(ReceiptAlign::Left, true);
const ReceiptStyle kRight = printerStyle(ReceiptAlign::Right, false);
const ReceiptStyle kRightBold = printerStyle(ReceiptAlign::Right, true);
const ReceiptStyle kTotalLabel = printerStyle(ReceiptAlign::Right, true, 2, 1);
const ReceiptStyle kTotalAmount = printerStyle(ReceiptAlign::Right, true, 2, 2);

// An empty title counts as missing, so lineName goes on to the product's title.
bool hasText(const std::optional<QString>& text) { return text && !text->isEmpty(); }

} // namespace

ReceiptLayout::ReceiptLayout(const Sale& sale, const QList<SaleItem>& items, const QList<Product>& products,
                             const ReceiptSettings& settings)
    : sale_(sale), items_(items), settings_(settings) {
    // When two products share an id, the later one wins.
    for (const Product& p : products)
        if (p.id) products_.insert(*p.id, p);
}

QString ReceiptLayout::quantityText(double quantity) {
    // Up to three decimals, trailing zeros dropped, so quantity × price is the line total on paper.
    QString text = QString::number(quantity, 'f', 3);
    while (text.endsWith(u'0')) text.chop(1);
    // 1.5 is first "1.500" and has become "1.5" by now, with nothing more to cut. 10 is first
    // "10.000" and has become "10.": the point stopped the loop, which protects the zero of the
    // ten, and is dropped here.
    if (text.endsWith(u'.')) text.chop(1);
    // A tiny negative quantity such as -0.0001 rounds to "-0.000" and is trimmed to "-0", which is
    // shown as "0".
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

QString ReceiptLayout::priceText(double amount) { return centsText(amount); }

// A mode not listed here is shown as stored, so a new mode prints its raw code until it gets a
// label.
QString ReceiptLayout::paymentLabel(const QString& mode, Target target) {
    if (mode == QLatin1String("cash")) return QStringLiteral("Espèces");
    if (mode == QLatin1String("card"))
        return target == Target::Screen ? QStringLiteral("Carte") : QStringLiteral("Carte bancaire");
    if (mode == QLatin1String("check")) return QStringLiteral("Chèque");
    return mode;
}

// The line's own title wins over the product's, so a sale keeps the name stored with it even if
// the product has since been renamed. With neither, the product id stands in for the name.
QString ReceiptLayout::lineName(const SaleItem& item, Target target) const {
    QString name;
    if (hasText(item.title)) {
        name = *item.title;
    } else if (item.productId && products_.contains(*item.productId)) {
        name = products_.value(*item.productId).title;
    } else {
        const QString id = item.productId ? QString::number(*item.productId) : QString();
        name = (target == Target::Printer ? QStringLiteral("Produit #") : QStringLiteral("#")) + id;
    }
    // Added before the length check, so on the receipt printer the mark counts towards the limit
    // and a long name can push it out. The ellipsis takes one place, which makes a cut name
    // exactly kPrinterNameChars long.
    if (item.isFreeItem) name += QStringLiteral(" (libre)");
    if (target == Target::Printer && name.size() > kPrinterNameChars)
        name = name.left(kPrinterNameChars - 1) + QChar(0x2026);
    return name;
}

QString ReceiptLayout::dateText() const {
    const QDateTime time = parseIso(sale_.dateTime);
    // A stored time that does not read is shown as stored rather than left out.
    return time.isValid() ? formatters::formatDate(time) : sale_.dateTime;
}

// Worked back from the total, so subtotal and tax add up to it: a total of 120 with 20 of tax
// gives 100. A tax above the total gives 0 rather than a negative amount.
double ReceiptLayout::subtotalExcludingTax() const {
    return std::max(0.0, roundCents(sale_.totalAmount - sale_.taxAmount));
}

// Each rate is weighted by its line's amount. Rates are fractions: a line of 30 at 0.20 and one of
// 10 at 0.10 give (6 + 1) / 40 × 100 = 17.5. An empty sale, or one whose lines sum to zero or
// less, gives 0, which also avoids dividing by zero.
double ReceiptLayout::averageTaxRatePercent() const {
    double weighted = 0;
    double amount = 0;
    for (const SaleItem& item : items_) {
        weighted += item.taxRate * item.quantity * item.unitPrice;
        amount += item.quantity * item.unitPrice;
    }
    return amount > 0 ? weighted / amount * 100 : 0;
}

// Meant for the page and the screen: whatever is not Page gets the screen's spacing, overflow and
// credit line.
ReceiptDocument ReceiptLayout::paperReceipt(Target target) const {
    const bool page = target == Target::Page;
    const int s = settings_.fontSize;
    // Two below the base size, held between 7 and 20: a base of 12 gives 10, a base of 8 gives 7.
    // Only the screen's footer and credit use it.
    const int small = qBound(7, s - 2, 20);
    const QString& currency = settings_.currency;
    ReceiptDocument doc;

    doc.addText(settings_.storeName, style(ReceiptAlign::Centre, true, s + 4));
    if (!settings_.address.isEmpty()) doc.addText(settings_.address, style(ReceiptAlign::Centre, false, s));
    doc.addText(dateText(), style(ReceiptAlign::Centre, false, s));
    doc.addText(QStringLiteral("Vente #") + (sale_.id ? QString::number(*sale_.id) : QString()),
                style(ReceiptAlign::Centre, false, s));
    // A cancelled sale is only ever printed again from the history: its paper says so, as the
    // receipt printer's does.
    if (sale_.isCancelled) doc.addText(kCancelledMark, style(ReceiptAlign::Centre, true, s));
    doc.addRule();

    // The name wraps by word on paper, whole however long, and is elided on screen; numbers are
    // never broken: their columns take the width of their widest text.
    constexpr int kLinesTable = 1;
    // Headings and sale lines go through this one function with the same table number, which is
    // what keeps each heading above its column. The four weights add up to 100.
    auto columns = [&](const QString& name, const QString& qty, const QString& price, const QString& total,
                       bool bold, double below) {
        const ReceiptOverflow nameOverflow = page ? ReceiptOverflow::Wrap : ReceiptOverflow::Elide;
        doc.addColumns({ReceiptCell{name, 40, style(ReceiptAlign::Left, bold, s), nameOverflow},
                        ReceiptCell{qty, 15, style(ReceiptAlign::Centre, bold, s), ReceiptOverflow::Keep},
                        ReceiptCell{price, 20, style(ReceiptAlign::Right, bold, s), ReceiptOverflow::Keep},
                        ReceiptCell{total, 25, style(ReceiptAlign::Right, bold, s), ReceiptOverflow::Keep}},
                       0, below, kLinesTable);
    };
    columns(QStringLiteral("LIBELLE"), QStringLiteral("QTE"), QStringLiteral("P.U"), QStringLiteral("TOTAL"),
            true, 0);
    doc.addRule();
    for (const SaleItem& item : items_)
        columns(lineName(item, target), quantityText(item.quantity), priceText(item.unitPrice),
                priceText(item.unitPrice * item.quantity), false, page ? 2 : 0);
    doc.addRule();

    // Label at the left edge, amount at the right edge; the amount keeps its natural width.
    auto totalsRow = [&](const QString& label, const QString& amount, int size, bool bold) {
        const double pad = page ? 1 : 0;
        doc.addColumns({ReceiptCell{label, 1, style(ReceiptAlign::Left, bold, size)},
                        ReceiptCell{amount, 0, style(ReceiptAlign::Right, bold, size), ReceiptOverflow::Keep}},
                       pad, pad);
    };
    totalsRow(QStringLiteral("Sous-total HT"), formatCurrency(subtotalExcludingTax(), currency), s, false);
    totalsRow(settings_.taxLabel, formatCurrency(sale_.taxAmount, currency), s, false);
    // Shown for information: the subtotal comes from the final total, so subtracting this line
    // again would not lead to the total below.
    if (sale_.discountAmount > 0)
        totalsRow(QStringLiteral("Remise"), QStringLiteral("-") + formatCurrency(sale_.discountAmount, currency), s,
                  false);
    // The page has a rule above the total and space below it; the screen has them the other way
    // round.
    if (page) doc.addRule();
    else doc.addSpace(4);
    doc.addColumns({ReceiptCell{QStringLiteral("TOTAL TTC"), 1, style(ReceiptAlign::Left, true, s + 2)},
                    ReceiptCell{formatCurrency(sale_.totalAmount, currency), 0,
                                style(ReceiptAlign::Right, true, s + 2), ReceiptOverflow::Keep}});
    if (page) doc.addSpace(4);
    else doc.addRule();

    doc.addText(QStringLiteral("Règlement : ") + paymentLabel(sale_.paymentMode, target),
                style(ReceiptAlign::Right, false, s));
    // Both amounts must be present, and an amount left over on a card or cheque payment is not
    // shown.
    if (sale_.paymentMode == QLatin1String("cash") && sale_.cashGiven && sale_.changeGiven) {
        doc.addText(QStringLiteral("Reçu : ") + formatCurrency(*sale_.cashGiven, currency),
                    style(ReceiptAlign::Right, false, s));
        doc.addText(QStringLiteral("Monnaie : ") + formatCurrency(*sale_.changeGiven, currency),
                    style(ReceiptAlign::Right, false, s));
    }
    doc.addRule();

    if (!settings_.footer.isEmpty()) {
        if (!page) doc.addSpace(4);
        doc.addText(settings_.footer, style(ReceiptAlign::Centre, false, page ? s - 1 : small));
    }
    if (!page) doc.addSpace(4);
    ReceiptStyle credit = style(ReceiptAlign::Centre, false, page ? s - 2 : small);
    credit.italic = true;
    credit.muted = true;
    doc.addText(page ? kPageCredit : kScreenCredit, credit);
    return doc;
}

// Column weights here are units of the printer's 12-unit grid, so each row of columns must add up
// to 12: 5 + 2 + 2 + 3 for the sale lines, 8 + 4 for the totals.
ReceiptDocument ReceiptLayout::forPrinter() const {
    const QString& currency = settings_.currency;
    ReceiptDocument doc;
    doc.addText(settings_.storeName, kHeading);
    // Prefix and value stay paired so that an empty value drops its whole row, without leaving a
    // lone "Tél: " on the paper.
    const QList<std::pair<QString, QString>> storeBlock{
        {QString(), settings_.address},          {QString(), settings_.address2},
        {QString(), settings_.city},             {QStringLiteral("Tél: "), settings_.phone},
        {QString(), settings_.email},            {QStringLiteral("NIF/RC: "), settings_.taxId},
    };
    for (const auto& [prefix, value] : storeBlock)
        if (!value.isEmpty()) doc.addText(prefix + value, kCentred);
    doc.addRule();
    doc.addText(dateText(), kCentred);
    doc.addText(QStringLiteral("Vente #") + (sale_.id ? QString::number(*sale_.id) : QString()), kCentred);
    if (sale_.isCancelled) doc.addText(kCancelledMark, kCentredBold);
    doc.addRule();

    doc.addColumns({ReceiptCell{QStringLiteral("LIBELLE"), 5, kLeftBold},
                    ReceiptCell{QStringLiteral("QTE"), 2, kCentredBold},
                    ReceiptCell{QStringLiteral("P.U"), 2, kRightBold},
                    ReceiptCell{QStringLiteral("TOTAL"), 3, kRightBold}});
    doc.addRule();
    for (const SaleItem& item : items_)
        doc.addColumns({ReceiptCell{lineName(item, Target::Printer), 5, kPlain},
                        ReceiptCell{quantityText(item.quantity), 2, kCentred},
                        ReceiptCell{priceText(item.unitPrice), 2, kRight},
                        ReceiptCell{priceText(item.unitPrice * item.quantity), 3, kRight}});
    doc.addRule();

    auto totalsRow = [&](const QString& label, const QString& amount) {
        doc.addColumns({ReceiptCell{label, 8, kPlain}, ReceiptCell{amount, 4, kRight}});
    };
    totalsRow(QStringLiteral("Sous-total HT"), formatCurrency(subtotalExcludingTax(), currency));
    QString taxLabel = settings_.taxLabel;
    // Rounded to a whole percent for the label: 17.5 prints as "(18%)". An average that rounds to
    // 0 adds nothing to the label.
    const long rate = std::lround(averageTaxRatePercent());
    if (rate > 0) taxLabel += QStringLiteral(" (%1%)").arg(rate);
    totalsRow(taxLabel, formatCurrency(sale_.taxAmount, currency));
    if (sale_.discountAmount > 0)
        totalsRow(QStringLiteral("Remise"), QStringLiteral("-") + formatCurrency(sale_.discountAmount, currency));
    // Label and amount take a row each, since the amount is printed at double width and needs the
    // room.
    doc.addText(QStringLiteral("TOTAL TTC"), kTotalLabel);
    doc.addText(formatCurrency(sale_.totalAmount, currency), kTotalAmount);
    doc.addRule();

    doc.addText(QStringLiteral("Règlement : ") + paymentLabel(sale_.paymentMode, Target::Printer), kRight);
    if (sale_.paymentMode == QLatin1String("cash") && sale_.cashGiven && sale_.changeGiven) {
        doc.addText(QStringLiteral("Reçu : ") + formatCurrency(*sale_.cashGiven, currency), kRight);
        doc.addText(QStringLiteral("Monnaie : ") + formatCurrency(*sale_.changeGiven, currency), kRight);
    }
    doc.addRule();
    // A sale without an id is encoded as "VENTE#0", while the text row above then ends at the "#".
    doc.addQrCode(QStringLiteral("VENTE#") + QString::number(sale_.id.value_or(0)));
    if (!settings_.footer.isEmpty()) doc.addText(settings_.footer, kCentred);
    // The phone only follows a store name; without a name the row is left out altogether.
    if (!settings_.storeName.isEmpty())
        doc.addText(settings_.phone.isEmpty() ? settings_.storeName
                                              : settings_.storeName + QStringLiteral(" · ") + settings_.phone,
                    kCentred);
    doc.addText(kPageCredit, kCentred);
    // The feed goes before the cut, so that the paper is cut below the empty lines and not at the
    // last text.
    doc.addFeed(4);
    doc.addCut();
    return doc;
}

// Uses no sale data: the lines arrive ready to print and each becomes one row, in the order given,
// between the heading and the cut.
ReceiptDocument ReceiptLayout::forDayReport(const QStringList& lines) {
    ReceiptDocument doc;
    doc.addText(QStringLiteral("ETAT Z"), kHeading);
    doc.addRule();
    for (const QString& line : lines) doc.addText(line, kPlain);
    doc.addFeed(3);
    doc.addCut();
    return doc;
}

} // namespace kestrova
