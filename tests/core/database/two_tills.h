#pragma once
// Two tills on one server schema, for tests of what they do at the same moment: the second till is
// a connection of its own in server mode, and a race starts each round of both at one barrier.
#include "core/checkout/checkout_service.h"
#include "core/database/pg_connection.h"
#include "core/database/server_mode_adapter.h"
#include "core/database/sync/journal_identity.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"
#include "test_database.h"

#include <QElapsedTimer>
#include <QtGlobal>
#include <atomic>
#include <barrier>
#include <mutex>
#include <thread>

namespace kestrova::test::tills {

constexpr int kRounds = 40;
constexpr double kStock = 1000;

inline qint64 scalar(DatabaseAdapter& db, const QString& sql, const QVariantList& args = {}) {
    return db.rawQuery(sql, args).value(0).first().toLongLong();
}

inline double stockOf(DatabaseAdapter& db, qint64 product) {
    return db.rawQuery("SELECT stock_qty FROM products WHERE id = ?", {product}).value(0).value("stock_qty").toDouble();
}

inline Product addProduct(DatabaseAdapter& db, const QString& code) {
    Product p;
    p.barcode = code;
    p.title = code;
    p.retailPrice = 100;
    p.stockQty = kStock;
    p.createdAt = p.updatedAt = nowIso();
    p.id = db.insert("products", p.toMap());
    return p;
}

// A second till on the same server schema: a connection of its own, in server mode as a till runs
// it. It has no local file to fall back on: losing the server fails the test.
struct OtherTill {
    explicit OtherTill(const TestServerSchema& schema)
        : adapter(std::shared_ptr<PgConnection>(schema.connect()),
                  {.origin = JournalIdentity::newOrigin(),
                   .goOffline = []() -> std::shared_ptr<DatabaseAdapter> {
                       throw DatabaseError("the second till lost the server");
                   }}) {}
    ServerModeAdapter adapter;
};

inline CheckoutRequest cart(const QList<Product>& order) {
    CheckoutRequest r;
    for (const Product& p : order) {
        CartItem line;
        line.product = p;
        line.quantity = 1;
        r.lines << line;
    }
    r.paymentMode = "cash";
    return r;
}

// Counts, from any thread, the transactions the adapters run again after the server aborted them.
class RerunCounter {
public:
    RerunCounter() { previous_ = qInstallMessageHandler(&RerunCounter::handle); }
    ~RerunCounter() { qInstallMessageHandler(previous_); }
    int count() const { return count_; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (message.startsWith(QLatin1String("[DB] PG transaction aborted by the server"))) ++count_;
        if (previous_) previous_(type, context, message);
    }
    static inline std::atomic<int> count_{0};
    static inline QtMessageHandler previous_ = nullptr;
};

// Runs `rounds` rounds of both tills, each round started by both at the same moment: the first on
// this thread, the second on a thread of its own. A till whose write is refused stops there.
struct Race {
    QStringList refused;
    int reruns = 0;  // transactions the server aborted for a clash, run again
    void run(int rounds, const std::function<void(int)>& first, const std::function<void(int)>& second) {
        const RerunCounter counter;
        const int before = counter.count();
        std::barrier<> together(2);
        std::mutex mutex;
        const auto till = [&](const std::function<void(int)>& sell, const char* name) {
            for (int i = 0; i < rounds; ++i) {
                together.arrive_and_wait();
                try {
                    sell(i);
                } catch (const std::exception& e) {
                    const std::lock_guard lock(mutex);
                    refused << QStringLiteral("%1, round %2: %3").arg(name).arg(i).arg(errorText(e));
                    together.arrive_and_drop();
                    return;
                }
            }
        };
        std::thread other(till, second, "second till");
        till(first, "first till");
        other.join();
        reruns = counter.count() - before;
    }
};

// Both tills act in every round, at the same moment, and each outcome is kept: accepted, or the
// French text of the rule that refused it. Any other failure (the engine's) is kept apart.
struct Duel {
    struct Outcome {
        bool accepted = false;
        QString refusal;
    };
    QList<Outcome> first, second;
    QStringList failures;
    double slowestMs = 0;

    void run(int rounds, const std::function<void(int)>& firstTill, const std::function<void(int)>& secondTill) {
        first = second = QList<Outcome>(rounds);
        std::barrier<> together(2);
        std::mutex mutex;
        const auto till = [&](const std::function<void(int)>& act, QList<Outcome>& outcomes, const char* name) {
            for (int i = 0; i < rounds; ++i) {
                together.arrive_and_wait();
                QElapsedTimer clock;
                clock.start();
                Outcome outcome;
                try {
                    act(i);
                    outcome.accepted = true;
                } catch (const RuleViolation& e) {
                    outcome.refusal = e.message();
                } catch (const std::exception& e) {
                    const std::lock_guard lock(mutex);
                    failures << QStringLiteral("%1, round %2: %3").arg(name).arg(i).arg(errorText(e));
                }
                const double ms = double(clock.nsecsElapsed()) / 1e6;
                const std::lock_guard lock(mutex);
                outcomes[i] = outcome;
                slowestMs = std::max(slowestMs, ms);
            }
        };
        std::thread other(till, secondTill, std::ref(second), "second till");
        till(firstTill, first, "first till");
        other.join();
    }

    // Rounds that both tills won, that neither won, and the refusals seen, each text once.
    int bothAccepted() const { return count([](const Outcome& a, const Outcome& b) { return a.accepted && b.accepted; }); }
    int noneAccepted() const { return count([](const Outcome& a, const Outcome& b) { return !a.accepted && !b.accepted; }); }
    int accepted() const { return count([](const Outcome& a, const Outcome&) { return a.accepted; }) +
                                  count([](const Outcome&, const Outcome& b) { return b.accepted; }); }
    QStringList refusals() const {
        QStringList texts;
        for (const QList<Outcome>* side : {&first, &second})
            for (const Outcome& o : *side)
                if (!o.accepted && !texts.contains(o.refusal)) texts << o.refusal;
        return texts;
    }
    // One line for the log of the run: what was accepted and refused, and the slowest attempt.
    QString summary(const QString& what) const {
        return QStringLiteral("%1: %2 accepted, %3 refused, slowest %4 ms")
            .arg(what)
            .arg(accepted())
            .arg(first.size() + second.size() - accepted())
            .arg(slowestMs, 0, 'f', 1);
    }

private:
    template <typename Pred>
    int count(Pred pred) const {
        int n = 0;
        for (qsizetype i = 0; i < first.size(); ++i)
            if (pred(first[i], second[i])) ++n;
        return n;
    }
};

} // namespace kestrova::test::tills
