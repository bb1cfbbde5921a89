/*
 * Checks the filter of an amount field in three ways: filter() and read() called directly, keys
 * typed one by one into a QLineEdit, and a whole text inserted at once. The filter cuts the text
 * after its longest leading amount, with two decimals at most, and turns a comma into a point.
 * read() then makes a number of the result; the two belong together, since read() gives 0 for raw
 * text such as "1e3".
 */
#include "shared/widgets/amount_filter.h"
#include "test_registry.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace kestrova {

class AmountFilterTest : public QObject {
    Q_OBJECT
private slots:
    void keepsTheLongestLeadingAmount_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<double>("value");
        QTest::newRow("whole") << "150" << "150" << 150.0;
        QTest::newRow("two decimals") << "12.34" << "12.34" << 12.34;
        // Extra decimals are cut, not rounded.
        QTest::newRow("third decimal") << "12.345" << "12.34" << 12.34;
        QTest::newRow("trailing point") << "12." << "12." << 12.0;
        QTest::newRow("point alone") << "." << "." << 0.0;
        QTest::newRow("leading point") << ".5" << ".5" << 0.5;
        QTest::newRow("comma") << "1,5" << "1.5" << 1.5;
        QTest::newRow("comma, third decimal") << "16000,505" << "16000.50" << 16000.5;
        QTest::newRow("second point") << "1.2.3" << "1.2" << 1.2;
        QTest::newRow("letters") << "abc" << "" << 0.0;
        QTest::newRow("minus") << "-5" << "" << 0.0;
        // The text ends at the first character that cannot belong to an amount, so this is worth 1
        // and not 1000.
        QTest::newRow("exponent") << "1e3" << "1" << 1.0;
        QTest::newRow("empty") << "" << "" << 0.0;
    }
    void keepsTheLongestLeadingAmount() {
        QFETCH(QString, text);
        QFETCH(QString, kept);
        QFETCH(double, value);
        QCOMPARE(AmountFilter::filter(text), kept);
        QCOMPARE(AmountFilter::read(AmountFilter::filter(text)), value);
    }

    void unfilteredTextReadsAsZero_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("two commas") << "1,5,0";
        QTest::newRow("nan") << "nan";
        QTest::newRow("inf") << "inf";
        QTest::newRow("exponent") << "1e3";
    }
    void unfilteredTextReadsAsZero() {
        QFETCH(QString, text);
        QCOMPARE(AmountFilter::read(text), 0.0);
    }

    void typingIntoAFieldIsFiltered_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("comma as the point") << "16000,50" << "16000.50";
        QTest::newRow("third decimal refused") << "12.345" << "12.34";
        // The filter runs between keys: "2a" is cut back to "2", then 0 is added. Filtered whole,
        // "2a0" would keep just "2".
        QTest::newRow("letters refused") << "2a0" << "20";
    }
    void typingIntoAFieldIsFiltered() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QLineEdit field;
        auto* filter = AmountFilter::attach(&field);
        QSignalSpy edits(filter, &AmountFilter::edited);
        field.show();
        QTest::keyClicks(&field, typed);
        QCOMPARE(field.text(), shown);
        QCOMPARE(edits.last().first().toString(), shown);
        // The cursor must end up after the rewritten text, or the next key would land inside the
        // amount.
        QCOMPARE(field.cursorPosition(), int(shown.size()));
    }

    void aPasteKeepsItsLeadingAmount() {
        QLineEdit field;
        AmountFilter::attach(&field);
        field.show();
        field.insert("3000,50");  // insert() counts as an edit, like a paste
        QCOMPARE(field.text(), QString("3000.50"));
    }
};

} // namespace kestrova

using kestrova::AmountFilterTest;
KESTROVA_TEST(AmountFilterTest)
#include "amount_filter_test.moc"
