/*
 * Draws the eye icon in code and ties it to the field's echo mode. The echo mode is the single
 * record of whether the text is hidden; icon and tooltip are set from it in one place, which the
 * constructor and the eye both go through.
 */
#include "shared/widgets/password_field.h"

#include <QAction>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kestrova {

namespace {

const QColor kIconGrey{0x61, 0x61, 0x61};

QIcon eyeIcon(bool crossed) {
    constexpr int kSize = 20;
    // At least two device pixels per unit, so the icon is 40 pixels wide or more and stays sharp
    // on a denser screen.
    const qreal dpr = qMax<qreal>(2.0, qGuiApp ? qGuiApp->devicePixelRatio() : 1.0);
    QPixmap pm(int(kSize * dpr), int(kSize * dpr));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The shapes below use a 24-unit grid fitted into 20. The curves reach half way to their
    // control points, so the eye spans y = 7 to 17.
    p.scale(kSize / 24.0, kSize / 24.0);
    p.setPen(QPen(kIconGrey, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath eye;
    eye.moveTo(2, 12);
    eye.quadTo(12, 2, 22, 12);
    eye.quadTo(12, 22, 2, 12);
    p.drawPath(eye);
    p.drawEllipse(QPointF(12, 12), 3, 3);
    if (crossed) p.drawLine(QPointF(4, 20), QPointF(20, 4));
    return QIcon(pm);
}

} // namespace

PasswordField::PasswordField(const QString& placeholder, QWidget* parent)
    : QLineEdit(parent), reveal_(addAction(eyeIcon(false), QLineEdit::TrailingPosition)) {
    setPlaceholderText(placeholder);
    reveal_->setObjectName(QStringLiteral("togglePassword"));
    connect(reveal_, &QAction::triggered, this, &PasswordField::toggleObscured);
    setObscured(true);
}

void PasswordField::setObscured(bool obscured) {
    // Changes the display only; text() returns what was typed in both modes.
    setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
    reveal_->setIcon(eyeIcon(!obscured));
    reveal_->setToolTip(obscured ? QStringLiteral("Afficher le mot de passe") : QStringLiteral("Masquer le mot de passe"));
}

} // namespace kestrova
