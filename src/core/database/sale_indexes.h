#pragma once
// Indexes that the sales history, returns, deletion and statistics lean on. They are created with
// IF NOT EXISTS at every open of the local file and on the server, so databases already at the
// current schema version get them too; they change no table and so no schema version.
#include <QStringList>

namespace kestrova {

inline const QStringList& saleIndexStatements() {
    static const QStringList statements{
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sale_items_sale ON sale_items(sale_id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sale_items_product ON sale_items(product_id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_loyalty_sale ON loyalty_transactions(sale_id)"),
        // Free items are about one line in a hundred: the day report and the statistics find them here.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sale_items_free ON sale_items(sale_id) WHERE is_free_item = 1"),
        // The report figures read a period's sales and lines from these alone, never from the tables.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sales_report ON sales(date_time, is_cancelled, payment_mode,"
                       " total_amount, tax_amount, discount_amount)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sale_items_report ON sale_items(sale_id, is_free_item, product_id,"
                       " quantity, unit_price, title)"),
    };
    return statements;
}

} // namespace kestrova
