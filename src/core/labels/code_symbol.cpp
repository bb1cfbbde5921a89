#include "core/labels/code_symbol.h"

#include <QDebug>
#include <QPainter>
#include <cmath>

#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>

namespace kestrova {

namespace {

ZXing::BarcodeFormat formatOf(BarcodeGeneratorType type) {
    switch (type) {
    case BarcodeGeneratorType::qrCode: return ZXing::BarcodeFormat::QRCode;
    case BarcodeGeneratorType::ean13: return ZXing::BarcodeFormat::EAN13;
    case BarcodeGeneratorType::code128: return ZXing::BarcodeFormat::Code128;
    }
    return ZXing::BarcodeFormat::QRCode;
}

// What the writer would take but not draw as the text: zxing reads ñ, ò, ó and ô in CODE128 text
// as function codes, so only ASCII goes to it.
bool writerTakes(BarcodeGeneratorType type, const QString& text) {
    if (text.isEmpty()) return false;
    if (type == BarcodeGeneratorType::ean13) {
        if (text.size() != 13) return false;
        for (QChar c : text)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
    if (type == BarcodeGeneratorType::code128)
        for (QChar c : text)
            if (c.unicode() > 0x7E) return false;
    return true;
}

} // namespace

CodeSymbol CodeSymbol::encode(BarcodeGeneratorType type, const QString& text) {
    CodeSymbol symbol;
    symbol.type_ = type;
    if (!writerTakes(type, text)) return symbol;
    try {
        ZXing::MultiFormatWriter writer(formatOf(type));
        writer.setMargin(0);
        if (type == BarcodeGeneratorType::qrCode) writer.setEncoding(ZXing::CharacterSet::UTF8);
        // Width and height 0: one matrix cell per module, at the smallest symbol the text fits.
        const ZXing::BitMatrix matrix = writer.encode(text.toStdString(), 0, 0);
        if (matrix.width() <= 0 || matrix.height() <= 0) return symbol;
        symbol.modules_.resize(size_t(matrix.width()) * size_t(matrix.height()));
        for (int y = 0; y < matrix.height(); ++y)
            for (int x = 0; x < matrix.width(); ++x)
                symbol.modules_[size_t(y) * size_t(matrix.width()) + size_t(x)] = matrix.get(x, y);
        symbol.width_ = matrix.width();
        symbol.height_ = matrix.height();
    } catch (const std::exception& e) {
        // Refused data is shown as such on the label; nothing to report further.
        qInfo().noquote() << "[Labels] code not drawn (" + displayName(type) + "): " + QString::fromUtf8(e.what());
    }
    return symbol;
}

void CodeSymbol::paint(QPainter& painter, const QRect& box) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(box, Qt::white);
    if (isValid() && box.width() > 0 && box.height() > 0) {
        const double mx = double(box.width()) / width_;
        const double my = double(box.height()) / height_;
        auto edgeX = [&](int i) { return box.left() + int(std::lround(i * mx)); };
        auto edgeY = [&](int j) { return box.top() + int(std::lround(j * my)); };
        for (int y = 0; y < height_; ++y) {
            const int top = edgeY(y), bottom = edgeY(y + 1);
            int x = 0;
            while (x < width_) {
                if (!module(x, y)) {
                    ++x;
                    continue;
                }
                // A run of dark modules in one rectangle, so no seam shows between them.
                int end = x;
                while (end < width_ && module(end, y)) ++end;
                painter.fillRect(QRect(QPoint(edgeX(x), top), QPoint(edgeX(end) - 1, bottom - 1)), Qt::black);
                x = end;
            }
        }
    }
    painter.restore();
}

} // namespace kestrova
