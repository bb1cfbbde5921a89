/*
 * Turns shop data into a sales workbook, painted report pages and CSV files, and hands product
 * imports to product_import::run. An export reads through repositories into plain structs, formats
 * them into cells or bytes, writes the result and returns its path; the printed report goes to the
 * system print dialog instead. Forms without an adapter borrow the open store's one and call the
 * form that takes it, so both share one body. Helpers throw French runtime_errors, which the outer
 * export methods log and pass on through rethrowInFrench. Files are built under a temporary name
 * before they take their final one.
 */
#include "core/services/export_service.h"

#include "core/database/database_service.h"
#include "core/utils/clock.h"
#include "core/utils/csv.h"
#include "core/utils/errors.h"
#include "core/utils/files.h"
#include "core/utils/formatters.h"
#include "core/utils/money.h"

#include <QDebug>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>
#include <xlsxwriter.h>

namespace kestrova {

namespace {

constexpr int kProductPage = 50;
constexpr int kCustomerLimit = 9999;

// The names stand in the order in which customersCsv appends its fields, and nothing checks that
// the two agree, so a column is added or moved in both places together.
const csv::Record kCustomerHeader{"nom", "telephone", "email", "points", "total_depense", "remise_perso", "inscrit_le"};
// Same pairing as above, here with inventoryCsv: nine names for nine fields, matched by position
// alone.
const csv::Record kInventoryHeader{"barcode", "title", "purchase_price", "retail_price", "tax_rate",
                                   "stock_qty", "min_stock", "category", "unit"};

// Why a file could not be written, in French for the manager.
QString fileReason(QFileDevice::FileError error) {
    // The default branch covers the remaining QFileDevice codes, so a failure without a text of
    // its own still gives the manager a readable sentence.
    switch (error) {
    case QFileDevice::OpenError: return QStringLiteral("le dossier est absent ou protégé en écriture");
    case QFileDevice::PermissionsError: return QStringLiteral("accès refusé");
    case QFileDevice::WriteError: return QStringLiteral("écriture impossible (disque plein ?)");
    case QFileDevice::RenameError: return QStringLiteral("le fichier existant n'a pas pu être remplacé");
    default: return QStringLiteral("erreur d'écriture");
    }
}

[[noreturn]] void failToWrite(const QString& path, const QString& reason) {
    // Both values go through one arg() call, which fills %1 and %2 in a single pass; with two
    // chained calls, a path that itself contains "%2" would swallow the reason.
    throw std::runtime_error(QStringLiteral("Impossible d'enregistrer « %1 » : %2")
                                 .arg(QDir::toNativeSeparators(path), reason)
                                 .toStdString());
}

// Written whole or not at all: a failed write leaves any earlier file of that name as it was.
void writeWhole(const QString& path, const QByteArray& bytes) {
    // QSaveFile writes to a temporary file and replaces the target only in commit(). When an error
    // throws before that, the destructor discards the temporary.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) failToWrite(path, fileReason(file.error()));
    // The order matters: a short write skips commit() altogether, so a truncated file never
    // replaces the earlier one.
    if (file.write(bytes) != bytes.size() || !file.commit()) failToWrite(path, fileReason(file.error()));
}

// A failure of an export as the manager reads it: the texts this file throws are French already;
// a failure of the store gets a French frame around the engine's own words.
[[noreturn]] void rethrowInFrench(const std::exception& e) {
    // The exception's type decides, not its text: a DatabaseError is wrapped, anything else leaves
    // unchanged.
    if (dynamic_cast<const DatabaseError*>(&e))
        throw std::runtime_error(("Lecture des données impossible (" + errorText(e) + ")").toStdString());
    // A bare throw rethrows the exception being handled with its real type, so this function may
    // only be called from inside a catch block; elsewhere it would end the program.
    throw;
}

// A sold quantity as the reports write it: the plain decimal text of the stored number, a whole
// one with its ".0" (8.0, 2.5), as the reports tab and the day report write it.
QString quantityText(double quantity) { return std::isfinite(quantity) ? csv::realText(quantity) : QStringLiteral("0"); }

// Why the spreadsheet writer stopped, in French (its own texts are English).
QString workbookReason(lxw_error error) {
    switch (error) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED: return QStringLiteral("mémoire insuffisante");
    case LXW_ERROR_CREATING_XLSX_FILE: return QStringLiteral("le fichier n'a pas pu être créé (dossier protégé en écriture ?)");
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE: return QStringLiteral("un fichier temporaire n'a pas pu être écrit (disque plein ?)");
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE: return QStringLiteral("écriture du fichier impossible (disque plein ?)");
    case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED: return QStringLiteral("un texte dépasse la taille d'une cellule");
    case LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE: return QStringLiteral("trop de lignes pour une feuille");
    // A code without its own sentence is shown as a number, which can be matched with the writer's
    // English text that check() logs.
    default: return QStringLiteral("erreur interne du classeur (code %1)").arg(int(error));
    }
}

// One libxlsxwriter call that must succeed; a French failure naming the file otherwise. The
// writer's own text goes to the log.
void check(lxw_error error, const QString& path) {
    // Success returns silently, so calls can be wrapped one by one; any other code ends the export
    // with an exception that writeSalesWorkbook catches to clean up.
    if (error == LXW_NO_ERROR) return;
    qWarning().noquote() << "[ExportService] spreadsheet writer: " + QString::fromUtf8(lxw_strerror(error));
    throw std::runtime_error(QStringLiteral("Impossible d'écrire le classeur « %1 » : %2")
                                 .arg(QDir::toNativeSeparators(path), workbookReason(error))
                                 .toStdString());
}

// A text as one cell holds it: cut at the cell's limit, never inside a surrogate pair.
QByteArray cellText(const QString& text) {
    if (text.size() <= ExportService::kMaxCellText) return text.toUtf8();
    // The size is counted in UTF-16 units, not bytes. For a text of 40000 units whose unit at
    // index 32766 is a high surrogate, the cut moves from 32767 to 32766, so the whole pair is
    // dropped rather than half of it, which could not be encoded as UTF-8.
    qsizetype cut = ExportService::kMaxCellText;
    if (text.at(cut - 1).isHighSurrogate()) --cut;
    return text.left(cut).toUtf8();
}

// A worksheet written row after row, every cell a text (libxlsxwriter writes no cell for "").
class TextSheet {
public:
    TextSheet(lxw_workbook* book, const char* name, const QString& path)
        : sheet_(workbook_add_worksheet(book, name)), path_(path) {
        // A null sheet brings no error code with it, so one is supplied here; check() then throws,
        // and row() never meets a null sheet_.
        if (!sheet_) check(LXW_ERROR_CREATING_TMPFILE, path);  // its rows go to a temporary file
    }
    void row(const QStringList& cells) {
        for (qsizetype col = 0; col < cells.size(); ++col) {
            // The column index still advances past an empty text, so later cells keep their column
            // under the header.
            if (cells.at(col).isEmpty()) continue;
            // The UTF-8 bytes are a temporary that lives until the end of this full statement,
            // long enough for the call that reads them. A row beyond the sheet's limit comes back
            // as an error code and is thrown by check().
            check(worksheet_write_string(sheet_, row_, lxw_col_t(col), cellText(cells.at(col)).constData(), nullptr),
                  path_);
        }
        // Rows are only ever written downwards. The workbook's constant-memory mode depends on it,
        // because a row already flushed to disk cannot be reopened.
        ++row_;
    }

private:
    lxw_worksheet* sheet_;
    QString path_;
    lxw_row_t row_ = 0;
};

// The report's pages painted directly, row after row: a text layout of the whole document would
// hold every row of years of sales at once. Lengths are given in points.
class ReportPainter {
public:
    // Only the width and height of the paint area are used, since drawing starts at its origin.
    // The scale turns points into device pixels: at 600 dpi it is 600 / 72 = 8.33, so 4 points
    // become about 33 pixels.
    ReportPainter(QPagedPaintDevice& device, QPainter& painter)
        : device_(device), painter_(painter),
          page_(QRectF(device.pageLayout().paintRectPixels(device.logicalDpiY()))), scale_(device.logicalDpiY() / 72.0) {
        y_ = 0;
    }
    bool ok() const { return ok_; }
    int pages() const { return pages_; }
    qreal pt(qreal points) const { return points * scale_; }

    // A paragraph of one line; `gapAfter` points below it.
    void line(const QString& text, qreal size, bool bold, qreal gapAfter) {
        // Metrics are taken against the device, not the screen, so measured heights match what is
        // painted. room() has to run before y_ is read, because it may move to the top of a new
        // page.
        const QFont f = font(size, bold);
        const qreal h = QFontMetricsF(f, &device_).height();
        room(h);
        painter_.setFont(f);
        painter_.drawText(QRectF(0, y_, page_.width(), h), Qt::AlignLeft | Qt::AlignVCenter, text);
        y_ += h + pt(gapAfter);
    }
    // Two texts on one line, `gap` points apart.
    void twoOnALine(const QString& first, const QString& second, qreal size, qreal gap, qreal gapAfter) {
        const QFont f = font(size, false);
        const QFontMetricsF m(f, &device_);
        room(m.height());
        painter_.setFont(f);
        // This form of drawText takes the baseline, not the top of the line, hence the ascent
        // added to y_. The second text starts where the first one's measured width ends, plus the
        // gap.
        painter_.drawText(QPointF(0, y_ + m.ascent()), first);
        painter_.drawText(QPointF(m.horizontalAdvance(first) + pt(gap), y_ + m.ascent()), second);
        y_ += m.height() + pt(gapAfter);
    }
    // No page check is needed here: if the gap runs past the bottom, the next call to room() finds
    // no space and turns the page.
    void gap(qreal points) { y_ += pt(points); }

    // A table with a border on every cell, a grey bold header row and 4 points of padding; a row
    // too tall for what is left of a page starts the next one. `step` is told of every 1000 rows.
    void table(const QList<int>& ratios, const QStringList& header, const QList<QStringList>& rows,
               const std::function<void(qsizetype)>& step = {}) {
        // Ratios are shares of the page width: {2, 2, 1} gives two fifths, two fifths and one
        // fifth. The width is a qreal, so the division keeps its fraction.
        int sum = 0;
        for (int r : ratios) sum += r;
        QList<qreal> widths;
        for (int r : ratios) widths << page_.width() * r / sum;
        const QFont plain = font(10, false), bold = font(10, true);
        const QFontMetricsF plainMetrics(plain, &device_), boldMetrics(bold, &device_);
        const qreal pad = pt(4);
        // The tallest wrapped cell sets the height of the row, with one text line as the minimum
        // and padding above and below. The 1e6 is just a rectangle tall enough not to limit the
        // wrapping.
        const auto heightOf = [&](const QStringList& cells, const QFontMetricsF& m) {
            qreal h = m.height();
            for (int c = 0; c < cells.size() && c < widths.size(); ++c)
                h = std::max(h, m.boundingRect(QRectF(0, 0, widths[c] - 2 * pad, 1e6), Qt::TextWordWrap, cells[c]).height());
            return h + 2 * pad;
        };
        QPen border(Qt::black);
        border.setWidthF(pt(0.75));
        // The height is passed in ready-made because room() needs it before anything is drawn; a
        // page turn leaves the widths alone, so the measure stays valid.
        const auto draw = [&](const QStringList& cells, const QFont& f, qreal h, bool grey) {
            room(h);
            painter_.setPen(border);
            painter_.setFont(f);
            qreal x = 0;
            for (int c = 0; c < widths.size(); ++c) {
                const QRectF cell(x, y_, widths[c], h);
                // The fill comes before the outline and the text, which it would otherwise cover.
                if (grey) painter_.fillRect(cell, QColor(224, 224, 224));
                painter_.drawRect(cell);
                // value(c) yields an empty text when a row has fewer cells than there are columns,
                // so its borders are still drawn across the full width.
                painter_.drawText(cell.adjusted(pad, pad, -pad, -pad), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                                  cells.value(c));
                x += widths[c];
            }
            y_ += h;
        };
        // The header is drawn once, at the start of the table; rows that run on to later pages
        // follow without it.
        draw(header, bold, heightOf(header, boldMetrics), true);
        // One line of plain text is the common case: its height is measured once. A text with a
        // line break of its own takes as many lines as it holds, however short.
        const qreal oneLine = plainMetrics.height() + 2 * pad;
        // Once a new page has been refused, ok_ is false and the remaining rows are skipped
        // instead of being painted over one another at the foot of the last page.
        for (qsizetype i = 0; i < rows.size() && ok_; ++i) {
            // A copy, because line breaks are normalised in it while the caller's rows stay as
            // they are.
            QStringList cells = rows.at(i);
            bool fits = true;
            for (int c = 0; c < cells.size() && c < widths.size(); ++c) {
                // The pair is replaced before the single character; the other way round, "a\r\nb"
                // would become two breaks and gain an empty line.
                if (cells[c].contains(u'\r')) cells[c].replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
                fits = fits && !cells[c].contains(u'\n') && plainMetrics.horizontalAdvance(cells[c]) <= widths[c] - 2 * pad;
            }
            // Measuring wrapped text is the slow part of a long table, so it is done only for a
            // row with a line break or with a cell wider than its column less the padding.
            draw(cells, plain, fits ? oneLine : heightOf(cells, plainMetrics), false);
            // The index starts at 0, so the first call comes after i = 999 and reports 1000 rows
            // done. A table shorter than that never calls step.
            if (step && i % 1000 == 999) step(i + 1);
        }
    }

private:
    QFont font(qreal size, bool bold) const {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPointSizeF(size);
        f.setWeight(bold ? QFont::Bold : QFont::Normal);
        return f;
    }
    // Starts a new page when `height` does not fit on what is left of this one.
    void room(qreal height) {
        // At the top of a page the item is drawn whatever its height, since a fresh page would
        // offer no more room; without this test an oversized row would leave a blank page before
        // it.
        if (y_ == 0 || y_ + height <= page_.height()) return;
        if (!device_.newPage()) {
            // The failure is only recorded, not thrown. Callers go on drawing, and
            // paintSalesReport returns the flag at the end.
            ok_ = false;
            return;
        }
        ++pages_;
        y_ = 0;
    }

    QPagedPaintDevice& device_;
    QPainter& painter_;
    QRectF page_;
    qreal scale_;
    qreal y_;
    // Starts at 1 because beginning to paint on the device already opens its first page.
    int pages_ = 1;
    bool ok_ = true;
};

} // namespace

ExportService& ExportService::instance() {
    static ExportService service;
    return service;
}

// The tag has no time of day, so a second export on the same day gets the same path and replaces
// the first file.
QString ExportService::dateTag() { return Clock::today().toString(QStringLiteral("yyyyMMdd")); }

QString ExportService::paymentLabel(const QString& mode) {
    if (mode == u"cash") return QStringLiteral("Espèces");
    if (mode == u"card") return QStringLiteral("Carte");
    if (mode == u"check") return QStringLiteral("Chèque");
    return mode;
}

SalesReportData ExportService::reportHeader() {
    SalesReportData data;
    data.storeName = config_.getStoreName();
    data.currencySymbol = config_.getCurrencySymbol();
    return data;
}

SalesReportData ExportService::salesReportData(const QDateTime& from, const QDateTime& to) {
    return salesReportData(DatabaseService::instance().adapter(), reportHeader(), from, to);
}

SalesReportData ExportService::salesReportData(DatabaseAdapter& db, const SalesReportData& header, const QDateTime& from,
                                               const QDateTime& to) {
    // Starts from a copy of the header to keep the store name and symbol. The sales are assigned
    // but the best sellers are appended, so the header should arrive with an empty topProducts, as
    // reportHeader() returns it.
    SalesReportData data = header;
    data.sales = SaleRepository(db).getSalesByDateRange(from, to);
    for (const TopProduct& top : StatisticsRepository(db).getTopProducts(10, from, to))
        data.topProducts.append({top.title.value_or(QString()), top.barcode.value_or(QString()), top.totalQty,
                                 top.totalRevenue});
    return data;
}

void ExportService::writeSalesWorkbook(const QString& path, const SalesReportData& data, const ExportProgress& progress) {
    const QString folder = QFileInfo(path).absolutePath();
    // The partial file sits in the target's own folder, which keeps the final rename within one
    // file system.
    const QString partial = path + QStringLiteral(".part");
    const QByteArray partialName = QFile::encodeName(partial);
    // Needs a name of its own: options.tmpdir holds only a pointer into these bytes, which must
    // still exist when workbook_new_opt reads it.
    const QByteArray tmpdir = QFile::encodeName(folder);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;  // rows go straight to disk: a 3-year history stays small
    options.tmpdir = const_cast<char*>(tmpdir.constData());
    lxw_workbook* book = workbook_new_opt(partialName.constData(), &options);
    if (!book) check(LXW_ERROR_CREATING_XLSX_FILE, path);
    try {
        TextSheet sales(book, "Ventes", path);
        sales.row({"ID", "Date", "Total TTC", "TVA", "Remise", "Mode paiement"});
        // The floor of 1 keeps the divisor of the progress share above zero.
        const auto count = double(std::max<qsizetype>(1, data.sales.size()));
        qsizetype written = 0;
        for (const Sale& sale : data.sales) {
            // Counting happens only when somebody listens. Writing takes the span from 0.4 to
            // 0.95: after 2000 of 4000 sales the share is 0.4 + 0.55 × 0.5 = 0.675.
            if (progress && ++written % 2000 == 0)
                progress(0.4 + 0.55 * double(written) / count, QStringLiteral("Écriture des ventes…"));
            sales.row({sale.id ? QString::number(*sale.id) : QString(), formatters::formatDate(sale.dateTime),
                       csv::realText(sale.totalAmount), csv::realText(sale.taxAmount),
                       csv::realText(sale.discountAmount), paymentLabel(sale.paymentMode)});
        }
        // The second sheet is added once the sales rows are complete, so the two are written one
        // after the other.
        TextSheet top(book, "Top Produits", path);
        top.row({"Titre", "Code-barres", "Quantité vendue", "CA"});
        for (const TopProductLine& line : data.topProducts)
            top.row({line.title, line.barcode, quantityText(line.totalQty),
                     formatters::formatCurrency(line.totalRevenue, data.currencySymbol)});
    } catch (...) {
        // Closing is also what frees the workbook, so it is needed even though the result is
        // unwanted. It comes before the removal because closing may itself create the partial
        // file. Its return code is ignored in favour of the exception under way.
        workbook_close(book);
        QFile::remove(partial);
        throw;
    }
    if (progress) progress(0.95, QStringLiteral("Enregistrement du fichier…"));
    // Stands outside the try block above on purpose: workbook_close frees the book even when it
    // fails, and a throw inside that block would close it a second time.
    const lxw_error closed = workbook_close(book);
    if (closed != LXW_NO_ERROR) {
        QFile::remove(partial);
        check(closed, path);
    }
    // Until this rename, an earlier report at the path is untouched. If it fails, the technical
    // cause goes to the log and the manager reads the French reason.
    try {
        renameOver(partial, path);
    } catch (const std::exception& e) {
        QFile::remove(partial);
        qWarning().noquote() << "[ExportService] " + errorText(e);
        failToWrite(path, fileReason(QFileDevice::RenameError));
    }
}

bool ExportService::paintSalesReport(QPagedPaintDevice& device, const SalesReportData& data, const QDateTime& from,
                                     const QDateTime& to, const ExportProgress& progress) {
    // Set before the painter begins, so that the first page already has this layout and
    // ReportPainter measures it. A4 is 595 by 842 points, which leaves 531 by 778 inside the
    // margins.
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(32, 32, 32, 32),
                                     QPageLayout::Point));
    QPainter painter(&device);
    // The device could not be opened for painting; false is returned before anything is drawn.
    if (!painter.isActive()) return false;
    // The painter's origin is the page's paint area, inside the margins.
    ReportPainter report(device, painter);

    const QString& symbol = data.currencySymbol;
    // The total counts the sales the count counts: a fully returned (cancelled) sale is in both.
    double total = 0;
    for (const Sale& sale : data.sales) total += sale.totalAmount;
    total = roundCents(total);

    report.line(data.storeName, 20, true, 0);
    report.line(QStringLiteral("Rapport des ventes"), 16, true, 0);
    report.line(QStringLiteral("Période : ") + formatters::formatDateShort(from) + QStringLiteral(" — ") +
                    formatters::formatDateShort(to), 12, false, 16);
    report.line(QStringLiteral("Résumé"), 14, true, 8);
    report.twoOnALine(QStringLiteral("Nombre de ventes : %1").arg(data.sales.size()),
                      QStringLiteral("Total : ") + formatters::formatCurrency(total, symbol), 11, 32, 16);

    // An empty period gets no heading and no empty table, only the summary with a count of 0.
    if (!data.sales.isEmpty()) {
        report.line(QStringLiteral("Détail des ventes"), 14, true, 8);
        QList<QStringList> rows;
        rows.reserve(data.sales.size());
        for (const Sale& sale : data.sales) {
            QString mode = paymentLabel(sale.paymentMode);
            if (sale.isCancelled) mode += QStringLiteral(" (annulée)");
            rows.append({formatters::formatDate(sale.dateTime), formatters::formatCurrency(sale.totalAmount, symbol), mode});
        }
        const auto count = double(rows.size());
        report.table({2, 2, 1}, {QStringLiteral("Date"), QStringLiteral("Total TTC"), QStringLiteral("Paiement")}, rows,
                     [&](qsizetype done) {
                         if (progress)
                             progress(0.1 + 0.85 * double(done) / count,
                                      QStringLiteral("Impression de la page %1…").arg(report.pages()));
                     });
        report.gap(16);
    }
    if (!data.topProducts.isEmpty()) {
        report.line(QStringLiteral("Top 10 produits"), 14, true, 8);
        QList<QStringList> rows;
        for (const TopProductLine& line : data.topProducts)
            rows.append({line.title, quantityText(line.totalQty), formatters::formatCurrency(line.totalRevenue, symbol)});
        report.table({3, 1, 2}, {QStringLiteral("Produit"), QStringLiteral("Qté"), QStringLiteral("CA")}, rows);
    }
    return report.ok();
}

void ExportService::exportSalesReportToPdf(QWidget* parent, const QDateTime& from, const QDateTime& to,
                                           std::function<void(PrintOutcome)> done) {
    try {
        // The sales are read before the print dialog is asked for, so a failing read ends in the
        // catch below with no dialog shown.
        const SalesReportData data = salesReportData(from, to);
        SystemPrinters::current().printWithDialog(
            parent, QStringLiteral("rapport_ventes_") + dateTag(),
            [data, from, to](QPagedPaintDevice& device) { return paintSalesReport(device, data, from, to); },
            std::move(done));
    } catch (const std::exception& e) {
        qWarning().noquote() << "[ExportService] exportSalesReportToPdf error: " + errorText(e);
        rethrowInFrench(e);
    }
}

QString ExportService::exportSalesReportToExcel(const QDateTime& from, const QDateTime& to) {
    return exportSalesReportToExcel(DatabaseService::instance().adapter(), reportHeader(), from, to, {});
}

QString ExportService::exportSalesReportToExcel(DatabaseAdapter& db, const SalesReportData& header, const QDateTime& from,
                                                const QDateTime& to, const ExportProgress& progress) {
    try {
        if (progress) progress(0.02, QStringLiteral("Lecture des ventes…"));
        const SalesReportData data = salesReportData(db, header, from, to);
        if (progress) progress(0.4, QStringLiteral("Écriture des ventes…"));
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // The result is not tested: if the folder cannot be made, writing the file fails next and
        // reports it.
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/rapport_ventes_") + dateTag() + QStringLiteral(".xlsx");
        writeSalesWorkbook(path, data, progress);
        qInfo().noquote() << "[ExportService] Excel exported: " + path;
        return path;
    } catch (const std::exception& e) {
        // Logged before the rethrow, so the log keeps the original text while the caller gets the
        // French one.
        qWarning().noquote() << "[ExportService] exportSalesReportToExcel error: " + errorText(e);
        rethrowInFrench(e);
    }
}

QByteArray ExportService::customersCsv(const QList<Customer>& customers) {
    QList<csv::Record> records{kCustomerHeader};
    // Optional fields become empty cells, which keeps each record as long as the header.
    for (const Customer& c : customers)
        records.append({csv::guarded(c.name), csv::guarded(c.phone.value_or(QString())),
                        csv::guarded(c.email.value_or(QString())), QString::number(c.loyaltyPoints),
                        csv::realText(c.totalSpent), csv::realText(c.discountRate), csv::guarded(c.createdAt)});
    return csv::document(records);
}

QByteArray ExportService::inventoryCsv(const QList<Product>& products) {
    QList<csv::Record> records{kInventoryHeader};
    for (const Product& p : products)
        records.append({csv::guarded(p.barcode), csv::guarded(p.title), csv::realText(p.purchasePrice),
                        csv::realText(p.retailPrice), csv::realText(p.taxRate), csv::realText(p.stockQty),
                        csv::realText(p.minStock), csv::guarded(p.category.value_or(QString())), csv::guarded(p.unit)});
    return csv::document(records);
}

QList<Product> ExportService::fetchAllProducts() { return fetchAllProducts(products_); }

QList<Product> ExportService::fetchAllProducts(ProductRepository& products, const ExportProgress& progress) {
    QList<Product> all;
    // The loop has no end condition of its own; the first batch shorter than a full page ends it.
    // With 120 products the batches are 50, 50 and 20; with exactly 100 a third, empty batch is
    // needed to learn that there are no more.
    for (int page = 0;; ++page) {
        // Each page is asked for by the key of the last product read, not by an offset, so rows
        // added or removed earlier in the order do not shift the pages that follow. The first call
        // has no key yet and passes nullopt.
        const QList<Product> batch = products.getPageAfter(
            kProductPage, all.isEmpty() ? std::nullopt : std::optional(ProductRepository::PageKey::of(all.last())));
        all.append(batch);
        if (batch.size() < kProductPage) return all;
        // The count is not known ahead: the share creeps towards the half.
        if (progress && page % 20 == 19)
            progress(0.5 - 0.5 / (1.0 + double(page) / 200.0),
                     QStringLiteral("Lecture des produits… (%1)").arg(all.size()));
    }
}

QString ExportService::exportCustomersToCsv() { return exportCustomersToCsv(DatabaseService::instance().adapter(), {}); }

QString ExportService::exportCustomersToCsv(DatabaseAdapter& db, const ExportProgress& progress) {
    try {
        if (progress) progress(0.05, QStringLiteral("Lecture des clients…"));
        const QByteArray bytes = customersCsv(CustomerRepository(db).getAll(kCustomerLimit, 0));
        if (progress) progress(0.9, QStringLiteral("Enregistrement du fichier…"));
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/clients_") + dateTag() + QStringLiteral(".csv");
        writeWhole(path, bytes);
        qInfo().noquote() << "[ExportService] Customers CSV exported: " + path;
        return path;
    } catch (const std::exception& e) {
        qWarning().noquote() << "[ExportService] exportCustomersToCsv error: " + errorText(e);
        rethrowInFrench(e);
    }
}

QString ExportService::exportInventoryToCsv(const QString& folder) {
    return exportInventoryToCsv(DatabaseService::instance().adapter(), folder, {});
}

QString ExportService::exportInventoryToCsv(DatabaseAdapter& db, const QString& folder, const ExportProgress& progress) {
    try {
        ProductRepository products(db);
        const QByteArray bytes = inventoryCsv(fetchAllProducts(products, progress));
        if (progress) progress(0.9, QStringLiteral("Enregistrement du fichier…"));
        // The folder is the caller's choice and is not created here; a missing one surfaces as a
        // failed open in writeWhole.
        const QString path = folder + QStringLiteral("/inventaire_") + dateTag() + QStringLiteral(".csv");
        writeWhole(path, bytes);
        qInfo().noquote() << "[ExportService] CSV exported: " + path;
        return path;
    } catch (const std::exception& e) {
        qWarning().noquote() << "[ExportService] exportInventoryToCsv error: " + errorText(e);
        rethrowInFrench(e);
    }
}

ImportResult ExportService::importProductsFromCsv(const QString& path) {
    // A missing file is named as such, whether or not a store is open.
    if (!QFile::exists(path)) return {0, 0, {QStringLiteral("Fichier introuvable : ") + path}};
    // A pointer, because a reference could not be declared here and bound inside the try block.
    // Failing to get the store becomes an entry in the result's errors, with both counts at 0,
    // instead of an exception.
    DatabaseAdapter* db = nullptr;
    try {
        db = &DatabaseService::instance().adapter();
    } catch (const std::exception& e) {
        qWarning().noquote() << "[ExportService] importProductsFromCsv error: " + errorText(e);
        return {0, 0, {QStringLiteral("Erreur lecture fichier : ") + errorText(e)}};
    }
    return importProductsFromCsv(*db, path, {});
}

ImportResult ExportService::importProductsFromCsv(DatabaseAdapter& db, const QString& path,
                                                  const product_import::Progress& progress) {
    return product_import::run(db, path, progress);
}

} // namespace kestrova
