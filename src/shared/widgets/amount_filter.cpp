/*
 * Holds the text of a line edit to a plain amount while the user edits it, and converts between
 * that text and a number, with one filter deciding both what a field may keep and what can be
 * read.
 */
#include "shared/widgets/amount_filter.h"

#include <QLineEdit>
#include <QLocale>
#include <cmath>

namespace kestrova {

QString AmountFilter::filter(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto isDigit = [&](qsizetype k) { return k < n && text[k] >= u'0' && text[k] <= u'9'; };
    while (isDigit(i)) ++i;
    // A French keyboard (its keypad too) types a comma for the decimal point: dropping it would
    // silently turn 16000,50 into 1600050.
    const bool point = i < n && (text[i] == u'.' || text[i] == u',');
    if (point) {
        ++i;
        for (int decimals = 0; decimals < 2 && isDigit(i); ++decimals) ++i;
    }
    QString kept = text.left(i);
    if (point) kept.replace(u',', u'.');
    return kept;
}

double AmountFilter::read(const QString& text) {
    QString t = text.trimmed();
    t.replace(u',', u'.');
    // Text the filter would shorten, such as 12.345 or -5, reads as 0 and not as its leading part.
    if (t.isEmpty() || filter(t) != t) return 0.0;
    bool ok = false;
    const double value = QLocale::c().toDouble(t, &ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

QString AmountFilter::text(double value) {
    if (value == 0) return {};
    if (std::abs(value - std::round(value)) < 1e-9) return QString::number(qint64(std::llround(value)));
    return QString::number(value, 'f', 2);
}

AmountFilter* AmountFilter::attach(QLineEdit* field) { return new AmountFilter(field); }

AmountFilter::AmountFilter(QLineEdit* field) : QObject(field) {
    connect(field, &QLineEdit::textEdited, this, [this, field](const QString& text) {
        const QString kept = filter(text);
        if (kept != text) {
            const int cursor = qMin(field->cursorPosition(), int(kept.size()));
            // setText does not emit textEdited, so this handler is not entered again; it does move
            // the cursor to the end, hence the position taken beforehand and put back after.
            field->setText(kept);
            field->setCursorPosition(cursor);
        }
        emit edited(kept);
    });
}

} // namespace kestrova
