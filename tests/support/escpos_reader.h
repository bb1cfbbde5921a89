#pragma once
// Reads an ESC/POS stream back into printed lines, accepting only the commands the receipt
// printer layouts are allowed to send. Each line is its text segments joined by " + ", each
// segment "@<dots> <L|C|R>[ B][ <h>x<w>] |<text>"; a QR symbol reads "QR m=<module> ec=<level> |<data>",
// a feed "FEED <n>", a cut "CUT", an empty line "". Anything else makes `error` non-empty.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kestrova::test {

struct EscPosReading {
    QStringList lines;
    QString error;
    int resets = 0;
};

EscPosReading readEscPos(const QByteArray& bytes);

} // namespace kestrova::test
