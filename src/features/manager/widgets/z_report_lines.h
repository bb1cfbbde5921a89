#pragma once
// The day (Z) report's figures and the plain text lines it sends to the receipt printer. The lines
// carry no accents in their labels; amounts are written with "DA", whatever the till's symbol.
#include "core/models/sale_figures.h"
#include "core/services/cashier_close_service.h"

#include <QDateTime>
#include <QList>
#include <QStringList>

namespace kestrova {

struct ZReportData {
    ZReportSummary summary;
    QList<HourFigures> hours;   // the hours that had sales
    QList<TopProduct> top;      // best first, at most five
    DayStats cash;
};

// The report as printed, the first line being the moment it was printed.
QStringList zReportLines(const ZReportData& data, const QDateTime& now);
// A quantity as the plain decimal text of the number: a whole one keeps a trailing ".0".
QString plainQuantity(double quantity);

} // namespace kestrova
