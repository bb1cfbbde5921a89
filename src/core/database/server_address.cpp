/*
 * Judges a server address from its text alone, with no lookup or connection, and words the refusal
 * in French. The folder and list tests come first so that those cases get their own message; the
 * last test takes an IP address or a host name.
 */
#include "core/database/server_address.h"

#include <QHostAddress>
#include <QStringList>

namespace kestrova {

namespace {

constexpr int kMaxName = 253;
constexpr int kMaxLabel = 63;

// Plain ASCII ranges, not QChar's own letter test, which would let accented letters through.
bool nameCharacter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('_');
}

// Labels of letters, digits, "-" and "_" between points (a shop's Windows names may hold "_"), with
// no "-" at either end of a label; one final point allowed.
bool isHostName(QString host) {
    if (host.endsWith(QLatin1Char('.'))) host.chop(1);
    if (host.isEmpty() || host.size() > kMaxName) return false;
    // split() keeps empty parts, so "a..b" yields an empty label and is refused.
    for (const QString& label : host.split(QLatin1Char('.'))) {
        if (label.isEmpty() || label.size() > kMaxLabel) return false;
        if (label.startsWith(QLatin1Char('-')) || label.endsWith(QLatin1Char('-'))) return false;
        for (const QChar c : label)
            if (!nameCharacter(c)) return false;
    }
    return true;
}

} // namespace

QString serverAddressRefusal(const QString& host, bool checked) {
    if (!checked) return {};
    const QString noAttempt = QStringLiteral(" Aucune connexion n'est tentée, le mot de passe n'est pas envoyé.");
    if (host.startsWith(QLatin1Char('/')) || host.startsWith(QLatin1Char('@')) || host.startsWith(QLatin1Char('\\')))
        return QStringLiteral("L'adresse du serveur désigne un dossier de cette machine, où la liaison chiffrée ne "
                              "s'applique pas : saisissez l'adresse IP du serveur.") + noAttempt;
    if (host.contains(QLatin1Char(',')))
        return QStringLiteral("L'adresse du serveur est une liste : une seule adresse IP ou un seul nom d'hôte est "
                              "accepté.") + noAttempt;
    // An IPv6 address can pass only through QHostAddress, as ":" is no name character; an empty
    // host fails both tests.
    if (QHostAddress(host).isNull() && !isHostName(host))
        return QStringLiteral("L'adresse du serveur n'est ni une adresse IP ni un nom d'hôte.") + noAttempt;
    return {};
}

} // namespace kestrova
