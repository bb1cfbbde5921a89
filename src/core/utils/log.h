#pragma once
// The program's log: plain lines on standard error, each opened by its bracketed tag, as in
// "[DB] Offline mode — local SQLite". Every tagged line goes through here, so the form is written
// once. No secret (a password, a connection string with its password) is ever passed in.
#include <QString>
#include <exception>

namespace kestrova {

class Log {
public:
    static void info(const char* tag, const QString& text);
    static void warning(const char* tag, const QString& text);
    // "[tag] operation error: what", the one form of a failure's line.
    static void failure(const char* tag, const char* operation, const std::exception& e);

    // Opened by a caller that logs, with its own tag, the failures of what it calls (a state holder
    // around its repository calls): while one is open on this thread, the repositories below leave
    // the line to it, so that one failure gives one line.
    class CallerLogs {
    public:
        CallerLogs();
        ~CallerLogs();
        CallerLogs(const CallerLogs&) = delete;
        CallerLogs& operator=(const CallerLogs&) = delete;
        static bool isOpen();
    };
};

} // namespace kestrova
