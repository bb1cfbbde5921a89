#pragma once
// A stored sale with its lines, read only: what each line cost against the catalogue, its rebate,
// and the sale's total, discount, payment and note.
#include "core/models/sale.h"
#include "core/models/sale_line.h"

#include <QDialog>

class QGridLayout;

namespace kestrova {

class SaleDetailDialog : public QDialog {
    Q_OBJECT
public:
    SaleDetailDialog(const Sale& sale, const QList<SaleLine>& lines, QWidget* parent = nullptr);

    // "Espèces", "Carte bancaire", "Chèque"; any other mode as stored.
    static QString modeLabel(const QString& mode);
    // One line with the label in grey on the left and the value on the right (object name
    // "detailValue"), bold when asked.
    static QWidget* detailRow(const QString& label, const QString& value, bool bold = false);

    // The grid of the lines: a heading row, then one row per line.
    QGridLayout* linesGrid() const { return grid_; }

private:
    QGridLayout* grid_;
};

} // namespace kestrova
