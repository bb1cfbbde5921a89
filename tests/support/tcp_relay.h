#pragma once
// A TCP relay between a till and a PostgreSQL cluster, on a thread of its own (the till's
// statements block the thread that sends them). It plays what the shop network does to a link:
// it can cut both sides the moment the server's answer to the n-th statement with a given tag
// arrives (the statement done on the server, its answer lost), hold every answer back for a while
// (a slow network), cut every link open now (a router that forgot them), or hold everything from
// now on (a server gone silent: links stay open, new ones are taken, nothing goes through).
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPair>
#include <QObject>
#include <QThread>
#include <atomic>
#include <mutex>

class QTcpServer;
class QTcpSocket;

namespace kestrova::test {

// A port on 127.0.0.1 that nothing listens on (a server away).
int freePort();
// Where the till looks for its server from now on: a cluster, a relay in front of it, or nothing.
void pointAt(int port);

class TcpRelay {
public:
    explicit TcpRelay(int target);
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    int port() const { return port_; }
    // Links accepted so far.
    int links() const { return links_; }
    // Cuts every link when the server's n-th answer (from 1) carrying the tag arrives.
    void cutOnAnswer(const QByteArray& tag, int nth = 1);
    bool didCut() const { return cut_; }
    // Holds back by `ms` every answer carrying the tag, and what follows it.
    void delayAnswers(const QByteArray& tag, int ms);
    // Adds `ms` to every link's way in each direction from now on (a link of the shop's network
    // rather than loopback); what goes through keeps its order.
    void delayEachWay(int ms) { wayDelayMs_ = ms; }
    // Holds the next answer carrying the tag, and all that follows it on every link, until
    // resume(): the statement is done on the server and its caller waits, for as long as a test
    // needs to act while it waits.
    void pauseOnAnswer(const QByteArray& tag);
    bool isPaused() const { return paused_; }
    void resume();
    // Cuts every link open now.
    void cut();
    // Passes nothing on from now on.
    void hold() { held_ = true; }

private:
    // Bytes on their way to a socket, due at a time of the relay's clock.
    struct Way {
        QList<QPair<qint64, QByteArray>> queue;
        bool scheduled = false;
    };
    void link(QTcpSocket* client);
    // Writes `data` to `to` now, or once the way's delay has passed, after what went before it.
    void pass(QTcpSocket* to, const QByteArray& data);
    void flush(QTcpSocket* to);

    int target_;
    int port_ = 0;
    QThread thread_;
    QObject context_;
    QTcpServer* listener_ = nullptr;
    QList<QTcpSocket*> sockets_;
    std::mutex mutex_;
    QByteArray tag_;
    int nth_ = 0;
    std::atomic<bool> cut_{false};
    std::atomic<bool> held_{false};
    std::atomic<int> links_{0};
    QByteArray pauseTag_;
    std::atomic<bool> paused_{false};
    QList<QPair<QTcpSocket*, QByteArray>> pausedAnswers_;
    QByteArray delayTag_;
    int delayMs_ = 0;
    qint64 holdUntil_ = 0;
    std::atomic<int> wayDelayMs_{0};
    QHash<QTcpSocket*, Way> ways_;
    QElapsedTimer clock_;
};

} // namespace kestrova::test
