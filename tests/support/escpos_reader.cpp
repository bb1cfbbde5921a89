/*
 * Walks the byte stream once with a small state machine and stops at the first byte it does not
 * accept. Alignment, bold and size persist from segment to segment, while a position command opens
 * a new segment and a line feed joins the collected ones into a line. The bytes 1B 24 00 00, 1C
 * 2E, "Hi", 0A come out as "@0 L |Hi".
 */
#include "escpos_reader.h"

namespace kestrova::test {

EscPosReading readEscPos(const QByteArray& bytes) {
    EscPosReading r;
    int align = 0, size = 0, qrModule = -1;
    bool bold = false, kanjiOff = false, inSegment = false;
    QString qrLevel;
    QStringList segments;
    QString segment;
    // Returns a copy of the reading, so the lines completed before the error stay available to the
    // caller.
    auto fail = [&](int at, const QString& why) {
        r.error = QStringLiteral("byte %1: %2").arg(at).arg(why);
        return r;
    };
    auto closeSegment = [&] {
        if (inSegment) segments.append(segment);
        inSegment = false;
    };
    const int n = int(bytes.size());
    for (int i = 0; i < n;) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        // Gives -1 past the end, which equals no command byte, so a command cut off after its
        // first byte ends in an error rather than a read outside the array.
        auto at = [&](int k) { return i + k < n ? static_cast<unsigned char>(bytes[i + k]) : -1; };
        if (b == 0x1B) {
            switch (at(1)) {
            case '@': ++r.resets; align = 0; bold = false; size = 0; i += 2; continue;
            case '$': {
                if (at(3) < 0) return fail(i, "short ESC $");
                closeSegment();
                // The position is low byte first: 2C 01 is 0x2C + 256 = 300 dots.
                const int dots = at(2) | (at(3) << 8);
                if (dots >= 576) return fail(i, "position past the line");
                segment = QStringLiteral("@%1").arg(dots);
                inSegment = true;
                // Each segment has to send its own FS . before its text, even when the one before
                // it did.
                kanjiOff = false;
                i += 4;
                continue;
            }
            case 'a': if (at(2) < 0 || at(2) > 2) return fail(i, "bad ESC a"); align = at(2); i += 3; continue;
            case 'E': if (at(2) != 0 && at(2) != 1) return fail(i, "bad ESC E"); bold = at(2); i += 3; continue;
            case 'd': closeSegment(); r.lines.append(QStringLiteral("FEED %1").arg(at(2))); i += 3; continue;
            default: return fail(i, "unknown ESC command");
            }
        }
        if (b == 0x1D) {
            if (at(1) == '!') { size = at(2); i += 3; continue; }
            if (at(1) == 'V') {
                if (at(2) != 49) return fail(i, "not a partial cut");
                r.lines.append("CUT");
                i += 3;
                continue;
            }
            if (at(1) == '(' && at(2) == 'k') {
                const int len = at(3) | (at(4) << 8);
                if (i + 5 + len > n || at(5) != '1') return fail(i, "bad GS ( k");
                // The length counts the '1', the function byte and the parameters, hence len - 2.
                // Storing "AB" has length 5 ('1', 'P', '0' and two data bytes) and takes 10 bytes
                // with its header.
                const QByteArray params = bytes.mid(i + 7, len - 2);
                switch (at(6)) {
                case 'C': qrModule = params.isEmpty() ? -1 : int(params[0]); break;
                case 'E': qrLevel = QString::fromLatin1(params) == "0" ? "L" : QString::fromLatin1(params); break;
                case 'P':
                    if (!params.startsWith('0')) return fail(i, "QR store without m=48");
                    // The symbol is recorded when it is stored; the print function below adds no
                    // line and only checks order and alignment. Both texts go into one arg call,
                    // so a "%3" inside the level is not taken for a placeholder.
                    r.lines.append(QStringLiteral("QR m=%1 ec=%2 |%3").arg(qrModule).arg(qrLevel,
                                   QString::fromLatin1(params.mid(1))));
                    break;
                case 'Q':
                    if (r.lines.isEmpty() || !r.lines.last().startsWith("QR")) return fail(i, "QR print before store");
                    if (align != 1) return fail(i, "QR not centred");
                    break;
                default: return fail(i, "unknown QR function");
                }
                i += 5 + len;
                continue;
            }
            return fail(i, "unknown GS command");
        }
        if (b == 0x1C) {
            if (at(1) != '.') return fail(i, "unknown FS command");
            if (!inSegment) return fail(i, "FS . outside a positioned segment");
            kanjiOff = true;
            i += 2;
            continue;
        }
        if (b == 0x0A) {
            closeSegment();
            r.lines.append(segments.join(" + "));
            segments.clear();
            ++i;
            continue;
        }
        if (b < 0x20 || b == 0x7F || (b >= 0x80 && b <= 0x9F)) return fail(i, "control byte in text");
        if (!inSegment || !kanjiOff) return fail(i, "text without position and FS .");
        // The heading is written with the first character, so it shows the alignment, bold and
        // size in force then; changes later in the same segment leave no trace.
        if (!segment.contains('|')) {
            segment += QStringLiteral(" %1").arg(QStringLiteral("LCR")[align]);
            if (bold) segment += " B";
            // The low four bits are the height and the high four the width, each less one: 0x10
            // reads "1x2".
            if (size != 0) segment += QStringLiteral(" %1x%2").arg((size & 0x0F) + 1).arg((size >> 4) + 1);
            segment += " |";
        }
        segment += QChar(b);
        ++i;
    }
    // Text counts as printed only after its line feed, so leftover segments are an error.
    if (inSegment || !segments.isEmpty()) r.error = "stream ends inside a line";
    return r;
}

} // namespace kestrova::test
