/*
 * Reads a CSV file of products, checks its records one by one and stores the accepted ones in
 * batches, one transaction per batch. `check` judges a record without the database, `store` adds
 * the lookups and the insert inside an open transaction, and `run` drives both over the whole
 * file. When an insert fails, its batch is undone and its records go again one at a time, so one
 * bad product does not take its neighbours with it. Other failures end the import with one last
 * error text.
 */
#include "core/services/product_import.h"

#include "core/repositories/product_repository.h"
#include "core/utils/clock.h"
#include "core/utils/decimal.h"
#include "core/utils/errors.h"
#include "core/utils/validators.h"

#include <QDebug>
#include <QFile>
#include <algorithm>
#include <cmath>

namespace kestrova::product_import {

namespace {

// A product the store refused (a code another till stored meanwhile, a full disk): the record is
// refused alone, once the records of its transaction went again one by one.
class InsertFailure : public std::runtime_error {
public:
    // The text is carried as UTF-8 in what(); `run` decodes it the same way to list it among the
    // errors.
    InsertFailure(const QString& barcode, const std::exception& e)
        : std::runtime_error(("Erreur insertion " + barcode + " : " + errorText(e)).toStdString()) {}
};

// An optional number of the record: absent, empty or no number gives the default (as always);
// a number beyond [low, high] refuses the record rather than being replaced.
struct Optional {
    // Holds the default when outOfBounds is set; the caller must look at the flag first.
    double value;
    bool outOfBounds = false;
};
Optional optionalNumber(const csv::Record& r, int index, double fallback, double low, double high) {
    if (r.size() <= index) return {fallback};
    const std::optional<double> v = parseNumber(r.at(index));
    if (!v) return {fallback};
    // Written as a negated range so that a value that compares false with everything (a NaN) would
    // be refused too. For a tax rate in [0, 1], 0.19 passes and 19 comes back out of bounds.
    if (!(*v >= low && *v <= high)) return {fallback, true};
    return {*v};
}

struct Counts {
    int imported = 0;
    int skipped = 0;
    QStringList errors;
    // Errors are appended in call order, so adding the batches as they are read keeps the texts in
    // file order.
    void add(const Counts& other) {
        imported += other.imported;
        skipped += other.skipped;
        errors += other.errors;
    }
};

// Checks and stores records [from, to) through `tx`, the adapter of an open transaction. An
// insert that fails throws InsertFailure; a lookup that fails throws its own error.
Counts store(DatabaseAdapter& tx, const QList<csv::Record>& records, qsizetype from, qsizetype to) {
    Counts counts;
    ProductRepository products(tx);
    for (qsizetype i = from; i < to; ++i) {
        // The check comes first, so a malformed record costs no query.
        const CheckedRecord checked = check(records.at(i));
        if (!checked.product) {
            counts.errors.append(checked.importError);
            ++counts.skipped;
            continue;
        }
        // Lookups use the normalised code, while the messages show the code as the file gave it.
        const QString code = ProductRepository::normalizeBarcode(checked.code);
        // A code that already belongs to a product is skipped and logged, without an error text.
        // The lookup goes through `tx`, so it also finds a product inserted earlier from the same
        // file: of two records with one code, the first wins.
        if (products.findByBarcode(code)) {
            qInfo().noquote() << "[ExportService] Skipping duplicate barcode: " + checked.code;
            ++counts.skipped;
            continue;
        }
        // Reached only when no product was found under the code, so what is left is reported as a
        // clash with a variant.
        if (products.barcodeExists(code)) {
            counts.errors.append(QStringLiteral("Code-barres déjà utilisé par une variante : ") + checked.code);
            ++counts.skipped;
            continue;
        }
        // The code was just looked up in this transaction: the insert alone is left (the
        // repository's create would look it up and count the catalogue again for every record).
        try {
            ProductRepository::insertRow(tx, *checked.product, nowIso());
        } catch (const std::exception& e) {
            // Only the insert is wrapped. `run` repeats a batch for this type alone, so a failed
            // lookup must keep its own type to end the import.
            throw InsertFailure(checked.code, e);
        }
        ++counts.imported;
    }
    return counts;
}

} // namespace

CheckedRecord check(const csv::Record& r) {
    CheckedRecord c;
    // Leaves `product` empty, which is how `store` recognises a refusal; the code and title read
    // so far stay for the preview.
    const auto refuse = [&c](const QString& importError, const QString& previewMessage) {
        c.importError = importError;
        c.previewMessage = previewMessage;
        return c;
    };
    if (r.size() < 4) {
        // value(0) gives an empty text when the cell does not exist, where at(0) would need a size
        // check.
        c.code = r.value(0);
        c.title = r.size() >= 2 ? r.at(1) : QString();
        return refuse(QStringLiteral("Ligne ignorée (colonnes insuffisantes) : ") + r.join(u','),
                      QStringLiteral("Colonnes insuffisantes"));
    }
    // Trimmed before the apostrophe is taken off, because `unguarded` looks for it at the very
    // first character: " '=x" becomes "=x".
    c.code = csv::unguarded(r.at(0).trimmed());
    c.title = csv::unguarded(r.at(1).trimmed());
    // Tested after the clean-up, so a cell of spaces alone counts as missing.
    if (c.code.isEmpty() || c.title.isEmpty())
        return refuse(QStringLiteral("Ligne ignorée (barcode ou titre manquant) : ") + r.join(u','),
                      QStringLiteral("Code ou titre manquant"));
    if (const validators::Message tooLong = validators::validateTitle(c.title))
        return refuse(QStringLiteral("Désignation refusée pour ") + c.code + QStringLiteral(" : ") + *tooLong, *tooLong);

    // Both prices are required: an empty cell or one that is no number refuses the record, unlike
    // the optional numbers below. Zero is accepted.
    const std::optional<double> purchase = parseNumber(r.at(2));
    const std::optional<double> retail = parseNumber(r.at(3));
    const bool purchaseOk = purchase && *purchase >= 0, retailOk = retail && *retail >= 0;
    // When both prices are wrong, the message names the purchase price only.
    if (!purchaseOk || !retailOk)
        return refuse((purchaseOk ? QStringLiteral("Prix vente invalide pour ") : QStringLiteral("Prix achat invalide pour ")) +
                          c.code,
                      QStringLiteral("Prix invalide"));
    if (*purchase > kMaxPrice || *retail > kMaxPrice)
        return refuse((*purchase > kMaxPrice ? QStringLiteral("Prix achat hors limites pour ")
                                             : QStringLiteral("Prix vente hors limites pour ")) +
                          c.code + QStringLiteral(" (1 000 000 000 au plus)"),
                      QStringLiteral("Prix hors limites (1 000 000 000 au plus)"));

    // The rate is a fraction, not a percentage, and is 0 when the cell is absent or unreadable.
    const Optional tax = optionalNumber(r, 4, 0, 0, 1);
    if (tax.outOfBounds)
        return refuse(QStringLiteral("TVA hors limites pour ") + c.code + QStringLiteral(" : ") + r.at(4).trimmed() +
                          QStringLiteral(" (un taux entre 0 et 1)"),
                      QStringLiteral("TVA hors limites (un taux entre 0 et 1)"));
    // Negative stock is accepted down to the same limit as positive stock.
    const Optional stock = optionalNumber(r, 5, 0, -kMaxQuantity, kMaxQuantity);
    // Without a usable cell the minimum stock is 5, not 0.
    const Optional minimum = optionalNumber(r, 6, 5, -kMaxQuantity, kMaxQuantity);
    if (stock.outOfBounds || minimum.outOfBounds) {
        // When both are out of bounds, the stock is the one reported.
        const bool ofStock = stock.outOfBounds;
        return refuse((ofStock ? QStringLiteral("Stock hors limites pour ") : QStringLiteral("Stock minimum hors limites pour ")) +
                          c.code + QStringLiteral(" : ") + r.at(ofStock ? 5 : 6).trimmed() +
                          QStringLiteral(" (1 000 000 000 au plus, en plus ou en moins)"),
                      (ofStock ? QStringLiteral("Stock") : QStringLiteral("Stock minimum")) +
                          QStringLiteral(" hors limites (1 000 000 000 au plus)"));
    }
    // A code the till could never scan would make the new product unreachable.
    if (!validators::isValidBarcode(ProductRepository::normalizeBarcode(c.code)))
        return refuse(QStringLiteral("Code-barres invalide : ") + c.code, QStringLiteral("Code-barres invalide"));

    Product p;
    p.barcode = c.code;
    p.title = c.title;
    p.purchasePrice = *purchase;
    p.retailPrice = *retail;
    p.taxRate = tax.value;
    p.stockQty = stock.value;
    p.minStock = minimum.value;
    // Category and unit may be absent; the product then keeps the values a new Product starts
    // with. Cells after the ninth are ignored.
    if (r.size() > 7) p.category = csv::unguarded(r.at(7).trimmed());
    if (r.size() > 8) p.unit = csv::unguarded(r.at(8).trimmed());
    c.product = p;
    return c;
}

ImportResult run(DatabaseAdapter& db, const QString& path, const Progress& progress) {
    ImportResult result;
    // A missing file is told apart from one that cannot be read, and nothing is counted.
    if (!QFile::exists(path)) {
        result.errors.append(QStringLiteral("Fichier introuvable : ") + path);
        return result;
    }
    Counts counts;
    try {
        // The whole file is parsed before the first transaction opens, so a CSV error near its end
        // stores nothing at all.
        QList<csv::Record> records;
        {
            // The inner block closes the file before the database work starts.
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
            records = csv::read(file.readAll());
        }
        if (records.isEmpty()) {
            result.errors.append(QStringLiteral("Fichier CSV vide"));
            return result;
        }
        // The first record is a header only when its first cell is "barcode" in any case and
        // another record follows. With a header and 600 records, `first` is 1 and `total` 600; the
        // batches end at 251, 501 and 601, and progress is told 250, 500 and 600.
        const qsizetype first = records.size() >= 2 && records.first().value(0).toLower() == u"barcode" ? 1 : 0;
        const int total = int(records.size() - first);
        for (qsizetype start = first; start < records.size(); start += kBatchSize) {
            const qsizetype end = std::min(records.size(), start + kBatchSize);
            Counts batch;
            try {
                db.transaction([&](DatabaseAdapter& tx) { batch = store(tx, records, start, end); });
            } catch (const InsertFailure&) {
                // The whole transaction was undone: its records go again, one transaction each,
                // so that the one the store refuses is refused alone.
                batch = {};
                // Repeating from the start of the batch is right because none of it was stored. If
                // one of 250 good records is refused by the store, this ends with 249 imported, 1
                // skipped and one error text.
                for (qsizetype i = start; i < end; ++i) {
                    Counts one;
                    try {
                        // Any failure other than an insert leaves both loops for the outer catch.
                        db.transaction([&](DatabaseAdapter& tx) { one = store(tx, records, i, i + 1); });
                    } catch (const InsertFailure& e) {
                        one = {};
                        one.errors.append(QString::fromUtf8(e.what()));
                        one.skipped = 1;
                    }
                    batch.add(one);
                }
            }
            counts.add(batch);
            // An empty std::function would throw when called, hence the test. It is told once per
            // batch, even when the records went again one by one.
            if (progress) progress(int(end - first), total);
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << "[ExportService] importProductsFromCsv error: " + errorText(e);
        // Added after the errors already gathered, and the counts of earlier batches are kept,
        // since their products stay stored.
        counts.errors.append(QStringLiteral("Erreur lecture fichier : ") + errorText(e));
    }
    result.imported = counts.imported;
    result.skipped = counts.skipped;
    result.errors = counts.errors;
    return result;
}

} // namespace kestrova::product_import
