/*
 * Filters text by its longest acceptable start and converts numbers to and from field text. The
 * prefix functions suit filterAsTyped, which runs the given rule on each user edit and rewrites
 * the field only when something has to go.
 */
#include "features/manager/widgets/number_field_filter.h"

#include "core/utils/decimal.h"

#include <QLineEdit>
#include <QLocale>
#include <algorithm>
#include <cmath>

namespace kestrova::number_field {

QString decimalPrefix(const QString& text, int decimals) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isDigit() && text[i].unicode() < 128) ++i;
    // The separator stays even with no digit after it, so "12," survives while the decimals are
    // still to be typed.
    if (i < text.size() && (text[i] == u'.' || text[i] == u',')) {
        ++i;
        int kept = 0;
        while (i < text.size() && kept < decimals && text[i].isDigit() && text[i].unicode() < 128) {
            ++i;
            ++kept;
        }
    }
    return text.left(i);
}

QString digitsPrefix(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isDigit() && text[i].unicode() < 128) ++i;
    return text.left(i);
}

void filterAsTyped(QLineEdit* field, std::function<QString(const QString&)> keep) {
    QObject::connect(field, &QLineEdit::textEdited, field, [field, keep = std::move(keep)](const QString& text) {
        const QString all = keep(text);
        if (all == text) return;
        // Read before setText, which moves the cursor to the end. With two decimals, a 3 typed
        // into "12.45" before the 4 gives "12.345": the field keeps "12.34", the part before the
        // cursor is "12.3", and the cursor lands at 4. setText does not emit textEdited, so the
        // filter is not entered again.
        const QString beforeCursor = keep(text.left(field->cursorPosition()));
        field->setText(all);
        field->setCursorPosition(int(std::min(beforeCursor.size(), all.size())));
    });
}

QString decimalText(double value) {
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
    return text;
}

QString quantityText(double value) {
    // Infinity equals its own floor, hence the finite test; the bound keeps the value well inside
    // qint64.
    if (std::isfinite(value) && value == std::floor(value) && std::abs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

std::optional<double> readDecimal(const QString& text) {
    QString t = text;
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    return parseDecimal(t);
}

} // namespace kestrova::number_field
