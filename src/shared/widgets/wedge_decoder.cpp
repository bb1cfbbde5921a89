#include "shared/widgets/wedge_decoder.h"

namespace kestrova {

WedgeDecoder::Outcome WedgeDecoder::keyDown(qint64 timeMs, bool mainEnter, const QString& text) {
    // A clock that went backwards cannot vouch for a burst either.
    if (lastKeyMs_ && (timeMs - *lastKeyMs_ > kMaxGapMs || timeMs < *lastKeyMs_)) buffer_.clear();
    lastKeyMs_ = timeMs;  // every key-down counts, Shift included

    if (mainEnter) {
        const QString code = buffer_.trimmed();
        reset();
        Outcome out{true, std::nullopt};
        if (!code.isEmpty()) out.code = code;
        return out;
    }
    if (text.isEmpty()) return {};
    const char16_t first = text.at(0).unicode();
    if (first < 32 || first == 127) return {};  // Tab, Escape and other control keys
    buffer_ += text;
    return {true, std::nullopt};
}

bool WedgeDecoder::continues(qint64 timeMs) const {
    return lastKeyMs_ && timeMs >= *lastKeyMs_ && timeMs - *lastKeyMs_ <= kMaxGapMs && !buffer_.isEmpty();
}

void WedgeDecoder::reset() {
    buffer_.clear();
    lastKeyMs_.reset();
}

} // namespace kestrova
