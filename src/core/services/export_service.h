#pragma once
// The back office's exports and imports of shop data: the sales report of a period as printed
// pages and as a spreadsheet, customers and inventory as CSV, and products read back from the
// inventory's own layout.
#include "core/models/customer.h"
#include "core/models/product.h"
#include "core/models/sale.h"
#include "core/printing/system_printers.h"
#include "core/repositories/config_repository.h"
#include "core/repositories/customer_repository.h"
#include "core/repositories/product_repository.h"
#include "core/repositories/sale_repository.h"
#include "core/repositories/statistics_repository.h"
#include "core/services/product_import.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QPagedPaintDevice;
class QWidget;

namespace kestrova {

// One best seller of a period as the reports show it.
struct TopProductLine {
    QString title;
    QString barcode;
    double totalQty = 0;
    double totalRevenue = 0;
};

// What both sales reports of a range show: its sales (newest first, cancelled ones included) and
// its ten best sellers (cancelled sales and free items left out).
struct SalesReportData {
    QString storeName;
    QList<Sale> sales;
    QList<TopProductLine> topProducts;
    QString currencySymbol;
};

// Progress of an export built on a worker: the share done, from 0 to 1, and the step in French.
// Called on the thread that builds the export.
using ExportProgress = std::function<void(double share, const QString& step)>;

class ExportService {
public:
    static ExportService& instance();

    // The exports below read through the adapter given, so a worker can build them over a
    // connection of its own (DatabaseService::workerStore) while the window stays responsive;
    // each logs and throws as its form without an adapter does.
    static QString exportCustomersToCsv(DatabaseAdapter& db, const ExportProgress& progress);
    static QString exportInventoryToCsv(DatabaseAdapter& db, const QString& folder, const ExportProgress& progress);
    // The store name and currency symbol come from `header` (read on the UI thread beforehand).
    static QString exportSalesReportToExcel(DatabaseAdapter& db, const SalesReportData& header, const QDateTime& from,
                                            const QDateTime& to, const ExportProgress& progress);
    static SalesReportData salesReportData(DatabaseAdapter& db, const SalesReportData& header, const QDateTime& from,
                                           const QDateTime& to);
    // The store name and currency symbol of the reports, read through the service.
    SalesReportData reportHeader();

    // "clients_<date tag>.csv" in the documents folder; returns its full path.
    QString exportCustomersToCsv();
    // "inventaire_<date tag>.csv" in `folder`; returns its full path.
    QString exportInventoryToCsv(const QString& folder);
    // Never fails: every failure ends in the result's errors; products stored before a failure stay.
    ImportResult importProductsFromCsv(const QString& path);
    // The same through the adapter given (a worker's own connection), told of its progress.
    static ImportResult importProductsFromCsv(DatabaseAdapter& db, const QString& path,
                                              const product_import::Progress& progress);

    // "rapport_ventes_<date tag>.xlsx" in the documents folder, sheets "Ventes" and "Top Produits",
    // every cell a text; returns its full path. Both ends of the range are included.
    QString exportSalesReportToExcel(const QDateTime& from, const QDateTime& to);
    SalesReportData salesReportData(const QDateTime& from, const QDateTime& to);

    // The sales report of the range as A4 pages through the print dialog, job
    // "rapport_ventes_<date tag>"; `done` runs once the dialog is closed. A failing read throws
    // before any dialog opens.
    void exportSalesReportToPdf(QWidget* parent, const QDateTime& from, const QDateTime& to,
                                std::function<void(PrintOutcome)> done = {});
    // Paints the report onto A4 portrait pages with 32-point margins, as many as it needs.
    // Cancelled sales are listed and marked, and left out of the total.
    static bool paintSalesReport(QPagedPaintDevice& device, const SalesReportData& data, const QDateTime& from,
                                 const QDateTime& to, const ExportProgress& progress = {});
    // Writes the workbook in one piece: a temporary file beside `path`, then renamed over it. A
    // text longer than a cell can hold is cut at kMaxCellText; a failure throws in French.
    static void writeSalesWorkbook(const QString& path, const SalesReportData& data,
                                   const ExportProgress& progress = {});

    // Every product, read page by page in title order.
    QList<Product> fetchAllProducts();
    static QList<Product> fetchAllProducts(ProductRepository& products, const ExportProgress& progress = {});

    // The files' bytes, apart from reading and writing, so a worker can build a large one. Texts
    // are written as csv::guarded writes them, so that no cell runs as a formula.
    static QByteArray customersCsv(const QList<Customer>& customers);
    static QByteArray inventoryCsv(const QList<Product>& products);

    // Today's local date as yyyyMMdd, the tag of every export's file and job name.
    static QString dateTag();
    // "Espèces", "Carte", "Chèque", or the stored key of any other mode.
    static QString paymentLabel(const QString& mode);
    // What one spreadsheet cell holds at most, in characters.
    static constexpr int kMaxCellText = 32767;

private:
    ExportService() = default;

    ProductRepository products_;
    CustomerRepository customers_;
    SaleRepository sales_;
    StatisticsRepository statistics_;
    ConfigRepository config_;
};

} // namespace kestrova
