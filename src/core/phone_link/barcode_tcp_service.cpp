#include "core/phone_link/barcode_tcp_service.h"

#include "core/database/database_service.h"
#include "core/phone_link/phone_protocol.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"
#include "core/utils/files.h"
#include "core/utils/json_writer.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>
#include <utility>

namespace kestrova {

namespace {

constexpr int catalogLimit = 9999;
constexpr qint64 uploadSliceMs = 5;
// A slice of an upload is sized so that its transaction holds the till for about this long: the
// time a sale takes depends on the PC, its disk and its load, so the count of the next slice is
// taken from the last one, up to the store's largest slice.
constexpr qint64 uploadSliceBudgetNs = 15'000'000;
constexpr qsizetype firstSliceSales = 20;

qsizetype nextSliceSize(qsizetype count, qint64 elapsedNs) {
    const qsizetype fitting = elapsedNs > 0 ? qsizetype(double(count) * uploadSliceBudgetNs / double(elapsedNs)) : count * 2;
    return std::clamp<qsizetype>(std::min(fitting, count * 2), 1, PhoneSaleStore::kSliceSize);
}
// Incoming lines are logged; a batch of sales can be megabytes long, so only its start is.
constexpr qsizetype maxLoggedChars = 1000;
constexpr QByteArrayView syncSalesPrefix = "CMD:SYNC_SALES:";

void logInfo(const QString& line) { qInfo().noquote() << line; }
void logWarning(const QString& line) { qWarning().noquote() << line; }

// Runs a socket, timer or worker-result handler: no exception may cross the event loop.
template <class Handler>
void guarded(const char* what, Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        logWarning(QStringLiteral("[TCP] %1 error: %2").arg(QLatin1String(what), errorText(e)));
    }
}

QString disabledLog(QStringView what) {
    return QStringLiteral("[TCP] ⚠️ %1 rejetée — \"Autoriser caisse mobile\" est désactivé (Paramètres → Pikora WiFi)").arg(what);
}

QList<QNetworkAddressEntry> localAddressEntries() {
    QList<QNetworkAddressEntry> entries;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) entries += interface.addressEntries();
    return entries;
}

// A peer as dotted IPv4 text (a v4-mapped IPv6 address included).
QString peerText(const QHostAddress& peer) {
    bool ok = false;
    const quint32 v4 = peer.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : peer.toString();
}

// What a phone is sent, handed to its socket as fast as the phone reads: at most a megabyte waits
// in the socket, the rest here, so a reply of any size goes out without filling the PC's memory
// twice and a phone that reads slowly is never taken for one that does not read.
class ReplyStream : public QObject {
public:
    static ReplyStream& of(QTcpSocket* socket) {
        if (auto* stream = socket->findChild<QObject*>(kName, Qt::FindDirectChildrenOnly))
            return *static_cast<ReplyStream*>(stream);
        return *new ReplyStream(socket);
    }

    // Queues a reply. False, queuing nothing, when the replies waiting behind the one going out
    // would pass `limit` bytes: the phone does not read them.
    bool add(const QByteArray& line, qint64 limit) {
        if (!lines_.isEmpty() && queued_ - (lines_.first().size() - offset_) + line.size() > limit) return false;
        lines_.append(line);
        queued_ += line.size();
        pump();
        return true;
    }

private:
    static constexpr qint64 kInSocketBytes = 1024 * 1024;
    static constexpr qint64 kChunkBytes = 256 * 1024;
    static inline const QString kName = QStringLiteral("replyStream");

    explicit ReplyStream(QTcpSocket* socket) : QObject(socket), socket_(socket) {
        setObjectName(kName);
        connect(socket, &QTcpSocket::bytesWritten, this, [this] { pump(); });
    }

    void pump() {
        bool wrote = false;
        while (!lines_.isEmpty() && socket_->bytesToWrite() < kInSocketBytes) {
            const QByteArray& head = lines_.first();
            const qint64 n = std::min<qint64>(head.size() - offset_, kChunkBytes);
            if (socket_->write(head.constData() + offset_, n) != n) return;  // closed meanwhile
            wrote = true;
            offset_ += n;
            queued_ -= n;
            if (offset_ == head.size()) {
                lines_.removeFirst();
                offset_ = 0;
            }
        }
        // Handed to the system now rather than at the next turn of the loop: Qt drops what is
        // still queued when it reads the end of the phone's input, and a client that sends a ping
        // and closes its side (printf ... | nc) would never see its pong.
        if (wrote) socket_->flush();
        // A flush that empties the socket within a bytesWritten signal sends no signal of its
        // own: the rest follows at the next turn of the loop.
        if (!lines_.isEmpty() && socket_->bytesToWrite() == 0 && !scheduled_) {
            scheduled_ = true;
            QTimer::singleShot(0, this, [this] {
                scheduled_ = false;
                pump();
            });
        }
    }

    QTcpSocket* socket_;
    QList<QByteArray> lines_;
    qint64 offset_ = 0;  // of the first line, already handed to the socket
    qint64 queued_ = 0;  // bytes not yet handed to the socket
    bool scheduled_ = false;
};

// On the worker: the first products by title, as the product list reads them, through a
// connection of its own to the store that was live when the phone asked.
QList<Product> readCatalog(const DatabaseService::WorkerStore& store) {
    const std::shared_ptr<DatabaseAdapter> adapter = store();
    return ProductRepository(*adapter).getAll(catalogLimit, 0);
}

} // namespace

BarcodeTcpService& BarcodeTcpService::instance() {
    // Lives until the program ends; never destroyed, so no socket outlives the event loop's teardown.
    static auto* service = new BarcodeTcpService;
    return *service;
}

BarcodeTcpService::BarcodeTcpService() = default;

bool BarcodeTcpService::isRunning() const { return server_ && server_->isListening(); }

quint16 BarcodeTcpService::serverPort() const { return isRunning() ? server_->serverPort() : 0; }

bool BarcodeTcpService::start(quint16 port) {
    if (isRunning()) return true;
    detectLocalIp();

    auto* server = new QTcpServer(this);
    if (!server->listen(QHostAddress::AnyIPv4, port)) {
        logWarning(QStringLiteral("[TCP] Server could not listen on port %1: %2").arg(port).arg(server->errorString()));
        const QString why = server->serverError() == QAbstractSocket::AddressInUseError
                                ? QStringLiteral("est déjà utilisé par un autre programme")
                            : server->serverError() == QAbstractSocket::SocketAccessError
                                ? QStringLiteral("est refusé par le système")
                                : QStringLiteral("n'a pas pu être ouvert");
        startError_ = QStringLiteral("Téléphone (Pikora) indisponible : le port %1 %2.").arg(port).arg(why);
        delete server;
        notifyStatus();
        return false;
    }
    startError_.clear();
    server_ = server;
    logInfo(QStringLiteral("[TCP] Server on %1:%2").arg(localIp_.isEmpty() ? QStringLiteral("0.0.0.0") : localIp_).arg(server_->serverPort()));
    connect(server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_->nextPendingConnection()) guarded("Client", [&] { handleClient(socket); });
    });
    connect(server_, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        logWarning(QStringLiteral("[TCP] Server error: ") + server_->errorString());
    });
    notifyStatus();
    return true;
}

void BarcodeTcpService::detectLocalIp() {
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback() || ip.isLinkLocal()) continue;
            localIp_ = ip.toString();
            return;
        }
    }
}

bool BarcodeTcpService::isOnLocalNetworks(const QHostAddress& peer, const QList<QNetworkAddressEntry>& entries) {
    bool ok = false;
    const QHostAddress v4(peer.toIPv4Address(&ok));
    if (!ok) return false;
    for (const QNetworkAddressEntry& entry : entries) {
        // An unknown (-1) or empty prefix would let the whole internet in.
        if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol || entry.prefixLength() <= 0) continue;
        if (v4.isInSubnet(entry.ip(), entry.prefixLength())) return true;
    }
    return false;
}

void BarcodeTcpService::handleClient(QTcpSocket* socket) {
    const QString peer = peerText(socket->peerAddress());
    if (!isOnLocalNetworks(socket->peerAddress(), localAddressEntries())) {
        logWarning(QStringLiteral("[TCP] Client refused, not on a network of this PC: ") + peer);
        socket->abort();
        socket->deleteLater();
        return;
    }
    logInfo(QStringLiteral("[TCP] Client connected: ") + peer);
    if (current_) dropConnection(QStringLiteral("[TCP] Client disconnected"));

    current_ = socket;
    buffer_.clear();
    // Every event of the socket checks that it is still the current one: a replaced connection's
    // late disconnect or error must not forget the phone that replaced it.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { guarded("Receive", [&] { receive(socket); }); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        if (socket == current_) guarded("Client", [&] { dropConnection(QStringLiteral("[TCP] Client disconnected")); });
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
        if (socket != current_) return;
        guarded("Client", [&] {
            dropConnection(error == QAbstractSocket::RemoteHostClosedError
                               ? QStringLiteral("[TCP] Client disconnected")
                               : QStringLiteral("[TCP] Client error: ") + socket->errorString());
        });
    });
    notifyStatus();
    if (socket->bytesAvailable() > 0) receive(socket);
}

void BarcodeTcpService::dropConnection(const QString& logLine) {
    QTcpSocket* socket = current_;
    current_.clear();
    buffer_.clear();
    if (socket) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    logInfo(logLine);
    notifyStatus();
}

void BarcodeTcpService::receive(QTcpSocket* socket) {
    if (socket != current_) return;
    // Lines are cut on the line-feed byte and each whole line decoded, so a character whose bytes
    // arrive in two segments is read intact.
    qsizetype searchFrom = buffer_.size();
    buffer_ += socket->readAll();
    qsizetype lineStart = 0;
    for (qsizetype lf; (lf = buffer_.indexOf('\n', searchFrom)) >= 0; searchFrom = lineStart) {
        if (lf - lineStart > maxLineBytes) {
            dropConnection(QStringLiteral("[TCP] Line longer than 8 MiB, connection closed"));
            return;
        }
        QByteArray line;
        if (lineStart == 0 && lf == buffer_.size() - 1) {
            // The buffer is that one line, as a large upload arrives: taken as it is, not copied.
            line = std::exchange(buffer_, QByteArray());
            line.chop(1);
            lineStart = 0;
        } else {
            line = buffer_.mid(lineStart, lf - lineStart);
            lineStart = lf + 1;
        }
        handleLine(line, socket);
        if (socket != current_) return;
    }
    buffer_.remove(0, lineStart);
    if (buffer_.size() > maxLineBytes) dropConnection(QStringLiteral("[TCP] Line longer than 8 MiB, connection closed"));
}

void BarcodeTcpService::handleLine(const QByteArray& bytes, QTcpSocket* socket) {
    // A batch of sales is megabytes: decoded on the worker that reads it, since every copy of it
    // here would hold up the till.
    const QByteArrayView trimmed = QByteArrayView(bytes).trimmed();
    if (trimmed.startsWith(syncSalesPrefix)) {
        const QByteArrayView start = trimmed.first(std::min<qsizetype>(trimmed.size(), 4 * maxLoggedChars));
        const QString shown = QString::fromUtf8(start);
        logInfo(QStringLiteral("[TCP] ← ") + (shown.size() > maxLoggedChars || start.size() < trimmed.size() ? shown.left(maxLoggedChars) + QStringLiteral("…") : shown));
        const qsizetype from = trimmed.data() - bytes.constData() + syncSalesPrefix.size();
        handleSyncSales(bytes, from, trimmed.size() - syncSalesPrefix.size(), socket);
        return;
    }
    const QString line = QString::fromUtf8(bytes).trimmed();
    if (line.isEmpty()) return;
    logInfo(QStringLiteral("[TCP] ← ") + (line.size() > maxLoggedChars ? line.left(maxLoggedChars) + QStringLiteral("…") : line));
    if (line.startsWith(phone::commandPrefix)) {
        handleCommand(line.mid(phone::commandPrefix.size()), socket);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, line] { guarded("Scanned code listener", [&] { emit barcodeStream(line); }); }, Qt::QueuedConnection);
}

void BarcodeTcpService::handleCommand(const QString& text, QTcpSocket* socket) {
    const phone::Command command = phone::splitCommand(text);
    if (command.type == u"SYNC_REQUEST") handleSyncRequest(socket);
    else if (command.type == u"SALE") handleSale(command.payload, socket);
    else if (command.type == u"SYNC_SALES") handleSyncSales(command.payload.toUtf8(), 0, -1, socket);
    else if (command.type == u"STATUS") handleStatus(socket);
    else if (command.type == u"PING") respond(socket, phone::pongReply());
    else logInfo(QStringLiteral("[TCP] Unknown command type: ") + command.type);
}

void BarcodeTcpService::forceSyncCatalog() {
    if (current_) handleSyncRequest(current_);
}

void BarcodeTcpService::handleSyncRequest(QPointer<QTcpSocket> socket) {
    catalogQueue_.append(socket);
    if (!catalogBuilding_) buildNextCatalog();
}

void BarcodeTcpService::buildNextCatalog() {
    // One catalogue at a time: a phone that sends many requests at once waits here for each,
    // rather than filling the worker pool and the PC's memory with megabytes per request.
    while (!catalogQueue_.isEmpty()) {
        const QPointer<QTcpSocket> socket = catalogQueue_.takeFirst();
        if (!socket || socket->state() != QAbstractSocket::ConnectedState) continue;  // left meanwhile
        const QString timestamp = nowIso();
        DatabaseService::WorkerStore source;
        QList<Product> products;
        try {
            source = DatabaseService::instance().workerStore();
            // Without a store a worker can open by itself, the catalogue is read here.
            if (!source) products = products_.getAll(catalogLimit, 0);
        } catch (const std::exception& e) {
            logWarning(QStringLiteral("[TCP] SYNC_REQUEST error: ") + errorText(e));
            respond(socket, phone::catalogReply({}, timestamp));
            continue;
        }
        // Reading 9999 products and writing megabytes of text takes far longer than the till may
        // stall, so both happen on a worker with a connection of its own.
        catalogBuilding_ = true;
        auto* watcher = new QFutureWatcher<CatalogReply>(this);
        connect(watcher, &QFutureWatcher<CatalogReply>::finished, this, [this, watcher, socket] {
            watcher->deleteLater();
            catalogBuilding_ = false;
            guarded("SYNC_REQUEST", [&] { sendCatalog(socket, watcher->result()); });
            guarded("SYNC_REQUEST", [&] { buildNextCatalog(); });
        });
        watcher->setFuture(QtConcurrent::run([source, products = std::move(products), timestamp]() mutable {
            CatalogReply result;
            try {
                if (source) products = readCatalog(source);
                result.line = phone::catalogReply(products, timestamp);
                result.count = products.size();
            } catch (const std::exception& e) {
                result.error = errorText(e);
            }
            return result;
        }));
        return;
    }
}

void BarcodeTcpService::sendCatalog(QTcpSocket* socket, const CatalogReply& result) {
    if (!result.error.isEmpty()) {
        logWarning(QStringLiteral("[TCP] SYNC_REQUEST error: ") + result.error);
        respond(socket, phone::catalogReply({}, nowIso()));
        return;
    }
    // A phone that left (or was replaced) meanwhile gets nothing, and nothing counts as sent.
    if (!respond(socket, result.line)) return;
    lastCatalogSyncAt_ = Clock::now();
    notifyStatus();
    logInfo(QStringLiteral("[TCP] 📱 Pikora : sync catalogue demandée — %1 produits envoyés").arg(result.count));
}

void BarcodeTcpService::handleSale(const QString& payload, QTcpSocket* socket) {
    qint64 saleId = 0;
    double total = 0;
    try {
        if (!config_.getMobilePosEnabled()) {
            logWarning(disabledLog(u"Vente mobile"));
            respond(socket, phone::saleErrReply(phone::mobileDisabledText.toString()));
            return;
        }
        const phone::PhoneSale sale = phone::parseSale(payload);
        saleId = store_.store(sale);
        total = sale.sale.totalAmount;
    } catch (const std::exception& e) {
        logWarning(QStringLiteral("[TCP] SALE error: ") + errorText(e));
        respond(socket, phone::saleErrReply(errorText(e)));
        return;
    }
    // The sale is kept from here on: whatever fails below, the phone must not be told to send it again.
    respond(socket, phone::saleOkReply(saleId));
    try {
        logInfo(QStringLiteral("[TCP] 📱 Pikora : vente mobile reçue — total ") + QString::fromLatin1(JsonWriter::realText(total)));
        emitMobileSale(total);
    } catch (const std::exception& e) {
        logWarning(QStringLiteral("[TCP] SALE error after storing sale %1: %2").arg(saleId).arg(errorText(e)));
    }
}

// A batch of phone sales being stored, with its counts so far.
struct BarcodeTcpService::SalesUpload {
    QList<phone::PhoneSale> sales;
    QStringList unreadable;   // why each element that could not be read was refused
    qsizetype next = 0;
    qsizetype singlesLeft = 0;  // sales of a failed slice, still to store one per transaction
    qsizetype sliceSize = firstSliceSales;
    int processed = 0;
    int errors = 0;
    QPointer<QTcpSocket> socket;
};

void BarcodeTcpService::handleSyncSales(const QByteArray& line, qsizetype from, qsizetype size, QTcpSocket* socket) {
    try {
        if (!config_.getMobilePosEnabled()) {
            logWarning(disabledLog(u"Sync ventes mobile"));
            respond(socket, phone::syncResultReply(0, 0, phone::mobileDisabledText.toString()));
            return;
        }
    } catch (const std::exception& e) {
        logWarning(QStringLiteral("[TCP] SYNC_SALES error: ") + errorText(e));
        respond(socket, phone::syncResultReply(0, 0));
        return;
    }
    // A batch can be megabytes of JSON, half a second to read: it is read on a worker, then
    // stored here.
    auto upload = std::make_shared<SalesUpload>();
    upload->socket = socket;
    auto* watcher = new QFutureWatcher<QString>(this);  // the reading error, empty when none
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher, upload] {
        watcher->deleteLater();
        guarded("SYNC_SALES", [&] {
            const QString error = watcher->result();
            if (error.isEmpty()) {
                // An element that cannot be read is refused alone: the phone would otherwise send
                // the whole batch again, forever.
                for (const QString& why : std::as_const(upload->unreadable)) {
                    ++upload->errors;
                    logWarning(QStringLiteral("[TCP] SYNC_SALES item error: ") + why);
                }
                storeNextUploadedSales(upload);
                return;
            }
            logWarning(QStringLiteral("[TCP] SYNC_SALES error: ") + error);
            respond(upload->socket, phone::syncResultReply(0, 0));
        });
    });
    watcher->setFuture(QtConcurrent::run([line, from, size, upload] {
        try {
            const QByteArrayView bytes = QByteArrayView(line).sliced(from);
            phone::SaleBatch batch = phone::parseSaleBatch(QString::fromUtf8(size < 0 ? bytes : bytes.first(size)));
            phone::sortByDateTime(batch.sales);
            upload->sales = std::move(batch.sales);
            upload->unreadable = std::move(batch.errors);
            return QString();
        } catch (const std::exception& e) {
            return errorText(e);
        }
    }));
}

void BarcodeTcpService::storeNextUploadedSales(const std::shared_ptr<SalesUpload>& upload) {
    // One slice (one transaction) per turn of the event loop: a phone's day of offline sales
    // takes a while to store, which the till must not stall for.
    QTimer::singleShot(0, this, [this, upload] {
        guarded("SYNC_SALES", [&] {
            QList<PhoneSaleStore::Outcome> outcomes;
            const qsizetype first = upload->next;
            if (upload->singlesLeft == 0) {
                const qsizetype count = qMin(upload->sliceSize, upload->sales.size() - first);
                QElapsedTimer slice;
                slice.start();
                if (count > 0 && !store_.storeSlice(upload->sales, first, count, outcomes)) upload->singlesLeft = count;
                else if (count > 0) upload->sliceSize = nextSliceSize(count, slice.nsecsElapsed());
            }
            // The sales of a failed slice, one transaction each, a few milliseconds of them per turn.
            QElapsedTimer turn;
            turn.start();
            while (upload->singlesLeft > 0 && (outcomes.isEmpty() || turn.elapsed() < uploadSliceMs)) {
                outcomes.append(store_.storeAlone(upload->sales[first + outcomes.size()]));
                --upload->singlesLeft;
            }
            for (const PhoneSaleStore::Outcome& outcome : std::as_const(outcomes)) {
                const phone::PhoneSale& sale = upload->sales[upload->next++];
                if (outcome.stored()) {
                    ++upload->processed;
                    emitMobileSale(sale.sale.totalAmount);
                } else {
                    ++upload->errors;
                    logWarning(QStringLiteral("[TCP] SYNC_SALES item error: ") + outcome.error);
                }
            }
            if (upload->next < upload->sales.size()) {
                storeNextUploadedSales(upload);
                return;
            }
            finishUpload(upload);
        });
    });
}

void BarcodeTcpService::finishUpload(const std::shared_ptr<SalesUpload>& upload) {
    const auto reply = [this, upload] {
        respond(upload->socket, phone::syncResultReply(upload->processed, upload->errors));
        logInfo(QStringLiteral("[TCP] 📱 Pikora : sync ventes offline — %1 traitées, %2 erreurs")
                    .arg(upload->processed)
                    .arg(upload->errors));
    };
    // The phone forgets the sales it is told are stored: they go to the disk first, on a worker,
    // since the wait for the disk alone can outlast a frame of the till.
    const QString unsynced = store_.takeUnsyncedFile();
    if (unsynced.isEmpty()) return reply();
    auto* watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcher<QString>::finished, this, [watcher, reply] {
        watcher->deleteLater();
        // Stored and visible either way; the till's next commit waits for the disk again.
        if (const QString error = watcher->result(); !error.isEmpty())
            logWarning(QStringLiteral("[TCP] SYNC_SALES: the stored sales could not be put on the disk: ") + error);
        guarded("SYNC_SALES", reply);
    });
    watcher->setFuture(QtConcurrent::run([unsynced] {
        try {
            syncToDisk(unsynced);
            return QString();
        } catch (const std::exception& e) {
            return errorText(e);
        }
    }));
}

void BarcodeTcpService::handleStatus(QTcpSocket* socket) {
    qint64 count = 0;
    bool ok = true;
    try {
        count = products_.getTotalProductCount();
    } catch (const std::exception& e) {
        logWarning(QStringLiteral("[TCP] STATUS error: ") + errorText(e));
        ok = false;
    }
    respond(socket, phone::statusReply(ok, count, nowIso()));
}

bool BarcodeTcpService::respond(QTcpSocket* socket, const QByteArray& line) {
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) return false;
    const QByteArray whole = line.endsWith('\n') ? line : line + '\n';
    // A phone that does not read its replies is let go before they fill the PC's memory.
    if (!ReplyStream::of(socket).add(whole, maxUnsentBytes)) {
        const QString why = QStringLiteral("[TCP] Phone does not read its replies, connection closed");
        if (socket == current_) dropConnection(why);
        else socket->abort();
        return false;
    }
    return true;
}

void BarcodeTcpService::resetDailyCounterIfNeeded() {
    const QDate today = Clock::today();
    if (counterDay_ == today) return;
    counterDay_ = today;
    mobileSalesToday_ = 0;
}

int BarcodeTcpService::mobileSalesToday() {
    resetDailyCounterIfNeeded();
    return mobileSalesToday_;
}

void BarcodeTcpService::emitMobileSale(double total) {
    resetDailyCounterIfNeeded();
    ++mobileSalesToday_;
    QMetaObject::invokeMethod(
        this, [this, total] { guarded("Phone sale listener", [&] { emit mobileSaleStream(MobileSaleEvent{total}); }); },
        Qt::QueuedConnection);
    notifyStatus();
}

void BarcodeTcpService::notifyStatus() {
    if (!onStatusChanged_) return;
    // A copy: the callback may clear itself (its card closing).
    const auto callback = onStatusChanged_;
    try {
        callback();
    } catch (const std::exception& e) {
        logWarning(QStringLiteral("[TCP] Status callback error: ") + errorText(e));
    }
}

} // namespace kestrova
