/*
 * Takes a snapshot of the label settings from the config repository and derives the turned sides
 * and the price weight from it. Nothing is checked for range here: LabelLayout limits the barcode
 * sizes and paintLabelPages the number of copies.
 */
#include "core/labels/label_settings.h"

#include "core/repositories/config_repository.h"

namespace kestrova {

LabelSettings LabelSettings::load(ConfigRepository& config) {
    LabelSettings s;
    s.widthMm = config.getLabelWidth();
    s.heightMm = config.getLabelHeight();
    s.marginMm = config.getLabelMargin();
    s.barcodeWidthPercent = config.getBarcodeWidthPercent();
    s.barcodeHeightMm = config.getBarcodeHeightMm();
    s.barThickness = config.getBarcodeBarThickness();
    s.showProductName = config.getShowProductName();
    s.showPrice = config.getShowPrice();
    s.showCodeText = config.getShowCodeText();
    s.fontSizeName = config.getFontSizeName();
    s.fontSizePrice = config.getFontSizePrice();
    s.fontSizeCode = config.getFontSizeCode();
    s.priceFontWeight = config.getPriceFontWeight();
    s.textAlignment = config.getTextAlignment();
    s.barcodePosition = config.getBarcodePosition();
    s.textSpacingMm = config.getBarcodeTextSpacing();
    s.printCopies = config.getPrintCopies();
    s.rotation = config.getLabelRotation();
    return s;
}

// The mask keeps negative turns within 0 to 3, where a remainder would stay negative: -90 gives
// -1, and -1 & 3 is 3. A rotation of 45 divides to 0 and leaves the label upright.
int LabelSettings::quarterTurns() const { return (rotation / 90) & 3; }

double LabelSettings::turnedWidthMm() const { return quarterTurns() % 2 ? heightMm : widthMm; }

double LabelSettings::turnedHeightMm() const { return quarterTurns() % 2 ? widthMm : heightMm; }

int LabelSettings::priceWeight() const {
    if (priceFontWeight == QLatin1String("extra_bold")) return 900;
    if (priceFontWeight == QLatin1String("normal")) return 400;
    return 700;
}

} // namespace kestrova
