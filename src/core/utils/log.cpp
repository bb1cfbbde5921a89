#include "core/utils/log.h"

#include <QDebug>
#include <QList>
#include <utility>

namespace kestrova {

namespace {

struct Waiting {
    QString line;
    QString what;
};

thread_local int callersLogging = 0;
thread_local QList<Waiting> waiting;

QString line(const char* tag, const QString& text) {
    return QLatin1Char('[') + QLatin1String(tag) + QStringLiteral("] ") + text;
}

QString failureLine(const char* tag, const char* operation, const QString& what) {
    return line(tag, QLatin1String(operation) + QStringLiteral(" error: ") + what);
}

void writeWaiting() {
    const QList<Waiting> lines = std::exchange(waiting, {});
    for (const Waiting& w : lines) qWarning().noquote() << w.line;
}

} // namespace

void Log::info(const char* tag, const QString& text) { qInfo().noquote() << line(tag, text); }

void Log::warning(const char* tag, const QString& text) { qWarning().noquote() << line(tag, text); }

void Log::failure(const char* tag, const char* operation, const std::exception& e) {
    const QString what = QString::fromUtf8(e.what());
    // This line stands for the same failure waiting from below; the others were swallowed there.
    waiting.removeIf([&](const Waiting& w) { return w.what == what; });
    if (callersLogging == 0) writeWaiting();
    qWarning().noquote() << failureLine(tag, operation, what);
}

void Log::passedOn(const char* tag, const char* operation, const std::exception& e) {
    const QString what = QString::fromUtf8(e.what());
    if (callersLogging == 0) {
        qWarning().noquote() << failureLine(tag, operation, what);
        return;
    }
    waiting.append({failureLine(tag, operation, what), what});
}

Log::CallerLogs::CallerLogs() : uncaught_(std::uncaught_exceptions()) { ++callersLogging; }

Log::CallerLogs::~CallerLogs() {
    --callersLogging;
    // Left without a failure: whatever waits was swallowed below and is written now. Left by a
    // failure: the caller's line for it comes next and writes the rest.
    if (callersLogging == 0 && std::uncaught_exceptions() == uncaught_) writeWaiting();
}

bool Log::CallerLogs::isOpen() { return callersLogging > 0; }

} // namespace kestrova
