#include "splash_app.h"

#include "app.h"
#include "core/database/database_service.h"
#include "core/database/db_config.h"
#include "core/phone_link/barcode_tcp_service.h"
#include "core/services/backup_service.h"
#include "core/services/desktop_shortcut_service.h"
#include "core/utils/errors.h"
#include "core/utils/log.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/app_logo.h"

#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QTimer>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLockFile>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrova {

namespace {
QLabel* whiteText(const QString& text, double opacity, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(theme::scaledFont(14));
    label->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, %1); background: transparent;").arg(opacity));
    return label;
}

} // namespace

SplashApp::SplashApp(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("QOR - Kestrova"));
    setObjectName(QStringLiteral("splash"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#splash { background: %1; }").arg(palette::darkBackground.name()));

    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    auto* logo = new AppLogo(80, 32, QColor(Qt::white), this);
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addSpacing(4);
    layout->addWidget(whiteText(QStringLiteral("by QOR"), 0.54, this));
    layout->addSpacing(12);
    layout->addWidget(whiteText(QStringLiteral("v0.1"), 0.38, this));
    layout->addSpacing(32);
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 0);  // endless
    progress_->setTextVisible(false);
    progress_->setFixedSize(240, 4);
    progress_->setStyleSheet(QStringLiteral(
        "QProgressBar { background: rgba(255,255,255,31); border: none; }"
        "QProgressBar::chunk { background: rgba(255,255,255,138); }"));
    layout->addWidget(progress_, 0, Qt::AlignHCenter);
    error_ = whiteText(QString(), 0.87, this);
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(palette::orange.name()));
    error_->hide();
    layout->addSpacing(16);
    layout->addWidget(error_);
    quit_ = new QPushButton(QStringLiteral("Quitter"), this);
    quit_->hide();
    connect(quit_, &QPushButton::clicked, qApp, &QApplication::quit);
    layout->addWidget(quit_, 0, Qt::AlignHCenter);
    layout->addStretch();
}

SplashApp::~SplashApp() = default;

bool SplashApp::lockLocalDatabase(const QString& databasePath) {
    // The folder may not exist yet on a first start; a folder that cannot be made is the
    // database's own error, reported when it is opened.
    if (!QDir().mkpath(QFileInfo(databasePath).absolutePath())) return true;
    auto lock = std::make_unique<QLockFile>(databasePath + QStringLiteral(".lock"));
    // Never stale by age: the till runs for days. A lock left by a copy that crashed names a
    // process that is gone, and is taken over.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        lock_ = std::move(lock);
        return true;
    }
    if (lock->error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host, application;
        lock->getLockInfo(&pid, &host, &application);
        qWarning().noquote() << QStringLiteral("[App] The local database is in use by process %1 on %2").arg(pid).arg(host);
        showFailure(alreadyOpenText());
    } else {
        // A read-only documents folder, say: the splash alone would say why, and nobody reads it
        // from the log.
        const QString why = lock->error() == QLockFile::PermissionError ? QStringLiteral("permission denied")
                                                                        : QStringLiteral("unknown error");
        Log::warning("App", QStringLiteral("Cannot create the lock file %1 (%2): the local database is not opened")
                                .arg(QDir::toNativeSeparators(lock->fileName()), why));
        showFailure(QStringLiteral("La base de données locale n'a pas pu être ouverte :\n"
                                   "le verrou %1 ne peut pas être créé.")
                        .arg(QDir::toNativeSeparators(lock->fileName())));
    }
    return false;
}

QString SplashApp::alreadyOpenText() {
    return QStringLiteral("QOR - Kestrova est déjà ouvert sur cet ordinateur.\nUtilisez la fenêtre déjà ouverte.");
}

App* SplashApp::app() const { return app_; }

QString SplashApp::errorMessage() const { return error_->isHidden() ? QString() : error_->text(); }

void SplashApp::showFailure(const QString& message) {
    progress_->hide();
    error_->setText(message);
    error_->show();
    quit_->show();
}

QElapsedTimer& SplashApp::sinceStart() {
    static QElapsedTimer timer;
    return timer;
}

void SplashApp::initAfterFirstFrame() {
    initPending_ = true;
    installEventFilter(this);
    // A window the system never draws (minimised at start, say) still starts the till.
    QTimer::singleShot(isVisible() ? 500 : 0, this, [this] {
        if (!std::exchange(initPending_, false)) return;
        removeEventFilter(this);
        init();
    });
}

bool SplashApp::eventFilter(QObject* watched, QEvent* event) {
    // The splash's first paint: init runs once it has been put on the screen.
    if (watched == this && event->type() == QEvent::Paint && initPending_) {
        initPending_ = false;
        removeEventFilter(this);
        QTimer::singleShot(0, this, &SplashApp::init);
    }
    // The till's first frame: every widget of it is painted in the pass that follows.
    if (app_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == app_.data()) {
        qApp->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] {
            Log::info("App", QStringLiteral("Till shown %1 ms after start (%2)")
                                 .arg(sinceStart().isValid() ? sinceStart().elapsed() : -1)
                                 .arg(steps_));
        });
    }
    return QWidget::eventFilter(watched, event);
}

void SplashApp::init() {
    QElapsedTimer step;
    step.start();
    const auto mark = [&](const char* what) {
        steps_ += QStringLiteral("%1%2 %3 ms").arg(steps_.isEmpty() ? QString() : QStringLiteral(", "), QLatin1String(what))
                      .arg(step.restart());
    };
    if (sinceStart().isValid()) steps_ = QStringLiteral("splash drawn at %1 ms").arg(sinceStart().elapsed());
    if (!lock_ && !lockLocalDatabase(DatabaseService::defaultLocalPath())) return;
    mark("lock");
    BackupService::tightenShopFiles(DatabaseService::defaultLocalPath());
    DbConfig::keepPreferencesPrivate();
    try {
        DatabaseService::instance().initDatabase();
    } catch (const std::exception& e) {
        showFailure(QStringLiteral("La base de données locale n'a pas pu être ouverte :\n%1").arg(errorText(e)));
        return;
    }
    mark("database");
    DesktopShortcutService::ensureDesktopShortcut();
    // A busy port leaves the till without the phone link; the till says so (startError).
    BarcodeTcpService::instance().start();
    DatabaseService::instance().startPeriodicChecks();
    mark("shortcut, phone link and checks");

    app_ = new App;
    app_->setAttribute(Qt::WA_DeleteOnClose);
    mark("till built");
    if (sinceStart().isValid()) qApp->installEventFilter(this);
    // The till is laid out for the whole screen: a window as large as the screen inside a frame
    // would put its bottom row (hints, held carts, pagers) off the screen.
    app_->resize(size().expandedTo(QSize(1366, 768)));
    app_->showMaximized();
    ready_ = true;
    hide();
    mark("shown");
    emit readyChanged();
}

} // namespace kestrova
