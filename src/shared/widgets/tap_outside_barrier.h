#pragma once
// Opens a dialog over a dimmed copy of its window. The dimmed barrier is the modal window, so the
// page underneath takes no input; a click on it closes the dialog with no result when the dialog is
// one that "a tap outside closes", and otherwise only brings the dialog back to the front.
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

class QDialog;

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

    // The dimming over the page underneath.
    static constexpr double kDimOpacity = 0.54;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TapOutsideBarrier(QWidget* window, QDialog* dialog, bool tapOutsideCloses);
    void followWindow();
    void refreshSnapshot();

    QPointer<QWidget> window_;
    QPointer<QDialog> dialog_;
    bool tapOutsideCloses_;
    QPixmap snapshot_;
    QTimer refreshTimer_;
};

} // namespace kestrova
