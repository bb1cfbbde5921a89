#pragma once
// Products read from the inventory's CSV layout: the checks of one record, shared by the import
// and its preview, and the import itself, which stores the records in transactions of a few
// hundred over the adapter it is given (a worker's own connection), so that a large file neither
// holds the window nor one commit per product.
#include "core/database/database_adapter.h"
#include "core/models/product.h"
#include "core/utils/csv.h"
#include "core/utils/validators.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace kestrova {

// What an import did: every data record is either imported or skipped; `errors` holds one text
// per refused record, in file order, and at most one read failure at the end.
struct ImportResult {
    int imported = 0;
    int skipped = 0;
    QStringList errors;
};

namespace product_import {

using validators::kMaxPrice;
using validators::kMaxQuantity;
// Records stored per transaction: few enough that a commit stays short, many enough that the
// file is not synced once a product.
inline constexpr int kBatchSize = 250;

// One data record after the checks that need no database: a product to store, or the reasons of
// its refusal as the import lists them and as the preview shows them.
struct CheckedRecord {
    QString code;   // cell 1 as the preview shows it (trimmed once the record has four cells)
    QString title;  // cell 2 likewise
    std::optional<Product> product;
    QString importError;     // empty when accepted
    QString previewMessage;  // empty when accepted
};

// The format checks of one record: the number of fields, the code and title (a title of at most
// validators::kMaxTitleLength characters), the prices and the optional numbers (the grammar of
// parseNumber, within the bounds above), the code's form. Text fields lose the apostrophe that
// csv::guarded gave them.
CheckedRecord check(const csv::Record& record);

// Told after every transaction, on the thread that imports: records examined so far, of `total`.
using Progress = std::function<void(int done, int total)>;

// Imports the products of the file at `path` through `db`. Never fails: every failure ends in the
// result's errors. Records are stored in transactions of kBatchSize; a record refused is refused
// alone and the products of every committed transaction stay stored. A lookup that fails, or a
// file that cannot be read, ends the import with "Erreur lecture fichier : ".
ImportResult run(DatabaseAdapter& db, const QString& path, const Progress& progress = {});

} // namespace product_import

} // namespace kestrova
