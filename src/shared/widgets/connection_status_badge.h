#pragma once
// The till's chip that says whether the server database is live and, offline, how many writes
// wait in the journal; a tap opens a dialog that explains the mode and can test the server at once.
#include <QAbstractButton>
#include <QPointer>
#include <QTimer>

class QDialog;

namespace kestrova {

class ConnectionStatusBadge : public QAbstractButton {
    Q_OBJECT
public:
    explicit ConnectionStatusBadge(QWidget* parent = nullptr);

    QString badgeText() const;
    int pendingCount() const { return pendingCount_; }
    bool isRechecking() const { return rechecking_; }
    // The open detail dialog, none when closed.
    QDialog* detailDialog() const { return detail_; }

    QSize sizeHint() const override;

public slots:
    // Reads the count of waiting journal rows from the local file; a failure keeps the last count.
    void refreshPending();
    void showDetail();
    // Tests the server at once; does nothing while a forced test runs. `after` runs when it ends.
    void forceRecheck(std::function<void()> after = {});

signals:
    // The state shown changed (count, mode, a test started or ended).
    void stateChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void redraw();

    QTimer pollTimer_;
    int pendingCount_ = 0;
    bool rechecking_ = false;
    QPointer<QDialog> detail_;
};

} // namespace kestrova
