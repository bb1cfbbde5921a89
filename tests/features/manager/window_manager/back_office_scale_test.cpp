// The back office at the largest text scale on a 1366x768 screen under a real window manager: the
// login's refusal shows whole, and the business customer form and the day report stay on the
// screen, frame included. Run by scripts/with-window-manager.sh; with KESTROVA_SCREENSHOTS naming a
// folder, the screens are also saved there as pictures.
#include "core/services/auth_service.h"
#include "core/utils/clock.h"
#include "features/manager/back_office_fixture.h"
#include "features/manager/manager_login_screen.h"
#include "features/manager/widgets/customer_form_dialog.h"
#include "features/manager/widgets/z_report_dialog.h"
#include "stamped_keys.h"
#include "test_database.h"
#include "test_registry.h"
#include "text_scale.h"
#include "window_manager_shots.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// A label shows its whole text: its drawn lines fit the height it was given.
QString cut(const QLabel* label) {
    const QRect room = label->contentsRect();
    const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, room.width(), 100000),
                                                           Qt::TextWordWrap | int(label->alignment()), label->text());
    if (needed.height() <= room.height()) return {};
    return QStringLiteral("%1 needs %2 px, has %3").arg(label->text()).arg(needed.height()).arg(room.height());
}

} // namespace

class BackOfficeScaleTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<QStackedWidget> window_;

private slots:
    void init() {
        db_ = std::make_unique<TestDatabase>();
        window_ = std::make_unique<QStackedWidget>();
        window_->setWindowTitle("Kestrova");
        window_->resize(1366, 768);
    }
    void cleanup() {
        window_.reset();
        db_.reset();
    }

    void theRefusedLoginShowsWhole_data() { addTextScaleRows(); }
    void theRefusedLoginShowsWhole() {
        QFETCH(double, scale);
        const TextScale textScale(scale);
        AuthService::instance().resetForTesting();
        auto* screen = new ManagerLoginScreen(AuthService::instance(), {}, {});
        window_->addWidget(screen);
        QVERIFY(shownMaximized(window_.get()));
        screen->passwordField()->setText(QStringLiteral("mauvais"));
        screen->onLogin();
        auto* text = screen->findChild<QLabel*>("loginErrorText");
        QVERIFY(text && text->isVisible());
        QVERIFY(text->text().contains("tentative(s) restante(s)"));
        QTest::qWait(100);
        AuthService::instance().resetForTesting();
        shoot(window_.get(), QStringLiteral("login-%1").arg(scale));
        const QString wrong = cut(text);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        // The box holds the text, and the button below stays clear of it.
        QWidget* box = text->parentWidget();
        QVERIFY(box->rect().contains(text->geometry()));
        QVERIFY(screen->loginButton()->geometry().top() >= box->geometry().bottom());
    }

    void theBusinessCustomerFormFits_data() { addTextScaleRows(); }
    void theBusinessCustomerFormFits() {
        QFETCH(double, scale);
        const TextScale textScale(scale);
        window_->addWidget(new QWidget);
        QVERIFY(shownMaximized(window_.get()));
        QPointer<CustomerFormDialog> dialog =
            CustomerFormDialog::openOver(window_->currentWidget(), ClientType::business, std::nullopt, {});
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QTest::qWait(200);
        QString wrong = offScreen(dialog);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        // As it grows: the discount's value shown, and the longest line it says (a scan refused).
        dialog->setDiscountKind(DiscountType::percent);
        StampedKeys().scan(QStringLiteral("6130000000008"));
        QCOMPARE(dialog->errorText(), CustomerFormDialog::kScanHasNoPlace);
        QTest::qWait(200);
        shoot(window_.get(), QStringLiteral("business-customer-%1").arg(scale));
        wrong = offScreen(dialog);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        // The line stands whole under the fields, not over them.
        auto* line = dialog->findChild<QLabel*>("formError");
        wrong = cut(line);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        auto* fields = dialog->findChild<QScrollArea*>();
        QVERIFY(line->geometry().top() >= fields->geometry().bottom());
        dialog->reject();
    }

    // The day report with sales, expenses and products, at its largest: whole on the screen.
    void theDayReportFits_data() { addTextScaleRows(); }
    void theDayReportFits() {
        QFETCH(double, scale);
        const TextScale textScale(scale);
        const QString today = QDate::currentDate().toString("yyyy-MM-dd");
        for (int i = 0; i < 6; ++i) {
            const qint64 product = addCatalogueProduct(QStringLiteral("613000000000%1").arg(i),
                                                       QStringLiteral("Huile de tournesol Elio 5 L n°%1").arg(i));
            addStoredSale(today + QStringLiteral("T%1:15:00.000").arg(9 + i, 2, 10, QChar('0')), 1245000.5 * (i + 1),
                          i % 2 ? "card" : "cash", 0, product);
        }
        window_->addWidget(new QWidget);
        QVERIFY(shownMaximized(window_.get()));
        QPointer<ZReportDialog> dialog = ZReportDialog::showOver(window_->currentWidget());
        QTRY_VERIFY(dialog && !dialog->isLoading());
        QTest::qWait(200);
        shoot(window_.get(), QStringLiteral("z-report-%1").arg(scale));
        const QString wrong = offScreen(dialog);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        // Every line of its tables shows whole.
        for (const char* name : {"hourlyTable", "topTable"}) {
            auto* table = dialog->findChild<QTableWidget*>(name);
            QVERIFY(table);
            const QRect last = table->visualRect(table->model()->index(table->rowCount() - 1, 0));
            QVERIFY2(last.bottom() < table->viewport()->height(),
                     qPrintable(QStringLiteral("%1: %2 of %3").arg(name).arg(last.bottom()).arg(table->viewport()->height())));
        }
        // Its end, the cash position, is reached by scrolling inside it.
        auto* scroll = dialog->findChild<QScrollArea*>();
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        auto* expected = dialog->findChild<QLabel*>(QStringLiteral("figure:= Théorique caisse"));
        QVERIFY(expected);
        QVERIFY(scroll->viewport()->rect().contains(expected->mapTo(scroll->viewport(), expected->rect().center())));
        shoot(window_.get(), QStringLiteral("z-report-end-%1").arg(scale));
        dialog->reject();
    }
};

KESTROVA_TEST(BackOfficeScaleTest)
#include "back_office_scale_test.moc"
