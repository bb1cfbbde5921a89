#pragma once
// The few line icons of the till, drawn rather than loaded, so they take any colour and size.
#include <QColor>
#include <QIcon>

namespace kestrova::icons {

enum class Icon {
    Store, Person, Business, Check, Pause, Close, Grid, QrCode, Report, Lock, Delete, Barcode,
    Banknotes, CreditCard, Receipt, Bank,
};

QIcon make(Icon icon, const QColor& colour, int size = 24);
QPixmap pixmap(Icon icon, const QColor& colour, int size = 24);

} // namespace kestrova::icons
