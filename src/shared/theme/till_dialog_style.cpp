/*
 * Gives a dialog its dark look in three layers: a palette, the dark theme's property, then a sheet
 * of its own. Being set on the dialog itself, that sheet takes precedence over the application's
 * rules for the same properties, whatever their selectors.
 */
#include "shared/theme/till_dialog_style.h"

#include "shared/theme/palette.h"
#include "shared/theme/theme.h"

#include <QPalette>
#include <QWidget>

namespace kestrova {

void styleTillDialog(QWidget* dialog) {
    QPalette dark = dialog->palette();
    // White at 222 of 255, about 87 % opacity; the sheet below repeats the same value as text.
    const QColor text(255, 255, 255, 222);
    dark.setColor(QPalette::Window, palette::darkSurface);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, palette::darkRowOdd);
    dark.setColor(QPalette::AlternateBase, palette::darkRowEven);
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Button, palette::darkField);
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 120));
    // Setting a role without a group writes all groups, so the disabled shades have to come after
    // the general ones.
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(255, 255, 255, 90));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(255, 255, 255, 90));
    dark.setColor(QPalette::Highlight, palette::darkSelection);
    dialog->setPalette(dark);
    theme::useDarkTheme(dialog);
    // The theme's sheet colours the dialog itself; its labels and buttons take these rules.
    const QString white = QStringLiteral("rgba(255, 255, 255, 222)");
    // The border uses HexArgb because plain name() would drop its alpha; opacity 0.24 becomes
    // #3dffffff.
    dialog->setStyleSheet(QStringLiteral("QLabel { color: %1; }"
                                         "QPushButton { background: %2; color: %1; border: 1px solid %3; border-radius: 4px;"
                                         " padding: 6px 14px; }"
                                         "QPushButton:hover { border-color: %4; }"
                                         "QPushButton:disabled { color: rgba(255, 255, 255, 90); }")
                              .arg(white, palette::darkField.name(), palette::withAlpha(Qt::white, 0.24).name(QColor::HexArgb),
                                   palette::blueAccent.name()));
}

} // namespace kestrova
