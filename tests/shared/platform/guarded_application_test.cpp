// The program's application object keeps the event loop alive when a handler throws.
#include "shared/platform/guarded_application.h"
#include "test_registry.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <stdexcept>

namespace kestrova {

class GuardedApplicationTest : public QObject {
    Q_OBJECT
private slots:
    void theTestsRunUnderTheProgramsApplication() { QVERIFY(qobject_cast<GuardedApplication*>(qApp)); }

    // A click whose handler throws, then a timer that throws: both are logged, and the loop goes on
    // to the events after them.
    void aThrowingHandlerIsLoggedAndTheLoopGoesOn() {
        QPushButton button("Encaisser");
        button.show();
        connect(&button, &QPushButton::clicked, this, [] { throw std::runtime_error("disk I/O error"); });
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(R"(^\[App\] Unhandled error in QPushButton .*disk I/O error$)"));
        QTest::mouseClick(&button, Qt::LeftButton);

        bool later = false;
        QTimer::singleShot(0, this, [] { throw std::runtime_error("server gone"); });
        QTimer::singleShot(0, this, [&] { later = true; });
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(R"(server gone$)"));
        QTRY_VERIFY(later);
    }
};

} // namespace kestrova

using kestrova::GuardedApplicationTest;
KESTROVA_TEST(GuardedApplicationTest)
#include "guarded_application_test.moc"
