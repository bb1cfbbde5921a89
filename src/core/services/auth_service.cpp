#include "core/services/auth_service.h"

#include "core/database/server_only.h"
#include "core/database/sqlite_adapter.h"
#include "core/repositories/config_repository.h"
#include "core/utils/errors.h"
#include "core/utils/password_digest.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QtConcurrent>

namespace kestrova {

namespace {
void log(const QString& line) { qInfo().noquote() << "[AuthService] " + line; }

qint64 steadyMs() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

// The stored form's row, held by the caller's transaction until it ends.
Rows heldDigest(DatabaseAdapter& tx) {
    DatabaseAdapter::Query q;
    q.columns = {QStringLiteral("value")};
    q.where = QStringLiteral("key = ?");
    q.whereArgs = {AuthService::kHashKey};
    return tx.queryForUpdate(QStringLiteral("config"), q);
}

} // namespace

AuthService& AuthService::instance() {
    static AuthService service;
    return service;
}

AuthService::AuthService() : db_(DatabaseService::instance()), clock_(steadyMs) {}

AuthService::Verdict AuthService::verify(const QString& password) {
    const auto stored = ConfigRepository(db_).getValue(kHashKey);
    if (!stored) return Verdict::Missing;
    if (passwordForm(*stored) == PasswordForm::Sha256 && db_.adapter().judgesRules()) return verifyAndUpgrade(password, *stored);
    return passwordMatches(password, *stored) ? Verdict::Right : Verdict::Wrong;
}

AuthService::Verdict AuthService::verifyAndUpgrade(const QString& password, const QString& stored) {
    // A wrong password writes nothing. The salted form is derived before the transaction, so that
    // the row is held for a moment only.
    if (!passwordMatches(password, stored)) return Verdict::Wrong;
    QString salted;
    try {
        salted = saltedPasswordDigest(password);
    } catch (const std::exception& e) {
        log(QStringLiteral("password upgrade error: ") + errorText(e));
        return Verdict::Right;
    }
    Verdict verdict = Verdict::Right;
    bool upgraded = false;
    try {
        db_.adapter().transaction([&](DatabaseAdapter& tx) {
            upgraded = false;  // a run the store aborted, or one fallen back to the local file, starts again
            const Rows rows = heldDigest(tx);
            if (rows.isEmpty()) {
                verdict = Verdict::Missing;
                return;
            }
            // What this transaction holds decides: another till may have changed it since.
            const QString current = rows.first().value(QStringLiteral("value")).toString();
            verdict = passwordMatches(password, current) ? Verdict::Right : Verdict::Wrong;
            // A write that fell back to the copy of a server leaves the older form for the server.
            if (verdict == Verdict::Right && passwordForm(current) == PasswordForm::Sha256 && tx.judgesRules()) {
                tx.update(QStringLiteral("config"), {{QStringLiteral("value"), salted}}, QStringLiteral("key = ?"), {kHashKey});
                upgraded = true;
            }
        });
    } catch (const std::exception& e) {
        // The password was right on what was read; the older form stays until the next login.
        log(QStringLiteral("password upgrade error: ") + errorText(e));
        return Verdict::Right;
    }
    if (upgraded) log(QStringLiteral("Password digest replaced by the salted form"));
    return verdict;
}

bool AuthService::login(const QString& password) {
    if (isLockedOut()) {
        log(QStringLiteral("Login blocked — lockout active"));
        return false;
    }
    Verdict verdict;
    try {
        verdict = verify(password);
    } catch (const std::exception& e) {
        log(QStringLiteral("login error: ") + errorText(e));
        return false;
    }
    if (verdict == Verdict::Missing) {
        log(QStringLiteral("No password hash found in config"));
        return false;
    }
    if (verdict == Verdict::Right) {
        failures_ = 0;
        lockEnd_.reset();
        log(QStringLiteral("Login successful"));
        return true;
    }
    failures_ = std::min(failures_ + 1, kMaxFailures);
    log(QStringLiteral("Failed attempt %1/%2").arg(failures_).arg(kMaxFailures));
    if (failures_ >= kMaxFailures) {
        lockEnd_ = clock_() + kLockDuration.count();
        log(QStringLiteral("Account locked for 30 seconds"));
    }
    return false;
}

bool AuthService::isLockedOut() {
    if (!lockEnd_) return false;
    if (clock_() < *lockEnd_) return true;
    lockEnd_.reset();
    failures_ = 0;
    return false;
}

std::optional<std::chrono::milliseconds> AuthService::lockoutRemaining() const {
    if (!lockEnd_) return std::nullopt;
    const qint64 left = *lockEnd_ - clock_();
    if (left < 0) return std::nullopt;
    return std::chrono::milliseconds(left);
}

void AuthService::logout() { log(QStringLiteral("Logged out")); }

AuthService::PasswordChange AuthService::changePassword(const QString& currentPassword, const QString& newPassword) {
    const auto refused = [](const QString& why) { return PasswordChange{false, why}; };
    try {
        // Offline at a till with a server, refused before the slow derivations: nothing to wait for.
        refuseInCopyOfServer(db_.adapter(), kServerAway);
        const auto stored = ConfigRepository(db_).getValue(kHashKey);
        if (!stored) return refused(kWrongCurrent);
        // Both slow derivations before the transaction, the new form on a worker while the current
        // password is checked here, so that the row is held for a moment only.
        QFuture<QString> salted = QtConcurrent::run([newPassword] { return saltedPasswordDigest(newPassword); });
        const bool right = passwordMatches(currentPassword, *stored);
        salted.waitForFinished();
        if (!right) {
            log(QStringLiteral("changePassword: old password mismatch"));
            return refused(kWrongCurrent);
        }
        Verdict verdict = Verdict::Right;
        bool onServer = false;
        db_.adapter().transaction([&](DatabaseAdapter& tx) {
            // On the store this transaction writes to: a change that lost the server and runs again
            // on the local file is refused there, before it writes or journals anything.
            refuseInCopyOfServer(tx, kServerAway);
            const Rows rows = heldDigest(tx);
            if (rows.isEmpty()) {
                verdict = Verdict::Missing;
                return;
            }
            // What the transaction holds decides: another till may have changed it since the read.
            const QString held = rows.first().value(QStringLiteral("value")).toString();
            verdict = held == *stored || passwordMatches(currentPassword, held) ? Verdict::Right : Verdict::Wrong;
            if (verdict != Verdict::Right) return;
            tx.update(QStringLiteral("config"), {{QStringLiteral("value"), salted.result()}}, QStringLiteral("key = ?"), {kHashKey});
            onServer = DatabaseService::storeOf(tx) == DbMode::postgres;
        });
        if (verdict == Verdict::Missing) return refused(kWrongCurrent);
        if (verdict == Verdict::Wrong) {
            log(QStringLiteral("changePassword: old password mismatch"));
            return refused(kWrongCurrent);
        }
        log(QStringLiteral("Password changed successfully"));
        if (onServer) keepInLocalCopy(salted.result());
        return {true, {}};
    } catch (const RuleViolation& e) {
        log(QStringLiteral("changePassword refused: ") + e.message());
        return refused(e.message());
    } catch (const std::exception& e) {
        log(QStringLiteral("changePassword error: ") + errorText(e));
        return refused(kWrongCurrent);
    }
}

void AuthService::keepInLocalCopy(const QString& digest) {
    try {
        if (SqliteAdapter* local = db_.sqliteAdapter()) ConfigRepository::setValue(*local, kHashKey, digest);
    } catch (const std::exception& e) {
        // The change stands on the server; the next copy brings it here.
        log(QStringLiteral("changePassword local copy error: ") + errorText(e));
    }
}

bool AuthService::checkPassword(const QString& password) {
    try {
        return verify(password) == Verdict::Right;
    } catch (const std::exception& e) {
        log(QStringLiteral("checkPassword error: ") + errorText(e));
        return false;
    }
}

void AuthService::setClockForTesting(MonotonicClock clock) { clock_ = clock ? std::move(clock) : MonotonicClock(steadyMs); }

void AuthService::resetForTesting() {
    failures_ = 0;
    lockEnd_.reset();
}

} // namespace kestrova
