#pragma once
// The rows of one page of the sales history: a sale per row with its line rebates and whether it
// has a partial return, read for the whole page at once.
#include "core/models/sale.h"

#include <QAbstractTableModel>
#include <QList>
#include <QMap>
#include <QSet>

namespace kestrova {

class SalesHistoryModel : public QAbstractTableModel {
public:
    enum Column { TicketColumn, DateColumn, TotalColumn, DiscountColumn, LineRebateColumn, ModeColumn, ActionsColumn };
    static constexpr int kColumns = 7;

    explicit SalesHistoryModel(QObject* parent = nullptr);

    // Replaces the page; a sale missing from `lineRebates` has no rebate.
    void setPage(const QList<Sale>& sales, const QMap<qint64, double>& lineRebates, const QSet<qint64>& partialReturns);
    const QList<Sale>& sales() const { return sales_; }
    const Sale& saleAt(int row) const { return sales_.at(row); }
    double lineRebateOf(int row) const;
    bool hasPartialReturn(int row) const;
    // A sale that may still be returned: not cancelled, total not negative.
    static bool isReturnable(const Sale& sale);
    // "Espèces", "Carte" or "Chèque"; any other mode as stored.
    static QString modeLabel(const QString& mode);
    // The ANNULÉE label's tooltip.
    static QString cancellationTooltip(const Sale& sale);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<Sale> sales_;
    QMap<qint64, double> lineRebates_;
    QSet<qint64> partialReturns_;
};

} // namespace kestrova
