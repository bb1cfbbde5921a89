#include "core/providers/font_size_provider.h"

#include "core/utils/decimal.h"
#include "core/utils/errors.h"

#include <QDebug>
#include <cmath>

namespace kestrova {

namespace {
// Rounds on the decimal text, so repeated steps never drift: ten steps up from 0.8 give exactly 1.6.
double oneDecimal(double v) { return decimalText(v, 1).toDouble(); }
} // namespace

FontSizeProvider::FontSizeProvider(QObject* parent) : QObject(parent) {
    try {
        load();
    } catch (const std::exception& e) {
        qInfo().noquote() << "[FontSizeProvider] load error: " + errorText(e);
    }
}

void FontSizeProvider::load() {
    const auto stored = config_.getValue(QStringLiteral("font_scale"));
    if (!stored) return;
    const auto value = parseDecimal(*stored);
    if (!value || *value < kMin || *value > kMax) return;
    show(oneDecimal(*value));
}

QString FontSizeProvider::label() const { return QString::number(std::lround(scale_ * 100)) + QLatin1Char('%'); }

void FontSizeProvider::show(double scale) {
    scale_ = scale;
    emit changed();
}

void FontSizeProvider::store() {
    // The shortest decimal text, with one decimal at least: "1.1", "1.0".
    config_.setValue(QStringLiteral("font_scale"), QString::number(scale_, 'f', 1));
}

void FontSizeProvider::increase() {
    if (scale_ >= kMax) return;
    show(oneDecimal(scale_ + 0.1));
    store();
}

void FontSizeProvider::decrease() {
    if (scale_ <= kMin) return;
    show(oneDecimal(scale_ - 0.1));
    store();
}

void FontSizeProvider::reset() {
    show(1.0);
    store();
}

} // namespace kestrova
