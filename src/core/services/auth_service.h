#pragma once
// Guards the back office: checks the manager password against its stored form, counts wrong
// passwords at the login and locks the login for a while after too many. The count and the lock live
// in memory only. The same check, without counting, serves every other action the password guards:
// this is the one road by which the password is checked or written.
//
// The stored form is the salted, slow digest of password_digest.h. An older stored form (the bare
// SHA-256) still lets the manager in, and the right password replaces it by the salted form in the
// transaction of the check, where that write reaches the store that judges (the server online, or
// the file of a shop without a server): a rewrite journaled offline and replayed later could undo a
// password changed meanwhile at another till.
#include "core/database/database_service.h"

#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace kestrova {

class AuthService {
public:
    static constexpr int kMaxFailures = 5;
    static constexpr std::chrono::milliseconds kLockDuration{30000};
    static inline const QString kHashKey = QStringLiteral("admin_password_hash");

    // A clock that only moves forward, in milliseconds: a change of the PC's clock does not stretch
    // or skip a lock.
    using MonotonicClock = std::function<qint64()>;

    static AuthService& instance();

    // Yes when the password (as typed) is the manager password. Counts a wrong one; the fifth in a
    // row locks the login. Refused without a comparison while locked. Never throws.
    bool login(const QString& password);
    // Yes while a lock runs; a lock that has run out is cleared here, with the count.
    bool isLockedOut();
    // Time left of the running lock; none without a lock or once it has run out.
    std::optional<std::chrono::milliseconds> lockoutRemaining() const;
    int failedAttempts() const { return failures_; }
    // Leaving the back office; there is no login state to clear.
    void logout();
    // What a change did: the new password stored, or why not, in the dialog's words.
    struct PasswordChange {
        bool changed = false;
        QString refusal;  // empty when changed
        explicit operator bool() const { return changed; }
    };
    static inline const QString kWrongCurrent = QStringLiteral("Mot de passe actuel incorrect");
    static inline const QString kServerAway = QStringLiteral(
        "Serveur injoignable : le changement de mot de passe n'a pas pu être confirmé. Réessayez quand le serveur sera revenu.");
    // Stores the salted digest of the new password when the current one is right, in one
    // transaction that holds the stored row: compared with what the store holds at the write, not
    // with what was read earlier. Where a server is configured it alone takes the change: on the
    // local file of a till with a server address (the server away, or lost under the change),
    // nothing is written or journaled and the refusal is kServerAway, for the current password may
    // well be right. A wrong current password, a missing digest and a failure of the store give
    // kWrongCurrent (the last two logged). Counts nothing and does not look at the lock. Never throws.
    PasswordChange changePassword(const QString& currentPassword, const QString& newPassword);

    // The manager password check of the guarded actions (a return, a sale or closing deletion, a
    // correction from the till): no count, no lock. No when the setting is missing or unreadable.
    bool checkPassword(const QString& password);

    // Tests: the time source of the lock, and a fresh state (no count, no lock).
    void setClockForTesting(MonotonicClock clock);
    void resetForTesting();

private:
    enum class Verdict { Missing, Wrong, Right };

    AuthService();
    // The typed password against the stored form, in constant time, replacing an older form by the
    // salted one where the store judges. Throws when the setting cannot be read.
    Verdict verify(const QString& password);
    // The older form's check and its replacement, in one transaction.
    Verdict verifyAndUpgrade(const QString& password, const QString& stored);
    // A change the server took, into the local file's copy at once: a till whose server goes away
    // next does not let the former password in until its next copy. Never throws.
    void keepInLocalCopy(const QString& digest);

    DatabaseService& db_;
    MonotonicClock clock_;
    int failures_ = 0;
    std::optional<qint64> lockEnd_;
};

} // namespace kestrova
