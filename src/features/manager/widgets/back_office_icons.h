#pragma once
// The line icons of the back office (tabs, login, app bar), drawn like the till's, and the badge a
// tab carries over its icon.
#include <QColor>
#include <QIcon>
#include <QSize>
#include <QString>

namespace kestrova::back_office_icons {

enum class Icon {
    Inventory, Warehouse, People, History, BarChart, DiscountTag, Bank, HelpCircle, Gear,
    Logout, Login, Eye, EyeOff, Error, Till, Lock, Progress,
};

QPixmap pixmap(Icon icon, const QColor& colour, int size = 24);
QIcon make(Icon icon, const QColor& colour, int size = 24);
// A tab's icon: the icon with room at its right for a small red badge beside its top corner, drawn
// when the text is not empty. Every tab icon has the same size, so tabs keep their place when a badge comes.
QIcon tabIcon(Icon icon, const QColor& colour, const QString& badge, int size = 24);
QSize tabIconSize(int size = 24);
// Where the badge stands on the tab's icon: right of the icon's square, never over it, and as
// large as its text at the current text scale.
QRectF badgeRect(const QString& badge, int size = 24);

} // namespace kestrova::back_office_icons
