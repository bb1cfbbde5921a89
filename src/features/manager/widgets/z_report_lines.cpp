/*
 * Turns the day's figures into the text lines of the receipt, adding up nothing itself: date,
 * sales summary, best sellers and cash, set apart by empty lines. The dialog's table writes its
 * quantities with plainQuantity() too, so both read alike.
 */
#include "features/manager/widgets/z_report_lines.h"

#include "core/utils/formatters.h"

#include <QLocale>
#include <cmath>

namespace kestrova {

namespace {
QString money(double amount) { return formatters::formatCurrency(amount, QStringLiteral("DA")); }
} // namespace

QString plainQuantity(double quantity) {
    // The tests guard the conversion, which is undefined for a value qint64 cannot hold. So 3
    // gives "3.0", while 2.5 falls through to the shortest exact form, "2.5".
    if (std::isfinite(quantity) && quantity == std::trunc(quantity) && std::fabs(quantity) < 1e15)
        return QString::number(qint64(quantity)) + QStringLiteral(".0");
    return QString::number(quantity, 'f', QLocale::FloatingPointShortest);
}

QStringList zReportLines(const ZReportData& data, const QDateTime& now) {
    const ZReportSummary& s = data.summary;
    QStringList lines;
    lines << formatters::formatDate(now) << QString() << QStringLiteral("RESUME VENTES")
          << QStringLiteral("Ventes: %1   CA: %2").arg(s.saleCount).arg(money(s.totalRevenue))
          << QStringLiteral("Panier moyen: ") + money(s.averageBasket) << QStringLiteral("Especes: ") + money(s.cash)
          << QStringLiteral("Carte: ") + money(s.card) << QStringLiteral("Cheque: ") + money(s.check)
          << QStringLiteral("Remises: ") + money(s.totalDiscount)
          << QStringLiteral("Articles libres: %1").arg(s.freeItemsCount) << QString() << QStringLiteral("TOP 5 PRODUITS");
    // Three pieces of "Pain" start the line "Pain x3.0 = "; without a title it starts at " x".
    // With no product the heading stands alone.
    for (const TopProduct& p : data.top)
        lines << p.title.value_or(QString()) + QStringLiteral(" x") + plainQuantity(p.totalQty) + QStringLiteral(" = ") +
                     money(p.totalRevenue);
    lines << QString() << QStringLiteral("SITUATION CAISSE") << QStringLiteral("Fond ouverture: ") + money(data.cash.openingCash)
          << QStringLiteral("+ Ventes especes: ") + money(data.cash.totalCashSales)
          << QStringLiteral("- Remboursements especes: ") + money(data.cash.totalCashRefunds)
          << QStringLiteral("- Depenses especes: ") + money(data.cash.totalCashExpenses)
          << QStringLiteral("= Theorique: ") + money(data.cash.expectedCash);
    return lines;
}

} // namespace kestrova
