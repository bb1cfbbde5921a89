#pragma once
// The server connection's own settings: the address and the role's password, kept in the user's
// preferences (never in the database). Static state of the UI thread.
#include "core/database/pg_connection.h"

#include <QString>
#include <optional>

namespace kestrova {

class DbConfig {
public:
    static constexpr int kDefaultPort = 5432;

    // The address in memory; none until load() finds one.
    static std::optional<QString> serverIp() { return serverIp_; }
    static void setServerIp(std::optional<QString> address) { serverIp_ = std::move(address); }
    static bool hasServerConfig() { return serverIp_ && !serverIp_->isEmpty(); }

    // Reads "pg_server_ip" and "pg_password" from the preferences.
    static void load();
    // Trims the address, keeps it and stores it under "pg_server_ip".
    static void saveServerIp(const QString& address);
    // Forgets the address and removes it from the preferences; the mode is left to the next test.
    static void clearServerIp();
    // The installation sets the role's password; it is never logged or shown.
    static void savePassword(const QString& password);

    // The preferences file holds the role's password: one found readable by others (an older
    // version wrote it so, or a hand did) is made its user's alone, at start-up with the shop's
    // other files. A failure is logged and start-up goes on.
    static void keepPreferencesPrivate();

    // 5432; the test script's environment variable KESTROVA_PG_PORT overrides it.
    static int port();
    // Everything a connection attempt to this address needs.
    static PgConnection::Params params(const QString& address);

private:
    static inline std::optional<QString> serverIp_;
    static inline QString password_;
};

} // namespace kestrova
