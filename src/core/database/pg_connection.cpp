#include "core/database/pg_connection.h"

#include "core/database/server_address.h"
#include "core/utils/errors.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QStringList>
#include <libpq-fe.h>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#include <sys/socket.h>
#endif

namespace kestrova {

namespace {

// Type oids of the server's catalogue that come back as numbers.
constexpr Oid kBoolOid = 16, kInt8Oid = 20, kInt2Oid = 21, kInt4Oid = 23, kOidOid = 26;
constexpr Oid kFloat4Oid = 700, kFloat8Oid = 701, kNumericOid = 1700;

enum class Wait { Read, Write };

// Waits until the socket is ready or the deadline passes; false on time-out.
bool waitSocket(int socket, Wait wait, const QDeadlineTimer& deadline) {
    for (;;) {
        const qint64 left = deadline.remainingTime();
        if (left == 0) return false;
        const int ms = left < 0 ? -1 : int(qMin<qint64>(left, 1000));
#ifdef _WIN32
        WSAPOLLFD fd{};
        fd.fd = SOCKET(socket);
        fd.events = wait == Wait::Read ? POLLRDNORM : POLLWRNORM;
        const int rc = WSAPoll(&fd, 1, ms);
#else
        pollfd fd{};
        fd.fd = socket;
        fd.events = wait == Wait::Read ? POLLIN : POLLOUT;
        const int rc = ::poll(&fd, 1, ms);
#endif
        if (rc > 0) return true;
        if (rc < 0 && errno != EINTR) return true; // let libpq report the socket's error
    }
}

// The next byte the server sent, without taking it; 0 when none is there.
char peekByte(int socket) {
    char byte = 0;
#ifdef _WIN32
    const int got = ::recv(SOCKET(socket), &byte, 1, MSG_PEEK);
#else
    const ssize_t got = ::recv(socket, &byte, 1, MSG_PEEK);
#endif
    return got == 1 ? byte : 0;
}

QString libpqError(const pg_conn* conn) {
    return QString::fromUtf8(PQerrorMessage(conn)).trimmed();
}

QByteArray paramText(const QVariant& v) {
    switch (v.metaType().id()) {
    case QMetaType::Bool: return v.toBool() ? "1" : "0";
    case QMetaType::Double:
    case QMetaType::Float: return QByteArray::number(v.toDouble(), 'g', 17);
    case QMetaType::QByteArray: return v.toByteArray();
    default: return v.toString().toUtf8();
    }
}

QVariant fieldValue(const PGresult* res, int row, int col) {
    if (PQgetisnull(res, row, col)) return {};
    const char* text = PQgetvalue(res, row, col);
    switch (PQftype(res, col)) {
    case kBoolOid: return QVariant::fromValue<qint64>(text[0] == 't' ? 1 : 0);
    case kInt2Oid:
    case kInt4Oid:
    case kInt8Oid:
    case kOidOid: return QVariant::fromValue<qint64>(QByteArray(text).toLongLong());
    case kFloat4Oid:
    case kFloat8Oid:
    case kNumericOid: return QVariant(QByteArray(text).toDouble());
    default: return QString::fromUtf8(text, PQgetlength(res, row, col));
    }
}

} // namespace

QString PgConnection::authorityFile() {
    return QDir(QDir::homePath()).filePath(QStringLiteral(".postgresql/root.crt"));
}

bool PgConnection::checksServer() { return QFileInfo::exists(authorityFile()); }

QString ServerIdentityError::reason() const {
    switch (kind_) {
    case Kind::RefusedTls:
        return QStringLiteral("Le serveur %1 n'a pas prouvé son identité (il refuse la connexion chiffrée) : aucune "
                              "connexion, le mot de passe ne lui a pas été envoyé.")
            .arg(subject_);
    case Kind::Certificate:
        return QStringLiteral("Le serveur %1 n'a pas prouvé son identité (certificat refusé) : aucune connexion, le mot "
                              "de passe ne lui a pas été envoyé.")
            .arg(subject_);
    case Kind::AuthorityFile:
        break;
    }
    return QStringLiteral("Le certificat d'autorité du serveur (%1) est illisible : aucune connexion, le mot de passe "
                          "n'a pas été envoyé.")
        .arg(QDir::toNativeSeparators(subject_));
}

namespace {

using Keywords = std::vector<std::pair<QByteArray, QByteArray>>;

// The server ends a session of this program left idle inside a transaction this long, and with
// it the locks it holds: a till whose link vanished without a word (a Wi-Fi drop) holds no other
// till for longer. It is above every wait the program makes inside an open server transaction (a
// local-file wait there is at most 1 s), and with the hold it ends, under another till's statement
// deadline.
constexpr int kIdleInTransactionTimeoutMs = 2500;
// Keepalives on both ends of the link, in seconds: the first probe after this much silence, then
// one every interval, the link given up after so many unanswered.
constexpr int kKeepaliveIdleS = 5;
constexpr int kKeepaliveIntervalS = 2;
constexpr int kKeepaliveCount = 3;

// One word of libpq's options: a space or a backslash in it is escaped with a backslash.
QByteArray optionWord(const QByteArray& word) {
    QByteArray escaped;
    for (const char c : word) {
        if (c == ' ' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// The server settings of every session, in the one "options" keyword (a second one would replace
// the first): the server ends a session left idle in a transaction, and its own keepalives find a
// till that vanished, so that neither keeps what every till needs.
QByteArray sessionOptions(const QString& searchPath) {
    QByteArray options = "-c idle_in_transaction_session_timeout=" + QByteArray::number(kIdleInTransactionTimeoutMs)
                         + " -c tcp_keepalives_idle=" + QByteArray::number(kKeepaliveIdleS)
                         + " -c tcp_keepalives_interval=" + QByteArray::number(kKeepaliveIntervalS)
                         + " -c tcp_keepalives_count=" + QByteArray::number(kKeepaliveCount);
    if (!searchPath.isEmpty()) options += " -c search_path=" + optionWord(searchPath.toUtf8());
    return options;
}

// The one set of keywords of every connection. `authority` is the shop's certificate authority
// on this till, or empty for the plain link.
Keywords connectionKeywords(const PgConnection::Params& params, int timeoutMs, const QString& authority) {
    // An IP literal goes in as hostaddr, so no name lookup (which no deadline bounds) takes place.
    const bool literal = !QHostAddress(params.host).isNull();
    Keywords pairs;
    if (authority.isEmpty()) {
        pairs = {{literal ? "hostaddr" : "host", params.host.toUtf8()}, {"sslmode", "disable"}};
    } else {
        // verify-full checks the certificate against host: an address typed as an IP goes in as
        // host too, so the certificate must carry that IP among its names.
        pairs = {{"host", params.host.toUtf8()},
                 {"sslmode", "verify-full"},
                 {"sslrootcert", QFile::encodeName(QDir::toNativeSeparators(authority))}};
        if (literal) pairs.emplace_back("hostaddr", params.host.toUtf8());
    }
    pairs.insert(pairs.end(), {
                                  {"port", QByteArray::number(params.port)},
                                  {"dbname", params.dbname.toUtf8()},
                                  {"user", params.user.toUtf8()},
                                  {"gssencmode", "disable"},
                                  {"client_encoding", "UTF8"},
                                  {"connect_timeout", QByteArray::number(qMax(2, (timeoutMs + 999) / 1000))},
                                  {"application_name", "Kestrova"},
                              });
    if (!params.password.isEmpty()) pairs.emplace_back("password", params.password.toUtf8());
    // The till's own socket notices a server gone silent...
    pairs.insert(pairs.end(), {
                                  {"keepalives", "1"},
                                  {"keepalives_idle", QByteArray::number(kKeepaliveIdleS)},
                                  {"keepalives_interval", QByteArray::number(kKeepaliveIntervalS)},
                                  {"keepalives_count", QByteArray::number(kKeepaliveCount)},
                              });
    pairs.emplace_back("options", sessionOptions(params.searchPath));
    return pairs;
}

// The shop meant the server to prove itself: an authority file that holds no certificate makes
// no attempt at all, rather than one that libpq would refuse with a text nobody can act on.
void checkAuthorityFile(const QString& path) {
    QFile file(path);
    QByteArray text;
    if (QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly)) text = file.read(1 << 20);
    if (!text.contains("-----BEGIN CERTIFICATE-----"))
        throw ServerIdentityError(QStringLiteral("the certificate authority file %1 holds no readable certificate").arg(path),
                                  ServerIdentityError::Kind::AuthorityFile, path);
}

// While the server must prove itself, a connection goes to one IP address or host name alone, and
// anything else is refused before libpq sees it: libpq takes a folder as a local socket without
// TLS, and the check that the link is encrypted comes after the password was sent.
void checkServerAddress(const QString& host, const QString& authority) {
    const QString refusal = serverAddressRefusal(host, !authority.isEmpty());
    if (!refusal.isEmpty()) throw DatabaseError(refusal);
}

} // namespace

std::unique_ptr<PgConnection> PgConnection::connect(const Params& params, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    const QString authority = checksServer() ? authorityFile() : QString();
    if (!authority.isEmpty()) checkAuthorityFile(authority);
    checkServerAddress(params.host, authority);
    const Keywords pairs = connectionKeywords(params, timeoutMs, authority);
    std::vector<const char*> keys, values;
    for (const auto& [k, v] : pairs) {
        keys.push_back(k.constData());
        values.push_back(v.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);

    pg_conn* conn = PQconnectStartParams(keys.data(), values.data(), 0);
    if (!conn) throw DatabaseError(QStringLiteral("out of memory"));
    auto fail = [&](const QString& message) {
        PQfinish(conn);
        throw DatabaseError(message);
    };
    if (PQstatus(conn) == CONNECTION_BAD) fail(libpqError(conn));
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    // Where the attempt stood before the step that failed: a failure during the TLS negotiation
    // is a server that did not prove itself, and the server's one-byte answer to the request for
    // TLS tells a refusal ('N') from a handshake that failed ('S'), whatever language libpq's text
    // is in. The byte is peeked at, left for libpq to read.
    ConnStatusType stage = PQstatus(conn);
    char tlsAnswer = 0;
    while (state != PGRES_POLLING_OK) {
        if (state == PGRES_POLLING_FAILED) {
            const QString message = libpqError(conn);
            if (!authority.isEmpty() && stage == CONNECTION_SSL_STARTUP) {
                PQfinish(conn);
                throw ServerIdentityError(message,
                                          tlsAnswer == 'S' ? ServerIdentityError::Kind::Certificate
                                                           : ServerIdentityError::Kind::RefusedTls,
                                          params.host);
            }
            fail(message);
        }
        const Wait wait = state == PGRES_POLLING_READING ? Wait::Read : Wait::Write;
        if (!waitSocket(PQsocket(conn), wait, deadline))
            fail(QStringLiteral("timeout expired after %1 ms").arg(timeoutMs));
        stage = PQstatus(conn);
        if (stage == CONNECTION_SSL_STARTUP && tlsAnswer == 0 && !PQsslInUse(conn)) tlsAnswer = peekByte(PQsocket(conn));
        state = PQconnectPoll(conn);
    }
    if (!authority.isEmpty() && !PQsslInUse(conn)) fail(QStringLiteral("the connection is not encrypted"));
    if (PQsetnonblocking(conn, 1) != 0) fail(libpqError(conn));
    // "relation already exists, skipping" and the like are not for the program's log.
    PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
    return std::unique_ptr<PgConnection>(new PgConnection(conn, params.host));
}

PgConnection::PgConnection(pg_conn* conn, QString host) : conn_(conn), host_(std::move(host)) {}

PgConnection::~PgConnection() { PQfinish(conn_); }

bool PgConnection::isUsable() const { return !lost_ && conn_ && PQstatus(conn_) == CONNECTION_OK; }

void PgConnection::lose(const QString& message) {
    const bool first = !lost_;
    lost_ = true;
    // A link given up is closed at once: the server rolls back what the session left open (a
    // statement past its deadline, done before the cancel came) and frees its locks, rather than
    // keep them for as long as the program runs.
    PQfinish(conn_);
    conn_ = nullptr;
    if (first && onLost_) onLost_();
    throw DatabaseError(message);
}

PgConnection::Result PgConnection::exec(const QString& sql, const QVariantList& params, int timeoutMs) {
    if (lost_) throw DatabaseError(QStringLiteral("server connection lost"));
    const QDeadlineTimer deadline(timeoutMs);

    std::vector<QByteArray> texts;
    std::vector<const char*> values;
    texts.reserve(params.size());
    for (const QVariant& v : params) {
        if (v.isNull()) {
            values.push_back(nullptr);
        } else {
            texts.push_back(paramText(v));
            values.push_back(texts.back().constData());
        }
    }
    const QByteArray utf8 = sql.toUtf8();
    if (!PQsendQueryParams(conn_, utf8.constData(), int(values.size()), nullptr,
                           values.empty() ? nullptr : values.data(), nullptr, nullptr, 0)) {
        const QString message = libpqError(conn_);
        if (PQstatus(conn_) == CONNECTION_BAD) lose(message);
        throw DatabaseError(message);
    }


    for (;;) {
        const int flushed = PQflush(conn_);
        if (flushed == 0) break;
        if (flushed < 0) lose(libpqError(conn_));
        if (!waitSocket(PQsocket(conn_), Wait::Write, deadline)) timedOut(timeoutMs);
    }

    Result result;
    QString error;
    QString sqlState;
    for (;;) {
        while (PQisBusy(conn_)) {
            if (!waitSocket(PQsocket(conn_), Wait::Read, deadline)) timedOut(timeoutMs);
            if (!PQconsumeInput(conn_)) lose(libpqError(conn_));
        }
        PGresult* res = PQgetResult(conn_);
        if (!res) break;
        const ExecStatusType status = PQresultStatus(res);
        if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
            const int columns = PQnfields(res);
            QStringList names;
            for (int c = 0; c < columns; ++c) names << QString::fromUtf8(PQfname(res, c));
            const int count = PQntuples(res);
            result.rows.reserve(result.rows.size() + count);
            for (int r = 0; r < count; ++r) {
                Row row;
                for (int c = 0; c < columns; ++c) row.insert(names.at(c), fieldValue(res, r, c));
                result.rows.append(std::move(row));
            }
            result.affected = QByteArray(PQcmdTuples(res)).toInt();
        } else if (error.isEmpty()) {
            error = QString::fromUtf8(PQresultErrorMessage(res)).trimmed();
            if (error.isEmpty()) error = QString::fromUtf8(PQresStatus(status));
            sqlState = QString::fromLatin1(PQresultErrorField(res, PG_DIAG_SQLSTATE));
        }
        PQclear(res);
    }
    if (PQstatus(conn_) == CONNECTION_BAD) lose(error.isEmpty() ? libpqError(conn_) : error);
    if (!error.isEmpty()) {
        noteRefusal(error, sqlState);
        throw ServerError(error, sqlState);
    }
    return result;
}

void PgConnection::timedOut(int timeoutMs) {
    // The cancel request opens a connection of its own, which may hang as long as the server is
    // away: it runs on a detached thread, and this connection is given up at once.
    if (PGcancel* cancel = PQgetCancel(conn_)) {
        std::thread([cancel] {
            char buffer[256];
            PQcancel(cancel, buffer, sizeof buffer);
            PQfreeCancel(cancel);
        }).detach();
    }
    lose(QStringLiteral("statement timed out after %1 ms").arg(timeoutMs));
}

PGresult* PgConnection::nextResult(const QDeadlineTimer& deadline, int timeoutMs) {
    while (PQisBusy(conn_)) {
        if (!waitSocket(PQsocket(conn_), Wait::Read, deadline)) timedOut(timeoutMs);
        if (!PQconsumeInput(conn_)) lose(libpqError(conn_));
    }
    return PQgetResult(conn_);
}

std::vector<PgConnection::Result> PgConnection::execPipeline(const std::vector<Statement>& statements, int* failedAt,
                                                             int timeoutMs) {
    if (failedAt) *failedAt = -1;
    if (lost_) throw DatabaseError(QStringLiteral("server connection lost"));
    if (statements.empty()) return {};
    const QDeadlineTimer deadline(timeoutMs);
    if (!PQenterPipelineMode(conn_)) throw DatabaseError(libpqError(conn_));
    for (const Statement& statement : statements) {
        std::vector<QByteArray> texts;
        std::vector<const char*> values;
        texts.reserve(statement.params.size());
        for (const QVariant& v : statement.params) {
            if (v.isNull()) {
                values.push_back(nullptr);
            } else {
                texts.push_back(paramText(v));
                values.push_back(texts.back().constData());
            }
        }
        const QByteArray utf8 = statement.sql.toUtf8();
        if (!PQsendQueryParams(conn_, utf8.constData(), int(values.size()), nullptr, values.empty() ? nullptr : values.data(),
                               nullptr, nullptr, 0))
            lose(libpqError(conn_));
        // Output sent and answers read as they come, so that neither side waits on a full buffer.
        if (PQflush(conn_) < 0 || !PQconsumeInput(conn_)) lose(libpqError(conn_));
    }
    if (!PQpipelineSync(conn_)) lose(libpqError(conn_));
    for (;;) {
        const int flushed = PQflush(conn_);
        if (flushed == 0) break;
        if (flushed < 0) lose(libpqError(conn_));
#ifdef _WIN32
        if (!waitSocket(PQsocket(conn_), Wait::Write, deadline)) timedOut(timeoutMs);
#else
        pollfd fd{};
        fd.fd = PQsocket(conn_);
        fd.events = POLLIN | POLLOUT;
        const qint64 left = deadline.remainingTime();
        if (left == 0) timedOut(timeoutMs);
        if (::poll(&fd, 1, left < 0 ? -1 : int(qMin<qint64>(left, 1000))) > 0 && (fd.revents & POLLIN) && !PQconsumeInput(conn_))
            lose(libpqError(conn_));
#endif
    }
    std::vector<Result> results(statements.size());
    QString error, sqlState;
    int failed = -1;
    for (size_t i = 0; i < statements.size(); ++i) {
        // Each statement's answer, then a null.
        while (PGresult* res = nextResult(deadline, timeoutMs)) {
            const ExecStatusType status = PQresultStatus(res);
            if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
                const int columns = PQnfields(res);
                QStringList names;
                for (int c = 0; c < columns; ++c) names << QString::fromUtf8(PQfname(res, c));
                for (int r = 0; r < PQntuples(res); ++r) {
                    Row row;
                    for (int c = 0; c < columns; ++c) row.insert(names.at(c), fieldValue(res, r, c));
                    results[i].rows.append(std::move(row));
                }
                results[i].affected = QByteArray(PQcmdTuples(res)).toInt();
            } else if (status != PGRES_PIPELINE_ABORTED && failed < 0) {
                failed = int(i);
                error = QString::fromUtf8(PQresultErrorMessage(res)).trimmed();
                if (error.isEmpty()) error = QString::fromUtf8(PQresStatus(status));
                sqlState = QString::fromLatin1(PQresultErrorField(res, PG_DIAG_SQLSTATE));
            }
            PQclear(res);
        }
        if (PQstatus(conn_) == CONNECTION_BAD) lose(error.isEmpty() ? libpqError(conn_) : error);
    }
    // The end of the pipeline.
    for (int nulls = 0;;) {
        PGresult* res = nextResult(deadline, timeoutMs);
        if (!res) {
            if (++nulls > 2) lose(QStringLiteral("the pipeline did not end"));
            continue;
        }
        const bool end = PQresultStatus(res) == PGRES_PIPELINE_SYNC;
        PQclear(res);
        if (end) break;
    }
    if (!PQexitPipelineMode(conn_)) lose(libpqError(conn_));
    if (failed >= 0) {
        if (failedAt) *failedAt = failed;
        noteRefusal(error, sqlState);
        throw ServerError(error, sqlState);
    }
    return results;
}

void PgConnection::noteRefusal(const QString& message, const QString& sqlState) {
    if (!ServerError::isConflictState(sqlState)) return;
    ++conflicts_;
    lastConflict_ = sqlState + QLatin1Char(' ') + message.section(QLatin1Char('\n'), 0, 0);
}

bool ServerError::isConflictState(const QString& sqlState) {
    // 40P01 deadlock detected, 40001 serialization failure: the two the server asks to retry.
    return sqlState == QLatin1String("40P01") || sqlState == QLatin1String("40001");
}

bool ServerError::isPermanent() const {
    // Classes: 21 cardinality, 22 data, 23 integrity constraint, 2B dependent objects, 42 syntax
    // or access rule, 44 check option, P0 raised by a function.
    static const QStringList permanent{QStringLiteral("21"), QStringLiteral("22"), QStringLiteral("23"), QStringLiteral("2B"),
                                       QStringLiteral("42"), QStringLiteral("44"), QStringLiteral("P0")};
    return permanent.contains(sqlState_.left(2));
}

} // namespace kestrova
