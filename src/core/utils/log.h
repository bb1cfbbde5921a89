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
    // The line of a failure that a repository passes on to its caller. While a caller that logs
    // its failures itself has CallerLogs open, the line waits: the caller's own line for the same
    // failure replaces it, and it is written after all when something in between swallowed the
    // failure (so no failure goes unlogged).
    static void passedOn(const char* tag, const char* operation, const std::exception& e);

    // Opened by a caller that logs, with its own tag, the failures of what it calls (a state holder
    // around its repository calls), for the time of the call.
    class CallerLogs {
    public:
        CallerLogs();
        ~CallerLogs();
        CallerLogs(const CallerLogs&) = delete;
        CallerLogs& operator=(const CallerLogs&) = delete;
        static bool isOpen();

    private:
        int uncaught_;
    };
};

} // namespace kestrova
