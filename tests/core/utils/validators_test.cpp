#include "core/utils/decimal.h"
#include "core/utils/validators.h"
#include "test_registry.h"

#include <QTest>

using namespace kestrova;

class ValidatorsTest : public QObject {
    Q_OBJECT
private slots:
    void barcode_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("valid");
        QTest::newRow("ean13 right check digit") << "4006381333931" << true;
        QTest::newRow("ean13 wrong check digit") << "4006381333932" << false;
        QTest::newRow("ean13 check digit 0") << "2000000000008" << true;
        QTest::newRow("ean13 trimmed") << "  4006381333931 \n" << true;
        QTest::newRow("twelve digits by length rule") << "400638133393" << true;
        QTest::newRow("fourteen digits by length rule") << "40063813339310" << true;
        QTest::newRow("48 printable") << QString(48, QLatin1Char('A')) << true;
        QTest::newRow("49 printable") << QString(49, QLatin1Char('A')) << false;
        QTest::newRow("space and tilde inside") << "A B~" << true;
        QTest::newRow("accented") << QString::fromUtf8("CAFÉ") << false;
        QTest::newRow("tab inside") << "AB\tCD" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blank") << "   " << false;
        QTest::newRow("arabic digits are not ascii") << QString::fromUtf8("٤٠٠٦٣٨١٣٣٣٩٣١") << false;
    }
    void barcode() {
        QFETCH(QString, code);
        QFETCH(bool, valid);
        QCOMPARE(validators::isValidBarcode(code), valid);
    }

    void messages_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");  // empty: valid
        QTest::newRow("price blank") << "price" << "  " << "Le prix est obligatoire";
        QTest::newRow("price null") << "price" << QString() << "Le prix est obligatoire";
        QTest::newRow("price letters") << "price" << "abc" << "Prix invalide";
        QTest::newRow("price negative") << "price" << "-1" << QString::fromUtf8("Le prix ne peut pas être négatif");
        QTest::newRow("price comma") << "price" << "0,5" << "";
        QTest::newRow("price zero") << "price" << " 0 " << "";
        QTest::newRow("price grouped comma") << "price" << "1,000.5" << "Prix invalide";
        QTest::newRow("price nan") << "price" << "nan" << "Prix invalide";
        QTest::newRow("price inf") << "price" << "inf" << "Prix invalide";
        QTest::newRow("price exponent") << "price" << "1e3" << "Prix invalide";
        QTest::newRow("price hex") << "price" << "0x10" << "Prix invalide";
        // The import's bounds: a value the form stores must come back from the shop's own export.
        QTest::newRow("price at the bound") << "price" << "1000000000" << "";
        QTest::newRow("price past the bound") << "price" << "1000000000.01" << "Prix hors limites (1 000 000 000 au plus)";
        QTest::newRow("qty past the bound") << "qty" << "1000000001"
                                            << QString::fromUtf8("Quantité hors limites (1 000 000 000 au plus)");
        QTest::newRow("qty blank") << "qty" << "" << QString::fromUtf8("La quantité est obligatoire");
        QTest::newRow("qty letters") << "qty" << "12a" << QString::fromUtf8("Quantité invalide");
        QTest::newRow("qty negative") << "qty" << "-0,5" << QString::fromUtf8("La quantité ne peut pas être négative");
        QTest::newRow("qty ok") << "qty" << "12.5" << "";
        QTest::newRow("required blank") << "required" << " \t" << QString::fromUtf8("Désignation est obligatoire");
        QTest::newRow("required ok") << "required" << " Lait " << "";
        QTest::newRow("title blank") << "title" << "  " << QString::fromUtf8("Désignation est obligatoire");
        QTest::newRow("title at the bound") << "title" << QString(200, QLatin1Char('a')) << "";
        QTest::newRow("title past the bound") << "title" << QString(201, QLatin1Char('a'))
                                                      << QString::fromUtf8("La désignation ne peut pas dépasser 200 caractères");
        QTest::newRow("barcode blank") << "barcode" << " " << "Le code-barres est obligatoire";
        QTest::newRow("barcode bad ean") << "barcode" << "4006381333932"
                                         << "Code-barres invalide (EAN-13 ou CODE128 attendu)";
        QTest::newRow("barcode padded ok") << "barcode" << " 4006381333931 " << "";
    }
    void messages() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, message);
        validators::Message got;
        if (field == "price") got = validators::validatePrice(text);
        else if (field == "qty") got = validators::validateStockQty(text);
        else if (field == "required") got = validators::validateRequired(text);
        else if (field == "title") got = validators::validateTitle(text);
        else got = validators::validateBarcode(text);
        QCOMPARE(got.value_or(QString()), message);
    }

    void decimal_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        QTest::newRow("integer") << "12" << true << 12.0;
        QTest::newRow("fraction") << "12.5" << true << 12.5;
        QTest::newRow("padded") << " 7.25\t" << true << 7.25;
        QTest::newRow("leading point") << ".5" << true << 0.5;
        QTest::newRow("trailing point") << "5." << true << 5.0;
        QTest::newRow("signs") << "-3.5" << true << -3.5;
        QTest::newRow("plus") << "+3" << true << 3.0;
        QTest::newRow("point alone") << "." << false << 0.0;
        QTest::newRow("sign alone") << "-" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("nan") << "nan" << false << 0.0;
        QTest::newRow("inf") << "inf" << false << 0.0;
        QTest::newRow("exponent") << "1e3" << false << 0.0;
        QTest::newRow("comma") << "1,5" << false << 0.0;
        QTest::newRow("two points") << "1.2.3" << false << 0.0;
        QTest::newRow("inner space") << "1 000" << false << 0.0;
        QTest::newRow("too large to be finite") << QString(400, QLatin1Char('9')) << false << 0.0;
    }
    void decimal() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, value);
        const auto got = parseDecimal(text);
        QCOMPARE(got.has_value(), ok);
        if (ok) QCOMPARE(*got, value);
    }

    void integer() {
        QCOMPARE(parseInteger(QStringLiteral(" 100 ")), std::optional<qint64>(100));
        QCOMPARE(parseInteger(QStringLiteral("-7")), std::optional<qint64>(-7));
        QVERIFY(!parseInteger(QStringLiteral("1.5")));
        QVERIFY(!parseInteger(QStringLiteral("abc")));
        QVERIFY(!parseInteger(QStringLiteral("99999999999999999999")));
    }
};

KESTROVA_TEST(ValidatorsTest)
#include "validators_test.moc"
