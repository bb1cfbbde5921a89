#pragma once
// Reads a PDF file back with poppler's tools: its text, its page count and page sizes.
#include <QByteArray>
#include <QList>
#include <QSizeF>
#include <QString>

namespace kestrova::test {

struct PdfReading {
    QString text;            // pdftotext -layout
    QList<QSizeF> pageSizes; // points, from pdfinfo
};

// Empty text and no pages when the tools fail.
PdfReading readPdf(const QByteArray& pdf);

} // namespace kestrova::test
