/*
 * Serves one page of sales to a table view. setPage swaps in the sales, their rebates by sale id
 * and the ids with a partial return; data() then answers the view's queries from those three
 * containers, reading nothing from elsewhere. Signs and "is there a discount" tests go through
 * roundCents, so colour, text and isReturnable agree on the same rounded amount. The actions
 * column has no text here: the sales tab's delegate draws it from saleAt and hasPartialReturn.
 */
#include "features/manager/tabs/sales_history_model.h"

#include "core/utils/formatters.h"
#include "core/utils/money.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"

#include <QBrush>
#include <cmath>

namespace kestrova {

namespace {
const QString kDa = QStringLiteral("DA");
// Stands in for an absent discount or rebate in the cells, and for a missing date or reason in the
// cancellation tooltip.
const QString kNone = QStringLiteral("—");
const QColor kMutedGrey{0x9E, 0x9E, 0x9E};
const QColor kCancelledRow{0xB7, 0x1C, 0x1C, 77};  // dark red at 30 %
const QColor kNegativeRow{0xFF, 0xEB, 0xEE};
} // namespace

SalesHistoryModel::SalesHistoryModel(QObject* parent) : QAbstractTableModel(parent) {}

// All three containers change inside one model reset, so a view never pairs new sales with old
// rebates. The reset also drops the view's current row and selection; a caller who wants them kept
// has to restore them afterwards.
void SalesHistoryModel::setPage(const QList<Sale>& sales, const QMap<qint64, double>& lineRebates,
                                const QSet<qint64>& partialReturns) {
    beginResetModel();
    sales_ = sales;
    lineRebates_ = lineRebates;
    partialReturns_ = partialReturns;
    endResetModel();
}

// The row must exist, as the list is read without a bounds check. A sale without an id cannot be
// looked up and counts as having no rebate.
double SalesHistoryModel::lineRebateOf(int row) const {
    const Sale& s = sales_.at(row);
    return s.id ? lineRebates_.value(*s.id, 0) : 0;
}

bool SalesHistoryModel::hasPartialReturn(int row) const {
    const Sale& s = sales_.at(row);
    return s.id && partialReturns_.contains(*s.id);
}

// Uses the same rounded total as the "negative" test in data(), so a sale tinted as negative is
// never returnable. A total of exactly zero is returnable.
bool SalesHistoryModel::isReturnable(const Sale& sale) { return !sale.isCancelled && roundCents(sale.totalAmount) >= 0; }

QString SalesHistoryModel::modeLabel(const QString& mode) {
    if (mode == QLatin1String("cash")) return QStringLiteral("Espèces");
    if (mode == QLatin1String("card")) return QStringLiteral("Carte");
    if (mode == QLatin1String("check")) return QStringLiteral("Chèque");
    return mode;
}

// With no date and the reason "Erreur" this gives "Annulée le — — Erreur"; an empty reason is
// treated like an absent one.
QString SalesHistoryModel::cancellationTooltip(const Sale& sale) {
    const QString when = sale.cancelledAt ? formatters::formatDate(*sale.cancelledAt) : QString();
    const QString reason = sale.cancellationReason.value_or(QString());
    return QStringLiteral("Annulée le ") + (when.isEmpty() ? kNone : when) + QStringLiteral(" — ") +
           (reason.isEmpty() ? kNone : reason);
}

// The table is flat: a valid parent is a cell, and cells have no children.
int SalesHistoryModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(sales_.size()); }
int SalesHistoryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant SalesHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const QStringList headers{"N° ticket", "Date / heure",  "Total TTC", "Remise",
                                     "Rabais lignes", "Mode", "Actions"};
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return {};
    // At a large text scale the one heading wider than its figures takes two lines, so the seven
    // columns stay within the window.
    if (role == Qt::DisplayRole)
        return section == LineRebateColumn && theme::currentScale() > 1.3 ? QStringLiteral("Rabais\nlignes") : headers[section];
    // Follows the same columns as the alignment in data(), so a heading stands over its figures.
    if (role == Qt::TextAlignmentRole) {
        const bool numeric = section == TotalColumn || section == DiscountColumn || section == LineRebateColumn;
        return int((numeric ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    return {};
}

QVariant SalesHistoryModel::data(const QModelIndex& index, int role) const {
    // Also refuses a row past the end of the page, since the sale is read by position just below.
    if (!index.isValid() || index.row() >= sales_.size()) return {};
    const Sale& s = sales_.at(index.row());
    const bool negative = roundCents(s.totalAmount) < 0;
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        // A sale without an id shows as "#0".
        case TicketColumn: return QStringLiteral("#") + QString::number(s.id.value_or(0));
        case DateColumn: return formatters::formatDate(s.dateTime);
        case TotalColumn: return formatters::formatCurrency(s.totalAmount, kDa);
        case DiscountColumn:
            // A discount is stored as a positive amount and shown with a minus; zero or less shows
            // the dash, which the foreground role greys by the same test.
            return roundCents(s.discountAmount) > 0 ? QStringLiteral("-") + formatters::formatCurrency(s.discountAmount, kDa)
                                                    : kNone;
        case LineRebateColumn: {
            const double rebate = lineRebateOf(index.row());
            return roundCents(rebate) > 0 ? QStringLiteral("-") + formatters::formatCurrency(rebate, kDa) : kNone;
        }
        case ModeColumn: return modeLabel(s.paymentMode);
        default: return {};
        }
    case Qt::ForegroundRole:
        if ((column == TicketColumn || column == TotalColumn) && negative) return QBrush(palette::red);
        if (column == DiscountColumn && !(roundCents(s.discountAmount) > 0)) return QBrush(kMutedGrey);
        if (column == LineRebateColumn)
            return QBrush(roundCents(lineRebateOf(index.row())) > 0 ? palette::orange : kMutedGrey);
        return {};
    case Qt::FontRole:
        if (column == TicketColumn) return theme::scaledFont(13, QFont::Medium);
        if (column == TotalColumn) return theme::scaledFont(13, QFont::Bold);
        return {};
    case Qt::TextAlignmentRole:
        if (column == TotalColumn || column == DiscountColumn || column == LineRebateColumn)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::BackgroundRole:
        // Cancellation is tested first, so a cancelled sale with a negative total takes the dark
        // red and not the pale one.
        if (s.isCancelled) return QBrush(kCancelledRow);
        if (negative) return QBrush(kNegativeRow);
        return {};
    default: return {};
    }
}

} // namespace kestrova
