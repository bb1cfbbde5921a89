#pragma once
// The till's dialogs are drawn in its dark theme: the theme's style sheet, and a dark palette for
// what the style sheet does not cover (labels, buttons, painted cards).
class QWidget;

namespace kestrova {

void styleTillDialog(QWidget* dialog);

} // namespace kestrova
