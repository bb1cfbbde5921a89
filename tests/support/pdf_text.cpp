/*
 * Round-trips a PDF through a temporary file, runs poppler's two programs on it and gathers their
 * output into one PdfReading.
 */
#include "pdf_text.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace kestrova::test {

namespace {
QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}
} // namespace

PdfReading readPdf(const QByteArray& pdf) {
    PdfReading r;
    QTemporaryDir dir;
    const QString path = dir.filePath("receipt.pdf");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size()) return r;
    file.close();
    r.text = run("pdftotext", {"-layout", path, "-"});
    // With a page range pdfinfo prints a numbered line for each page, such as "Page 1 size: 595 x
    // 842 pts", and the pattern needs that number; each match becomes one entry, in page order.
    const QString info = run("pdfinfo", {"-f", "1", "-l", "9999", path});
    static const QRegularExpression size(R"(Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts)");
    for (auto it = size.globalMatch(info); it.hasNext();) {
        const auto m = it.next();
        r.pageSizes.append(QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()));
    }
    return r;
}

} // namespace kestrova::test
