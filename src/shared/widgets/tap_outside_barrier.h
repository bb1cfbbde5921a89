#pragma once
// Opens a dialog over a dimmed copy of its window. The dimmed barrier is the modal window, so the
// page underneath takes no input; a click on it closes the dialog with no result when the dialog is
// one that "a tap outside closes", and otherwise only brings the dialog back to the front. The dialog
// is sized and centred on the window before it is shown, never larger than the screen; when it
// closes, the window is made active again and the keyboard goes back to the scanner of the till (or
// to the widget that had it).
#include <QDialog>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>


namespace kestrova {

class TapOutsideBarrier : public QWidget {
    Q_OBJECT
public:
    // Shows `dialog` over the window of `over` and takes ownership of both; `onFinished` receives the
    // dialog's result code while the dialog is still alive (read its value there), then both go.
    // The barrier is returned for tests; it deletes itself.
    static TapOutsideBarrier* open(QDialog* dialog, QWidget* over, bool tapOutsideCloses,
                                   std::function<void(int result)> onFinished = {});

    QDialog* dialog() const { return dialog_; }
    bool tapOutsideCloses() const { return tapOutsideCloses_; }

    // A dialog that asks for a part of the window's size sets this property (a QSizeF of fractions
    // of the width and the height); any other takes its own size hint.
    static constexpr const char* kWindowFraction = "windowFraction";
    // The place a dialog takes over `window` on its screen: its wanted size, kept within the screen
    // (the window manager's frame included), centred on the window.
    static QRect placement(const QDialog* dialog, const QWidget* window);

    // The dimming over the page underneath.
    static constexpr double kDimOpacity = 0.54;
    // Where the picture of the window is drawn in the barrier: its corner at the window's own.
    QPoint pageOffset() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TapOutsideBarrier(QWidget* window, QDialog* dialog, bool tapOutsideCloses);
    void followWindow();
    void refreshSnapshot();
    void giveBackKeyboard();

    QPointer<QWidget> window_;
    QPointer<QWidget> previousFocus_;
    QPointer<QDialog> dialog_;
    bool tapOutsideCloses_;
    QPixmap snapshot_;
    QTimer refreshTimer_;
};

} // namespace kestrova
