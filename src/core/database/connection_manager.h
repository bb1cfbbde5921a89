#pragma once
// The two modes, and the one way of opening a server connection. Which mode is live belongs to
// DatabaseService.
#include "core/database/pg_connection.h"

#include <QString>
#include <memory>
#include <optional>

namespace kestrova {

// postgres: the server database is the live store; sqliteOffline: the local file is, with the journal.
enum class DbMode { postgres, sqliteOffline };
// "DbMode.postgres", "DbMode.sqliteOffline".
QString dbModeText(DbMode mode);

class ConnectionManager {
public:
    // One attempt and, when it failed, why: `error` is libpq's text (the one logged), `reason` the
    // French sentence for a screen.
    struct Attempt {
        std::unique_ptr<PgConnection> connection;
        QString error;
        QString reason;
    };
    // The attempt of tryConnect, with its outcome; safe on a worker thread.
    static Attempt attempt(const PgConnection::Params& params);

    // One attempt within 3 seconds to the given address, else to DbConfig's; none at once when there
    // is no address. Never throws: a failure is logged and gives none. The stored address is never
    // changed. The caller owns (and closes) the connection.
    static std::unique_ptr<PgConnection> tryConnect(const std::optional<QString>& address = std::nullopt);
    // The same from prepared parameters; safe on a worker thread.
    static std::unique_ptr<PgConnection> tryConnect(const PgConnection::Params& params);
    // Opens a test connection and closes it at once.
    static DbMode probe(const PgConnection::Params& params);
};

} // namespace kestrova
