#pragma once
// The shop settings a receipt is drawn with. The page and the screen use seven of them, the
// receipt printer ten (its store block shows more of the shop and ignores size and width).
#include <QString>

namespace kestrova {

class ConfigRepository;

struct ReceiptSettings {
    QString storeName;
    QString address;
    QString address2;
    QString city;
    QString phone;
    QString email;
    QString taxId;
    QString currency = QStringLiteral("DA");
    QString footer;
    QString taxLabel = QStringLiteral("TVA");
    int fontSize = 10;           // points on the page, pixels on screen; 7 to 16
    double paperWidthMm = 80;    // 48 to 210

    // The seven settings of the page and the screen; a failing read is passed on.
    static ReceiptSettings loadForPage(ConfigRepository& config);
    // The ten settings of the receipt printer, read one after another.
    static ReceiptSettings loadForPrinter(ConfigRepository& config);
};

} // namespace kestrova
