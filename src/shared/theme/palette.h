#pragma once
// The named colours of the program, written once: every screen and dialog takes its shades from here.
#include <QColor>

namespace kestrova::palette {

// Signal colours: success, warning, error, information, and the till's accents.
inline const QColor green{0x4C, 0xAF, 0x50};
inline const QColor orange{0xFF, 0x98, 0x00};
inline const QColor red{0xF4, 0x43, 0x36};
inline const QColor blue{0x21, 0x96, 0xF3};
inline const QColor blueAccent{0x44, 0x8A, 0xFF};
inline const QColor amber{0xFF, 0xC1, 0x07};
inline const QColor purple{0x9C, 0x27, 0xB0};
inline const QColor grey{0x9E, 0x9E, 0x9E};

// The dark theme of the till.
inline const QColor darkBackground{0x12, 0x12, 0x20};   // screen background
inline const QColor darkAppBar{0x1A, 0x1A, 0x2E};       // app bar, total card
inline const QColor darkSurface{0x1E, 0x1E, 0x30};      // panels and dialogs
inline const QColor darkRowEven{0x1C, 0x1C, 0x2C};      // alternating cart rows
inline const QColor darkRowOdd{0x23, 0x23, 0x36};
inline const QColor darkField{0x30, 0x30, 0x30};        // grey 850: input fields
inline const QColor darkDivider{0xFF, 0xFF, 0xFF, 0x1F};
inline const QColor darkSelection{0x4A, 0x4A, 0x6A};

// A colour with the given opacity (0..1), for tints and borders.
inline QColor withAlpha(const QColor& c, double opacity) {
    QColor out = c;
    out.setAlphaF(float(opacity));
    return out;
}

} // namespace kestrova::palette
