/*
 * Passes bytes between clients on a loopback port and the target port, and disturbs the server's
 * answers on request. The listener, the sockets and the ways live on thread_; the constructor,
 * resume(), cut() and the destructor hand their work to it and block, so none of them may be
 * called from that thread. Tags and held answers are shared with callers under mutex_. An answer
 * passes the pause, delay and cut checks in link(), then goes to pass(), and flush() writes what
 * had to wait.
 */
#include "tcp_relay.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace kestrova::test {

int freePort() {
    QTcpServer s;
    // With no port given the system picks a free one, which is released again when s goes out of
    // scope.
    s.listen(QHostAddress::LocalHost);
    return s.serverPort();
}

void pointAt(int port) { qputenv("KESTROVA_PG_PORT", QByteArray::number(port)); }

TcpRelay::TcpRelay(int target) : target_(target) {
    clock_.start();
    context_.moveToThread(&thread_);
    thread_.start();
    // Sockets belong to the thread that creates them, so the listener is made over there. The
    // blocking call has port_ set before the constructor returns.
    QMetaObject::invokeMethod(&context_, [this] {
        listener_ = new QTcpServer;
        listener_->listen(QHostAddress::LocalHost);
        port_ = listener_->serverPort();
        QObject::connect(listener_, &QTcpServer::newConnection, &context_, [this] {
            while (QTcpSocket* client = listener_->nextPendingConnection()) link(client);
        });
    }, Qt::BlockingQueuedConnection);
}

TcpRelay::~TcpRelay() {
    // Links are cut before any socket goes, so no socket's last signal reaches one already
    // deleted; the listener goes last, as it owns the sockets it accepted.
    QMetaObject::invokeMethod(&context_, [this] {
        for (auto* s : sockets_) s->disconnect();
        qDeleteAll(sockets_);
        sockets_.clear();
        delete listener_;
    }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void TcpRelay::cutOnAnswer(const QByteArray& tag, int nth) {
    std::lock_guard lock(mutex_);
    tag_ = tag;
    nth_ = nth;
    cut_ = false;
}

void TcpRelay::delayAnswers(const QByteArray& tag, int ms) {
    std::lock_guard lock(mutex_);
    delayTag_ = tag;
    delayMs_ = ms;
}

void TcpRelay::pauseOnAnswer(const QByteArray& tag) {
    std::lock_guard lock(mutex_);
    pauseTag_ = tag;
}

void TcpRelay::resume() {
    QMetaObject::invokeMethod(&context_, [this] {
        QList<QPair<QTcpSocket*, QByteArray>> answers;
        {
            std::lock_guard lock(mutex_);
            answers.swap(pausedAnswers_);
            paused_ = false;
        }
        // Written in order of arrival and straight to the client, without the delay of pass().
        // This runs on the relay's thread, so no newer answer can slip in between.
        for (const auto& [client, data] : answers)
            if (sockets_.contains(client)) client->write(data);
    }, Qt::BlockingQueuedConnection);
}

void TcpRelay::cut() {
    QMetaObject::invokeMethod(&context_, [this] {
        for (auto* s : sockets_) s->abort();
    }, Qt::BlockingQueuedConnection);
}

void TcpRelay::link(QTcpSocket* client) {
    ++links_;
    sockets_ << client;
    if (held_) return;
    auto* upstream = new QTcpSocket;
    sockets_ << upstream;
    upstream->connectToHost(QHostAddress::LocalHost, quint16(target_));
    QObject::connect(client, &QTcpSocket::readyRead, &context_, [this, client, upstream] {
        if (!held_) pass(upstream, client->readAll());
    });
    QObject::connect(upstream, &QTcpSocket::readyRead, &context_, [this, client, upstream] {
        if (held_) return;
        const QByteArray data = upstream->readAll();
        qint64 wait = 0;
        {
            std::lock_guard lock(mutex_);
            if (!pauseTag_.isEmpty() && data.contains(pauseTag_)) {
                // The tag works once; after that paused_ alone holds back the answers of all links
                // until resume().
                pauseTag_.clear();
                paused_ = true;
            }
            if (paused_) {
                pausedAnswers_.append({client, data});
                return;
            }
            const qint64 now = clock_.elapsed();
            // The hold is common to all links and only moves forward: a tagged answer at 1000 with
            // a delay of 200 sets 1200, and an untagged one at 1050 then waits 150.
            if (delayMs_ > 0 && data.contains(delayTag_)) holdUntil_ = std::max(holdUntil_, now + delayMs_);
            wait = std::max<qint64>(0, holdUntil_ - now);
            if (!tag_.isEmpty()) {
                // PostgreSQL ends a command tag with a zero byte, so "UPDATE 1" does not match
                // "UPDATE 12". One read may carry several answers: with nth_ at 3, two of them
                // leave 1.
                nth_ -= int(data.count(QByteArray(tag_).append('\0')));
                if (nth_ <= 0) {
                    tag_.clear();
                    cut_ = true;
                    // abort() runs the disconnected handlers below at once, while mutex_ is held,
                    // so they must not lock it.
                    for (auto* s : sockets_) s->abort();
                    return;
                }
            }
        }
        if (wait > 0)
            QTimer::singleShot(int(wait), client, [this, client, data] { pass(client, data); });
        else
            pass(client, data);
    });
    // When one side closes, the other follows, and bytes still queued towards it are dropped.
    QObject::connect(client, &QTcpSocket::disconnected, &context_, [this, upstream] {
        ways_.remove(upstream);
        upstream->disconnectFromHost();
    });
    QObject::connect(upstream, &QTcpSocket::disconnected, &context_, [this, client] {
        ways_.remove(client);
        client->disconnectFromHost();
    });
}

void TcpRelay::pass(QTcpSocket* to, const QByteArray& data) {
    const int delay = wayDelayMs_;
    Way& way = ways_[to];
    // Even with no delay, bytes line up behind a queue that is not empty, or they would overtake
    // it.
    if (delay <= 0 && way.queue.isEmpty()) {
        to->write(data);
        return;
    }
    way.queue.append({clock_.elapsed() + delay, data});
    if (!way.scheduled) {
        way.scheduled = true;
        QTimer::singleShot(std::max(delay, 0), Qt::PreciseTimer, to, [this, to] { flush(to); });
    }
}

void TcpRelay::flush(QTcpSocket* to) {
    const auto found = ways_.find(to);
    // A disconnect may have removed the way while its timer was running.
    if (found == ways_.end()) return;
    Way& way = *found;
    way.scheduled = false;
    const qint64 now = clock_.elapsed();
    while (!way.queue.isEmpty() && way.queue.first().first <= now) to->write(way.queue.takeFirst().second);
    if (way.queue.isEmpty()) return;
    way.scheduled = true;
    // One timer per way, set for the first entry left: due at 1250 with the clock at 1200, it
    // fires in 50 ms.
    QTimer::singleShot(int(way.queue.first().first - now), Qt::PreciseTimer, to, [this, to] { flush(to); });
}

} // namespace kestrova::test
