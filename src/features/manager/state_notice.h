#pragma once
// What the back office's state holders share: the notice of a change (which kind of data, and
// which records an operation wrote), the gathering of one operation's changes into one notice
// sent when it ends, after its commit and its reloads, and the French message of the last failure.
#include "core/utils/log.h"

#include <QList>
#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace kestrova {

// What changed: flags of the holder that sends it, and the ids of the records an operation wrote
// (none for a plain reload).
struct StateChange {
    unsigned what = 0;
    QList<qint64> ids;

    bool has(unsigned flags) const { return (what & flags) != 0; }
    bool isEmpty() const { return what == 0; }
    void merge(const StateChange& other) {
        what |= other.what;
        for (qint64 id : other.ids)
            if (!ids.contains(id)) ids.append(id);
    }
};

// Gathers the changes noted while operations run and sends them as one notice when the outermost
// one ends: a product save that reloads the list, the low stock and the cards sends one notice,
// not one per reload. Outside an operation a change is sent at once.
class Notices {
public:
    explicit Notices(std::function<void(const StateChange&)> send) : send_(std::move(send)) {}
    Notices(const Notices&) = delete;
    Notices& operator=(const Notices&) = delete;

    void note(unsigned what, QList<qint64> ids = {}) {
        pending_.merge({what, std::move(ids)});
        if (depth_ == 0) flush();
    }

    // Held for the length of one operation.
    class Operation {
    public:
        explicit Operation(Notices& notices) : notices_(notices) { ++notices_.depth_; }
        ~Operation() {
            if (--notices_.depth_ == 0) notices_.flush();
        }
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;

    private:
        Notices& notices_;
    };

private:
    void flush() {
        if (pending_.isEmpty()) return;
        const StateChange change = std::exchange(pending_, StateChange{});
        send_(change);
    }

    std::function<void(const StateChange&)> send_;
    StateChange pending_;
    int depth_ = 0;
};

// The French message of the last failed operation, one for the whole back office.
class BackOfficeError {
public:
    std::optional<QString> message() const { return message_; }
    void set(const QString& message) { message_ = message; }
    void clear() { message_.reset(); }

    // "[ManagerProvider] operation error: ...", the one line of a failure of the back office.
    static void log(const char* operation, const std::exception& e) { Log::failure("ManagerProvider", operation, e); }
    // The failure's own text less its first "Exception: "; with a fallback, that text only for a
    // rule of the repositories or a database error, the fallback for anything else.
    static QString failureMessage(const std::exception& e, const std::optional<QString>& fallback = std::nullopt);

private:
    std::optional<QString> message_;
};

} // namespace kestrova
