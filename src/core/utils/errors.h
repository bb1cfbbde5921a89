#pragma once
#include <stdexcept>
#include <QString>

namespace kestrova {

// A rule of the shop was broken; what() is the French message meant for the screen (UTF-8).
class RuleViolation : public std::runtime_error {
public:
    explicit RuleViolation(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// A database engine or I/O failure; what() carries the engine's text.
class DatabaseError : public std::runtime_error {
public:
    explicit DatabaseError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// The text of any exception, for logs and screens.
inline QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

} // namespace kestrova
