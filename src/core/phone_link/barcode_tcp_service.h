#pragma once
// The till's end of the link with the shop's phone scanner app: a TCP server that serves one phone at
// a time, publishes its scanned codes, sends it the catalogue, stores the sales made on it and
// answers its status requests and pings.
#include "core/models/mobile_sale_event.h"
#include "core/phone_link/phone_sale_store.h"
#include "core/repositories/config_repository.h"
#include "core/repositories/product_repository.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QNetworkAddressEntry>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace kestrova {

class BarcodeTcpService : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 defaultPort = 7878;
    // A line longer than this closes the connection, so a phone cannot fill the PC's memory.
    static constexpr qsizetype maxLineBytes = 8 * 1024 * 1024;
    // Replies a phone leaves unread beyond this (a dozen full catalogues), behind the one going
    // out, close its connection; the one going out may be of any size.
    static constexpr qint64 maxUnsentBytes = 64 * 1024 * 1024;

    static BarcodeTcpService& instance();

    // Opens the listening socket on every IPv4 address (port 0: any free port, for tests). Does
    // nothing when already listening. A port that cannot be opened is logged and false returned:
    // the till then works without the phone link.
    bool start(quint16 port = defaultPort);
    // Sends the catalogue to the connected phone, as the reply to its own request would.
    void forceSyncCatalog();

    // Why the last start could not listen, in French for the till; empty once listening.
    QString startError() const { return startError_; }
    bool isRunning() const;
    quint16 serverPort() const;  // 0 when not listening
    bool isPhoneConnected() const { return !current_.isNull(); }
    QString localIp() const { return localIp_; }          // empty until found
    QDateTime lastCatalogSyncAt() const { return lastCatalogSyncAt_; }  // invalid until a send
    int mobileSalesToday();

    // The settings card sets this while it is shown, and clears it with an empty function.
    void setOnStatusChanged(std::function<void()> callback) { onStatusChanged_ = std::move(callback); }

    // True when the peer's IPv4 address lies in the subnet of one of the given interface addresses.
    static bool isOnLocalNetworks(const QHostAddress& peer, const QList<QNetworkAddressEntry>& entries);

signals:
    // One trimmed, non-empty scanned code; delivered after the socket handler has returned.
    void barcodeStream(const QString& code);
    // One sale stored from the phone; delivered after the handler that stored it has returned.
    void mobileSaleStream(const kestrova::MobileSaleEvent& event);

private:
    BarcodeTcpService();

    void detectLocalIp();
    void handleClient(QTcpSocket* socket);
    void receive(QTcpSocket* socket);
    void handleLine(const QByteArray& bytes, QTcpSocket* socket);
    void handleCommand(const QString& text, QTcpSocket* socket);
    // Catalogue replies are built on a worker, one at a time, in the order they were asked for.
    struct CatalogReply {
        QByteArray line;
        qsizetype count = 0;
        QString error;
    };
    void handleSyncRequest(QPointer<QTcpSocket> socket);
    void buildNextCatalog();
    void sendCatalog(QTcpSocket* socket, const CatalogReply& result);
    void handleSale(const QString& payload, QTcpSocket* socket);
    // The payload is `size` bytes of `line` from `from` (to its end when size is -1).
    void handleSyncSales(const QByteArray& line, qsizetype from, qsizetype size, QTcpSocket* socket);
    struct SalesUpload;
    void storeNextUploadedSales(const std::shared_ptr<SalesUpload>& upload);
    // Replies to the phone once its stored sales are on the disk.
    void finishUpload(const std::shared_ptr<SalesUpload>& upload);
    void handleStatus(QTcpSocket* socket);
    // False when the line could not be handed to a connected phone.
    bool respond(QTcpSocket* socket, const QByteArray& line);
    // Forgets the current connection: logged with `logLine`, closed, buffer emptied, callback called.
    void dropConnection(const QString& logLine);
    void emitMobileSale(double total);
    void resetDailyCounterIfNeeded();
    void notifyStatus();

    ProductRepository products_;
    PhoneSaleStore store_;
    ConfigRepository config_;
    QTcpServer* server_ = nullptr;
    QPointer<QTcpSocket> current_;
    QByteArray buffer_;  // bytes after the last line feed of the current connection
    QList<QPointer<QTcpSocket>> catalogQueue_;  // sockets waiting for a catalogue, oldest first
    bool catalogBuilding_ = false;
    QString localIp_;
    QString startError_;
    std::function<void()> onStatusChanged_;
    QDateTime lastCatalogSyncAt_;
    int mobileSalesToday_ = 0;
    QDate counterDay_;
};

} // namespace kestrova
