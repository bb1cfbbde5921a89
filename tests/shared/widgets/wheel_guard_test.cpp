// The wheel over a guarded page: it scrolls the page, except over a control or a box that holds the
// keyboard, which takes it. A box of several lines sends the wheel to its own scroll bar; guarded
// both, they once sent it back and forth until the stack ran out.
#include "shared/widgets/wheel_guard.h"
#include "test_registry.h"
#include "wheel_events.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>
#include <memory>

using namespace kestrova;

namespace {

// What the wheel can change of each control: its value, or how far its box is scrolled.
int valueOf(QWidget* w) {
    if (auto* box = qobject_cast<QAbstractScrollArea*>(w)) return box->verticalScrollBar()->value();
    if (auto* slider = qobject_cast<QAbstractSlider*>(w)) return slider->value();
    if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->currentIndex();
    if (auto* spin = qobject_cast<QSpinBox*>(w)) return spin->value();
    return 0;
}

QString lines(int n) {
    QStringList out;
    for (int i = 1; i <= n; ++i) out << QStringLiteral("Merci de votre visite, ligne %1").arg(i);
    return out.join(u'\n');
}

} // namespace

class WheelGuardTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QScrollArea> window_;

    QScrollBar* pageBar() const { return window_->verticalScrollBar(); }
    template <typename T> T* control(const char* name) const { return window_->widget()->findChild<T*>(name); }

private slots:
    // A page taller than its window: a footer box whose text overflows it, a footer box with room
    // to spare, a list, a slider, a list box, a number box and a plain field, between two spacers.
    void init() {
        window_ = std::make_unique<QScrollArea>();
        window_->setWidgetResizable(true);
        auto* page = new QWidget;
        auto* layout = new QVBoxLayout(page);
        auto add = [&](QWidget* w, const char* name) {
            w->setObjectName(name);
            layout->addWidget(w);
        };
        layout->addSpacing(500);
        auto* full = new QPlainTextEdit(lines(40));
        full->setFixedHeight(90);
        add(full, "footer");
        auto* roomy = new QPlainTextEdit(QStringLiteral("Merci de votre visite"));
        roomy->setFixedHeight(90);
        add(roomy, "roomyFooter");
        auto* rich = new QTextEdit;
        rich->setPlainText(lines(40));
        rich->setFixedHeight(90);
        add(rich, "richBox");
        auto* list = new QListWidget;
        for (int i = 0; i < 40; ++i) list->addItem(QStringLiteral("Article %1").arg(i));
        list->setFixedHeight(90);
        add(list, "list");
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setRange(0, 100);
        slider->setValue(50);
        add(slider, "slider");
        auto* combo = new QComboBox;
        combo->addItems({"DA", "€", "$", "£"});
        combo->setCurrentIndex(1);
        add(combo, "combo");
        auto* spin = new QSpinBox;
        spin->setRange(0, 100);
        spin->setValue(50);
        add(spin, "spin");
        add(new QLineEdit, "line");
        layout->addSpacing(900);
        window_->setWidget(page);
        window_->resize(600, 500);
        WheelGuard::guardChildren(page);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        QVERIFY(pageBar()->maximum() > 0);
    }
    void cleanup() { window_.reset(); }

    void theWheelScrollsThePageOrTheControlHoldingTheKeyboard_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("under");  // where the wheel turns: the control, or its box's scroll bar
        QTest::addColumn<bool>("keyboard");
        for (const char* name : {"footer", "roomyFooter", "richBox", "list"}) {
            for (bool keyboard : {false, true}) {
                const char* holding = keyboard ? "holding the keyboard" : "without the keyboard";
                QTest::addRow("%s, %s", name, holding) << name << "box" << keyboard;
                QTest::addRow("%s's scroll bar, %s", name, holding) << name << "bar" << keyboard;
            }
        }
        for (const char* name : {"slider", "combo", "spin", "line"}) {
            QTest::addRow("%s, without the keyboard", name) << name << "control" << false;
            QTest::addRow("%s, holding the keyboard", name) << name << "control" << true;
        }
    }
    void theWheelScrollsThePageOrTheControlHoldingTheKeyboard() {
        QFETCH(QString, control);
        QFETCH(QString, under);
        QFETCH(bool, keyboard);
        auto* target = window_->widget()->findChild<QWidget*>(control);
        QVERIFY(target);
        window_->ensureWidgetVisible(target);
        if (keyboard) {
            target->setFocus(Qt::MouseFocusReason);
            QTRY_VERIFY(target->hasFocus());
        } else {
            window_->setFocus();
        }
        const int page = pageBar()->value();
        const int value = valueOf(target);
        const auto* box = qobject_cast<QAbstractScrollArea*>(target);
        const bool overflows = box && box->verticalScrollBar()->maximum() > 0;
        test::turnWheelOver(under == "bar" ? box->verticalScrollBar() : target);
        // A plain field takes no wheel: it goes on to the page, keyboard or not.
        const bool takes = keyboard && control != "line" && (!box || overflows);
        if (takes) {
            QVERIFY2(valueOf(target) != value, "the control holding the keyboard takes the wheel");
            QCOMPARE(pageBar()->value(), page);
        } else {
            QCOMPARE(valueOf(target), value);
            QVERIFY2(pageBar()->value() > page, "the page scrolls");
        }
    }

    // The wheel gives the keyboard to no guarded control; a click still does. A box's own scroll
    // bars take the keyboard no more than before.
    void onlyAClickGivesTheKeyboard() {
        for (const char* name : {"footer", "slider", "combo", "spin"}) {
            auto* w = window_->widget()->findChild<QWidget*>(name);
            QVERIFY(w);
            QVERIFY2(!(w->focusPolicy() & 0x4), name);  // no wheel focus
            QVERIFY2(w->focusPolicy() & Qt::ClickFocus, name);
        }
        QCOMPARE(control<QPlainTextEdit>("footer")->verticalScrollBar()->focusPolicy(), Qt::NoFocus);
    }
};

KESTROVA_TEST(WheelGuardTest)
#include "wheel_guard_test.moc"
