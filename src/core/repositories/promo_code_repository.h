#pragma once
// The promo codes of business customers, read with their owner's name, and the count of their uses.
#include "core/database/database_service.h"
#include "core/models/promo_code.h"

#include <QList>
#include <QString>
#include <optional>

namespace kestrova {

class PromoCodeRepository {
public:
    explicit PromoCodeRepository(DatabaseService& db = DatabaseService::instance()) : db_(db) {}

    // Newest first; a code whose owner is gone has an empty business name. On the local file of a
    // shop with a server, its copy of the server's codes (fromServer) beside its own codes.
    QList<PromoCode> getAll();
    // Without regard to case; the code is bound as given (the caller trims it). On the local file
    // of a shop with a server, its copy of the server's codes is asked first, then its own codes.
    std::optional<PromoCode> findByCode(const QString& code);
    // findByCode as the till asks it: the code, or the till's text for a code not found, told by
    // the store that answered (see unknownText).
    struct Lookup {
        std::optional<PromoCode> code;
        QString unknownText;  // empty when found
    };
    Lookup lookUp(const QString& code);
    // created_at now; a code already stored fails on the table's uniqueness. Refused as save
    // refuses a new code in the file of a till with a server address.
    qint64 create(const PromoCode& promoCode);
    // Every column but uses_count, which only incrementUses moves (created_at as the record holds it).
    void update(const PromoCode& promoCode);
    // By id, in the store the code was read from (see save).
    void remove(const PromoCode& promoCode);
    void incrementUses(qint64 id);
    // The form's write as one unit of work: in one transaction, refused (RuleViolation "Ce code
    // promo existe déjà") when another code has the same text regardless of case, else created
    // (no id) or updated (as update does). Gives the code's id. A code saved on the server is
    // copied into the local file at once, so a till whose server goes away next still knows it.
    // A new code is made only where it lasts: on the server, or in the file of a shop without one.
    // On the local file of a till with a server address (its server away, never reached yet, or
    // lost under the save), nothing is written and it is refused (kServerAwayCreate): the file's
    // promo codes are not carried to the server.
    // An edited code is written only in the store it was read from (fromServer): the server's
    // code once the server is gone, or the file's own once the till is back on the server, is
    // refused (RuleViolation with one of the texts below) and nothing is written.
    qint64 save(const PromoCode& promoCode);
    // A use this till's checkout counted on the server (countUse gave the server's count), into
    // the local file's copy of the server's codes at once. Never throws.
    void keepUseInCopy(const PromoCode& promo, qint64 usesOnServer);

    static inline const QString kDuplicate = QStringLiteral("Ce code promo existe déjà");
    static inline const QString kServerAwayCreate = QStringLiteral(
        "Serveur injoignable : la création de ce code promo n'a pas pu être confirmée. Réessayez quand le serveur sera revenu.");
    static inline const QString kServerAwayEdit = QStringLiteral(
        "Serveur injoignable : la modification de ce code promo n'a pas pu être confirmée. Réessayez quand le serveur sera revenu.");
    static inline const QString kServerAwayDelete = QStringLiteral(
        "Serveur injoignable : la suppression de ce code promo n'a pas pu être confirmée. Réessayez quand le serveur sera revenu.");
    static inline const QString kOwnCodeEdit = QStringLiteral(
        "Ce code promo n'existe que sur cette caisse et la caisse est revenue sur le serveur : il n'a pas été modifié.");
    static inline const QString kOwnCodeDelete = QStringLiteral(
        "Ce code promo n'existe que sur cette caisse et la caisse est revenue sur le serveur : il n'a pas été supprimé.");

    // The till's text for a code the store did not find: "invalide" from the server, or from the
    // file of a shop without one; from the file of a till with a server address, unknown offline,
    // for the file cannot know every code of the server.
    static QString unknownText(DatabaseAdapter& store);

    // Inside a caller's transaction (`tx` is its adapter); not logged here.
    static std::optional<PromoCode> findByCode(DatabaseAdapter& tx, const QString& code);
    static qint64 create(DatabaseAdapter& tx, const PromoCode& promoCode);
    static void update(DatabaseAdapter& tx, const PromoCode& promoCode);
    static void incrementUses(DatabaseAdapter& tx, qint64 id);
    // One use of a checkout, counted only while the code can still be used at `now` (active, not
    // expired, uses left), decided on the code's row held by the transaction and by the one
    // conditional statement that counts it. Otherwise throws PromoCodeRefused with the till's text
    // for the reason (unknownText for a code no longer there), and the caller's transaction
    // stores nothing. On a store that does not judge (the local copy of a server) the use is
    // counted on the local row of this very code, if any, and nothing is refused. A code of the
    // server's counted on the local file (the server away, or lost under the checkout) is counted
    // on its copy and journaled, so that the replay counts it on the server; nothing is refused
    // there either. Gives the code's count on the server with
    // this use when it was counted there (for keepUseInCopy once the transaction commits).
    static std::optional<qint64> countUse(DatabaseAdapter& tx, const PromoCode& promo, const QDateTime& now);

private:
    void keepLocalCopy(qint64 id);

    DatabaseService& db_;
};

} // namespace kestrova
