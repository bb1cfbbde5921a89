#pragma once
// The two themes of the program and the text scale. One function builds the application font and
// the style sheet's sizes from the scale; every explicit font size goes through scaledFont.
#include <QFont>
#include <QString>

class QLineEdit;
class QWidget;

namespace kestrova::theme {

// The light theme of the back office and the dark theme of the till, as one style sheet: widgets
// under a widget whose "theme" property is "dark" take the dark rules.
QString buildLightTheme(double scale);
QString buildDarkTheme(double scale);

// Applies the font and the style sheet of both themes at the given text scale to the application.
void apply(double scale);
double currentScale();

// A font of the given logical pixel size at the current scale.
QFont scaledFont(double pixelSize, int weight = QFont::Normal);
int scaledPixels(double pixelSize);
// The width of a field: the given logical pixels at the current scale, or more when its
// placeholder needs more to show whole in the field's font and frame.
int fieldWidth(QLineEdit* field, double minimumPixels);
// The same for the widest text the field can hold, its suffix or other text margins included.
int fieldWidthFor(QLineEdit* field, const QString& widest, double minimumPixels);

// Marks a top-level widget (the till page, its dialogs) as drawn with the dark theme.
void useDarkTheme(QWidget* widget);

} // namespace kestrova::theme
