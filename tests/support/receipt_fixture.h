#pragma once
// A small sale for the receipt tests: a catalogue line named by its product, a long title, a free
// line, a line whose product is gone, a fractional quantity, a discount, a cash payment.
#include "core/models/product.h"
#include "core/models/sale.h"
#include "core/models/sale_item.h"
#include "core/printing/print_service.h"
#include "core/receipts/receipt_settings.h"
#include "core/printing/system_printers.h"

#include <QList>
#include <QString>

namespace kestrova::test {

struct ReceiptFixture {
    Sale sale;
    QList<SaleItem> items;
    QList<Product> products;
    ReceiptSettings settings;

    static ReceiptFixture small();
    // Prices over 1 000, a line total of six digits, and a title far longer than three lines of
    // a 58 mm receipt (its last word is kLongTitleEnd).
    static ReceiptFixture bigAmounts();
    static constexpr const char* kLongTitleEnd = "Kabylie";
    // A sale with `lines` catalogue lines of 1 × 100 each.
    static ReceiptFixture withLines(int lines);
    // Writes the settings into the config table of the active database.
    void storeSettings() const;
};

// A receipt printer that keeps what it is sent; `fail` makes the write throw.
class RecordingTransport : public ReceiptPrinterTransport {
public:
    bool ready = true;
    bool fail = false;
    QList<QByteArray> jobs;
    bool isReady() override { return ready; }
    void write(const QByteArray& bytes) override;
};

// System printers of a test: a fixed list; jobs are painted onto a PDF file, and the dialog
// answers at once with `dialogAnswer`.
class FakeSystemPrinters : public SystemPrinters {
public:
    struct Job {
        QString printer;  // empty for the dialog
        QString name;
        QByteArray pdf;
    };
    QList<SystemPrinter> list;
    PrintOutcome dialogAnswer = PrintOutcome::Printed;
    QList<Job> jobs;
    int dialogs = 0;

    FakeSystemPrinters() { setCurrentForTesting(this); }
    ~FakeSystemPrinters() override { setCurrentForTesting(nullptr); }
    QList<SystemPrinter> printers() override { return list; }
    PrintOutcome print(const QString& printer, const QString& jobName, const PagePainter& paint) override;
    void printWithDialog(QWidget* parent, const QString& jobName, const PagePainter& paint,
                         std::function<void(PrintOutcome)> done) override;
};

// A footer of exactly 48 characters, the receipt printer's line.
inline const QString kFooter48 = QStringLiteral("Merci de votre visite et à bientôt chez Nour !!!");

} // namespace kestrova::test
