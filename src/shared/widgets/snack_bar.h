#pragma once
// A short message along the bottom of a window: green when something worked, red for an error,
// orange for a warning. Messages shown while one is up wait behind it.
#include <QColor>
#include <QFrame>
#include <QString>

class QLabel;

namespace kestrova {

class SnackBar : public QFrame {
    Q_OBJECT
public:
    enum class Kind { Success, Error, Warning };
    // The usual time a message stays up.
    static constexpr int kDefaultDurationMs = 4000;

    // Queues the message in the window of `anchor`, behind the one shown.
    static SnackBar* show(QWidget* anchor, const QString& text, Kind kind, int durationMs = kDefaultDurationMs);
    // Removes the message shown and those waiting.
    static void clearAll(QWidget* anchor);
    static void hideCurrent(QWidget* anchor);
    // The message on screen in the window of `anchor`, or null.
    static SnackBar* current(QWidget* anchor);

    static QColor colorOf(Kind kind);

    QString text() const;
    Kind kind() const { return kind_; }
    int durationMs() const { return durationMs_; }

private:
    SnackBar(const QString& text, Kind kind, int durationMs);

    QLabel* label_;
    Kind kind_;
    int durationMs_;
};

} // namespace kestrova
