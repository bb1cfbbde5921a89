#pragma once
// Runs one repository operation; on any failure logs "[Repository] operation error: ..." and
// passes the failure on, so every operation reports the same way.
#include "core/utils/errors.h"

#include <QDebug>
#include <QString>

namespace kestrova {

template <class Body>
auto loggedCall(const char* repository, const char* operation, Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const std::exception& e) {
        qInfo().noquote() << QStringLiteral("[%1] %2 error: %3")
                                 .arg(QLatin1String(repository), QLatin1String(operation), errorText(e));
        throw;
    }
}

// A LIKE pattern that finds the text anywhere. The text's own "%" and "_" keep their wildcard
// meaning; a backslash is matched as itself on every engine (statements say ESCAPE '\').
inline QString containsPattern(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

} // namespace kestrova
