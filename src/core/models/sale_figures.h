#pragma once
// The figures that sum sales up, as the statistics repository hands them to the back office's
// tables, the day report and the exports. Cancelled sales are in none of them.
#include <QList>
#include <QString>
#include <optional>

namespace kestrova {

// The sales of a day or a period.
struct PeriodFigures {
    qint64 saleCount = 0;
    double totalRevenue = 0;
    double averageBasket = 0;  // 0 without sales
};

// A period against the one before it, of the same length and ending 1 ms before it starts.
struct PeriodComparison {
    PeriodFigures current;
    PeriodFigures previous;
    // (c − p) / p × 100; when p is 0: 100 if c > 0, else 0.
    double revenueChangePct = 0;
    double countChangePct = 0;
    double basketChangePct = 0;
};

// One hour of a day that had sales.
struct HourFigures {
    int hour = 0;  // 0 to 23
    qint64 saleCount = 0;
    double revenue = 0;
};

// The totals of the day (Z) report.
struct ZReportSummary {
    qint64 saleCount = 0;
    double totalRevenue = 0;
    double averageBasket = 0;
    double cash = 0;
    double card = 0;
    double check = 0;
    double totalDiscount = 0;
    qint64 freeItemsCount = 0;
};

// A best seller: a catalogue product, or the lines of one title that have none.
struct TopProduct {
    std::optional<qint64> productId;
    std::optional<QString> title;
    std::optional<QString> barcode;
    double totalQty = 0;
    double totalRevenue = 0;
};

// A free item given, with the time of its sale.
struct FreeItemSold {
    qint64 saleItemId = 0;
    qint64 saleId = 0;
    QString saleDateTime;
    std::optional<QString> title;
    std::optional<QString> barcode;
    double quantity = 0;
    double unitPrice = 0;
};

// Report figures over every sale that matches a filter.
struct FilteredTotals {
    qint64 saleCount = 0;
    double totalRevenue = 0;
    double averageBasket = 0;
    double totalTax = 0;
};

struct DayRevenue {
    QString day;  // "yyyy-MM-dd"
    double revenue = 0;
    qint64 saleCount = 0;
};

struct PaymentRevenue {
    QString paymentMode;
    double revenue = 0;
};

} // namespace kestrova
