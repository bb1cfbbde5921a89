#pragma once
// What the back office's tests under a real window manager share: the window shown maximized and
// settled, a dialog's frame against the screen, and the screens saved as pictures on request.
#include <QDir>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QTest>
#include <QWidget>

namespace kestrova::test {

// Shows the window maximized; false when the window manager never made it active.
inline bool shownMaximized(QWidget* window) {
    window->showMaximized();
    if (!QTest::qWaitForWindowActive(window)) return false;
    QTest::qWait(200);  // the window manager's own moves and the first frames
    return true;
}

// Where the dialog's frame leaves the screen; empty when the screen holds it whole.
inline QString offScreen(const QWidget* dialog) {
    const QRect screen = dialog->screen()->availableGeometry();
    const QRect frame = dialog->frameGeometry();
    if (screen.contains(frame)) return {};
    return QStringLiteral("frame %1,%2 %3x%4 on %5x%6")
        .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height()).arg(screen.width()).arg(screen.height());
}

// With KESTROVA_SCREENSHOTS naming a folder, the screen under the window saved there as `name`.png.
inline void shoot(QWidget* window, const QString& name) {
    const QString folder = qEnvironmentVariable("KESTROVA_SCREENSHOTS");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    QTest::qWait(300);
    window->screen()->grabWindow(0).save(QDir(folder).filePath(name + ".png"));
}

} // namespace kestrova::test
