#pragma once
// A held cart keeps one identity (`uid`) in both stores. A hold whose answer was lost falls back
// onto the local file under the same identity as the row the server may hold, and the move of the
// local carts to the server inserts each one only when no cart of that identity is there or was
// taken there: a lost answer, a kill between the insert and the local delete, or a move tried
// again make one cart. A cart taken back is recorded as taken in the store that took it
// (`held_orders_taken`): the server never takes back a cart that a till took, and the takes made
// at this till while the server was away (or lost with their answer) reach the server before
// anything else moves.
#include <QString>
#include <QStringList>
#include <functional>

namespace kestrova {

class DatabaseAdapter;
class SqliteAdapter;
class SqliteConnection;

class HeldCartIdentity {
public:
    // Days a store remembers a take (pruned at the next take there); a till moves its carts long before.
    static constexpr int kTakenDays = 60;

    static QString newUid();
    // The table of takes, in both schemas.
    static QString takenTableStatement();
    // The local file: the identity column (rows of before it get one), its unique index and the
    // table of takes. Part of every opening of the file.
    static void ensureLocal(SqliteConnection& db);
    // The same on a server of any age.
    static QStringList serverStatements();

    // Inside the take's transaction, in the store the cart was taken from (the server, or the
    // local file): the take is recorded when a server may hold a copy (the local file of a shop
    // without a server keeps none), stamped by that store's clock.
    static void noteTaken(DatabaseAdapter& tx, const QString& uid, bool onServer);

    // The local file's takes, then its carts, to the server; each step is done on the server
    // before it is forgotten here, and stops as soon as `online` says the server has gone. Gives
    // the number of carts moved (inserted there, or found there already).
    static int moveToServer(SqliteAdapter& local, DatabaseAdapter& server, const std::function<bool()>& online);
};

} // namespace kestrova
