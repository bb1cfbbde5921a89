#include "core/repositories/promo_code_repository.h"

#include "core/database/db_config.h"
#include "core/database/server_only.h"
#include "core/database/sqlite_adapter.h"
#include "core/database/sync/promo_mirror.h"
#include "core/repositories/repository_support.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"
#include "core/utils/server_upper.h"

namespace kestrova {

namespace {
constexpr const char* kRepo = "PromoCodeRepository";
const QString kTable = QStringLiteral("promo_codes");
const QString kSelect = QStringLiteral(
    "SELECT pc.*, c.name AS business_name FROM promo_codes pc LEFT JOIN customers c ON c.id = pc.business_id");
const QString kByCode = QStringLiteral(" WHERE UPPER(pc.code) = UPPER(?) LIMIT 1");

bool onServer(DatabaseAdapter& db) { return DatabaseService::storeOf(db) == DbMode::postgres; }

// The journal does not carry promo codes: a code made in the file of a till with a server would
// never reach it.
void refuseNewCodeInCopy(DatabaseAdapter& tx) { refuseInCopyOfServer(tx, PromoCodeRepository::kServerAwayCreate); }

// The local file's own code of that text, compared as the server compares codes (SQLite's UPPER
// folds ASCII alone): narrowed by length, which the comparison keeps, then compared in C++.
Rows ownCodeRows(DatabaseAdapter& local, const QString& code) {
    Rows rows = local.rawQuery(kSelect + QStringLiteral(" WHERE length(pc.code) = length(?) ORDER BY pc.id"), {code});
    rows.removeIf([&](const Row& r) { return !sameWithoutCase(r.value("code").toString(), code); });
    return rows.mid(0, 1);
}

// A code is edited or deleted in the store it was read from, never on another one's row of its id:
// the file's own codes take ids the server's codes hold. The server's code, read while the server
// was live, cannot be written once it is gone (the write would land on the file's code of its id;
// journaled, it would overwrite at the replay what another till changed since, unseen by the
// manager): refused, nothing written, and the manager saves again once the server is back.
void refuseOtherStore(DatabaseAdapter& tx, const PromoCode& promo, bool deleting) {
    const bool server = onServer(tx);
    if (promo.fromServer == server) return;
    if (promo.fromServer)
        throw RuleViolation(deleting ? PromoCodeRepository::kServerAwayDelete : PromoCodeRepository::kServerAwayEdit);
    throw RuleViolation(deleting ? PromoCodeRepository::kOwnCodeDelete : PromoCodeRepository::kOwnCodeEdit);
}

std::optional<PromoCode> firstCode(const Rows& rows, bool fromServer) {
    if (rows.isEmpty()) return std::nullopt;
    PromoCode p = PromoCode::fromMap(rows.first());
    p.fromServer = fromServer;
    return p;
}
} // namespace

QList<PromoCode> PromoCodeRepository::getAll() {
    return loggedCall(kRepo, "getAll", [&] {
        DatabaseAdapter& db = db_.adapter();
        QList<PromoCode> codes =
            recordsOf<PromoCode>(db.rawQuery(kSelect + QStringLiteral(" ORDER BY pc.created_at DESC, pc.id DESC")));
        const bool server = onServer(db);
        for (PromoCode& p : codes) p.fromServer = server;
        if (server || !DbConfig::hasServerConfig()) return codes;
        // Offline at a till with a server: the server's codes as last copied too, those the till
        // applies. They are the server's, so their edits are refused as long as it is away.
        QList<PromoCode> copied = recordsOf<PromoCode>(db.rawQuery(QStringLiteral("SELECT * FROM ") + PromoMirror::kTable));
        for (PromoCode& p : copied) p.fromServer = true;
        codes += copied;
        std::stable_sort(codes.begin(), codes.end(), [](const PromoCode& a, const PromoCode& b) {
            return a.createdAt != b.createdAt ? a.createdAt > b.createdAt : a.id.value_or(0) > b.id.value_or(0);
        });
        return codes;
    });
}

std::optional<PromoCode> PromoCodeRepository::findByCode(const QString& code) {
    return loggedCall(kRepo, "findByCode", [&] { return findByCode(db_.adapter(), code); });
}

PromoCodeRepository::Lookup PromoCodeRepository::lookUp(const QString& code) {
    return loggedCall(kRepo, "findByCode", [&] {
        DatabaseAdapter& db = db_.adapter();
        Lookup found{findByCode(db, code), {}};
        // Asked after the read: a read that lost the server was answered by the local file.
        if (!found.code) found.unknownText = unknownText(db);
        return found;
    });
}

QString PromoCodeRepository::unknownText(DatabaseAdapter& store) {
    if (onServer(store) || !DbConfig::hasServerConfig()) return PromoCode::kUnknownMessage;
    return PromoCode::kUnknownOfflineMessage;
}

qint64 PromoCodeRepository::create(const PromoCode& promoCode) {
    return loggedCall(kRepo, "create", [&] { return create(db_.adapter(), promoCode); });
}

void PromoCodeRepository::update(const PromoCode& promoCode) {
    loggedCall(kRepo, "update", [&] { update(db_.adapter(), promoCode); });
}

qint64 PromoCodeRepository::save(const PromoCode& promoCode) {
    return loggedCall(kRepo, "save", [&] {
        qint64 id = 0;
        bool server = false;
        db_.adapter().transaction([&](DatabaseAdapter& tx) {
            // Before the duplicate's check: nothing of the file's own codes is said to a till that
            // cannot make one.
            if (!promoCode.id) refuseNewCodeInCopy(tx);
            if (promoCode.id) refuseOtherStore(tx, promoCode, false);
            // Asked first, so that both engines refuse alike; the table's uniqueness still stands
            // behind it.
            const std::optional<PromoCode> same = findByCode(tx, promoCode.code);
            server = onServer(tx);
            // Offline, a code of the server's that the local file copies holds its text as well: a
            // code of the file's own under it would never be found at the till.
            if (same && (same->id != promoCode.id || (same->fromServer && !server)))
                throw RuleViolation(kDuplicate);
            if (promoCode.id) {
                update(tx, promoCode);
                id = *promoCode.id;
            } else {
                id = create(tx, promoCode);
            }
        });
        if (server) keepLocalCopy(id);
        return id;
    });
}

void PromoCodeRepository::keepLocalCopy(qint64 id) {
    try {
        DatabaseAdapter& server = db_.adapter();
        const Rows rows = server.rawQuery(kSelect + QStringLiteral(" WHERE pc.id = ?"), {id});
        // A read that lost the server was the local file's: the next copy brings the code.
        if (rows.isEmpty() || !onServer(server) || !db_.sqliteAdapter()) return;
        PromoMirror::keep(*db_.sqliteAdapter(), rows.first());
    } catch (const std::exception& e) {
        // The code stands on the server; the next copy brings it here.
        qInfo().noquote() << QStringLiteral("[%1] keepLocalCopy error: %2").arg(QLatin1String(kRepo), errorText(e));
    }
}

std::optional<PromoCode> PromoCodeRepository::findByCode(DatabaseAdapter& tx, const QString& code) {
    if (onServer(tx)) {
        const Rows rows = tx.rawQuery(kSelect + kByCode, {code});
        if (onServer(tx)) return firstCode(rows, true);
        // The read lost the server and was answered by the local file's own codes: asked again as
        // the local file is, its copy of the server's codes first.
    }
    if (DbConfig::hasServerConfig())
        if (std::optional<PromoCode> copied = firstCode(PromoMirror::find(tx, code), true)) return copied;
    return firstCode(ownCodeRows(tx, code), false);
}

qint64 PromoCodeRepository::create(DatabaseAdapter& tx, const PromoCode& promoCode) {
    refuseNewCodeInCopy(tx);
    QVariantMap row = promoCode.toMap();
    row.insert(QStringLiteral("created_at"), nowIso());
    return tx.insert(kTable, row);
}

void PromoCodeRepository::update(DatabaseAdapter& tx, const PromoCode& promoCode) {
    QVariantMap row = promoCode.toMap();
    row.remove(QStringLiteral("id"));
    // Sales raise the count while the form is open; the form's copy of it is stale.
    row.remove(QStringLiteral("uses_count"));
    tx.update(kTable, row, QStringLiteral("id = ?"), {promoCode.id.value_or(0)});
}

void PromoCodeRepository::remove(const PromoCode& promoCode) {
    loggedCall(kRepo, "delete", [&] {
        const qint64 id = promoCode.id.value_or(0);
        bool server = false;
        db_.adapter().transaction([&](DatabaseAdapter& tx) {
            refuseOtherStore(tx, promoCode, true);
            server = onServer(tx);
            tx.remove(kTable, QStringLiteral("id = ?"), {id});
        });
        // The copy of a code deleted on the server goes with it (the next copy would drop it too).
        if (server && db_.sqliteAdapter()) PromoMirror::drop(*db_.sqliteAdapter(), id);
    });
}

void PromoCodeRepository::keepUseInCopy(const PromoCode& promo, qint64 usesOnServer) {
    try {
        if (db_.sqliteAdapter()) PromoMirror::countServerUse(*db_.sqliteAdapter(), promo.id.value_or(0), promo.code, usesOnServer);
    } catch (const std::exception& e) {
        // The use stands on the server; the next copy brings its count here.
        qInfo().noquote() << QStringLiteral("[%1] keepUseInCopy error: %2").arg(QLatin1String(kRepo), errorText(e));
    }
}

void PromoCodeRepository::incrementUses(qint64 id) {
    loggedCall(kRepo, "incrementUses", [&] { incrementUses(db_.adapter(), id); });
}

void PromoCodeRepository::incrementUses(DatabaseAdapter& tx, qint64 id) {
    tx.rawUpdate(QStringLiteral("UPDATE promo_codes SET uses_count = uses_count + 1 WHERE id = ?"), {id});
}

std::optional<qint64> PromoCodeRepository::countUse(DatabaseAdapter& tx, const PromoCode& promo, const QDateTime& now) {
    const qint64 id = promo.id.value_or(0);
    if (promo.fromServer && !onServer(tx)) {
        // The server's code at a till whose server is away (or went away under the checkout): the
        // sale stands as priced, and its use reaches the server at the replay.
        PromoMirror::countUse(tx, id, promo.code);
        return std::nullopt;
    }
    if (!tx.judgesRules()) {
        // A code of the local file's own: a use counts only on a local row that is this very
        // code, and a code it lacks refuses nothing.
        const Rows own = tx.rawQuery(QStringLiteral("SELECT code FROM promo_codes WHERE id = ?"), {id});
        if (!own.isEmpty() && sameWithoutCase(own.first().value("code").toString(), promo.code))
            incrementUses(tx, id);
        return std::nullopt;
    }
    const Rows rows = tx.queryForUpdate(kTable, firstWhere(QStringLiteral("id = ?"), {id}));
    if (rows.isEmpty()) throw PromoCodeRefused(unknownText(tx));
    const PromoCode held = PromoCode::fromMap(rows.first());
    // The id of a code the local file made for itself may be another code's on the server.
    if (!sameWithoutCase(held.code, promo.code)) throw PromoCodeRefused(unknownText(tx));
    if (const std::optional<QString> why = held.refusal(now)) throw PromoCodeRefused(*why);
    const int counted = tx.rawUpdate(
        QStringLiteral("UPDATE promo_codes SET uses_count = uses_count + 1 WHERE id = ? AND is_active = 1"
                       " AND (max_uses IS NULL OR uses_count < max_uses)"),
        {id});
    if (counted != 1)
        throw PromoCodeRefused(QStringLiteral("Ce code promo a atteint son nombre maximum d'utilisations"));
    // The row is held: its count is the server's own once this transaction commits.
    if (onServer(tx)) return held.usesCount + 1;
    return std::nullopt;
}

} // namespace kestrova
