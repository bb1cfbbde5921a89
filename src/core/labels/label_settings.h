#pragma once
// The eighteen label settings of the config table, with the values the getters give when a row is
// missing.
#include <QString>

namespace kestrova {

class ConfigRepository;

struct LabelSettings {
    double widthMm = 35;
    double heightMm = 45;
    double marginMm = 2;
    double barcodeWidthPercent = 80;
    double barcodeHeightMm = 20;
    double barThickness = 1.5;
    bool showProductName = true;
    bool showPrice = true;
    bool showCodeText = true;
    double fontSizeName = 8;
    double fontSizePrice = 10;
    double fontSizeCode = 7;
    QString priceFontWeight = QStringLiteral("bold");
    QString textAlignment = QStringLiteral("center");
    QString barcodePosition = QStringLiteral("top");
    double textSpacingMm = 1;
    int printCopies = 1;
    int rotation = 0;

    // All eighteen through the repository's getters; a failed read throws.
    static LabelSettings load(ConfigRepository& config);

    // Clockwise quarter turns: the rotation divided by 90, fraction dropped, modulo 4
    // (90 gives 1, 450 gives 1, -90 gives 3).
    int quarterTurns() const;
    // The label's sides as it lies once turned: swapped for an odd number of quarter turns.
    double turnedWidthMm() const;
    double turnedHeightMm() const;
    // 900 for "extra_bold", 400 for "normal", 700 for any other text.
    int priceWeight() const;
};

} // namespace kestrova
