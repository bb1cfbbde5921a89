#pragma once
// One summary figure of the catalogue screens: an emoji and a label in small muted type, the value
// in large bold type of its accent colour (cut with an ellipsis when it does not fit), and an
// optional subtitle. A card with a tap action reacts to a click.
#include <QColor>
#include <QFrame>
#include <functional>

class QLabel;

namespace kestrova {

class MetricCard : public QFrame {
    Q_OBJECT
public:
    MetricCard(const QString& icon, const QString& label, const QColor& accent, const QString& subtitle = {},
               std::function<void()> onTap = {}, QWidget* parent = nullptr);

    void setValue(const QString& value);
    void setAccent(const QColor& accent);
    QString value() const { return value_; }
    QColor accent() const { return accent_; }
    // The value as drawn, after eliding.
    QString shownValue() const;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshValue();

    QString value_;
    QColor accent_;
    std::function<void()> onTap_;
    QLabel* valueLabel_;
};

} // namespace kestrova
