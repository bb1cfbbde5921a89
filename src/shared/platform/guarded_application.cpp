/*
 * Wraps Qt's delivery of each event in a try block, so an exception leaving a handler ends as a
 * critical log line with the receiver's class and the event's type number. Code run outside event
 * delivery is not covered.
 */
#include "shared/platform/guarded_application.h"

#include <QDebug>
#include <exception>

namespace kestrova {

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        qCritical().noquote() << QStringLiteral("[App] Unhandled error in %1 (event %2): %3")
                                     .arg(QString::fromLatin1(receiver->metaObject()->className()))
                                     .arg(int(event->type()))
                                     .arg(QString::fromUtf8(e.what()));
    } catch (...) {
        qCritical().noquote() << QStringLiteral("[App] Unhandled error in %1 (event %2)")
                                     .arg(QString::fromLatin1(receiver->metaObject()->className()))
                                     .arg(int(event->type()));
    }
    // Reached only after a caught exception: false reports the event as not handled.
    return false;
}

} // namespace kestrova
