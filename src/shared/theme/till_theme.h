#pragma once
// The till's own style rules, part of the dark theme: text roles of the till's panels (set as the
// "role" property of a label or button) and their signal tones (the "tone" property).
#include <QString>
#include <QVariant>
#include <Qt>

class QFrame;
class QLabel;
class QWidget;

namespace kestrova::theme {

QString buildTillRules(double scale);

// A label of the till showing shop data as plain text, in the given text role (none for plain).
QLabel* makeLabel(const char* role, const QString& text = {});
// A thin line between two parts: horizontal (across) or vertical (up and down).
QFrame* makeDivider(Qt::Orientation orientation);

// Sets a style property of a widget and makes the style take it into account at once.
void setStyleProperty(QWidget* widget, const char* name, const QVariant& value);

} // namespace kestrova::theme
