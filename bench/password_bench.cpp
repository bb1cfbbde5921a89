// The manager password's check as a screen waits for it: the login and the guarded actions' check
// on a local file whose password is stored in the salted form (600,000 iterations), a wrong
// password, the first login that replaces an older SHA-256 form, and a password change (two
// derivations, one of them on a worker). The derivation alone, OpenSSL's and Qt's, for comparison.
// A check should hold the screen at most about 0.25 s.
//   password_bench
#include "core/database/database_service.h"
#include "core/repositories/config_repository.h"
#include "core/services/auth_service.h"
#include "core/utils/password_digest.h"
#include "support/bench_start.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPasswordDigestor>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

using namespace kestrova;

namespace {

constexpr int kRuns = 7;

double median(QList<double> ms) {
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// The median and the longest of kRuns runs, in milliseconds; `prepare` runs untimed before each.
void measure(const char* what, const std::function<bool()>& run, const std::function<void()>& prepare = {}) {
    QList<double> ms;
    bool ok = true;
    for (int i = 0; i < kRuns; ++i) {
        if (prepare) prepare();
        QElapsedTimer t;
        t.start();
        ok = run() && ok;
        ms << t.nsecsElapsed() / 1e6;
    }
    std::printf("%-58s median %7.1f ms   max %7.1f ms%s\n", what, median(ms), *std::max_element(ms.begin(), ms.end()),
                ok ? "" : "   (UNEXPECTED ANSWER)");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::BenchStart start;
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    QTemporaryDir dir;
    DatabaseService& db = DatabaseService::instance();
    db.initDatabaseAt(dir.filePath(DatabaseService::localFileName()));
    AuthService& auth = AuthService::instance();
    ConfigRepository config;
    const QString password = QStringLiteral("Caisse 2026!");

    std::printf("PBKDF2-HMAC-SHA256, %d iterations, 32-byte key\n", kPasswordIterations);
    measure("derivation, OpenSSL (the program's)", [&] {
        return pbkdf2Sha256(password.toUtf8(), QByteArrayLiteral("c2VsZGVtZXI="), kPasswordIterations, 32).size() == 32;
    });
    measure("derivation, QPasswordDigestor (for comparison)", [&] {
        return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), QByteArrayLiteral("c2VsZGVtZXI="),
                                                  kPasswordIterations, 32)
                   .size() == 32;
    });

    const auto storeSalted = [&] { config.setValue(AuthService::kHashKey, saltedPasswordDigest(password)); };
    storeSalted();
    measure("login, right password (salted form)", [&] { return auth.login(password); });
    measure("guarded action's check, right password", [&] { return auth.checkPassword(password); });
    measure("guarded action's check, wrong password", [&] { return !auth.checkPassword(password + 'x'); });
    auth.resetForTesting();
    measure("first login on the older SHA-256 form (replaced)", [&] { return auth.login(password); },
            [&] { config.setValue(AuthService::kHashKey, passwordDigest(password)); });
    measure("password change (check + new digest on a worker)", [&] { return bool(auth.changePassword(password, password)); });
    db.close();
    return 0;
}
