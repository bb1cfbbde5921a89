// Fixed decimals written from the digits a person typed, not from the double's binary value, and
// the number grammar of the shop's files.
#include "core/utils/decimal.h"
#include "test_registry.h"

#include <QTest>
#include <clocale>
#include <cmath>
#include <limits>

using namespace kestrova;

// Covers two functions: decimalText, which rounds a double to fixed decimals, and parseNumber,
// which returns an empty optional for text outside its grammar.
class DecimalTest : public QObject {
    Q_OBJECT
private slots:
    void decimalText_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        // The stored double lies just under 0.15, so rounding the binary value would give 0.1.
        // Rounding the digits gives 0.2.
        QTest::newRow("half of a tenth below in binary") << 0.15 << 1 << "0.2";
        // Halves go away from zero. Rounding to the even digit would give 2.2.
        QTest::newRow("half of a tenth above in binary") << 2.25 << 1 << "2.3";
        QTest::newRow("below half") << 1.44 << 1 << "1.4";
        QTest::newRow("whole, no point") << 12.5 << 0 << "13";
        QTest::newRow("carry to a new digit") << 999.5 << 0 << "1000";
        QTest::newRow("padded") << 3.0 << 2 << "3.00";
        QTest::newRow("negative half") << -1.45 << 1 << "-1.5";
        // The sign is dropped once no digit other than zero is left.
        QTest::newRow("rounds to zero, no sign") << -0.04 << 1 << "0.0";
        QTest::newRow("large") << 1200000.0 << 0 << "1200000";
    }
    void decimalText() {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        // The namespace is spelled out because this method has the same name and would hide the
        // function.
        QCOMPARE(kestrova::decimalText(value, decimals), text);
    }

    void numbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isNumber");
        QTest::addColumn<double>("value");
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("plain") << " 12.5 " << true << 12.5;
        QTest::newRow("signs") << "+3" << true << 3.0;
        QTest::newRow("point first") << "-.5" << true << -0.5;
        QTest::newRow("exponent") << "1e3" << true << 1000.0;
        QTest::newRow("capital exponent, sign") << "2.5E-3" << true << 0.0025;
        QTest::newRow("what the export writes small") << "1e-7" << true << 1e-7;
        QTest::newRow("what the export writes large") << "1e+21" << true << 1e21;
        QTest::newRow("largest double") << "1e308" << true << 1e308;
        // Overflow is not a refusal: the text is still a number, so a caller that needs a finite
        // value must check for it.
        QTest::newRow("too large is an infinity") << "1e400" << true << inf;
        QTest::newRow("too large by its digits") << "-" + QString(400, u'9') << true << -inf;
        QTest::newRow("too small is zero") << "1e-400" << true << 0.0;
        // The exponent alone is beyond a double, but the value is 1e305. The range has to be
        // judged on the whole number.
        QTest::newRow("small digits, large exponent") << "0.0001e309" << true << 1e305;
        QTest::newRow("decimal comma") << "12,5" << false << 0.0;
        QTest::newRow("exponent without digits") << "1e" << false << 0.0;
        QTest::newRow("exponent alone") << "e5" << false << 0.0;
        QTest::newRow("two points") << "1.2.3" << false << 0.0;
        // C's strtod accepts this word, as well as inf and the hexadecimal form below, but the
        // grammar here refuses them.
        QTest::newRow("nan") << "nan" << false << 0.0;
        QTest::newRow("inf") << "inf" << false << 0.0;
        QTest::newRow("hexadecimal") << "0x1p3" << false << 0.0;
        QTest::newRow("blank") << "  " << false << 0.0;
        QTest::newRow("two signs") << "+-1" << false << 0.0;
        QTest::newRow("trailing word") << "1e3 kg" << false << 0.0;
    }
    void numbers() {
        QFETCH(QString, text);
        QFETCH(bool, isNumber);
        QFETCH(double, value);
        const std::optional<double> read = parseNumber(text);
        QCOMPARE(read.has_value(), isNumber);
        if (isNumber) QCOMPARE(*read, value);
    }

    // The program runs under a French locale, whose C reader wants a decimal comma.
    void numbersIgnoreTheLocale() {
        const char* before = std::setlocale(LC_NUMERIC, nullptr);
        // Copied because a later setlocale call may overwrite the string behind the pointer.
        const std::string saved = before ? before : "C";
        if (!std::setlocale(LC_NUMERIC, "fr_FR.UTF-8")) QSKIP("no French locale on this machine");
        const std::optional<double> read = parseNumber("2.5e1");
        // Restored before the comparison, since a failed QCOMPARE leaves the method and would keep
        // the French locale for later tests.
        std::setlocale(LC_NUMERIC, saved.c_str());
        QCOMPARE(read, std::optional<double>(25.0));
    }
};

KESTROVA_TEST(DecimalTest)
#include "decimal_test.moc"
