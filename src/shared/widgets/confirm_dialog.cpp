#include "shared/widgets/confirm_dialog.h"

#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/scan_enter_guard.h"
#include "shared/widgets/tap_outside_barrier.h"
#include "shared/widgets/wedge_decoder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrova {

namespace {

// Drops the characters of a burst typed into the dialog and shows the note at its second key; a
// lone key typed by hand keeps its effect (Space presses the focused button).
class BurstKeys : public QObject {
public:
    BurstKeys(QDialog* dialog, QLabel* note) : QObject(dialog), dialog_(dialog), note_(note) {
        monotonic_.start();
        qApp->installEventFilter(this);
    }
    ~BurstKeys() override {
        if (qApp) qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
        // A key travels from the focused widget up through its parents: it is read once, where it starts.
        QWidget* focus = QApplication::focusWidget();
        QWidget* target = focus && (focus == dialog_ || dialog_->isAncestorOf(focus)) ? focus : dialog_.data();
        if (watched != target || !dialog_->isVisible()) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->isAutoRepeat()) return false;
        const QString text = key->text();
        if (text.isEmpty() || text.at(0).unicode() < 32 || text.at(0).unicode() == 127) return false;
        // The event's own time is the scanner's rhythm; synthetic events carry 0.
        const qint64 timeMs = key->timestamp() ? qint64(key->timestamp()) : monotonic_.elapsed();
        const bool burst = decoder_.continues(timeMs);
        decoder_.keyDown(timeMs, false, text);
        if (!burst) return false;
        show();
        return true;
    }

public:
    void show() {
        if (!note_ || !dialog_ || note_->isVisible()) return;
        note_->show();
        // The line is taken in below the text; the dialog keeps its width and grows down.
        if (QLayout* layout = dialog_->layout()) {
            layout->activate();
            const int wanted = layout->hasHeightForWidth() ? layout->totalHeightForWidth(dialog_->width())
                                                           : layout->totalSizeHint().height();
            if (wanted > dialog_->height()) dialog_->resize(dialog_->width(), wanted);
        }
    }

private:
    QPointer<QDialog> dialog_;
    QPointer<QLabel> note_;
    WedgeDecoder decoder_;
    QElapsedTimer monotonic_;
};

} // namespace

QLabel* ConfirmDialog::makeScanNote(const QString& text, QWidget* parent) {
    auto* note = new QLabel(text, parent);
    note->setObjectName(QStringLiteral("scanNote"));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: %1;").arg(palette::orange.name()));
    note->hide();
    return note;
}

void ConfirmDialog::keepScansOut(QDialog* dialog, QLabel* note) {
    auto* keys = new BurstKeys(dialog, note);
    // The burst's Enter is held back and answers nothing; the note says why the code went nowhere.
    QPointer<BurstKeys> shown(keys);
    ScanEnterGuard::install(dialog, {}, [shown](QWidget*) {
        if (shown) shown->show();
    });
}

ConfirmDialog::ConfirmDialog(const QString& title, const QString& text, const QString& noLabel,
                             const QString& yesLabel, bool destructive, QWidget* parent)
    : QDialog(parent), no_(new QPushButton(noLabel)), yes_(new QPushButton(yesLabel)),
      scanNote_(makeScanNote(kScanIgnored, this)) {
    setWindowTitle(title);
    setMinimumWidth(theme::scaledPixels(360));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(14);
    auto* titleLabel = new QLabel(title);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setProperty("role", "titleLarge");
    auto* textLabel = new QLabel(text);
    textLabel->setObjectName(QStringLiteral("questionText"));
    textLabel->setTextFormat(Qt::PlainText);
    textLabel->setWordWrap(true);
    layout->addWidget(titleLabel);
    layout->addWidget(textLabel);
    layout->addWidget(scanNote_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(no_);
    buttons->addWidget(yes_);
    layout->addLayout(buttons);
    if (destructive)
        yes_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                           " border-radius: 4px; padding: 8px 16px; }")
                                .arg(palette::red.name()));
    no_->setAutoDefault(false);
    yes_->setAutoDefault(false);
    connect(no_, &QPushButton::clicked, this, &QDialog::reject);
    connect(yes_, &QPushButton::clicked, this, &QDialog::accept);
    keepScansOut(this, scanNote_);
}

void ConfirmDialog::setScanNote(const QString& text) { scanNote_->setText(text); }

ConfirmDialog* ConfirmDialog::ask(QWidget* over, const QString& title, const QString& text, const QString& noLabel,
                                  const QString& yesLabel, std::function<void(bool)> answer, bool destructive,
                                  bool tapOutsideCloses) {
    auto* dialog = new ConfirmDialog(title, text, noLabel, yesLabel, destructive);
    TapOutsideBarrier::open(dialog, over, tapOutsideCloses, [done = std::move(answer)](int result) {
        if (done) done(result == QDialog::Accepted);
    });
    return dialog;
}

} // namespace kestrova
