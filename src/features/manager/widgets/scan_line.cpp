/*
 * Builds the label for a refused scan: red, word-wrapped, plain text, so markup characters in a
 * message show as typed. It has no parent until the caller places it.
 */
#include "features/manager/widgets/scan_line.h"

#include "shared/theme/palette.h"
#include "shared/theme/theme.h"

#include <QLabel>

namespace kestrova {

QLabel* makeScanLine() {
    auto* line = new QLabel;
    line->setObjectName(QStringLiteral("scanLine"));
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    line->setFont(theme::scaledFont(12));
    line->setStyleSheet(QStringLiteral("color: %1;").arg(palette::red.name()));
    line->hide();
    return line;
}

} // namespace kestrova
