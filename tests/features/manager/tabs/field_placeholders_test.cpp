// The amount fields of the back office show their placeholder whole in the shop's style, at the
// normal and at the largest text scale.
#include "core/utils/clock.h"
#include "features/manager/manager_provider.h"
#include "features/manager/tabs/expenses_pane.h"
#include "features/manager/tabs/reports_tab.h"
#include "features/manager/tabs/sales_history_tab.h"
#include "shared/theme/theme.h"
#include "test_database.h"
#include "test_registry.h"

#include <QApplication>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>
#include <memory>

using namespace kestrova;
using namespace kestrova::test;

// Each row shows three manager screens in one 1366 by 768 window at a given text scale, then
// compares each matching field's placeholder width with the room its style leaves. The scale,
// style sheet, font and clock outlive a row, so cleanup puts them back, even after a check has
// failed and left the method early.
class FieldPlaceholdersTest : public QObject {
    Q_OBJECT
    QFont font_;

private slots:
    void init() { font_ = qApp->font(); }
    void cleanup() {
        theme::apply(1.0);
        qApp->setStyleSheet(QString());
        qApp->setFont(font_);
        Clock::reset();
    }

    void placeholdersShowWhole_data() {
        QTest::addColumn<double>("scale");
        QTest::newRow("normal text") << 1.0;
        QTest::newRow("largest text") << 1.6;
    }
    void placeholdersShowWhole() {
        QFETCH(double, scale);
        // Locals are destroyed in reverse order: the window and its screens go first, then the
        // manager they were built on, and the database last.
        TestDatabase db;
        Clock::setFixed(QDateTime(QDate(2026, 12, 16), QTime(15, 0)));
        theme::apply(scale);
        ManagerProvider manager;
        QWidget window;
        auto* reports = new ReportsTab(manager, &window);
        auto* expenses = new ExpensesPane(manager, &window);
        auto* history = new SalesHistoryTab(manager, &window);
        window.resize(1366, 768);
        window.show();
        QTest::qWait(0);
        int checked = 0;
        for (QWidget* screen : std::initializer_list<QWidget*>{reports, expenses, history}) {
            for (QLineEdit* field : screen->findChildren<QLineEdit*>()) {
                if (!field->placeholderText().startsWith(QStringLiteral("Montant"))) continue;
                ++checked;
                QStyleOptionFrame option;
                option.initFrom(field);
                // initFrom fills the common widget state but not the frame width, which the style
                // needs to work out the contents rectangle.
                option.lineWidth = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field);
                const QRect text = field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field)
                                       .marginsRemoved(field->textMargins());
                const int needed = field->fontMetrics().horizontalAdvance(field->placeholderText());
                // The line edit keeps 2 pixels on each side of its text.
                QVERIFY2(needed <= text.width() - 4,
                         qPrintable(QString("%1: %2 px in %3").arg(field->placeholderText()).arg(needed).arg(text.width() - 4)));
            }
        }
        // Fields are picked by the start of their placeholder, so without this count a reworded
        // text would be skipped and the loop could pass having measured nothing.
        QCOMPARE(checked, 5);  // "Montant min" and "max" twice, "Montant (DA) *"
    }
};

KESTROVA_TEST(FieldPlaceholdersTest)
#include "field_placeholders_test.moc"
