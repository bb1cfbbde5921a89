#include "core/services/auth_service.h"

#include "core/repositories/config_repository.h"
#include "core/utils/errors.h"

#include <QDebug>
#include <QElapsedTimer>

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

// Every byte is looked at whatever the others hold.
bool sameText(const QByteArray& a, const QByteArray& b) {
    const qsizetype n = std::max(a.size(), b.size());
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    for (qsizetype i = 0; i < n; ++i) {
        const auto x = i < a.size() ? uchar(a[i]) : uchar(0);
        const auto y = i < b.size() ? uchar(b[i]) : uchar(0);
        diff |= unsigned(x ^ y);
    }
    return diff == 0;
}
} // namespace

AuthService& AuthService::instance() {
    static AuthService service;
    return service;
}

AuthService::AuthService() : db_(DatabaseService::instance()), clock_(steadyMs) {}

std::optional<bool> AuthService::compareWithStored(const QString& password) {
    const auto stored = ConfigRepository(db_).getValue(kHashKey);
    if (!stored) return std::nullopt;
    return sameText(DatabaseService::hashPassword(password).toUtf8(), stored->toUtf8());
}

bool AuthService::login(const QString& password) {
    if (isLockedOut()) {
        log(QStringLiteral("Login blocked — lockout active"));
        return false;
    }
    std::optional<bool> match;
    try {
        match = compareWithStored(password);
    } catch (const std::exception& e) {
        log(QStringLiteral("login error: ") + errorText(e));
        return false;
    }
    if (!match) {
        log(QStringLiteral("No password hash found in config"));
        return false;
    }
    if (*match) {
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

bool AuthService::changePassword(const QString& currentPassword, const QString& newPassword) {
    try {
        const auto match = compareWithStored(currentPassword);
        if (!match) return false;
        if (!*match) {
            log(QStringLiteral("changePassword: old password mismatch"));
            return false;
        }
        ConfigRepository(db_).setValue(kHashKey, DatabaseService::hashPassword(newPassword));
        log(QStringLiteral("Password changed successfully"));
        return true;
    } catch (const std::exception& e) {
        log(QStringLiteral("changePassword error: ") + errorText(e));
        return false;
    }
}

bool AuthService::checkPassword(const QString& password) {
    try {
        return compareWithStored(password).value_or(false);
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
