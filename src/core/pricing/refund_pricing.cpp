/*
 * Prices a return by scaling its lines to what the sale was paid, then moves the rounding
 * difference into the lines so that they add up to the total. A separate calculation shares
 * loyalty points over partial returns. Neither keeps state: earlier refunds and returned values
 * come in as arguments.
 */
#include "core/pricing/refund_pricing.h"

#include "core/utils/money.h"

#include <algorithm>

namespace kestrova {

RefundQuote RefundPricing::quote(const RefundBasis& basis, const QList<ReturnedLine>& lines, bool completesSale) {
    RefundQuote quote;
    const double scale = basis.linesTotal > 0 ? basis.saleTotal / basis.linesTotal : 0.0;
    const double left = std::max(0.0, roundCents(basis.saleTotal - basis.alreadyRefunded));
    double sum = 0;
    for (const ReturnedLine& l : lines) {
        const double r = std::max(0.0, roundCents(l.unitPrice * l.quantity * scale));
        quote.lines << r;
        sum += r;
    }
    sum = roundCents(sum);
    double target = std::min(sum, left);
    // Lines rounded one by one may miss the last cent of a sale returned whole.
    if (completesSale && scale > 0 && !quote.lines.isEmpty()) target = left;

    // Above 0 only when the return completes the sale: 10 paid for three lines of 10 gives 3.33
    // each, and the last line takes the missing cent as 3.34.
    double diff = roundCents(target - sum);
    if (diff > 0) {
        quote.lines.last() = roundCents(quote.lines.last() + diff);
    } else {
        for (qsizetype i = quote.lines.size() - 1; i >= 0 && diff < 0; --i) {
            // A line gives up no more than it holds: refunds of 4 and 3 with 5 left become 4 and
            // 1.
            const double take = std::min(quote.lines[i], -diff);
            quote.lines[i] = roundCents(quote.lines[i] - take);
            diff = roundCents(diff + take);
        }
    }
    quote.total = target;
    return quote;
}

qint64 RefundPricing::pointsOfReturn(qint64 points, double linesTotal, double returnedBefore, double returnedNow,
                                     bool completesSale) {
    if (points <= 0) return 0;
    const auto pointsOf = [&](double returned) -> qint64 {
        if (!(linesTotal > 0) || !(returned > 0)) return 0;
        return qint64(floorToWholeUnits(double(points) * std::min(1.0, returned / linesTotal)));
    };
    const qint64 before = pointsOf(returnedBefore);
    const qint64 after = completesSale ? points : pointsOf(returnedBefore + returnedNow);
    // Taking the difference of two running shares loses no point: 10 points over three equal
    // returns move 3, 3 and 4.
    return std::max<qint64>(0, after - before);
}

} // namespace kestrova
