#pragma once
// One libpq connection whose every wait is bounded: connecting, sending and reading all poll the
// socket under a deadline, so a server that vanished never blocks the caller for long.
#include "core/database/database_adapter.h"
#include "core/utils/errors.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

struct pg_conn;
struct pg_result;
typedef struct pg_result PGresult;
class QDeadlineTimer;

namespace kestrova {

// A statement the server answered with an error, with the error's five-character SQLSTATE.
class ServerError : public DatabaseError {
public:
    ServerError(const QString& message, QString sqlState) : DatabaseError(message), sqlState_(std::move(sqlState)) {}
    QString sqlState() const { return sqlState_; }
    // True when the same statement would be refused again for the same reason: the data or the
    // statement is at fault (a constraint, a bad value, an unknown name), not the moment (a lock,
    // a deadlock, a server shutting down or short of resources).
    bool isPermanent() const;
    // True when the server aborted the transaction for a clash with another one (a deadlock, a
    // serialization failure): nothing of it stands, and the whole transaction run again may pass.
    bool isConflict() const { return isConflictState(sqlState_); }
    static bool isConflictState(const QString& sqlState);

private:
    QString sqlState_;
};

// A server that did not prove who it is where the shop asked it to (its authority installed on
// this till): it refused TLS, or its certificate does not come from that authority or does not
// name the address. Nothing was sent to it, the password least of all. what() is libpq's text, for
// the log; reason() is the French text for a screen.
class ServerIdentityError : public DatabaseError {
public:
    enum class Kind {
        RefusedTls,     // the server answered "no TLS" (or hung up instead of starting it)
        Certificate,    // the TLS handshake failed: an unknown authority, another address, ...
        AuthorityFile,  // the till's own authority file cannot be read: no attempt is made
    };
    // `subject`: the server's address, or the authority file's path for AuthorityFile.
    ServerIdentityError(const QString& message, Kind kind, QString subject)
        : DatabaseError(message), kind_(kind), subject_(std::move(subject)) {}
    Kind kind() const { return kind_; }
    QString reason() const;

private:
    Kind kind_;
    QString subject_;
};

class PgConnection {
public:
    struct Params {
        QString host;       // a host name or an IP address, taken as a value, never parsed as options
        int port = 5432;
        QString dbname;
        QString user;
        QString password;   // empty: none is sent
        QString searchPath; // tests: a schema of their own
    };

    // The answer of one statement: its rows and the number of rows it changed.
    struct Result {
        Rows rows;
        int affected = 0;
    };

    static constexpr int kConnectTimeoutMs = 3000;
    static constexpr int kStatementTimeoutMs = 5000;
    static constexpr int kLongStatementTimeoutMs = 20000;

    // Connects within the time-out (the TLS handshake included), UTF-8. Throws DatabaseError with
    // libpq's text (never the password) on any failure, the time-out included; ServerIdentityError
    // when the server could not prove who it is.
    //
    // Every connection of the program is made here, by one set of keywords. When the shop has
    // installed its server's certificate authority on this till (authorityFile()), the link is
    // TLS with the server checked against it and against the address (sslmode=verify-full): a
    // server that cannot prove itself gets no password. Without that file the link is plain TCP,
    // neither encrypted nor checked.
    static std::unique_ptr<PgConnection> connect(const Params& params, int timeoutMs = kConnectTimeoutMs);
    // libpq's place for it on Linux, in the home folder (so a test's home decides):
    // <home>/.postgresql/root.crt, whether it exists or not.
    static QString authorityFile();
    // True when the file is there: connections then require the server to prove itself.
    static bool checksServer();
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Sends one statement with `$n` parameters and waits for its answer at most `timeoutMs`.
    // Past the deadline the statement is cancelled, the connection is marked lost and the call
    // throws. Server errors throw DatabaseError with the server's message.
    Result exec(const QString& sql, const QVariantList& params = {}, int timeoutMs = kStatementTimeoutMs);

    // Statements sent together and answered in order (libpq's pipeline): one wait for all their
    // answers, for a caller inside a transaction. The first statement the server refuses throws as
    // exec does, with its index in `failedAt`; those after it are not run.
    struct Statement {
        QString sql;  // with $n marks
        QVariantList params;
    };
    std::vector<Result> execPipeline(const std::vector<Statement>& statements, int* failedAt,
                                     int timeoutMs = kLongStatementTimeoutMs);

    // False once the link is known to be broken (a time-out, a lost socket).
    bool isUsable() const;
    // Called (on the thread that ran the statement) when the link is found broken.
    void setOnLost(std::function<void()> onLost) { onLost_ = std::move(onLost); }
    QString host() const { return host_; }
    // How many answers refused a statement for a clash with another transaction (see
    // ServerError::isConflict), and the last such refusal: a transaction compares the count
    // before and after its attempt, so that a clash caught inside the action still counts.
    quint64 conflicts() const { return conflicts_; }
    QString lastConflict() const { return lastConflict_; }

private:
    PgConnection(pg_conn* conn, QString host);
    [[noreturn]] void lose(const QString& message);
    void noteRefusal(const QString& message, const QString& sqlState);
    [[noreturn]] void timedOut(int timeoutMs);
    PGresult* nextResult(const QDeadlineTimer& deadline, int timeoutMs);

    pg_conn* conn_;
    QString host_;
    bool lost_ = false;
    quint64 conflicts_ = 0;
    QString lastConflict_;
    std::function<void()> onLost_;
};

} // namespace kestrova
