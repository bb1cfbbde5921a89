#pragma once
// The sample label of the print settings at 3 pixels per millimetre, with millimetre rulers along
// its top and left, warning in red when its parts will not fit the room inside the margins. It
// shows sample texts and a placeholder for the bars; it reads and stores nothing.
#include "core/labels/label_settings.h"

#include <QWidget>

namespace kestrova {

class LabelPreviewWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr double kPxPerMm = 3;
    static constexpr int kRulerThickness = 16;

    // Copies and rotation of the settings are not drawn; quarter turns turn the whole block.
    explicit LabelPreviewWidget(const LabelSettings& values = {}, QWidget* parent = nullptr);
    void setValues(const LabelSettings& values);
    const LabelSettings& values() const { return values_; }
    // Turns rulers, label and warning clockwise (the print settings follow the label's rotation).
    void setQuarterTurns(int turns);

    // Box, bars and text sizes in pixels.
    double boxWidth() const;
    double boxHeight() const;
    double barsWidth() const;
    double barsHeight() const;
    double nameSize() const { return textSize(values_.fontSizeName); }
    double priceSize() const { return textSize(values_.fontSizePrice); }
    double codeTextSize() const { return textSize(values_.fontSizeCode); }
    // The drawn gap between parts: spacing × 3 within 0..20.
    double gap() const;
    double estimatedContentHeight() const;
    // The column of the label from top to bottom: its texts, the bars and the gaps between them.
    struct Entry {
        enum Kind { Name, Price, CodeText, Bars, Gap } kind;
        double height;  // pixels
    };
    QList<Entry> arrangement() const;
    double room() const;
    bool overflows() const { return estimatedContentHeight() > room(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static QString overflowText() { return QStringLiteral("Le contenu dépasse la hauteur de l'étiquette"); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static double textSize(double fontSize);
    QSize unturnedSize() const;
    int warningHeight() const;
    void paintBlock(QPainter& painter) const;
    void paintLabel(QPainter& painter, const QRectF& box) const;

    LabelSettings values_;
    int quarterTurns_ = 0;
};

} // namespace kestrova
