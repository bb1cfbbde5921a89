#pragma once
// What a return of sale lines refunds: the money the customer paid for them, never more than the
// sale's total over all its returns.
#include <QList>
#include <QtGlobal>

namespace kestrova {

// What the customer paid for a sale, which is what prices a return of its lines.
struct RefundBasis {
    double saleTotal = 0;        // the sale's total_amount
    double linesTotal = 0;       // sum of unit_price × quantity over all its lines
    double alreadyRefunded = 0;  // sum of total_refund of its earlier returns
};

struct ReturnedLine {
    double unitPrice = 0;
    double quantity = 0;
};

struct RefundQuote {
    QList<double> lines;  // one refund per returned line, in cents
    double total = 0;
};

class RefundPricing {
public:
    // Each line's unit_price × quantity scaled by the sale's total over the sum of its line totals
    // (nothing when that sum is not above 0), in cents; all refunds of a sale together never pass
    // its total. A return that completes the sale refunds exactly what is left of the total. The
    // return dialog shows what will be stored.
    static RefundQuote quote(const RefundBasis& basis, const QList<ReturnedLine>& lines, bool completesSale = false);

    // The share of a sale's `points` that one of its returns moves: of the points it earned (taken
    // back) or of those it spent (given back). The whole points of the share of the line values
    // returned up to and with this return (unit_price × quantity, over `linesTotal`), less those of
    // the share returned before it, so that partial returns add up to the sale's points; all that
    // is left when the return completes the sale.
    static qint64 pointsOfReturn(qint64 points, double linesTotal, double returnedBefore, double returnedNow,
                                 bool completesSale);
};

} // namespace kestrova
