#pragma once
// Sale numbers a till may give while its server is away. While the server answers, the till draws
// a block of ids from the server's own sale sequence and keeps it in its local file; offline, each
// sale takes the lowest of them. No other till can draw these ids, so an offline sale reaches the
// server under the number its receipt shows, whatever the other tills sold meanwhile.
#include <QString>
#include <optional>

namespace kestrova {

class DatabaseAdapter;
class SqliteAdapter;

class SaleIdBlock {
public:
    // Ids kept at most; more are drawn once fewer than kLow are left.
    static constexpr int kSize = 100;
    static constexpr int kLow = 50;

    // The local table, created at every opening of the file (the server never has it).
    static QString createStatement();

    // While the server answers (a worker's connections): draws what brings the block back to
    // kSize when it runs low. Gives the number of ids drawn; throws on failure (ids drawn but not
    // kept are only gaps in the server's numbering).
    static int topUp(DatabaseAdapter& server, SqliteAdapter& local);
    // Inside a local write transaction: the lowest kept id that no local sale holds, taken out of
    // the block; none when the block is empty.
    static std::optional<qint64> take(DatabaseAdapter& localTx);
    // Ids still kept.
    static int remaining(DatabaseAdapter& local);
};

} // namespace kestrova
