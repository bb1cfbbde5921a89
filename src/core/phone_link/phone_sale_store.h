#pragma once
// Stores the sales a phone sends. A single sale goes in a transaction of its own; a batch goes in
// slices of up to kSliceSize sales, one transaction (one commit) per slice, since a commit per
// sale made a day's upload many times slower than the writes themselves. A slice is stored whole
// or not at all; one that fails is stored again a sale per transaction, so that only the sale at
// fault is refused. Every transaction also checks that no stock it touched left the bounds.
// On the local file, the commits of a batch are not each waited to the disk (a wait that can pass
// the till's frame on its own): the batch is put on the disk once, by flush(), before the phone is
// told its sales are stored.
#include "core/database/database_adapter.h"
#include "core/database/database_service.h"
#include "core/phone_link/phone_protocol.h"

#include <QList>
#include <QString>

namespace kestrova {

class PhoneSaleStore {
public:
    static constexpr qsizetype kSliceSize = 400;

    explicit PhoneSaleStore(DatabaseService& db = DatabaseService::instance()) : db_(&db) {}
    // Over one given adapter rather than the service's active one: another till's own connection
    // (a worker, a test); its batch commits wait for the disk as any other.
    explicit PhoneSaleStore(DatabaseAdapter& adapter) : fixed_(&adapter) {}

    // Gives the sale id; throws the refusal (a database error, or a stock out of bounds).
    qint64 store(const phone::PhoneSale& sale);

    struct Outcome {
        qint64 saleId = 0;  // when stored
        QString error;      // why not, empty when stored
        bool stored() const { return error.isEmpty(); }
    };
    // Stores `count` (at most kSliceSize) sales from `first` in one transaction of a batch; false
    // when that transaction failed and nothing of the slice is stored (then store each one by
    // itself).
    bool storeSlice(const QList<phone::PhoneSale>& sales, qsizetype first, qsizetype count, QList<Outcome>& outcomes);
    // One sale of a batch in its own transaction, the refusal caught.
    Outcome storeAlone(const phone::PhoneSale& sale);
    // The local file whose batch commits still wait for the disk, empty when none does; taken
    // (emptied) by the call. Give it to syncToDisk, on a worker, before replying to the phone.
    QString takeUnsyncedFile();

private:
    // Runs one transaction of a batch: on the local file, its commit is not waited to the disk.
    void inBatchTransaction(const std::function<void(DatabaseAdapter&)>& action);
    qint64 storeOne(const phone::PhoneSale& sale, bool inBatch);
    // The sale's header and lines; its lines are added to `lines`, whose stock the caller lowers
    // once for all the sales of its transaction.
    static qint64 storeIn(DatabaseAdapter& tx, const phone::PhoneSale& sale, QList<qint64>& products,
                          QList<SaleItem>& lines);
    static void checkStocks(DatabaseAdapter& tx, const QList<qint64>& products);

    DatabaseAdapter& adapter() const { return fixed_ ? *fixed_ : db_->adapter(); }

    DatabaseService* db_ = nullptr;
    DatabaseAdapter* fixed_ = nullptr;
    QString unsynced_;
};

} // namespace kestrova
