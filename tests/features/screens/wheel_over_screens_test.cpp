// The wheel over every list box, number box and slider of every screen, found by what it is: while
// the control does not hold the keyboard its value stays as it was; clicked into, it takes the
// wheel as usual, which shows the wheel reached it.
#include "core/models/product.h"
#include "core/providers/app_settings_provider.h"
#include "core/providers/font_size_provider.h"
#include "features/manager/dashboard_tabs.h"
#include "features/manager/manager_provider.h"
#include "features/manager/tabs/barcode_generator_panel.h"
#include "features/manager/tabs/sales_history_tab.h"
#include "features/manager/widgets/product_form_dialog.h"
#include "features/manager/widgets/promo_code_form_dialog.h"
#include "features/manager/widgets/stock_adjust_dialog.h"
#include "features/pos/widgets/product_browser_dialog.h"

#include "../manager/back_office_fixture.h"
#include "test_database.h"
#include "test_registry.h"
#include "text_scale.h"
#include "wheel_events.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <memory>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// A scroll bar is a QAbstractSlider too, but the wheel is meant to move it, so it is ruled out by
// hand. Date, time and number boxes all come in through QAbstractSpinBox.
bool isValueControl(const QWidget* w) {
    return (qobject_cast<const QAbstractSlider*>(w) && !qobject_cast<const QScrollBar*>(w)) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w);
}

// Call only with a widget that passed isValueControl(): the last cast is used without a null
// check. Strings let one comparison serve all three kinds of control.
QString valueOf(QWidget* w) {
    if (auto* combo = qobject_cast<QComboBox*>(w)) return QString::number(combo->currentIndex());
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) return spin->text();
    return QString::number(qobject_cast<QAbstractSlider*>(w)->value());
}

// Whether the wheel has anywhere to move the control, one way or the other.
bool hasRoom(QWidget* w) {
    if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->count() > 1;
    if (auto* slider = qobject_cast<QAbstractSlider*>(w)) return slider->maximum() > slider->minimum();
    // A spin box counts as having room whatever its range, so the focused half of the test runs on
    // each one.
    return true;
}

QString nameOf(QWidget* w) {
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
}

// Brings the page of every tab or stack that holds `w` to the front.
void bringForward(QWidget* w) {
    // Climbs from the control to its window, so with nested tabs the inner page is switched first,
    // then the outer. A QTabWidget keeps its pages in a stack of its own; going through the tab
    // widget keeps the tab bar in step.
    for (QWidget* page = w; page && !page->isWindow(); page = page->parentWidget()) {
        auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
        if (!stack) continue;
        if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget())) tabs->setCurrentWidget(page);
        else stack->setCurrentWidget(page);
    }
    QCoreApplication::processEvents();
}

// A calendar's year box shows only while the year is being typed.
bool insideCalendar(const QWidget* w) {
    for (const QWidget* up = w->parentWidget(); up; up = up->parentWidget())
        if (qobject_cast<const QCalendarWidget*>(up)) return true;
    return false;
}

void scrollIntoSight(QWidget* w) {
    // Nested scroll areas are handled from the innermost outwards, since an inner area may itself
    // lie outside the view of the outer one.
    for (QWidget* up = w->parentWidget(); up && !up->isWindow(); up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up)) area->ensureWidgetVisible(w);
    QCoreApplication::processEvents();
}

// These texts are both the row labels and the keys open() compares against. One added here without
// a branch there makes open() return null, and its row fails.
const char* const kDialogs[] = {"code generator", "product form", "promo code form", "stock count", "till product browser"};

} // namespace

class WheelOverScreensTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TestDatabase> db_;
    // The tabs are built on these three providers. A tab belongs to a local of the test function,
    // so it is gone before cleanup() resets them.
    std::unique_ptr<ManagerProvider> manager_;
    std::unique_ptr<AppSettingsProvider> settings_;
    std::unique_ptr<FontSizeProvider> fontSize_;
    std::unique_ptr<QWidget> host_;

    // The screen named, shown as the program shows it; a dialog opens over the host window.
    QWidget* open(const QString& name, std::unique_ptr<QWidget>& owned) {
        for (DashboardTab tab : kDashboardTabs) {
            if (dashboardTabLabel(tab) != name) continue;
            // Only a tab goes into `owned`. For a dialog it stays empty, which the end of the test
            // relies on to tell the two apart.
            owned.reset(createDashboardTab(tab, BackOfficeContext{*manager_, *settings_, *fontSize_, {}}));
            owned->resize(1366, 720);
            owned->show();
            // The history's filters are folded away until asked for.
            if (auto* history = qobject_cast<SalesHistoryTab*>(owned.get())) history->filterToggle()->click();
            return owned.get();
        }
        if (name == "code generator")
            return BarcodeGeneratorPanel::showInDialog(host_.get(), std::nullopt, BarcodeGeneratorType::qrCode);
        if (name == "product form") return ProductFormDialog::openOver(host_.get(), std::nullopt, {});
        if (name == "promo code form") return PromoCodeFormDialog::openOver(host_.get(), std::nullopt, {});
        if (name == "stock count") return StockAdjustDialog::openOver(host_.get(), 97, {});
        if (name == "till product browser") {
            // Page 0 holds two products in different categories and later pages are empty. The ids
            // come out as 1 and 2, the barcodes as 613000000 and 613000001.
            auto loader = [](int, int page) {
                QList<Product> shown;
                if (page > 0) return shown;
                for (const char* category : {"Boissons", "Épicerie"}) {
                    Product p;
                    p.id = shown.size() + 1;
                    p.barcode = QStringLiteral("61300000%1").arg(shown.size());
                    p.title = QStringLiteral("Article %1").arg(category);
                    p.category = QString::fromUtf8(category);
                    p.retailPrice = 1250;
                    shown << p;
                }
                return shown;
            };
            auto* dialog = new ProductBrowserDialog(QStringLiteral("DA"), [](const QString&) {}, host_.get(), loader);
            // Nothing in the test owns this dialog, so closing it has to delete it.
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            // open() returns at once, where exec() would block the test in a loop of its own.
            dialog->open();
            return dialog;
        }
        return nullptr;
    }

private slots:
    void init() {
        db_ = std::make_unique<TestDatabase>();
        manager_ = std::make_unique<ManagerProvider>();
        settings_ = std::make_unique<AppSettingsProvider>();
        fontSize_ = std::make_unique<FontSizeProvider>();
        host_ = std::make_unique<QWidget>();
        host_->resize(1366, 768);
        host_->show();
        QVERIFY(QTest::qWaitForWindowExposed(host_.get()));
    }
    void cleanup() {
        // A failed check returns before the dialog is closed, so one may still be up here. The
        // host therefore goes first, while the providers and the database still exist.
        host_.reset();
        manager_.reset();
        settings_.reset();
        fontSize_.reset();
        db_.reset();
    }

    void theWheelChangesNoControlWithoutTheKeyboard_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<double>("scale");
        QStringList screens;
        // Taken from the same list open() searches, so a new tab gets its rows without a change
        // here. Each screen gives two, such as "stock count, 1.0" and "stock count, 1.6".
        for (DashboardTab tab : kDashboardTabs) screens << dashboardTabLabel(tab);
        for (const char* dialog : kDialogs) screens << QString::fromLatin1(dialog);
        for (const QString& screen : screens)
            for (double scale : {1.0, 1.6})
                QTest::addRow("%s, %.1f", qPrintable(screen), scale) << screen << scale;
    }
    void theWheelChangesNoControlWithoutTheKeyboard() {
        QFETCH(QString, screen);
        QFETCH(double, scale);
        // Set before open() so the screen is built under this scale, and named so that it lasts
        // for the whole row.
        const TextScale textScale(scale);
        addCatalogueProduct(QStringLiteral("6130000000017"), QStringLiteral("Couscous moyen Ferrero 1 kg"));
        std::unique_ptr<QWidget> owned;
        QPointer<QWidget> shown = open(screen, owned);
        QVERIFY(shown);
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        // Products arriving late could alter a list by themselves and be mistaken for the wheel's
        // doing.
        if (auto* browser = qobject_cast<ProductBrowserDialog*>(shown.data())) QTRY_VERIFY(!browser->isLoading());
        QCoreApplication::processEvents();

        QStringList hidden;
        int turned = 0;
        for (QWidget* control : shown->findChildren<QWidget*>()) {
            if (!isValueControl(control) || insideCalendar(control)) continue;
            // A list box's popup is a window of its own, and no control.
            if (control->window() != shown->window()) continue;
            // Bringing one control's page forward can hide others, so visibility is checked afresh
            // for each control as its turn comes.
            if (!control->isVisible()) bringForward(control);
            if (!control->isVisible()) {
                // Gathered rather than failed on the spot, so one run names every control that
                // could not be reached.
                hidden << nameOf(control);
                continue;
            }
            scrollIntoSight(control);
            const QString name = nameOf(control);
            // The keyboard elsewhere, then none at all.
            for (bool focusElsewhere : {true, false}) {
                if (focusElsewhere) shown->window()->setFocus();
                else if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
                QVERIFY2(!control->hasFocus(), qPrintable(name));
                const QString before = valueOf(control);
                // Both directions are tried, as a control at one end of its range can move only
                // the other way. The notches add up to zero, so the value is compared after each:
                // a final look could find it back at its start.
                for (int notches : {-1, 1, 1, -1}) {
                    test::turnWheelOver(control, notches);
                    QVERIFY2(valueOf(control) == before, qPrintable(name + " changed under the wheel"));
                }
            }
            if (hasRoom(control)) {
                control->setFocus(Qt::MouseFocusReason);
                // A compound control may pass the focus to a child, such as the line edit of an
                // editable list box.
                QVERIFY2(control->hasFocus() || control->isAncestorOf(QApplication::focusWidget()), qPrintable(name));
                const QString before = valueOf(control);
                bool moved = false;
                for (int notches : {-1, 1, 1}) {
                    test::turnWheelOver(control, notches);
                    // Remembers any change, because the second notch can undo the first. At one
                    // end of the range the first notch may do nothing and the next one moves it.
                    moved = moved || valueOf(control) != before;
                }
                QVERIFY2(moved, qPrintable(name + " took no wheel while holding the keyboard"));
            }
            ++turned;
        }
        QVERIFY2(hidden.isEmpty(), qPrintable("never shown: " + hidden.join(", ")));
        // The count is only logged: a screen without such controls passes with 0.
        qInfo().noquote() << screen << turned << "controls";
        // A tab has no parent and so is a window as well; the second test leaves it to `owned`,
        // and only a dialog is closed here.
        if (!shown->isWindow() || shown == owned.get()) return;
        shown->close();
    }
};

KESTROVA_TEST(WheelOverScreensTest)
#include "wheel_over_screens_test.moc"
