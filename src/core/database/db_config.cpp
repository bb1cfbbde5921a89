#include "core/database/db_config.h"

#include "core/utils/errors.h"
#include "core/utils/files.h"
#include "core/utils/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <cerrno>
#include <cstring>

namespace kestrova {

namespace {

const QString kServerIpKey = QStringLiteral("pg_server_ip");
const QString kPasswordKey = QStringLiteral("pg_password");

// Writes the preferences out and keeps the file (which holds the password) to its user alone.
void commit(QSettings& settings) {
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw DatabaseError(QStringLiteral("cannot write the preferences: %1").arg(settings.fileName()));
    if (settings.format() != QSettings::NativeFormat || QFile::exists(settings.fileName()))
        QFile::setPermissions(settings.fileName(), QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace

void DbConfig::load() {
    QSettings settings;
    // The file is read at the first value asked for; its status is known only after that.
    const QVariant address = settings.value(kServerIpKey);
    const QString password = settings.value(kPasswordKey).toString();
    if (settings.status() != QSettings::NoError) {
        // No file yet is a machine where no server was ever set: nothing to read, nothing wrong.
        // A file that is there but cannot be read would lose the server address without a word.
        if (QFileInfo::exists(settings.fileName()))
            throw DatabaseError(QStringLiteral("Le fichier des préférences %1 est illisible : réparez-le ou supprimez-le"
                                               " (l'adresse du serveur sera à saisir de nouveau).")
                                    .arg(QDir::toNativeSeparators(settings.fileName())));
        serverIp_.reset();
        password_.clear();
        return;
    }
    serverIp_ = address.isValid() ? std::optional<QString>(address.toString()) : std::nullopt;
    password_ = password;
}

void DbConfig::saveServerIp(const QString& address) {
    serverIp_ = address.trimmed();
    QSettings settings;
    settings.setValue(kServerIpKey, *serverIp_);
    commit(settings);
}

void DbConfig::clearServerIp() {
    serverIp_.reset();
    QSettings settings;
    settings.remove(kServerIpKey);
    commit(settings);
}

void DbConfig::savePassword(const QString& password) {
    password_ = password;
    QSettings settings;
    settings.setValue(kPasswordKey, password);
    commit(settings);
}

void DbConfig::keepPreferencesPrivate() {
    // On Windows the preferences are the registry's, under the user's own access rules: nothing to do.
    const QString file = QSettings().fileName();
    switch (restrictToOwner(file)) {
    case OwnerOnly::Already: break;
    case OwnerOnly::Made:
        Log::info("DB", "Preferences file " + QDir::toNativeSeparators(file) + " made private to its user");
        break;
    case OwnerOnly::Failed:
        Log::info("DB", "Cannot make the preferences file " + QDir::toNativeSeparators(file) + " private to its user: " +
                            QString::fromLocal8Bit(std::strerror(errno)));
        break;
    }
}

int DbConfig::port() {
    bool ok = false;
    const int overridden = qEnvironmentVariableIntValue("KESTROVA_PG_PORT", &ok);
    return ok && overridden > 0 && overridden < 65536 ? overridden : kDefaultPort;
}

PgConnection::Params DbConfig::params(const QString& address) {
    PgConnection::Params p;
    p.host = address.trimmed();
    p.port = port();
    p.dbname = QStringLiteral("kestrova");
    p.user = QStringLiteral("pos_user");
    p.password = password_;
    return p;
}

} // namespace kestrova
