#pragma once
// A millimetre ruler along one side of the label preview: a tick per millimetre, longer every 5
// and full every 10 with its number, drawn towards the label.
#include <QList>
#include <optional>

class QPainter;
class QSizeF;

namespace kestrova {

class RulerPainter {
public:
    static constexpr double kThickness = 16;

    RulerPainter(double lengthMm, double pxPerMm, bool horizontal)
        : lengthMm_(lengthMm), pxPerMm_(pxPerMm), horizontal_(horizontal) {}

    struct Tick {
        int mm;
        double position;  // along the ruler, in pixels
        double length;    // across it
        bool numbered;
    };
    // One tick for each whole millimetre from 0 to the length rounded down.
    QList<Tick> ticks() const;
    void paint(QPainter& painter, const QSizeF& canvas) const;
    // A new ruler needs a repaint only when its length or orientation changed.
    bool shouldRepaint(const RulerPainter& old) const {
        return old.lengthMm_ != lengthMm_ || old.horizontal_ != horizontal_;
    }

private:
    double lengthMm_;
    double pxPerMm_;
    bool horizontal_;
};

} // namespace kestrova
