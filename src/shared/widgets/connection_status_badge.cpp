/*
 * Paints a chip for the database mode and opens a dialog with the details. Neither keeps a copy of
 * the mode or the count: both read DatabaseService again at each drawing, so they cannot disagree
 * with it. The service's signals and the start and end of a forced test all go through redraw,
 * which measures and repaints the chip and emits stateChanged; the open dialog refreshes itself on
 * that signal. The one state the badge owns is the flag of a running forced test, which the dialog
 * shows as a spinner on its retry button.
 */
#include "shared/widgets/connection_status_badge.h"

#include "core/database/database_service.h"
#include "core/utils/errors.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"

#include <QDebug>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace kestrova {

namespace {

// Pixel measures shared by sizeHint and paintEvent; the two must change together or the text is
// cut.
constexpr int kPadX = 10, kPadY = 6, kDot = 8, kGap = 6;

QColor modeColour() { return DatabaseService::instance().isOnline() ? palette::green : palette::red; }

// A small turning arc shown in place of the retry button's text.
class _Spinner : public QWidget {
public:
    explicit _Spinner(QWidget* parent) : QWidget(parent) {
        setFixedSize(16, 16);
        timer_.setInterval(50);
        connect(&timer_, &QTimer::timeout, this, [this] {
            // 30 degrees each 50 ms make a full turn in 12 steps, that is 600 ms.
            angle_ = (angle_ + 30) % 360;
            update();
        });
        timer_.start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette().color(QPalette::ButtonText), 2));
        // drawArc counts in sixteenths of a degree, counter-clockwise when positive: the negated
        // angle turns the arc clockwise, and 270 * 16 leaves a quarter of the circle open. The
        // rectangle stays 2 pixels inside the widget so the 2-pixel pen is not clipped.
        p.drawArc(QRectF(2, 2, 12, 12), -angle_ * 16, 270 * 16);
    }

private:
    QTimer timer_;
    int angle_ = 0;
};

// The detail dialog: drawn again from the mode and the badge's state whenever they change.
class _ConnectionDetailDialog : public QDialog {
public:
    // The parent is the badge's window and not the badge, so the dialog can outlive the badge;
    // this is why badge_ is a guarded pointer tested before use.
    explicit _ConnectionDetailDialog(ConnectionStatusBadge* badge) : QDialog(badge->window()), badge_(badge) {
        setModal(true);
        setAttribute(Qt::WA_DeleteOnClose);
        setMinimumWidth(420);
        auto* layout = new QVBoxLayout(this);
        title_ = new QLabel(this);
        title_->setFont(theme::scaledFont(18, QFont::DemiBold));
        title_->setTextFormat(Qt::PlainText);
        body_ = new QLabel(this);
        body_->setWordWrap(true);
        body_->setTextFormat(Qt::PlainText);
        count_ = new QLabel(this);
        count_->setTextFormat(Qt::PlainText);
        problems_ = new QLabel(this);
        problems_->setObjectName(QStringLiteral("journalProblems"));
        problems_->setTextFormat(Qt::PlainText);
        problems_->setWordWrap(true);
        layout->addWidget(title_);
        layout->addWidget(body_);
        layout->addSpacing(12);
        layout->addWidget(count_);
        layout->addWidget(problems_);

        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        close_ = new QPushButton(QStringLiteral("Fermer"), this);
        close_->setFlat(true);
        connect(close_, &QPushButton::clicked, this, &QDialog::accept);
        retry_ = new QPushButton(this);
        retry_->setObjectName(QStringLiteral("retryButton"));
        retry_->setDefault(true);
        auto* retryLayout = new QHBoxLayout(retry_);
        retryLayout->setContentsMargins(0, 0, 0, 0);
        spinner_ = new _Spinner(retry_);
        retryLayout->addWidget(spinner_, 0, Qt::AlignCenter);
        connect(retry_, &QPushButton::clicked, this, [this] {
            if (!badge_) return;
            // The test ends later, when the dialog may already be closed and deleted.
            QPointer<_ConnectionDetailDialog> self(this);
            badge_->forceRecheck([self] {
                if (self) self->refresh();
            });
            refresh();
        });
        buttons->addWidget(close_);
        buttons->addWidget(retry_);
        layout->addLayout(buttons);
        // Covers changes of mode, count and test state alike, since the badge sends them through
        // this one signal. The dialog as context ends the connection when it is deleted.
        connect(badge, &ConnectionStatusBadge::stateChanged, this, [this] { refresh(); });
        refresh();
    }

    // Rebuilds the whole content from the current state, so it can be called at any time and
    // repeatedly, as happens on a retry: once by the badge's signal and once by the click itself.
    void refresh() {
        const bool online = DatabaseService::instance().isOnline();
        const QString title = online ? QStringLiteral("Connecté à PostgreSQL") : QStringLiteral("Mode hors-ligne");
        setWindowTitle(title);
        title_->setText(title);
        body_->setText(online ? QStringLiteral("Les opérations sont enregistrées directement sur le serveur.")
                              : QStringLiteral("Les opérations sont enregistrées localement et seront synchronisées "
                                               "automatiquement au retour de la connexion."));
        const int pending = badge_ ? badge_->pendingCount() : 0;
        count_->setText(QString::number(pending) + QStringLiteral(" opération(s) en attente de synchronisation"));
        QStringList lines;
        // Table and reason go in through one arg call, so a "%4" inside the table's name is not
        // taken for the place of the reason. An entry 12 that still waits reads "En attente n° 12
        // (table) : reason".
        for (const SyncJournal::Problem& p : DatabaseService::instance().journalProblems())
            lines << QStringLiteral("%1 n° %2 (%3) : %4")
                         .arg(p.refused ? QStringLiteral("Refusée par le serveur") : QStringLiteral("En attente"))
                         .arg(p.id).arg(p.table, p.reason);
        problems_->setText(lines.join(QLatin1Char('\n')));
        problems_->setVisible(!lines.isEmpty());
        // While a test runs the button is disabled and loses its text, leaving its place to the
        // spinner. Online there is nothing to retry and the button is hidden.
        const bool rechecking = badge_ && badge_->isRechecking();
        retry_->setVisible(!online);
        retry_->setEnabled(!rechecking);
        retry_->setText(rechecking ? QString() : QStringLiteral("Réessayer maintenant"));
        spinner_->setVisible(rechecking);
    }

private:
    QPointer<ConnectionStatusBadge> badge_;
    QLabel* title_;
    QLabel* body_;
    QLabel* count_;
    QLabel* problems_;
    QPushButton* close_;
    QPushButton* retry_;
    _Spinner* spinner_;
};

} // namespace

ConnectionStatusBadge::ConnectionStatusBadge(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus); // the till's scanner keeps the focus
    connect(this, &QAbstractButton::clicked, this, &ConnectionStatusBadge::showDetail);
    // A mode change alters colour and text, a count change the text; both need the chip measured
    // again, not just repainted.
    connect(&DatabaseService::instance(), &DatabaseService::modeChanged, this, [this] { refreshPending(); });
    connect(&DatabaseService::instance(), &DatabaseService::pendingCountChanged, this, [this] { refreshPending(); });
}

int ConnectionStatusBadge::pendingCount() const { return DatabaseService::instance().pendingCount(); }

// Online the count is left out even when entries wait. Offline, 0 gives "Hors ligne" and 3 gives
// "Hors ligne · 3 en attente".
QString ConnectionStatusBadge::badgeText() const {
    if (DatabaseService::instance().isOnline()) return QStringLiteral("En ligne");
    const int pending = pendingCount();
    if (pending < 1) return QStringLiteral("Hors ligne");
    return QStringLiteral("Hors ligne · %1 en attente").arg(pending);
}

QSize ConnectionStatusBadge::sizeHint() const {
    const QFontMetrics metrics(theme::scaledFont(13, QFont::DemiBold));
    // The fixed part is 10 * 2 + 8 + 6 + 2 = 36 pixels beside the text; the last 2 leave one pixel
    // for the border on either side.
    return {kPadX * 2 + kDot + kGap + metrics.horizontalAdvance(badgeText()) + 2,
            kPadY * 2 + qMax(kDot, metrics.height()) + 2};
}

void ConnectionStatusBadge::refreshPending() { redraw(); }

void ConnectionStatusBadge::redraw() {
    // The text's width changes with the state, so the layout must ask for the size again before
    // the repaint is of use.
    updateGeometry();
    update();
    emit stateChanged();
}

void ConnectionStatusBadge::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new text scale: the bar measures the badge again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) updateGeometry();
}

void ConnectionStatusBadge::paintEvent(QPaintEvent*) {
    const QColor colour = modeColour();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards, so that the 1-pixel outline, centred on its path, falls inside the
    // widget.
    const QRectF chip = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(palette::withAlpha(colour, 0.4), 1));
    p.setBrush(palette::withAlpha(colour, 0.12));
    p.drawRoundedRect(chip, chip.height() / 2, chip.height() / 2);

    const qreal dotTop = (height() - kDot) / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QRectF(kPadX + 1, dotTop, kDot, kDot));

    p.setFont(theme::scaledFont(13, QFont::DemiBold));
    p.setPen(colour);
    // The text starts at 10 + 1 + 8 + 6 = 25. At the hinted width of 36 plus the text, this
    // rectangle is 2 pixels wider than the text and ends 9 before the right edge.
    const QRectF textRect(kPadX + 1 + kDot + kGap, 0, width() - (kPadX * 2 + kDot + kGap), height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, badgeText());
}

void ConnectionStatusBadge::showDetail() {
    // The pointer clears itself once the closed dialog is deleted, so a second tap opens no second
    // dialog meanwhile.
    if (detail_) return;
    auto* dialog = new _ConnectionDetailDialog(this);
    detail_ = dialog;
    dialog->open();
}

void ConnectionStatusBadge::forceRecheck(std::function<void()> after) {
    // A call during a running test is dropped together with its `after`, which is then not called.
    if (rechecking_) return;
    // Set before redraw, because the dialog reads the flag while stateChanged is being emitted.
    rechecking_ = true;
    redraw();
    QPointer<ConnectionStatusBadge> self(this);
    DatabaseService::instance().recheckConnection(
        [self, after](bool) {
            // If the badge is gone, `after` is skipped as well. Otherwise the flag is cleared
            // before the refresh, so listeners see the test as ended. The result passed in is
            // ignored, the mode being read from the service.
            if (!self) return;
            self->rechecking_ = false;
            self->refreshPending();
            if (after) after();
        },
        DatabaseService::Trigger::User);
}

} // namespace kestrova
