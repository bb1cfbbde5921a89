#pragma once
// Applies a text scale for the length of a scope, then gives the application back its font, style
// sheet and scale as they were, so the tests that run after see what they saw before.
#include "shared/theme/theme.h"

#include <QApplication>
#include <QTest>

namespace kestrova::test {

class TextScale {
public:
    explicit TextScale(double scale)
        : scale_(theme::currentScale()), font_(QApplication::font()), sheet_(qApp->styleSheet()) {
        theme::apply(scale);
    }
    ~TextScale() {
        theme::apply(scale_);
        qApp->setStyleSheet(sheet_);
        QApplication::setFont(font_);
    }
    TextScale(const TextScale&) = delete;
    TextScale& operator=(const TextScale&) = delete;

private:
    double scale_;
    QFont font_;
    QString sheet_;
};

// The column "scale" of a test's table, with the usual text scale and the largest.
inline void addTextScaleRows() {
    QTest::addColumn<double>("scale");
    QTest::newRow("1.0") << 1.0;
    QTest::newRow("1.6") << 1.6;
}

} // namespace kestrova::test
