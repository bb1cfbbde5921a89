/*
 * Builds a framed card of stacked labels and keeps the full value apart from the text drawn. A new
 * value and a resize both end in refreshValue, which cuts the stored text again to the label's
 * present width. The accent colours the value alone, and a left click released on the card runs
 * the callback when there is one.
 */
#include "features/manager/widgets/metric_card.h"

#include "shared/theme/theme.h"

#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <algorithm>

namespace kestrova {

MetricCard::MetricCard(const QString& icon, const QString& label, const QColor& accent, const QString& subtitle,
                       std::function<void()> onTap, QWidget* parent)
    : QFrame(parent), accent_(accent), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("metricCard"));
    // The rule is tied to the object name because QLabel is itself a QFrame: a rule on the type
    // would draw the border round the labels too.
    setStyleSheet(QStringLiteral("#metricCard { background: palette(base); border: 1px solid #E0E0E0; border-radius: 10px; }"));
    if (onTap_) setCursor(Qt::PointingHandCursor);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(2);
    auto* caption = new QLabel(icon + QLatin1Char(' ') + label, this);
    caption->setObjectName(QStringLiteral("metricLabel"));
    caption->setTextFormat(Qt::PlainText);
    caption->setFont(theme::scaledFont(12));
    caption->setStyleSheet(QStringLiteral("color: #757575;"));
    layout->addWidget(caption);
    valueLabel_ = new QLabel(this);
    valueLabel_->setObjectName(QStringLiteral("metricValue"));
    valueLabel_->setTextFormat(Qt::PlainText);
    valueLabel_->setFont(theme::scaledFont(22, QFont::Bold));
    valueLabel_->setMinimumWidth(40);
    // The text's own width is ignored, so a long value is cut to the room the card has instead of
    // widening it.
    valueLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(valueLabel_);
    if (!subtitle.isEmpty()) {
        auto* sub = new QLabel(subtitle, this);
        sub->setObjectName(QStringLiteral("metricSubtitle"));
        sub->setTextFormat(Qt::PlainText);
        sub->setFont(theme::scaledFont(11));
        sub->setStyleSheet(QStringLiteral("color: #9E9E9E;"));
        layout->addWidget(sub);
    }
    // Comes last because it styles valueLabel_, which has to exist by then.
    setAccent(accent);
}

void MetricCard::setValue(const QString& value) {
    value_ = value;
    refreshValue();
}

void MetricCard::setAccent(const QColor& accent) {
    accent_ = accent;
    valueLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(accent.name()));
}

QString MetricCard::shownValue() const { return valueLabel_->text(); }

void MetricCard::refreshValue() {
    const QFontMetrics metrics(valueLabel_->font());
    // Cuts value_, not the text on the label, so a card that grows again gets back the characters
    // it had lost. The tooltip carries the full value only while it is cut.
    valueLabel_->setText(metrics.elidedText(value_, Qt::ElideRight, std::max(10, valueLabel_->width())));
    valueLabel_->setToolTip(valueLabel_->text() == value_ ? QString() : value_);
}

void MetricCard::mouseReleaseEvent(QMouseEvent* event) {
    // A press that is dragged off the card and released outside does nothing.
    if (onTap_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onTap_();
    QFrame::mouseReleaseEvent(event);
}

void MetricCard::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    refreshValue();
}

} // namespace kestrova
