/*
 * Builds one application style sheet out of the light rules, the dark rules and the till's own
 * rules, and keeps the text scale that fonts and widths are computed from. apply() stores the
 * scale and installs both font and sheet; the scaled helpers read the stored value, so they need
 * apply() to run first to follow it. useDarkTheme() then sets the property by which the dark rules
 * find a widget.
 */
#include "shared/theme/theme.h"

#include "shared/theme/palette.h"
#include "shared/theme/till_theme.h"

#include <QApplication>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QWidget>
#include <cmath>

namespace kestrova::theme {

namespace {
// Shared by the whole program and written by apply() alone; the sheet builders take their scale as
// an argument instead.
double g_scale = 1.0;

// Rounds to whole pixels: 15 at scale 1.25 is 18.75 and becomes 19px.
QString px(double size, double scale) { return QString::number(std::lround(size * scale)) + QStringLiteral("px"); }
QString rgba(const QColor& c) {
    // Alpha is written as 0 to 255, not as a fraction: an opacity of 0.26 comes out as 66.
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}
QString black(double opacity) { return rgba(palette::withAlpha(Qt::black, opacity)); }
QString white(double opacity) { return rgba(palette::withAlpha(Qt::white, opacity)); }

// Text roles shared by both themes: large title, medium title, large body, body.
QString textRoles(const QString& scope, double scale, const QString& colour) {
    // The named roles win over the plain QLabel size further down, because an attribute selector
    // is more specific than a bare type.
    return QStringLiteral(
               "%1 QLabel[role=\"titleLarge\"] { font-size: %2; font-weight: 700; color: %6; }\n"
               "%1 QLabel[role=\"titleMedium\"] { font-size: %3; font-weight: 500; color: %6; }\n"
               "%1 QLabel[role=\"bodyLarge\"] { font-size: %4; color: %6; }\n"
               "%1 QLabel, %1 QCheckBox, %1 QRadioButton { font-size: %5; }\n"
               "%1 QPushButton, %1 QToolButton { font-size: %5; font-weight: 700; }\n")
        .arg(scope, px(20, scale), px(17, scale), px(16, scale), px(15, scale), colour);
}
} // namespace

QString buildLightTheme(double scale) {
    return QStringLiteral(
               "QWidget { font-size: %1; }\n"
               "QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QSpinBox, QDoubleSpinBox, QDateEdit {"
               " background: #F5F5F5; border: 1px solid %2; border-radius: 4px; padding: 6px 8px; color: %3; }\n"
               "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QComboBox:focus, QSpinBox:focus,"
               " QDoubleSpinBox:focus, QDateEdit:focus { border: 1.5px solid %4; }\n"
               "QHeaderView::section { font-size: %5; font-weight: 700; min-height: %6; padding: 0 8px; }\n"
               "QTableView { font-size: %5; }\n")
               .arg(px(15, scale), black(0.26), black(0.87), palette::blue.name(), px(14, scale), px(56, scale)) +
           textRoles(QString(), scale, black(0.87));
}

QString buildDarkTheme(double scale) {
    const QString d = QStringLiteral("*[theme=\"dark\"]");
    // The first arg() call fills %1 to %9 together and leaves %10, which the second call fills.
    return QStringLiteral(
               "%1 { background: %2; color: white; }\n"
               "%1 QLineEdit, %1 QPlainTextEdit, %1 QComboBox, %1 QSpinBox, %1 QDoubleSpinBox {"
               " background: %3; border: 1px solid %4; border-radius: 4px; padding: %5 %6; color: white;"
               " selection-background-color: %7; }\n"
               "%1 QLineEdit:focus, %1 QPlainTextEdit:focus, %1 QComboBox:focus, %1 QSpinBox:focus,"
               " %1 QDoubleSpinBox:focus { border: 1.5px solid %8; }\n"
               "%1 QHeaderView::section { background: %9; color: %10; font-weight: 700; }\n"
               "%1 QTableView { color: white; }\n")
               .arg(d, palette::darkBackground.name(), palette::darkField.name(), white(0.24), px(10, scale),
                    px(12, scale), palette::darkSelection.name(), palette::blueAccent.name(), palette::darkAppBar.name())
               .arg(white(0.70)) +
           textRoles(d, scale, QStringLiteral("white")) + buildTillRules(scale);
}

void apply(double scale) {
    // Must precede scaledPixels() below, which reads it; otherwise the font would take the
    // previous scale.
    g_scale = scale;
    QFont font = QApplication::font();
    font.setFamily(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(scaledPixels(15));
    QApplication::setFont(font);
    // Dark rules must come after light ones. A light "QLineEdit:focus" and a dark "QLineEdit"
    // under the theme property are equally specific, and then the later rule wins.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        app->setStyleSheet(buildLightTheme(scale) + buildDarkTheme(scale));
}

double currentScale() { return g_scale; }

// At least 1, since QFont does not accept a pixel size of zero or less.
int scaledPixels(double pixelSize) { return std::max(1, int(std::lround(pixelSize * g_scale))); }

int fieldWidth(QLineEdit* field, double minimumPixels) { return fieldWidthFor(field, field->placeholderText(), minimumPixels); }

int fieldWidthFor(QLineEdit* field, const QString& widest, double minimumPixels) {
    // A field not shown yet may still have its default font; polishing applies the style sheet's
    // font before it is measured.
    field->ensurePolished();
    const QFontMetrics metrics(field->font());
    QStyleOptionFrame option;
    option.initFrom(field);
    option.lineWidth = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field) : 0;
    const QMargins margins = field->textMargins();
    // The line edit keeps 2 pixels on each side of its text; a few more spare, for the cursor.
    const int text = metrics.horizontalAdvance(widest) + 2 * 2 + 4 + margins.left() + margins.right();
    // The style adds its own frame and padding around the text. With an advance of 100 and no text
    // margins, it is given a text width of 108.
    const QSize size = field->style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(text, metrics.height()), field);
    // Only the minimum is scaled here, as the measured width already comes from a font at the
    // current scale.
    return std::max(scaledPixels(minimumPixels), size.width());
}

// The result is a fixed copy: a widget given this font does not follow a later apply() by itself.
QFont scaledFont(double pixelSize, int weight) {
    QFont font = QApplication::font();
    font.setPixelSize(scaledPixels(pixelSize));
    font.setWeight(QFont::Weight(weight));
    return font;
}

void useDarkTheme(QWidget* widget) {
    widget->setProperty("theme", QStringLiteral("dark"));
    // A plain QWidget subclass does not paint a style sheet background without this attribute.
    widget->setAttribute(Qt::WA_StyledBackground, true);
    // Qt does not match property selectors again when a property changes, so the widget is
    // polished afresh.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace kestrova::theme
