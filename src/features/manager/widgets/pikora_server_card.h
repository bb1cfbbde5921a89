#pragma once
// The settings card "Pikora WiFi": the phone link's state, the address and port the phone app must
// be given, the last catalogue send and today's phone sales; a forced catalogue send, the switch
// that allows or refuses sales from the phone, and the address copied for the manager.
#include <QDateTime>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace kestrova {

class PikoraServerCard : public QWidget {
    Q_OBJECT
public:
    explicit PikoraServerCard(QWidget* parent = nullptr);
    ~PikoraServerCard() override;

    QString statusText() const;
    QString addressText() const;
    QString syncLineText() const;
    QPushButton* forceSyncButton() const { return forceSync_; }
    QPushButton* copyButton() const { return copy_; }
    QCheckBox* mobileSwitch() const { return mobile_; }
    bool mobileBadgeShown() const;
    QWidget* mobileBadge() const { return badge_; }

    // "jamais" without a send, else "HH:mm".
    static QString formatSyncTime(const QDateTime& at);

    void redraw();
    void toggleMobilePos(bool allowed);
    void forceSyncCatalog();
    void copyIp();

private:
    QLabel* status_;
    QLabel* address_;
    QPushButton* copy_;
    QWidget* badge_;
    QLabel* lastSync_;
    QLabel* salesToday_;
    QPushButton* forceSync_;
    QLabel* loading_;
    QCheckBox* mobile_;
    bool allowed_ = false;
    bool syncing_ = false;
};

} // namespace kestrova
