#include "core/utils/log.h"

#include <QDebug>

namespace kestrova {

namespace {

thread_local int callersLogging = 0;

QString line(const char* tag, const QString& text) {
    return QLatin1Char('[') + QLatin1String(tag) + QStringLiteral("] ") + text;
}

} // namespace

void Log::info(const char* tag, const QString& text) { qInfo().noquote() << line(tag, text); }

void Log::warning(const char* tag, const QString& text) { qWarning().noquote() << line(tag, text); }

void Log::failure(const char* tag, const char* operation, const std::exception& e) {
    qWarning().noquote() << line(tag, QLatin1String(operation) + QStringLiteral(" error: ") + QString::fromUtf8(e.what()));
}

Log::CallerLogs::CallerLogs() { ++callersLogging; }
Log::CallerLogs::~CallerLogs() { --callersLogging; }
bool Log::CallerLogs::isOpen() { return callersLogging > 0; }

} // namespace kestrova
