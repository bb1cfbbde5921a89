#pragma once
// Keys typed as a keyboard-wedge scanner or a person types them, stamped with a clock of their
// own: Qt's synthetic key events carry no time, so only the stamps tell a burst from typing.
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace kestrova::test {

class StampedKeys {
public:
    // One press and release, `gapMs` after the previous key, sent where the keyboard goes.
    void key(int code, const QString& text, quint64 gapMs, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        time_ += gapMs;
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        QKeyEvent down(QEvent::KeyPress, code, modifiers, text);
        down.setTimestamp(time_);
        QApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, code, modifiers, text);
        up.setTimestamp(time_ + 2);
        if (QWidget* still = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow())
            QApplication::sendEvent(still, &up);
    }
    void type(const QString& text, quint64 gapMs) {
        for (QChar c : text) key(c == u' ' ? int(Qt::Key_Space) : int(c.toUpper().unicode()), QString(c), gapMs);
    }
    void enter(quint64 gapMs) { key(Qt::Key_Return, QStringLiteral("\r"), gapMs); }
    // A scanner: every key 10 ms after the one before, Enter included.
    void scan(const QString& code) {
        type(code, 10);
        enter(10);
    }
    // A person: keys 150 ms apart, and Enter after a pause.
    void byHand(const QString& text) {
        type(text, 150);
        enter(400);
    }

private:
    quint64 time_ = 100000;
};

} // namespace kestrova::test
