#include "core/repositories/promo_code_repository.h"

#include "core/database/db_config.h"
#include "core/database/sqlite_adapter.h"
#include "core/database/sync/promo_mirror.h"
#include "core/repositories/repository_support.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"

namespace kestrova {

namespace {
constexpr const char* kRepo = "PromoCodeRepository";
const QString kTable = QStringLiteral("promo_codes");
const QString kSelect = QStringLiteral(
    "SELECT pc.*, c.name AS business_name FROM promo_codes pc LEFT JOIN customers c ON c.id = pc.business_id");
const QString kByCode = QStringLiteral(" WHERE UPPER(pc.code) = UPPER(?) LIMIT 1");

bool onServer(DatabaseAdapter& db) { return DatabaseService::storeOf(db) == DbMode::postgres; }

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
        return codes;
    });
}

std::optional<PromoCode> PromoCodeRepository::findByCode(const QString& code) {
    return loggedCall(kRepo, "findByCode", [&] { return findByCode(db_.adapter(), code); });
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
            // Asked first, so that both engines refuse alike; the table's uniqueness still stands
            // behind it.
            const std::optional<PromoCode> same = findByCode(tx, promoCode.code);
            server = onServer(tx);
            // Offline, a code of the server's that the local file copies holds its text as well: a
            // code of the file's own under it would never be found at the till.
            if (same && (same->id != promoCode.id || (same->fromServer && !server)))
                throw RuleViolation(QStringLiteral("Ce code promo existe déjà"));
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
    return firstCode(tx.rawQuery(kSelect + kByCode, {code}), false);
}

qint64 PromoCodeRepository::create(DatabaseAdapter& tx, const PromoCode& promoCode) {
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

void PromoCodeRepository::remove(qint64 id) {
    loggedCall(kRepo, "delete", [&] {
        DatabaseAdapter& db = db_.adapter();
        db.remove(kTable, QStringLiteral("id = ?"), {id});
        // The copy of a code deleted on the server goes with it (the next copy would drop it too).
        if (onServer(db) && db_.sqliteAdapter()) PromoMirror::drop(*db_.sqliteAdapter(), id);
    });
}

void PromoCodeRepository::incrementUses(qint64 id) {
    loggedCall(kRepo, "incrementUses", [&] { incrementUses(db_.adapter(), id); });
}

void PromoCodeRepository::incrementUses(DatabaseAdapter& tx, qint64 id) {
    tx.rawUpdate(QStringLiteral("UPDATE promo_codes SET uses_count = uses_count + 1 WHERE id = ?"), {id});
}

void PromoCodeRepository::countUse(DatabaseAdapter& tx, const PromoCode& promo, const QDateTime& now) {
    const qint64 id = promo.id.value_or(0);
    if (promo.fromServer && !onServer(tx)) {
        // The server's code at a till whose server is away (or went away under the checkout): the
        // sale stands as priced, and its use reaches the server at the replay.
        PromoMirror::countUse(tx, id, promo.code);
        return;
    }
    if (!tx.judgesRules()) {
        // A code of the local file's own: a use counts only on a local row that is this very
        // code, and a code it lacks refuses nothing.
        tx.rawUpdate(QStringLiteral("UPDATE promo_codes SET uses_count = uses_count + 1 WHERE id = ? AND UPPER(code) = UPPER(?)"),
                     {id, promo.code});
        return;
    }
    const Rows rows = tx.queryForUpdate(kTable, firstWhere(QStringLiteral("id = ?"), {id}));
    if (rows.isEmpty()) throw PromoCodeRefused(PromoCode::kUnknownMessage);
    const PromoCode held = PromoCode::fromMap(rows.first());
    // The id of a code the local file made for itself may be another code's on the server.
    if (held.code.compare(promo.code, Qt::CaseInsensitive) != 0) throw PromoCodeRefused(PromoCode::kUnknownMessage);
    if (const std::optional<QString> why = held.refusal(now)) throw PromoCodeRefused(*why);
    const int counted = tx.rawUpdate(
        QStringLiteral("UPDATE promo_codes SET uses_count = uses_count + 1 WHERE id = ? AND is_active = 1"
                       " AND (max_uses IS NULL OR uses_count < max_uses)"),
        {id});
    if (counted != 1)
        throw PromoCodeRefused(QStringLiteral("Ce code promo a atteint son nombre maximum d'utilisations"));
}

} // namespace kestrova
