#pragma once
// A label of the till that always shows its text whole in the room it is given: an amount is
// drawn in a smaller font when the room is short (down to a part of its size, which is what it
// asks for at least), a name is cut with an ellipsis.
#include <QLabel>

namespace kestrova {

class FitLabel : public QLabel {
    Q_OBJECT
public:
    enum class Fit { Shrink, Elide };
    explicit FitLabel(Fit fit, const QString& text = {}, QWidget* parent = nullptr);

    // What is drawn at the present size, and in which font.
    QFont shownFont() const;
    QString shownText() const;

    QSize minimumSizeHint() const override;

    // An amount never shrinks below this part of its font.
    static constexpr double kLeastShrink = 0.7;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Fit fit_;
};

} // namespace kestrova
