#pragma once
// The brand mark: a rounded shop-front icon and the text "QOR".
#include <QColor>
#include <QWidget>
#include <optional>

namespace kestrova {

class AppLogo : public QWidget {
public:
    // Without a colour the mark takes the palette's highlight colour.
    AppLogo(double iconSize, double fontSize, std::optional<QColor> color = {}, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor color() const;
    QFont textFont() const;

    double iconSize_;
    double fontSize_;
    std::optional<QColor> color_;
};

} // namespace kestrova
