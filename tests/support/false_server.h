#pragma once
// A program that answers on a server's address and asks for the password in clear: a listener on
// 127.0.0.1, on a thread of its own, that speaks just enough of the PostgreSQL protocol and records
// whether a password ever reaches it. It answers a request for TLS with "no", or starts TLS with
// the certificate it is given (or starts it and then says nothing more), and answers a startup
// message with AuthenticationCleartextPassword.
#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>
#include <functional>

namespace kestrova::test {

class FalseServer : public QThread {
public:
    enum class Answer {
        RefuseTls,  // 'N' to an SSLRequest
        OfferTls,   // 'S', then the TLS handshake with the given certificate and key
        StallTls,   // 'S', then silence: the client's handshake waits for an answer that never comes
    };

    explicit FalseServer(Answer answer, QString certificateFile = {}, QString keyFile = {});
    ~FalseServer() override;
    quint16 port() const { return port_; }

    // Waits, at most `ms`, until a client that came has hung up, so that everything it sent has been
    // read; false when none came or it is still there.
    bool waitUntilClientLeft(int ms = 15000);
    // How many clients came at all.
    int clients() const;
    bool askedForTls() const;
    bool tlsEstablished() const;
    bool sawStartup() const;
    bool passwordArrived() const;
    QByteArray password() const;
    // What the listener could not do (no TLS backend, a key it could not read), for a failure message.
    QString trouble() const;

    // Called from the listener's thread.
    struct Seen {
        bool ready = false, askedForTls = false, tlsEstablished = false, startup = false, password = false, clientLeft = false;
        int clients = 0;
        QByteArray passwordBytes;
        QString trouble;
    };
    void note(const std::function<void(Seen&)>& change);

protected:
    void run() override;

private:
    Answer answer_;
    QString certificateFile_, keyFile_;
    quint16 port_ = 0;
    mutable QMutex mutex_;
    QWaitCondition changed_;
    Seen seen_;
};

} // namespace kestrova::test
