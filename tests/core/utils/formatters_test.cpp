#include "core/utils/formatters.h"
#include "test_registry.h"

#include <QTest>

using namespace kestrova;

namespace {
// Spells the separators out, so a failure shows which space is wrong.
QString n(const char* text) {
    QString s = QString::fromUtf8(text);
    s.replace(QStringLiteral("<nnbsp>"), QString(QChar(0x202F)));
    return s;
}
} // namespace

class FormattersTest : public QObject {
    Q_OBJECT
private slots:
    void currency_data() {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("expected");
        QTest::newRow("groups") << 1234.5 << "DA" << n("1<nnbsp>234,50 DA");
        QTest::newRow("zero") << 0.0 << "DA" << n("0,00 DA");
        QTest::newRow("negative rounded") << -1234.567 << "DA" << n("-1<nnbsp>234,57 DA");
        QTest::newRow("millions") << 1234567.891 << "€" << n("1<nnbsp>234<nnbsp>567,89 €");
        QTest::newRow("three digits") << 999.999 << "DA" << n("1<nnbsp>000,00 DA");
        QTest::newRow("below one") << 0.5 << "DA" << n("0,50 DA");
        QTest::newRow("half cent up") << 2.675 << "DA" << n("2,68 DA");
        QTest::newRow("tiny negative has no sign") << -0.001 << "DA" << n("0,00 DA");
        QTest::newRow("empty symbol keeps space") << 12.0 << "" << n("12,00 ");
        QTest::newRow("large stays fixed") << 1200000.0 << "DA" << n("1<nnbsp>200<nnbsp>000,00 DA");
    }
    void currency() {
        QFETCH(double, amount);
        QFETCH(QString, symbol);
        QFETCH(QString, expected);
        const QString got = formatters::formatCurrency(amount, symbol);
        QCOMPARE(got.toUtf8().toHex(' '), expected.toUtf8().toHex(' '));
    }

    void quantity_data() {
        QTest::addColumn<double>("quantity");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("expected");
        QTest::newRow("whole") << 2.0 << "kg" << "2 kg";
        QTest::newRow("fraction") << 2.5 << "kg" << "2.50 kg";
        QTest::newRow("zero") << 0.0 << "pcs" << "0 pcs";
        QTest::newRow("negative whole") << -3.0 << "L" << "-3 L";
        QTest::newRow("large whole has no exponent") << 1200000.0 << "g" << "1200000 g";
        QTest::newRow("rounds") << 0.125 << "L" << "0.13 L";
    }
    void quantity() {
        QFETCH(double, quantity);
        QFETCH(QString, unit);
        QFETCH(QString, expected);
        QCOMPARE(formatters::formatQuantity(quantity, unit), expected);
    }

    void dates() {
        const QDateTime t(QDate(2024, 3, 5), QTime(9, 7, 45, 123));
        QCOMPARE(formatters::formatDate(t), QStringLiteral("05/03/2024 09:07"));
        QCOMPARE(formatters::formatDateShort(t), QStringLiteral("05/03/2024"));
        QCOMPARE(formatters::formatDate(QStringLiteral("2024-12-31T23:59:59.999")), QStringLiteral("31/12/2024 23:59"));
        QCOMPARE(formatters::formatDateShort(QStringLiteral("2024-12-31")), QStringLiteral("31/12/2024"));
        QCOMPARE(formatters::formatDate(QStringLiteral("not a time")), QString());
    }
};

KESTROVA_TEST(FormattersTest)
#include "formatters_test.moc"
