/*
 * Writes the till's part of the dark style sheet and offers small helpers for widgets that use it.
 * The link between them is dynamic properties: a widget's "role", "tone" and "selected" values are
 * matched by the attribute selectors built here. makeLabel() and makeDivider() set a role at
 * creation, while setStyleProperty() changes a property later and has the widget styled again. A
 * role written differently on the two sides matches nothing and raises no error.
 */
#include "shared/theme/till_theme.h"

#include "shared/theme/palette.h"

#include <QFrame>
#include <QLabel>
#include <QStyle>
#include <QVariant>
#include <QWidget>
#include <cmath>

namespace kestrova::theme {

namespace {
// Rounds to the nearest whole pixel, so close sizes can meet: at scale 0.9, 14 gives 12.6 and 15
// gives 13.5, and the results are 13px and 14px.
QString px(double size, double scale) { return QString::number(std::lround(size * scale)) + QStringLiteral("px"); }
QString rgba(const QColor& c, double opacity) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(int(255 * opacity));
}
} // namespace

// Rules go from general to specific. Where two selectors are equally specific the later one wins,
// so moving a block can change colours without any error.
QString buildTillRules(double scale) {
    // Each rule starts with this selector followed by a descendant, so it reaches widgets inside a
    // marked one and leaves the light screens alone.
    const QString d = QStringLiteral("*[theme=\"dark\"]");
    // Used for font sizes only; paddings, borders and radii below are fixed pixels and do not grow
    // with the text scale.
    auto s = [scale](double size) { return px(size, scale); };
    // A tone pairs the value of the "tone" property with its colour. The loops below turn each
    // entry into label and button rules, so a new tone needs only a new entry.
    struct Tone {
        const char* name;
        QColor colour;
    };
    const Tone tones[] = {{"green", palette::green},   {"orange", palette::orange}, {"red", palette::red},
                          {"blue", palette::blue},     {"amber", palette::amber},   {"purple", palette::purple},
                          {"grey", palette::grey}};
    // Plain labels and buttons of the till and its dialogs: white text, and buttons drawn as the
    // text actions of a dialog unless a role says otherwise.
    QString rules = QStringLiteral(
                        "%1 QLabel { color: white; }\n"
                        "%1 QPushButton { background: transparent; border: none; border-radius: 4px; color: %2;"
                        " font-weight: 700; padding: 8px 14px; }\n"
                        "%1 QPushButton:hover { background: %3; }\n"
                        "%1 QPushButton:disabled { color: %4; }\n"
                        "%1 QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }\n"
                        "%1 QScrollBar::handle:vertical { background: %5; border-radius: 4px; min-height: 24px; }\n"
                        "%1 QScrollBar::add-line, %1 QScrollBar::sub-line { height: 0; width: 0; }\n"
                        "%1 QScrollBar::add-page, %1 QScrollBar::sub-page { background: none; }\n")
                        .arg(d, palette::blueAccent.name(), rgba(palette::blueAccent, 0.12), rgba(Qt::white, 0.38),
                             rgba(Qt::white, 0.25));
    // Text roles of the till.
    const struct {
        // Matched against the "role" property of a label, so it must equal the text passed to
        // makeLabel().
        const char* role;
        // In logical pixels, before the text scale.
        double size;
        int weight;
        // Style sheet text rather than a QColor, as some entries are a colour name and others an
        // rgba() value.
        QString colour;
    } roles[] = {
        {"appTitle", 18, 700, "white"},
        {"appClock", 13, 400, rgba(Qt::white, 0.6)},
        {"sectionTitle", 13, 700, rgba(Qt::white, 0.7)},
        {"cartHeader", 12, 700, rgba(Qt::white, 0.54)},
        {"cartTitle", 15, 700, "white"},
        {"cartSmall", 12, 400, rgba(Qt::white, 0.6)},
        {"lineTotal", 15, 700, "white"},
        {"placeholder", 15, 400, rgba(Qt::white, 0.54)},
        {"summaryLabel", 11, 400, rgba(Qt::white, 0.54)},
        {"summaryValue", 14, 600, "white"},
        {"summaryTotal", 20, 700, "white"},
        {"totalCardLabel", 13, 600, rgba(Qt::white, 0.7)},
        {"totalCardAmount", 34, 700, "white"},
        {"totalCardNote", 12, 400, rgba(Qt::white, 0.7)},
        {"paymentRow", 14, 400, rgba(Qt::white, 0.8)},
        {"paymentRowStrong", 17, 700, "white"},
        {"badge", 10, 700, "white"},
        {"tag", 10, 700, "white"},
        {"rendu", 15, 700, "white"},
    };
    // One rule per role: "sectionTitle" at scale 1.25 gives 13 * 1.25 = 16.25, so 16px at weight
    // 700. The role attribute makes it outrank the plain white label rule above.
    for (const auto& r : roles)
        rules += QStringLiteral("%1 QLabel[role=\"%2\"] { font-size: %3; font-weight: %4; color: %5; }\n")
                     .arg(d, r.role, s(r.size))
                     .arg(r.weight)
                     .arg(r.colour);
    // Has to follow the roles: a role rule and a tone rule are equally specific, so a "cartSmall"
    // label with tone "red" turns red only because its tone rule comes later.
    for (const Tone& t : tones) {
        rules += QStringLiteral("%1 QLabel[tone=\"%2\"] { color: %3; }\n").arg(d, t.name, t.colour.name());
        // Tags and badges turn the tone into a background. Matching both role and tone outranks
        // the tone rule just above, which would otherwise colour the text like the background
        // behind it.
        rules += QStringLiteral("%1 QLabel[role=\"tag\"][tone=\"%2\"], %1 QLabel[role=\"badge\"][tone=\"%2\"]"
                                " { color: white; background: %3; border-radius: 4px; padding: 1px 6px; }\n")
                     .arg(d, t.name, t.colour.name());
    }

    // Buttons: the action bar, the customer band, the payment modes, the discount chips, the promo button.
    rules += QStringLiteral(
                 "%1 QPushButton[role=\"action\"] { border: none; border-radius: 0; color: white;"
                 " font-size: %2; font-weight: 700; padding: 4px; }\n"
                 "%1 QPushButton[role=\"action\"]:disabled { background: %3; color: %4; }\n"
                 "%1 QPushButton[role=\"band\"] { border: none; border-radius: 8px; color: white; font-size: %5;"
                 " font-weight: 700; padding: 6px 12px; }\n"
                 "%1 QPushButton[role=\"band\"]:disabled { color: %4; }\n"
                 "%1 QPushButton[role=\"mode\"] { background: %6; border: 1px solid %7; border-radius: 8px;"
                 " color: %8; font-size: %9; font-weight: 600; padding: 10px 4px; }\n")
                 .arg(d, s(15), rgba(Qt::white, 0.08), rgba(Qt::white, 0.3), s(14), rgba(Qt::white, 0.06),
                      rgba(Qt::white, 0.12), rgba(Qt::white, 0.8), s(13));
    // The added [selected="true"] outranks the plain mode and chip rules. A boolean property
    // matches too, as Qt compares its text form; the change shows once the widget is polished
    // again, which setStyleProperty() does.
    rules += QStringLiteral(
                 "%1 QPushButton[role=\"mode\"][selected=\"true\"] { background: %2; border: 1px solid %2; color: white; }\n"
                 "%1 QPushButton[role=\"chip\"] { background: %3; border: 1px solid %4; border-radius: 12px;"
                 " color: %5; font-size: %6; font-weight: 600; padding: 4px 14px; }\n"
                 "%1 QPushButton[role=\"chip\"][selected=\"true\"] { background: %7; border-color: %7; color: white; }\n"
                 "%1 QPushButton[role=\"promo\"] { background: %8; border: none; border-radius: 4px; color: white;"
                 " font-size: %9; font-weight: 700; padding: 0 16px; }\n")
                 .arg(d, palette::blue.name(), rgba(Qt::white, 0.06), rgba(Qt::white, 0.2), rgba(Qt::white, 0.8), s(13),
                      palette::orange.name(), palette::purple.name(), s(14));
    // The disabled promo button keeps its purple at half opacity, and its text stays white because
    // no colour is set for it here.
    rules += QStringLiteral(
                 "%1 QPushButton[role=\"promo\"]:disabled { background: %2; }\n"
                 "%1 QPushButton[role=\"outlined\"] { background: transparent; border: 1px solid %3; border-radius: 6px;"
                 " color: %4; font-size: %5; font-weight: 600; padding: 8px; }\n"
                 "%1 QPushButton[role=\"outlined\"]:hover { background: %6; }\n"
                 "%1 QPushButton#freeItemButton { padding: 4px; }\n"
                 "%1 QToolButton[role=\"icon\"] { background: transparent; border: none; padding: 4px; }\n"
                 "%1 QPushButton[role=\"rowIcon\"] { background: transparent; border: none; padding: 0; }\n"
                 "%1 QLabel#suffix { background: transparent; border: none; padding: 0; }\n"
                 "%1 QToolButton[role=\"icon\"]:hover { background: %6; border-radius: 4px; }\n")
                 .arg(d, rgba(palette::purple, 0.5), rgba(Qt::white, 0.3), rgba(Qt::white, 0.85), s(14),
                      rgba(Qt::white, 0.08));
    // The :enabled state matters on action buttons: without it these later rules would tie with
    // the disabled action rule and win, leaving a disabled button in its full tone. Band buttons
    // do without it, so a disabled band keeps its tinted background and only its text fades.
    for (const Tone& t : tones) {
        rules += QStringLiteral("%1 QPushButton[role=\"action\"][tone=\"%2\"]:enabled { background: %3; }\n"
                                "%1 QPushButton[role=\"action\"][tone=\"%2\"]:enabled:hover { background: %4; }\n"
                                "%1 QPushButton[role=\"band\"][tone=\"%2\"] { background: %5; border: 1px solid %3; }\n")
                     .arg(d, t.name, t.colour.name(), t.colour.lighter(115).name(), rgba(t.colour, 0.22));
    }
    // Panels of the till.
    rules += QStringLiteral(
                 "%1 QFrame#AppBar { background: %2; }\n"
                 "%1 QFrame#TotalCard { background: %2; border-radius: 10px; }\n"
                 "%1 QFrame#PaymentPanel, %1 QScrollArea#PaymentScroll > QWidget > QWidget { background: %3; }\n"
                 "%1 QFrame#CompactSummary { background: %2; border-top: 1px solid %4; }\n"
                 "%1 QFrame#PromoBand { background: %5; border: 1px solid %6; border-radius: 6px; }\n"
                 "%1 QFrame#RebateBand { background: %7; }\n"
                 "%1 QFrame[role=\"divider\"] { background: %4; border: none; }\n"
                 "%1 QScrollArea { background: transparent; border: none; }\n"
                 "%1 QScrollArea > QWidget > QWidget { background: transparent; }\n")
                 .arg(d, palette::darkAppBar.name(), palette::darkSurface.name(), rgba(Qt::white, 0.12),
                      rgba(palette::purple, 0.25), palette::purple.name(), rgba(palette::orange, 0.1));
    // A compact field overrides the theme's larger padding, which grows with the text scale, with
    // a fixed 2px and 6px, so it stays low at large scales.
    rules += QStringLiteral(
                 "%1 QLineEdit[role=\"compact\"] { padding: 2px 6px; }\n"
                 "%1 QLineEdit:disabled { color: %2; background: %3; }\n"
                 "%1 QCheckBox { color: %4; font-size: %5; spacing: 4px; }\n")
                 .arg(d, rgba(Qt::white, 0.38), rgba(Qt::white, 0.04), rgba(Qt::white, 0.7), s(12));
    return rules;
}

// The label has no parent yet; the caller must put it in a layout or give it a parent, which then
// owns it.
QLabel* makeLabel(const char* role, const QString& text) {
    auto* label = new QLabel(text);
    // Shown as written: a text holding "<b>" appears with its brackets instead of being read as
    // rich text.
    label->setTextFormat(Qt::PlainText);
    // A null role leaves the property unset, so the label gets just the plain label rules.
    if (role) label->setProperty("role", role);
    return label;
}

// Returned without a parent, like a label. Its colour comes from the "divider" role, so it needs a
// dark-themed ancestor to get it.
QFrame* makeDivider(Qt::Orientation orientation) {
    auto* line = new QFrame;
    line->setProperty("role", "divider");
    // Only the thickness is fixed at 1 pixel; the length is left to the layout.
    if (orientation == Qt::Horizontal) line->setFixedHeight(1);
    else line->setFixedWidth(1);
    return line;
}

void setStyleProperty(QWidget* widget, const char* name, const QVariant& value) {
    // An unchanged value costs no restyling, so this can be called at every refresh. A property
    // not set before reads as an invalid variant, so a first real value goes through.
    if (widget->property(name) == value) return;
    widget->setProperty(name, value);
    // Setting the property alone leaves the old look, as Qt does not match the selectors again by
    // itself.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace kestrova::theme
