/*
 * Plays the server's side of a PostgreSQL login up to the password. The constructor starts a
 * thread whose run() builds a Listener, and the event loop there drives each socket through
 * read(). What the listener sees goes through note() into one Seen record under the mutex, from
 * which the test's thread reads through the getters. The constructor returns only once the port is
 * known or listening has failed.
 */
#include "false_server.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QtEndian>
#include <memory>

namespace kestrova::test {

namespace {

constexpr quint32 kSslRequest = 80877103;
constexpr quint32 kGssEncRequest = 80877104;

// The caller makes sure that four bytes are there from `at` on.
quint32 be32(const QByteArray& bytes, int at) { return qFromBigEndian<quint32>(bytes.constData() + at); }

// The length field counts itself and the body but not the type byte: a 4-byte body gives length 8
// and 9 bytes in all.
QByteArray message(char type, const QByteArray& body) {
    QByteArray out(1, type);
    char length[4];
    qToBigEndian<quint32>(quint32(body.size() + 4), length);
    return out + QByteArray(length, 4) + body;
}

// One client: its bytes as they come, read as far as the exchange has gone.
struct Exchange {
    // The stage only moves forward. Requests for encryption leave it at First, because a startup
    // message may still follow on the same connection; only the stalling answer goes straight to
    // Done.
    enum class Stage { First, Password, Done } stage = Stage::First;
    QByteArray buffer;
};

// Lives in the FalseServer's thread and keeps a reference to it, so it must not outlive it; being
// local to run() ensures that. Problems with the certificate or key do not stop it from listening,
// they are only recorded as trouble.
class Listener : public QTcpServer {
public:
    Listener(FalseServer& owner, FalseServer::Answer answer, const QString& certificateFile, const QString& keyFile)
        : owner_(owner), answer_(answer) {
        if (answer == FalseServer::Answer::OfferTls) {
            if (!QSslSocket::supportsSsl()) owner_.note([](auto& s) { s.trouble = "no TLS backend"; });
            const QList<QSslCertificate> certificates = QSslCertificate::fromPath(certificateFile);
            QFile keyIn(keyFile);
            if (certificates.isEmpty() || !keyIn.open(QIODevice::ReadOnly)) {
                owner_.note([](auto& s) { s.trouble = "cannot read the certificate or its key"; });
            } else {
                certificate_ = certificates.first();
                // Only an elliptic curve key in PEM form is read; another kind leaves the key
                // null, which is noted on the next line.
                key_ = QSslKey(keyIn.readAll(), QSsl::Ec, QSsl::Pem);
                if (key_.isNull()) owner_.note([](auto& s) { s.trouble = "cannot read the key"; });
            }
        }
    }

protected:
    // Overridden to wrap the raw descriptor in a QSslSocket, which starts out in plain text and
    // can switch to TLS later on the same connection. The socket is a child of the listener, so
    // one still open when run() ends is deleted with it.
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        owner_.note([](auto& s) { ++s.clients; });
        socket->setLocalCertificate(certificate_);
        socket->setPrivateKey(key_);
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        // The readyRead handler holds this shared state, so the buffer lasts as long as the
        // connection does.
        auto exchange = std::make_shared<Exchange>();
        connect(socket, &QSslSocket::encrypted, socket, [this] { owner_.note([](auto& s) { s.tlsEstablished = true; }); });
        connect(socket, &QSslSocket::readyRead, socket, [this, socket, exchange] { read(*socket, *exchange); });
        connect(socket, &QSslSocket::disconnected, socket, [this, socket] {
            owner_.note([](auto& s) { s.clientLeft = true; });
            socket->deleteLater();
        });
        // A refused handshake ends in an error without a clean close.
        connect(socket, &QSslSocket::errorOccurred, socket, [socket](QAbstractSocket::SocketError) { socket->abort(); });
    }

private:
    // TCP may deliver a message in pieces or several at once. Bytes are therefore gathered in the
    // buffer, the loop takes out whole messages, and it returns to wait for more when one is
    // incomplete.
    void read(QSslSocket& socket, Exchange& exchange) {
        exchange.buffer += socket.readAll();
        for (;;) {
            if (exchange.stage == Exchange::Stage::First) {
                // Messages of this stage have no type byte: four bytes of length, then four of
                // code or protocol version.
                if (exchange.buffer.size() < 8) return;
                const quint32 length = be32(exchange.buffer, 0);
                const quint32 code = be32(exchange.buffer, 4);
                if (code == kSslRequest || code == kGssEncRequest) {
                    exchange.buffer.remove(0, 8);
                    // GSS encryption is refused whatever answer is configured. After an "N" the
                    // client may go on in plain text or ask for TLS next, so the loop looks at the
                    // buffer again.
                    if (code == kGssEncRequest || answer_ == FalseServer::Answer::RefuseTls) {
                        if (code == kSslRequest) owner_.note([](auto& s) { s.askedForTls = true; });
                        socket.write("N");
                        socket.flush();
                        continue;
                    }
                    owner_.note([](auto& s) { s.askedForTls = true; });
                    socket.write("S");
                    socket.flush();
                    // With TLS on offer the stage stays First: the startup message arrives through
                    // readyRead again, this time decrypted.
                    if (answer_ == FalseServer::Answer::OfferTls) socket.startServerEncryption();
                    else exchange.stage = Exchange::Stage::Done;  // silence from here on
                    return;
                }
                if (length < 8 || quint32(exchange.buffer.size()) < length) return;
                exchange.buffer.remove(0, int(length));
                owner_.note([](auto& s) { s.startup = true; });
                // AuthenticationCleartextPassword: the password itself, as typed, is asked for.
                char three[4];
                qToBigEndian<quint32>(3, three);
                socket.write(message('R', QByteArray(three, 4)));
                socket.flush();
                exchange.stage = Exchange::Stage::Password;
            } else if (exchange.stage == Exchange::Stage::Password) {
                if (exchange.buffer.size() < 5) return;
                const quint32 length = be32(exchange.buffer, 1);
                // The type byte is not part of the length. For the password "abc" the body is
                // "abc" and a zero byte, the length is 8, and 9 bytes must be present.
                if (quint32(exchange.buffer.size()) < 1 + length) return;
                const char type = exchange.buffer.at(0);
                const QByteArray body = exchange.buffer.mid(5, int(length) - 4);
                exchange.buffer.remove(0, int(1 + length));
                if (type == 'p') {
                    const QByteArray password = body.left(body.indexOf('\0'));
                    owner_.note([password](auto& s) {
                        s.password = true;
                        s.passwordBytes = password;
                    });
                    exchange.stage = Exchange::Stage::Done;
                    // Hanging up leads to the disconnected signal, which sets clientLeft and
                    // releases waitUntilClientLeft().
                    socket.disconnectFromHost();
                    return;
                }
            } else {
                // Whatever comes after the exchange is dropped, so a stalled client's handshake
                // bytes do not pile up.
                exchange.buffer.clear();
                return;
            }
        }
    }

    FalseServer& owner_;
    FalseServer::Answer answer_;
    QSslCertificate certificate_;
    QSslKey key_;
};

} // namespace

// The mutex is held from before start() until wait() releases it, so the wake-up cannot be missed.
// After that port_ is not written again, which is why port() reads it without the lock.
FalseServer::FalseServer(Answer answer, QString certificateFile, QString keyFile)
    : answer_(answer), certificateFile_(std::move(certificateFile)), keyFile_(std::move(keyFile)) {
    QMutexLocker lock(&mutex_);
    start();
    while (!seen_.ready) changed_.wait(&mutex_);
}

// The thread must have ended before the members it uses are destroyed.
FalseServer::~FalseServer() {
    quit();
    wait();
}

// The listener is created here, not in the constructor, so that it and its sockets belong to this
// thread and are served by exec().
void FalseServer::run() {
    Listener listener(*this, answer_, certificateFile_, keyFile_);
    // Port 0 lets the system pick a free one. On failure `ready` is set all the same, or the
    // constructor would wait forever; port() then stays 0.
    if (!listener.listen(QHostAddress::LocalHost, 0)) {
        note([&](Seen& s) {
            s.trouble = "cannot listen: " + listener.errorString();
            s.ready = true;
        });
        return;
    }
    {
        QMutexLocker lock(&mutex_);
        port_ = listener.serverPort();
        seen_.ready = true;
        changed_.wakeAll();
    }
    exec();
}

// The change runs with the mutex held, and the mutex is not recursive: it must not call note() or
// a getter, or the thread would lock itself out.
void FalseServer::note(const std::function<void(Seen&)>& change) {
    QMutexLocker lock(&mutex_);
    change(seen_);
    changed_.wakeAll();
}

bool FalseServer::waitUntilClientLeft(int ms) {
    // The deadline is fixed once, so wake-ups from other notes do not lengthen the wait.
    const QDeadlineTimer deadline(ms);
    QMutexLocker lock(&mutex_);
    while (!seen_.clientLeft)
        if (!changed_.wait(&mutex_, deadline)) break;
    return seen_.clientLeft;
}

int FalseServer::clients() const {
    QMutexLocker lock(&mutex_);
    return seen_.clients;
}

bool FalseServer::askedForTls() const {
    QMutexLocker lock(&mutex_);
    return seen_.askedForTls;
}

bool FalseServer::tlsEstablished() const {
    QMutexLocker lock(&mutex_);
    return seen_.tlsEstablished;
}

bool FalseServer::sawStartup() const {
    QMutexLocker lock(&mutex_);
    return seen_.startup;
}

bool FalseServer::passwordArrived() const {
    QMutexLocker lock(&mutex_);
    return seen_.password;
}

QByteArray FalseServer::password() const {
    QMutexLocker lock(&mutex_);
    return seen_.passwordBytes;
}

QString FalseServer::trouble() const {
    QMutexLocker lock(&mutex_);
    return seen_.trouble;
}

} // namespace kestrova::test
