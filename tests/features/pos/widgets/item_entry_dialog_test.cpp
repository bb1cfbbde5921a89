#include "features/pos/widgets/free_product_dialog.h"
#include "features/pos/widgets/unknown_product_dialog.h"
#include "shared/theme/theme.h"

#include "test_registry.h"
#include "text_scale.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace kestrova;

class ItemEntryDialogTest : public QObject {
    Q_OBJECT

private slots:
    // What a cashier types or pastes is cut to the longest leading number the field may hold.
    void numberFieldsKeepTheLeadingNumber_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("paste");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("kept");
        QTest::newRow("price typed 12,345") << "price" << false << "12,345" << "12,34";
        QTest::newRow("price second separator typed") << "price" << false << "12.3,4" << "12.34";
        QTest::newRow("price pasted with letters") << "price" << true << "45abc" << "45";
        QTest::newRow("price pasted with a space") << "price" << true << "1 200" << "1";
        QTest::newRow("price pasted minus") << "price" << true << "-5" << "";
        QTest::newRow("quantity pasted 3.5.1") << "quantity" << true << "3.5.1" << "3.5";
        QTest::newRow("quantity typed four decimals") << "quantity" << false << "2,5555" << "2,555";
        QTest::newRow("quantity typed exponent") << "quantity" << false << "1e3" << "13";
    }
    void numberFieldsKeepTheLeadingNumber() {
        QFETCH(QString, field);
        QFETCH(bool, paste);
        QFETCH(QString, input);
        QFETCH(QString, kept);
        FreeProductDialog dialog;
        QLineEdit* edit = field == "price" ? dialog.priceField() : dialog.quantityField();
        edit->clear();
        if (paste) {
            QApplication::clipboard()->setText(input);
            edit->paste();
        } else {
            QTest::keyClicks(edit, input);
        }
        QCOMPARE(edit->text(), kept);
    }

    void validation_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("nameError");
        QTest::addColumn<QString>("quantityError");
        QTest::addColumn<QString>("priceError");
        QTest::newRow("no price") << "Autre" << "1" << "" << "" << "" << "Requis";
        QTest::newRow("price 0") << "Autre" << "1" << "0" << "" << "" << "Requis";
        QTest::newRow("price 0,00") << "Autre" << "1" << "0,00" << "" << "" << "Requis";
        QTest::newRow("quantity 0") << "Autre" << "0" << "5" << "" << "Invalide" << "";
        QTest::newRow("quantity lone comma") << "Autre" << "," << "5" << "" << "Invalide" << "";
        QTest::newRow("quantity empty") << "Autre" << "" << "5" << "" << "Invalide" << "";
        QTest::newRow("blank name") << "   " << "1" << "5" << "Nom requis" << "" << "";
        QTest::newRow("all three") << "" << "0" << "." << "Nom requis" << "Invalide" << "Requis";
    }
    void validation() {
        QFETCH(QString, name);
        QFETCH(QString, quantity);
        QFETCH(QString, price);
        QFETCH(QString, nameError);
        QFETCH(QString, quantityError);
        QFETCH(QString, priceError);
        FreeProductDialog dialog;
        dialog.nameField()->setText(name);
        dialog.quantityField()->setText(quantity);
        dialog.priceField()->setText(price);
        QSignalSpy submitted(&dialog, &ItemEntryDialog::submitted);
        dialog.confirmButton()->click();
        QCOMPARE(dialog.nameError(), nameError);
        QCOMPARE(dialog.quantityError(), quantityError);
        QCOMPARE(dialog.priceError(), priceError);
        QCOMPARE(submitted.count(), 0);
        QVERIFY(!dialog.result());
    }

    void acceptedResult_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("wantName");
        QTest::addColumn<double>("wantQuantity");
        QTest::addColumn<double>("wantPrice");
        QTest::newRow("comma decimals") << "Café" << "2,5" << "3,75" << "Café" << 2.5 << 3.75;
        QTest::newRow("point decimals") << "Café" << "2.5" << "3.75" << "Café" << 2.5 << 3.75;
        QTest::newRow("name trimmed") << "  Sac  " << "1" << "20" << "Sac" << 1.0 << 20.0;
        QTest::newRow("trailing separator") << "Sac" << "3," << "20." << "Sac" << 3.0 << 20.0;
    }
    void acceptedResult() {
        QFETCH(QString, name);
        QFETCH(QString, quantity);
        QFETCH(QString, price);
        QFETCH(QString, wantName);
        QFETCH(double, wantQuantity);
        QFETCH(double, wantPrice);
        UnknownProductDialog dialog(QStringLiteral("3017620422003"));
        dialog.nameField()->setText(name);
        dialog.quantityField()->setText(quantity);
        dialog.priceField()->setText(price);
        QSignalSpy submitted(&dialog, &ItemEntryDialog::submitted);
        dialog.confirmButton()->click();
        QCOMPARE(submitted.count(), 1);
        QVERIFY(dialog.result());
        QCOMPARE(dialog.result()->name, wantName);
        QCOMPARE(dialog.result()->quantity, wantQuantity);
        QCOMPARE(dialog.result()->unitPrice, wantPrice);
        QCOMPARE(dialog.QDialog::result(), int(QDialog::Accepted));
    }

    // Opening the free item and typing only a price adds one "Autre" at that price; Enter confirms.
    void freeItemWithOnlyAPrice() {
        QWidget till;
        till.show();
        auto* dialog = new FreeProductDialog(&till);
        dialog->open();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QTRY_COMPARE(QApplication::focusWidget(), dialog->priceField());
        QTest::keyClicks(QApplication::focusWidget(), "150,5");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(dialog->result());
        QCOMPARE(dialog->result()->name, QStringLiteral("Autre"));
        QCOMPARE(dialog->result()->quantity, 1.0);
        QCOMPARE(dialog->result()->unitPrice, 150.5);
        QVERIFY(!dialog->isVisible());
        delete dialog;
    }

    void freeItemNameIsSelectedOnTap() {
        FreeProductDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::mouseClick(dialog.nameField(), Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_COMPARE(dialog.nameField()->selectedText(), QStringLiteral("Autre"));
        QTest::keyClicks(dialog.nameField(), "Livraison");
        QCOMPARE(dialog.nameField()->text(), QStringLiteral("Livraison"));
    }

    void textsOfTheTwoForms() {
        FreeProductDialog free;
        UnknownProductDialog unknown(QStringLiteral("ABC-12"));
        QCOMPARE(free.windowTitle(), QStringLiteral("Produit libre"));
        QCOMPARE(unknown.windowTitle(), QStringLiteral("Produit non référencé"));
        QCOMPARE(free.nameField()->text(), QStringLiteral("Autre"));
        QCOMPARE(unknown.nameField()->text(), QStringLiteral("Divers"));
        QCOMPARE(free.quantityField()->text(), QStringLiteral("1"));
        QCOMPARE(free.confirmButton()->text(), QStringLiteral("Ajouter"));
        QCOMPARE(unknown.confirmButton()->text(), QStringLiteral("Ajouter au panier"));
        QCOMPARE(free.width(), 340);
        QCOMPARE(unknown.width(), 380);
        auto* code = unknown.findChild<QLabel*>(QStringLiteral("scannedCode"));
        QVERIFY(code);
        QCOMPARE(code->text(), QStringLiteral("Code-barres scanné : ABC-12"));
        QVERIFY(!free.findChild<QLabel*>(QStringLiteral("scannedCode")));
    }

    // At the usual text and the largest, the scanned code, the captions, the fields' hints and the
    // buttons of both forms show whole.
    void wholeAtEveryScale_data() {
        test::addTextScaleRows();
    }
    void wholeAtEveryScale() {
        QFETCH(double, scale);
        test::TextScale textScale(scale);
        FreeProductDialog free;
        UnknownProductDialog unknown("6130000000017");
        for (QDialog* dialog : {static_cast<QDialog*>(&free), static_cast<QDialog*>(&unknown)}) {
            dialog->show();
            QTest::qWait(50);
            for (QLabel* label : dialog->findChildren<QLabel*>())
                if (label->isVisible() && !label->text().isEmpty())
                    QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width(),
                             qPrintable(label->text()));
            for (QPushButton* button : dialog->findChildren<QPushButton*>())
                QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
            for (QLineEdit* field : dialog->findChildren<QLineEdit*>())
                QVERIFY2(theme::fieldWidth(field, 0) <= field->width(), qPrintable(field->placeholderText()));
        }
    }

    void cancelGivesNoValue() {
        UnknownProductDialog dialog(QStringLiteral("X1"));
        dialog.priceField()->setText("12");
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.cancelButton()->click();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toInt(), int(QDialog::Rejected));
        QVERIFY(!dialog.result());
    }
};

KESTROVA_TEST(ItemEntryDialogTest)
#include "item_entry_dialog_test.moc"
