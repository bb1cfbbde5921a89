#include "core/repositories/promo_code_repository.h"

#include "core/repositories/repository_support.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"

namespace kestrova {

namespace {
constexpr const char* kRepo = "PromoCodeRepository";
const QString kTable = QStringLiteral("promo_codes");
const QString kSelect = QStringLiteral(
    "SELECT pc.*, c.name AS business_name FROM promo_codes pc LEFT JOIN customers c ON c.id = pc.business_id");
} // namespace

QList<PromoCode> PromoCodeRepository::getAll() {
    return loggedCall(kRepo, "getAll", [&] {
        return recordsOf<PromoCode>(
            db_.adapter().rawQuery(kSelect + QStringLiteral(" ORDER BY pc.created_at DESC, pc.id DESC")));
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
        db_.adapter().transaction([&](DatabaseAdapter& tx) {
            // Asked first, so that both engines refuse alike; the table's uniqueness still stands
            // behind it.
            const std::optional<PromoCode> same = findByCode(tx, promoCode.code);
            if (same && same->id != promoCode.id) throw RuleViolation(QStringLiteral("Ce code promo existe déjà"));
            if (promoCode.id) {
                update(tx, promoCode);
                id = *promoCode.id;
            } else {
                id = create(tx, promoCode);
            }
        });
        return id;
    });
}

std::optional<PromoCode> PromoCodeRepository::findByCode(DatabaseAdapter& tx, const QString& code) {
    const Rows rows = tx.rawQuery(kSelect + QStringLiteral(" WHERE UPPER(pc.code) = UPPER(?) LIMIT 1"), {code});
    if (rows.isEmpty()) return std::nullopt;
    return PromoCode::fromMap(rows.first());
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
    loggedCall(kRepo, "delete", [&] { db_.adapter().remove(kTable, QStringLiteral("id = ?"), {id}); });
}

void PromoCodeRepository::incrementUses(qint64 id) {
    loggedCall(kRepo, "incrementUses", [&] { incrementUses(db_.adapter(), id); });
}

void PromoCodeRepository::incrementUses(DatabaseAdapter& tx, qint64 id) {
    tx.rawUpdate(QStringLiteral("UPDATE promo_codes SET uses_count = uses_count + 1 WHERE id = ?"), {id});
}

void PromoCodeRepository::countUse(DatabaseAdapter& tx, const PromoCode& promo, const QDateTime& now) {
    const qint64 id = promo.id.value_or(0);
    if (!tx.judgesRules()) {
        // The local copy of a server holds no codes of its own: a use counts only on a local row
        // that is this very code, and a code it lacks refuses nothing.
        tx.rawUpdate(QStringLiteral("UPDATE promo_codes SET uses_count = uses_count + 1 WHERE id = ? AND UPPER(code) = UPPER(?)"),
                     {id, promo.code});
        return;
    }
    const Rows rows = tx.queryForUpdate(kTable, firstWhere(QStringLiteral("id = ?"), {id}));
    if (rows.isEmpty()) throw PromoCodeRefused(PromoCode::kUnknownMessage);
    const PromoCode held = PromoCode::fromMap(rows.first());
    if (const std::optional<QString> why = held.refusal(now)) throw PromoCodeRefused(*why);
    const int counted = tx.rawUpdate(
        QStringLiteral("UPDATE promo_codes SET uses_count = uses_count + 1 WHERE id = ? AND is_active = 1"
                       " AND (max_uses IS NULL OR uses_count < max_uses)"),
        {id});
    if (counted != 1)
        throw PromoCodeRefused(QStringLiteral("Ce code promo a atteint son nombre maximum d'utilisations"));
}

} // namespace kestrova
