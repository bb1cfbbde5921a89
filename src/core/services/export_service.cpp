#include "core/services/export_service.h"

#include "core/utils/clock.h"
#include "core/utils/csv.h"
#include "core/utils/decimal.h"
#include "core/utils/errors.h"
#include "core/utils/files.h"
#include "core/utils/formatters.h"
#include "core/utils/validators.h"

#include <QAbstractTextDocumentLayout>
#include <QDebug>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QStandardPaths>
#include <cmath>
#include <xlsxwriter.h>

namespace kestrova {

namespace {

constexpr int kProductPage = 50;
constexpr int kCustomerLimit = 9999;

const csv::Record kCustomerHeader{"nom", "telephone", "email", "points", "total_depense", "remise_perso", "inscrit_le"};
const csv::Record kInventoryHeader{"barcode", "title", "purchase_price", "retail_price", "tax_rate",
                                   "stock_qty", "min_stock", "category", "unit"};

// Written whole or not at all: a failed write leaves any earlier file of that name as it was.
void writeWhole(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(("cannot write " + path + ": " + file.errorString()).toStdString());
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(("cannot write " + path + ": " + file.errorString()).toStdString());
}

std::optional<double> finiteNumber(const QString& text) {
    const auto value = parseDecimal(text);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

// A sold quantity as the reports write it: the stored number's shortest text (3, 2.5).
QString quantityText(double quantity) { return QString::number(quantity, 'f', QLocale::FloatingPointShortest); }

// One libxlsxwriter call that must succeed; its error text otherwise.
void check(lxw_error error, const char* what) {
    if (error != LXW_NO_ERROR)
        throw std::runtime_error(std::string("spreadsheet: ") + what + ": " + lxw_strerror(error));
}

// A worksheet written row after row, every cell a text (libxlsxwriter writes no cell for "").
class TextSheet {
public:
    TextSheet(lxw_workbook* book, const char* name) : sheet_(workbook_add_worksheet(book, name)) {
        if (!sheet_) throw std::runtime_error(std::string("spreadsheet: cannot add sheet ") + name);
    }
    void row(const QStringList& cells) {
        for (qsizetype col = 0; col < cells.size(); ++col) {
            if (cells.at(col).isEmpty()) continue;
            check(worksheet_write_string(sheet_, row_, lxw_col_t(col), cells.at(col).toUtf8().constData(), nullptr),
                  "cell");
        }
        ++row_;
    }

private:
    lxw_worksheet* sheet_;
    lxw_row_t row_ = 0;
};

// Lengths of the report are in points; the text layout counts fixed lengths in 96-dpi pixels.
constexpr qreal pt(qreal points) { return points * 96.0 / 72.0; }

QTextCharFormat textFormat(qreal size, bool bold = false) {
    QTextCharFormat format;
    format.setFontFamilies({QStringLiteral("DejaVu Sans")});
    format.setFontPointSize(size);
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    return format;
}

void paragraph(QTextCursor& cursor, const QString& text, qreal size, bool bold = false, qreal gapAfter = 0) {
    QTextBlockFormat block;
    block.setBottomMargin(pt(gapAfter));
    cursor.insertBlock(block, textFormat(size, bold));
    cursor.insertText(text);
}

// A table with a border on every cell, a grey bold header row and 4 points of padding.
void table(QTextCursor& cursor, const QList<int>& ratios, const QStringList& header, const QList<QStringList>& rows) {
    QTextTableFormat format;
    format.setBorder(pt(0.75));
    format.setBorderCollapse(true);
    format.setBorderBrush(Qt::black);
    format.setCellPadding(pt(4));
    format.setCellSpacing(0);
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    int sum = 0;
    for (int r : ratios) sum += r;
    QList<QTextLength> widths;
    for (int r : ratios) widths.append(QTextLength(QTextLength::PercentageLength, 100.0 * r / sum));
    format.setColumnWidthConstraints(widths);
    QTextTable* t = cursor.insertTable(int(rows.size()) + 1, int(ratios.size()), format);
    const auto fill = [&](int row, const QStringList& cells, bool bold) {
        for (int col = 0; col < cells.size(); ++col) {
            QTextTableCell cell = t->cellAt(row, col);
            if (bold) {
                QTextCharFormat background = cell.format();
                background.setBackground(QColor(224, 224, 224));
                cell.setFormat(background);
            }
            QTextCursor c = cell.firstCursorPosition();
            c.insertText(cells.at(col), textFormat(10, bold));
        }
    };
    fill(0, header, true);
    for (int i = 0; i < rows.size(); ++i) fill(i + 1, rows.at(i), false);
    cursor.movePosition(QTextCursor::End);
}

} // namespace

ExportService& ExportService::instance() {
    static ExportService service;
    return service;
}

QString ExportService::dateTag() { return Clock::today().toString(QStringLiteral("yyyyMMdd")); }

QString ExportService::paymentLabel(const QString& mode) {
    if (mode == u"cash") return QStringLiteral("Espèces");
    if (mode == u"card") return QStringLiteral("Carte");
    if (mode == u"check") return QStringLiteral("Chèque");
    return mode;
}

SalesReportData ExportService::salesReportData(const QDateTime& from, const QDateTime& to) {
    SalesReportData data;
    data.storeName = config_.getStoreName();
    data.currencySymbol = config_.getCurrencySymbol();
    data.sales = sales_.getSalesByDateRange(from, to);
    for (const TopProduct& top : statistics_.getTopProducts(10, from, to))
        data.topProducts.append({top.title.value_or(QString()), top.barcode.value_or(QString()), top.totalQty,
                                 top.totalRevenue});
    return data;
}

void ExportService::writeSalesWorkbook(const QString& path, const SalesReportData& data) {
    const QString folder = QFileInfo(path).absolutePath();
    const QString partial = path + QStringLiteral(".part");
    const QByteArray partialName = QFile::encodeName(partial);
    const QByteArray tmpdir = QFile::encodeName(folder);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;  // rows go straight to disk: a 3-year history stays small
    options.tmpdir = const_cast<char*>(tmpdir.constData());
    lxw_workbook* book = workbook_new_opt(partialName.constData(), &options);
    if (!book) throw std::runtime_error(("cannot create " + partial).toStdString());
    try {
        TextSheet sales(book, "Ventes");
        sales.row({"ID", "Date", "Total TTC", "TVA", "Remise", "Mode paiement"});
        for (const Sale& sale : data.sales)
            sales.row({sale.id ? QString::number(*sale.id) : QString(), formatters::formatDate(sale.dateTime),
                       csv::realText(sale.totalAmount), csv::realText(sale.taxAmount),
                       csv::realText(sale.discountAmount), paymentLabel(sale.paymentMode)});
        TextSheet top(book, "Top Produits");
        top.row({"Titre", "Code-barres", "Quantité vendue", "CA"});
        for (const TopProductLine& line : data.topProducts)
            top.row({line.title, line.barcode, quantityText(line.totalQty),
                     formatters::formatCurrency(line.totalRevenue, data.currencySymbol)});
    } catch (...) {
        workbook_close(book);
        QFile::remove(partial);
        throw;
    }
    const lxw_error closed = workbook_close(book);
    if (closed != LXW_NO_ERROR) {
        QFile::remove(partial);
        check(closed, "write");
    }
    try {
        renameOver(partial, path);
    } catch (...) {
        QFile::remove(partial);
        throw;
    }
}

bool ExportService::paintSalesReport(QPagedPaintDevice& device, const SalesReportData& data, const QDateTime& from,
                                     const QDateTime& to) {
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(32, 32, 32, 32),
                                     QPageLayout::Point));
    QPainter painter(&device);
    if (!painter.isActive()) return false;

    QTextDocument doc;
    doc.documentLayout()->setPaintDevice(&device);
    const QRect page = device.pageLayout().paintRectPixels(device.logicalDpiY());
    doc.setPageSize(page.size());
    doc.setDocumentMargin(0);

    const QString& symbol = data.currencySymbol;
    double total = 0;
    for (const Sale& sale : data.sales)
        if (!sale.isCancelled) total += sale.totalAmount;

    QTextCursor cursor(&doc);
    cursor.setBlockCharFormat(textFormat(20, true));
    cursor.insertText(data.storeName);
    paragraph(cursor, QStringLiteral("Rapport des ventes"), 16, true);
    paragraph(cursor, QStringLiteral("Période : ") + formatters::formatDateShort(from) + QStringLiteral(" — ") +
                          formatters::formatDateShort(to), 12, false, 16);
    paragraph(cursor, QStringLiteral("Résumé"), 14, true, 8);
    paragraph(cursor, QStringLiteral("Nombre de ventes : %1").arg(data.sales.size()), 11);
    cursor.insertText(QStringLiteral("\u2003\u2003\u2003Total : ") + formatters::formatCurrency(total, symbol));
    QTextBlockFormat gap;
    gap.setBottomMargin(pt(16));
    cursor.mergeBlockFormat(gap);

    if (!data.sales.isEmpty()) {
        paragraph(cursor, QStringLiteral("Détail des ventes"), 14, true, 8);
        QList<QStringList> rows;
        for (const Sale& sale : data.sales) {
            QString mode = paymentLabel(sale.paymentMode);
            if (sale.isCancelled) mode += QStringLiteral(" (annulée)");
            rows.append({formatters::formatDate(sale.dateTime), formatters::formatCurrency(sale.totalAmount, symbol), mode});
        }
        cursor.insertBlock();
        table(cursor, {2, 2, 1}, {QStringLiteral("Date"), QStringLiteral("Total TTC"), QStringLiteral("Paiement")}, rows);
        paragraph(cursor, QString(), 6, false, 16);
    }
    if (!data.topProducts.isEmpty()) {
        paragraph(cursor, QStringLiteral("Top 10 produits"), 14, true, 8);
        QList<QStringList> rows;
        for (const TopProductLine& line : data.topProducts)
            rows.append({line.title, quantityText(line.totalQty),
                         formatters::formatCurrency(line.totalRevenue, symbol)});
        cursor.insertBlock();
        table(cursor, {3, 1, 2}, {QStringLiteral("Produit"), QStringLiteral("Qté"), QStringLiteral("CA")}, rows);
    }

    const int pages = doc.pageCount();
    for (int i = 0; i < pages; ++i) {
        if (i > 0 && !device.newPage()) return false;
        painter.save();
        painter.translate(0, -i * page.height());
        doc.drawContents(&painter, QRectF(0, i * page.height(), page.width(), page.height()));
        painter.restore();
    }
    return true;
}

void ExportService::exportSalesReportToPdf(QWidget* parent, const QDateTime& from, const QDateTime& to,
                                           std::function<void(PrintOutcome)> done) {
    try {
        const SalesReportData data = salesReportData(from, to);
        SystemPrinters::current().printWithDialog(
            parent, QStringLiteral("rapport_ventes_") + dateTag(),
            [data, from, to](QPagedPaintDevice& device) { return paintSalesReport(device, data, from, to); },
            std::move(done));
    } catch (const std::exception& e) {
        qWarning().noquote() << "[ExportService] exportSalesReportToPdf error: " + errorText(e);
        throw;
    }
}

QString ExportService::exportSalesReportToExcel(const QDateTime& from, const QDateTime& to) {
    try {
        const SalesReportData data = salesReportData(from, to);
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/rapport_ventes_") + dateTag() + QStringLiteral(".xlsx");
        writeSalesWorkbook(path, data);
        qInfo().noquote() << "[ExportService] Excel exported: " + path;
        return path;
    } catch (const std::exception& e) {
        qWarning().noquote() << "[ExportService] exportSalesReportToExcel error: " + errorText(e);
        throw;
    }
}

QByteArray ExportService::customersCsv(const QList<Customer>& customers) {
    QList<csv::Record> records{kCustomerHeader};
    for (const Customer& c : customers)
        records.append({c.name, c.phone.value_or(QString()), c.email.value_or(QString()),
                        QString::number(c.loyaltyPoints), csv::realText(c.totalSpent),
                        csv::realText(c.discountRate), c.createdAt});
    return csv::document(records);
}

QByteArray ExportService::inventoryCsv(const QList<Product>& products) {
    QList<csv::Record> records{kInventoryHeader};
    for (const Product& p : products)
        records.append({p.barcode, p.title, csv::realText(p.purchasePrice), csv::realText(p.retailPrice),
                        csv::realText(p.taxRate), csv::realText(p.stockQty), csv::realText(p.minStock),
                        p.category.value_or(QString()), p.unit});
    return csv::document(records);
}

QList<Product> ExportService::fetchAllProducts() {
    QList<Product> all;
    for (int page = 0;; ++page) {
        const QList<Product> batch = products_.getAll(kProductPage, page);
        all.append(batch);
        if (batch.size() < kProductPage) return all;
    }
}

QString ExportService::exportCustomersToCsv() {
    try {
        const QByteArray bytes = customersCsv(customers_.getAll(kCustomerLimit, 0));
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/clients_") + dateTag() + QStringLiteral(".csv");
        writeWhole(path, bytes);
        qInfo().noquote() << "[ExportService] Customers CSV exported: " + path;
        return path;
    } catch (const std::exception& e) {
        qWarning().noquote() << "[ExportService] exportCustomersToCsv error: " + errorText(e);
        throw;
    }
}

QString ExportService::exportInventoryToCsv(const QString& folder) {
    try {
        const QByteArray bytes = inventoryCsv(fetchAllProducts());
        const QString path = folder + QStringLiteral("/inventaire_") + dateTag() + QStringLiteral(".csv");
        writeWhole(path, bytes);
        qInfo().noquote() << "[ExportService] CSV exported: " + path;
        return path;
    } catch (const std::exception& e) {
        qWarning().noquote() << "[ExportService] exportInventoryToCsv error: " + errorText(e);
        throw;
    }
}

ImportResult ExportService::importProductsFromCsv(const QString& path) {
    ImportResult result;
    if (!QFile::exists(path)) {
        result.errors.append(QStringLiteral("Fichier introuvable : ") + path);
        return result;
    }
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        const QList<csv::Record> records = csv::read(file.readAll());
        if (records.isEmpty()) {
            result.errors.append(QStringLiteral("Fichier CSV vide"));
            return result;
        }
        const bool hasHeader = records.size() >= 2 && records.first().value(0).toLower() == u"barcode";
        for (qsizetype i = hasHeader ? 1 : 0; i < records.size(); ++i) {
            const csv::Record& r = records.at(i);
            const auto refuse = [&](const QString& error) {
                result.errors.append(error);
                ++result.skipped;
            };
            if (r.size() < 4) {
                refuse(QStringLiteral("Ligne ignorée (colonnes insuffisantes) : ") + r.join(u','));
                continue;
            }
            const QString barcode = r.at(0).trimmed();
            const QString title = r.at(1).trimmed();
            if (barcode.isEmpty() || title.isEmpty()) {
                refuse(QStringLiteral("Ligne ignorée (barcode ou titre manquant) : ") + r.join(u','));
                continue;
            }
            const auto purchase = finiteNumber(r.at(2));
            if (!purchase || *purchase < 0) {
                refuse(QStringLiteral("Prix achat invalide pour ") + barcode);
                continue;
            }
            const auto retail = finiteNumber(r.at(3));
            if (!retail || *retail < 0) {
                refuse(QStringLiteral("Prix vente invalide pour ") + barcode);
                continue;
            }
            // A code the till could never scan, or one that already sells another product as an
            // extra barcode, would make the new product unreachable.
            const QString code = ProductRepository::normalizeBarcode(barcode);
            if (!validators::isValidBarcode(code)) {
                refuse(QStringLiteral("Code-barres invalide : ") + barcode);
                continue;
            }
            if (products_.findByBarcode(code)) {
                qInfo().noquote() << "[ExportService] Skipping duplicate barcode: " + barcode;
                ++result.skipped;
                continue;
            }
            if (products_.barcodeExists(code)) {
                refuse(QStringLiteral("Code-barres déjà utilisé par une variante : ") + barcode);
                continue;
            }
            Product p;
            p.barcode = barcode;
            p.title = title;
            p.purchasePrice = *purchase;
            p.retailPrice = *retail;
            p.taxRate = r.size() > 4 ? finiteNumber(r.at(4)).value_or(0) : 0;
            p.stockQty = r.size() > 5 ? finiteNumber(r.at(5)).value_or(0) : 0;
            p.minStock = r.size() > 6 ? finiteNumber(r.at(6)).value_or(5) : 5;
            if (r.size() > 7) p.category = r.at(7).trimmed();
            if (r.size() > 8) p.unit = r.at(8).trimmed();
            p.createdAt = p.updatedAt = nowIso();
            try {
                products_.create(p);
                ++result.imported;
            } catch (const std::exception& e) {
                refuse(QStringLiteral("Erreur insertion ") + barcode + QStringLiteral(" : ") + errorText(e));
            }
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << "[ExportService] importProductsFromCsv error: " + errorText(e);
        result.errors.append(QStringLiteral("Erreur lecture fichier : ") + errorText(e));
    }
    return result;
}

} // namespace kestrova
