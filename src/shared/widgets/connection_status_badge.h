#pragma once
// The till's chip that says whether the server database is live and, offline, how many writes
// wait in the journal; a tap opens a dialog that explains the mode, lists the entries the server
// refused or could not place, and can test the server at once. The count comes from
// DatabaseService's signal.
#include <QAbstractButton>
#include <QDialog>
#include <QPointer>
#include <functional>


namespace kestrova {

class ConnectionStatusBadge : public QAbstractButton {
    Q_OBJECT
public:
    explicit ConnectionStatusBadge(QWidget* parent = nullptr);

    QString badgeText() const;
    int pendingCount() const;
    bool isRechecking() const { return rechecking_; }
    // The open detail dialog, none when closed.
    QDialog* detailDialog() const { return detail_; }

    QSize sizeHint() const override;
    // The badge's text is never cut: the bar's title gives way first.
    QSize minimumSizeHint() const override { return sizeHint(); }

public slots:
    // Draws the mode and the service's count of waiting entries again.
    void refreshPending();
    void showDetail();
    // Tests the server at once; does nothing while a forced test runs. `after` runs when it ends.
    void forceRecheck(std::function<void()> after = {});

signals:
    // The state shown changed (count, mode, a test started or ended).
    void stateChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void redraw();

    bool rechecking_ = false;
    QPointer<QDialog> detail_;
};

} // namespace kestrova
