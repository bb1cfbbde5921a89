#pragma once
// Turns the key-downs of a keyboard-wedge scanner into codes: a burst of printable keys, each within
// 50 ms of the one before, ended by the main Enter key. Knows nothing of widgets, so the timing rules
// are tested with plain values.
#include <QString>
#include <optional>

namespace kestrova {

class WedgeDecoder {
public:
    // A longer gap between two key-downs starts a new code; exactly this much keeps the buffer.
    static constexpr qint64 kMaxGapMs = 50;
    // Where keys also reach a field or a button (a form, an amount of the till), a burst is a scan
    // only from this many characters. A person who rolls keys puts two or three of them within
    // 50 ms of each other, never five and Enter in a row: that is twenty keys a second. The codes
    // met here are longer: a UPC-E comes as six digits at the shortest (eight with its number
    // system and check digit), an EAN-8 or a promo code as eight, a UPC-A as 12, an EAN-13 and the
    // codes the shop generates as 13, a "FREE-" code as 18; a pack code the shop typed itself and
    // printed on a label, such as "EAU-6", still counts from five.
    static constexpr int kMinScanLength = 5;
    // Whether a burst of keys ended by Enter, or under way, is long enough to be such a scan.
    static bool isScanLength(const QString& burst) { return burst.trimmed().size() >= kMinScanLength; }

    struct Outcome {
        bool handled = false;         // the key belongs to the scanner: no other handler sees it
        std::optional<QString> code;  // a finished, non-empty code
    };

    // One key-down, not an auto-repeat, while no text field has the focus. `timeMs` is a monotonic
    // time in milliseconds; `mainEnter` is the Enter key of the main block (not the keypad's).
    Outcome keyDown(qint64 timeMs, bool mainEnter, const QString& text);
    // A key reached a focused text field: whatever was collected is not a scan.
    void reset();
    // Whether a key-down at this time would carry on the code being collected.
    bool continues(qint64 timeMs) const;

    QString buffer() const { return buffer_; }

private:
    QString buffer_;
    std::optional<qint64> lastKeyMs_;
};

} // namespace kestrova
