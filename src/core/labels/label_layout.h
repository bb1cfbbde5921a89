#pragma once
// The shop label laid out in millimetres from the label settings: the product name, the code, its
// text and the price in one column inside the margins. The same layout is painted on screen, into
// the PNG export and onto the printed pages, each at its own pixels per millimetre.
#include "core/labels/code_symbol.h"
#include "core/labels/label_settings.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QStringList>
#include <optional>

class QPainter;

namespace kestrova {

// What the label shows besides its settings.
struct LabelContent {
    BarcodeGeneratorType type = BarcodeGeneratorType::qrCode;
    QString encodedText;
    std::optional<QString> title;       // none: the grey placeholder name
    std::optional<double> retailPrice;  // none: the grey placeholder price
};

class LabelLayout {
public:
    // The generator's screen draws 4 pixels per millimetre; sizes the settings give in screen
    // pixels (the 2-pixel gap, the QR margin, the text sizes) are those pixels at this scale.
    static constexpr double kScreenPxPerMm = 4;
    // A QR module narrower than this (one screen pixel) is not drawn: the "invalide" box shows.
    static constexpr double kMinQrModuleMm = 0.25;

    // The box on the generator's screen: 80..300 pixels wide and 100..400 high at 4 px/mm.
    static QSizeF screenBoxMm(const LabelSettings& settings);
    // The label as printed: its real sides.
    static QSizeF realBoxMm(const LabelSettings& settings) { return {settings.widthMm, settings.heightMm}; }
    // The barcode's nominal width on a box: box width × percent × the thickness factor (the
    // thickness over 1.5, kept within 0.5..1.6), at least 5 mm, at most the box's inside.
    static double barcodeWidthMm(const LabelSettings& settings, double boxWidthMm);
    // clamp(height, 2, 50) mm, before the label's inside limits it.
    static double nominalBarcodeHeightMm(const LabelSettings& settings);

    // `textScale` is the program's text scale: it sizes the texts, not the box nor the code.
    LabelLayout(const LabelSettings& settings, const LabelContent& content, QSizeF boxMm, double pxPerMm,
                double textScale);

    enum class PartKind { Name, Code, CodeText, Price };
    struct Part {
        PartKind kind;
        QRectF rectMm;       // within the box, top-left origin
        QStringList lines;   // the text as drawn (cut with an ellipsis where needed)
        QFont font;          // pixel size at this layout's scale
        QColor colour;
        Qt::Alignment alignment;
    };

    QSizeF boxMm() const { return boxMm_; }
    double pxPerMm() const { return pxPerMm_; }
    // The box in whole device pixels, and turned by the settings' quarter turns.
    QSize boxPx() const;
    QSize turnedBoxPx() const;
    const QList<Part>& parts() const { return parts_; }
    std::optional<Part> part(PartKind kind) const;
    // The code's place: the QR square, the bars, or the "invalide" box.
    QRectF codeRectMm() const;
    const CodeSymbol& symbol() const { return symbol_; }
    // False when the symbol cannot carry the text or its modules would be too small to draw.
    bool codeDrawn() const { return codeDrawn_; }
    // "EAN-13 invalide", "CODE128 invalide", "QR Code invalide".
    QString invalidText() const;
    double barcodeWidthMm() const { return barcodeWidthMm_; }
    double barcodeHeightMm() const { return barcodeHeightMm_; }

    // Paints the unturned label with its top-left at the origin, on white, in device pixels.
    void paint(QPainter& painter, QPoint origin = {}) const;
    // Paints the label turned clockwise by the settings' quarter turns into a box of
    // turnedBoxPx() whose top-left is the origin.
    void paintTurned(QPainter& painter, QPoint origin = {}) const;

private:
    Part textPart(PartKind kind, const QString& text, double sizeScreenPx, int weight, bool placeholder,
                  int maxLines) const;
    double mm(double px) const { return px / pxPerMm_; }
    double px(double mm) const { return mm * pxPerMm_; }

    LabelSettings settings_;
    QSizeF boxMm_;
    double pxPerMm_;
    double textScale_;
    CodeSymbol symbol_;
    bool codeDrawn_ = false;
    double barcodeWidthMm_ = 0;
    double barcodeHeightMm_ = 0;
    QList<Part> parts_;
};

} // namespace kestrova
