/*
 * Builds the sales that receipt tests print and supplies fake printers to print them on. small()
 * is the base: bigAmounts() and withLines() copy it and replace lines, products and amounts, so a
 * change to its settings reaches both. The fakes keep what they are handed, RecordingTransport the
 * raw bytes and FakeSystemPrinters a PDF painted in memory, for a test to inspect afterwards.
 */
#include "receipt_fixture.h"

#include "core/repositories/config_repository.h"

#include <QBuffer>
#include <QPdfWriter>
#include <stdexcept>

namespace kestrova::test {

namespace {

Product product(qint64 id, const QString& title) {
    Product p;
    p.id = id;
    p.barcode = QStringLiteral("B%1").arg(id);
    p.title = title;
    p.retailPrice = 100;
    p.createdAt = p.updatedAt = QStringLiteral("2024-01-01T00:00:00.000");
    return p;
}

// A line without a title relies on its product for a name. The rate is a fraction, 0.19 for 19 %.
SaleItem line(std::optional<qint64> productId, std::optional<QString> title, double qty, double price,
              double rate = 0, bool free = false) {
    SaleItem item;
    item.productId = productId;
    item.title = title;
    item.quantity = qty;
    item.unitPrice = price;
    item.taxRate = rate;
    item.isFreeItem = free;
    return item;
}

} // namespace

ReceiptFixture ReceiptFixture::small() {
    ReceiptFixture f;
    f.sale.id = 42;
    f.sale.dateTime = QStringLiteral("2024-03-05T14:07:09.123");
    // The lines come to 240 + 350 + 500 + 250 = 1340, the free one included, and the discount of
    // 40 leaves 1300; 2000 in cash then gives 700 back. Change a line and these have to follow.
    f.sale.totalAmount = 1300;
    // Prices contain their tax: 240 × 0.09 / 1.09 = 19.82 and 350 × 0.19 / 1.19 = 55.88 make
    // 75.70; the other two lines have rate 0.
    f.sale.taxAmount = 75.70;
    f.sale.discountAmount = 40;
    f.sale.paymentMode = QStringLiteral("cash");
    f.sale.cashGiven = 2000;
    f.sale.changeGiven = 700;
    f.items = {
        line(1, std::nullopt, 2, 120, 0.09),
        line(2, QStringLiteral("Chocolat noir extra fin 100g"), 1, 350, 0.19),
        line(std::nullopt, QStringLiteral("Service"), 1, 500, 0, true),
        line(99, std::nullopt, 2.5, 100),
    };
    // Two products share id 1: the later one names the line.
    f.products = {product(1, QStringLiteral("Ancien nom")), product(1, QStringLiteral("Lait entier 1L")),
                  product(2, QStringLiteral("Chocolat"))};
    f.settings.storeName = QStringLiteral("Épicerie Nour");
    f.settings.address = QStringLiteral("12 rue des Oliviers");
    f.settings.city = QStringLiteral("Alger");
    f.settings.currency = QStringLiteral("DA");
    f.settings.footer = kFooter48;
    f.settings.taxLabel = QStringLiteral("TVA");
    return f;
}

ReceiptFixture ReceiptFixture::bigAmounts() {
    ReceiptFixture f = small();
    // 12 × 1250 + 4 × 31250 + 2 × 980 = 141960, and 150000 in cash leaves 8040.
    f.sale.totalAmount = 141960;
    f.sale.taxAmount = 0;
    f.sale.discountAmount = 0;
    f.sale.cashGiven = 150000;
    f.sale.changeGiven = 8040;
    f.items = {
        line(std::nullopt,
             QStringLiteral("Huile d'olive vierge extra première pression à froid, bouteille de cinq litres, "
                            "récolte de l'année, pressée au moulin familial de Kabylie"),
             12, 1250),
        line(std::nullopt, QStringLiteral("Téléviseur 55 pouces"), 4, 31250),
        line(std::nullopt, QStringLiteral("Café moulu"), 2, 980),
    };
    // No line here has a product id, so the products taken over from small() would match nothing.
    f.products.clear();
    return f;
}

ReceiptFixture ReceiptFixture::withLines(int lines) {
    ReceiptFixture f = small();
    f.items.clear();
    f.products.clear();
    for (int i = 1; i <= lines; ++i) {
        f.products.append(product(i, QStringLiteral("Article %1").arg(i)));
        f.items.append(line(i, std::nullopt, 1, 100, 0.19));
    }
    f.sale.totalAmount = 100.0 * lines;
    // The tax inside the total, left unrounded: three lines give 300 and about 47.90.
    f.sale.taxAmount = 100.0 * lines * 0.19 / 1.19;
    f.sale.discountAmount = 0;
    f.sale.cashGiven = 100.0 * lines + 500;
    f.sale.changeGiven = 500;
    return f;
}

void RecordingTransport::write(const QByteArray& bytes) {
    // Throws before the append, so a failed write leaves no trace in jobs.
    if (fail) throw std::runtime_error("printer offline");
    jobs.append(bytes);
}

namespace {
QByteArray paintToPdf(const PagePainter& paint, bool* ok) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope ends the writer before the buffer is read, so the returned bytes hold
        // the finished document.
        QPdfWriter writer(&buffer);
        *ok = paint(writer);
    }
    return buffer.data();
}
} // namespace

PrintOutcome FakeSystemPrinters::print(const QString& printer, const QString& jobName, const PagePainter& paint) {
    bool ok = false;
    // Recorded even when painting fails, so a test sees the attempt as well as the Failed outcome.
    jobs.append({printer, jobName, paintToPdf(paint, &ok)});
    return ok ? PrintOutcome::Printed : PrintOutcome::Failed;
}

void FakeSystemPrinters::printWithDialog(QWidget*, const QString& jobName, const PagePainter& paint,
                                         std::function<void(PrintOutcome)> done) {
    ++dialogs;
    PrintOutcome outcome = dialogAnswer;
    // Any other answer paints nothing and adds no job, though the dialog is still counted. A
    // painter that fails turns Printed into Failed.
    if (dialogAnswer == PrintOutcome::Printed) {
        bool ok = false;
        jobs.append({QString(), jobName, paintToPdf(paint, &ok)});
        if (!ok) outcome = PrintOutcome::Failed;
    }
    if (done) done(outcome);
}

void ReceiptFixture::storeSettings() const {
    ConfigRepository config;
    config.setValue("store_name", settings.storeName);
    config.setValue("store_address", settings.address);
    config.setValue("store_address2", settings.address2);
    config.setValue("store_city", settings.city);
    config.setValue("store_phone", settings.phone);
    config.setValue("store_email", settings.email);
    config.setValue("store_tax_id", settings.taxId);
    config.setValue("currency_symbol", settings.currency);
    config.setValue("receipt_footer", settings.footer);
    config.setValue("tax_label", settings.taxLabel);
    config.setReceiptFontSize(settings.fontSize);
    config.setReceiptPaperWidth(settings.paperWidthMm);
}

} // namespace kestrova::test
