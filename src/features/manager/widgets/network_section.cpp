#include "features/manager/widgets/network_section.h"

#include "core/database/connection_manager.h"
#include "core/database/database_service.h"
#include "core/database/db_config.h"
#include "core/database/server_address.h"
#include "core/utils/errors.h"
#include "features/manager/widgets/scan_line.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/scan_enter_guard.h"
#include "shared/widgets/snack_bar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace kestrova {

namespace {
constexpr int kSnackMs = 3000;
const QColor kInfoBlue{0x19, 0x76, 0xD2};
} // namespace

QString NetworkSection::addressCharacters(const QString& typed) {
    QString kept;
    for (QChar c : typed)
        if (c.isDigit() && c.unicode() < 128) kept += c;
        else if (c == QLatin1Char('.')) kept += c;
    return kept;
}

NetworkSection::NetworkSection(QWidget* parent)
    : QWidget(parent), status_(new QLabel), address_(new QLineEdit), test_(new QPushButton(QStringLiteral("Tester"))),
      save_(new QPushButton(QStringLiteral("Enregistrer"))) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    status_->setObjectName(QStringLiteral("networkStatus"));
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    layout->addWidget(status_);

    auto* row = new QHBoxLayout;
    auto* caption = new QLabel(QStringLiteral("Adresse IP du serveur"));
    caption->setBuddy(address_);
    address_->setObjectName(QStringLiteral("serverAddressField"));
    address_->setPlaceholderText(QStringLiteral("192.168.1.10"));
    address_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    address_->setMaximumWidth(260);
    connect(address_, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString kept = addressCharacters(text);
        if (kept != text) address_->setText(kept);
    });
    for (QPushButton* b : {test_, save_}) b->setAutoDefault(false);
    save_->setProperty("role", "primary");
    row->addWidget(caption);
    row->addWidget(address_, 1);
    row->addWidget(test_);
    row->addWidget(save_);
    row->addStretch(1);
    layout->addLayout(row);
    auto* help = new QLabel(QStringLiteral("Laissez vide pour forcer le mode hors-ligne.\nPort par défaut : 5432. Voir "
                                           "NETWORK_SETUP.md pour la configuration serveur."));
    help->setTextFormat(Qt::PlainText);
    help->setStyleSheet(QStringLiteral("color: %1;").arg(palette::grey.name()));
    layout->addWidget(help);
    link_ = new QLabel;
    link_->setObjectName(QStringLiteral("serverLinkLine"));
    link_->setTextFormat(Qt::PlainText);
    link_->setWordWrap(true);
    layout->addWidget(link_);
    scanLine_ = makeScanLine();
    layout->addWidget(scanLine_);
    // A scanner's burst in the address would make it a server nobody meant: it is taken back.
    ScanEnterGuard::install(this, {}, [this](QWidget*) {
        scanLine_->setText(kScanIsNoAddress);
        scanLine_->show();
    });
    connect(test_, &QPushButton::clicked, this, &NetworkSection::test);
    connect(save_, &QPushButton::clicked, this, &NetworkSection::save);

    address_->setText(DbConfig::serverIp().value_or(QString()));
    refreshPending();
    // The count the service keeps, as it moves: the box never shows a figure older than the
    // one another screen reads at the same moment.
    connect(&DatabaseService::instance(), &DatabaseService::pendingCountChanged, this, [this](int count) {
        pending_ = count;
        redraw();
    });
    // And the mode, as it switches: the box says what the till's badge says at the same moment.
    connect(&DatabaseService::instance(), &DatabaseService::modeChanged, this, &NetworkSection::refreshPending);
}

QString NetworkSection::statusText() const { return status_->text(); }

QString NetworkSection::linkText() const { return link_->text(); }

QString NetworkSection::linkProtection() {
    const QString file = QDir::toNativeSeparators(PgConnection::authorityFile());
    if (PgConnection::checksServer())
        return QStringLiteral("Liaison chiffrée (TLS) : le serveur doit prouver son identité par un certificat de "
                              "l'autorité %1 qui porte son adresse IP ; sinon la caisse ne lui envoie rien et reste "
                              "hors ligne.")
            .arg(file);
    return QStringLiteral("Liaison au serveur ni chiffrée ni vérifiée : le mot de passe circule en clair et tout "
                          "programme qui répond à cette adresse le reçoit. Pour la protéger : ssl = on sur le serveur, "
                          "avec un certificat qui porte son adresse IP, et le certificat de son autorité copié sur "
                          "chaque caisse en %1.")
        .arg(file);
}

QString NetworkSection::scanLineText() const { return scanLine_->isHidden() ? QString() : scanLine_->text(); }

void NetworkSection::refreshPending() {
    pending_ = DatabaseService::instance().pendingCount();
    redraw();
}

void NetworkSection::showEvent(QShowEvent* event) {
    // The authority's file is copied in while the program runs: each time the card comes into
    // view it says what the next attempt does, not what was true when the card was made.
    redrawLink();
    QWidget::showEvent(event);
}

void NetworkSection::redrawLink() {
    link_->setText(linkProtection());
    const QColor linkColour = PgConnection::checksServer() ? palette::grey : palette::orange;
    link_->setStyleSheet(QStringLiteral("color: %1;").arg(linkColour.name()));
}

void NetworkSection::redraw() {
    redrawLink();
    QColor colour;
    if (DatabaseService::instance().mode() == DbMode::postgres) {
        colour = palette::green;
        status_->setText(QStringLiteral("Connecté à PostgreSQL — ") + DbConfig::serverIp().value_or(QString()));
    } else if (pending_ < 1) {
        colour = palette::red;
        status_->setText(QStringLiteral("Mode hors-ligne — SQLite local"));
    } else {
        colour = palette::orange;
        status_->setText(QStringLiteral("Mode hors-ligne — %1 opération(s) en attente").arg(pending_));
    }
    // Offline because the saved address is one no connection is made to: the line says why.
    const QString refusal = DatabaseService::instance().mode() == DbMode::postgres || !DbConfig::hasServerConfig()
                                ? QString()
                                : serverAddressRefusal(*DbConfig::serverIp(), PgConnection::checksServer());
    if (!refusal.isEmpty()) {
        colour = palette::red;
        status_->setText(status_->text() + QLatin1Char('\n') + refusal);
    }
    status_->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %1; border-radius: 8px;"
                                          " padding: 10px; font-weight: bold; }")
                               .arg(colour.name(), palette::withAlpha(colour, 0.10).name(QColor::HexArgb)));
}

void NetworkSection::snack(const QString& text, const QColor& colour) {
    SnackBar::Kind kind = SnackBar::Kind::Success;
    if (colour == palette::red) kind = SnackBar::Kind::Error;
    else if (colour == palette::orange) kind = SnackBar::Kind::Warning;
    SnackBar* bar = SnackBar::show(this, text, kind, kSnackMs);
    if (bar && colour == kInfoBlue)
        bar->setStyleSheet(QStringLiteral("#SnackBar { background: %1; } QLabel { color: white; }").arg(kInfoBlue.name()));
}

void NetworkSection::test() {
    redraw();
    const QString address = address_->text().trimmed();
    if (address.isEmpty()) return snack(QStringLiteral("Saisissez une adresse IP"), palette::orange);
    const QPointer<QWidget> had = QApplication::focusWidget();
    if (qobject_cast<QAbstractButton*>(had.data())) had->clearFocus();
    test_->setEnabled(false);
    const QPointer<QWidget> movedTo = QApplication::focusWidget();
    test_->setText(QStringLiteral("…"));
    // The attempt waits up to its time-out: off the event loop, so the back office stays alive. The
    // stored address and the live connection are left as they are. Its parameters are read here, on
    // the thread that owns them; a failure comes back with its French reason (a server that could
    // not prove who it is, or one that does not answer).
    const PgConnection::Params params = DbConfig::params(address);
    // An address the attempt refuses before any connection: its reason rather than "unreachable".
    const QString refusal = serverAddressRefusal(params.host, PgConnection::checksServer());
    auto* watcher = new QFutureWatcher<QString>(this);
    QPointer<NetworkSection> self(this);
    connect(watcher, &QFutureWatcher<QString>::finished, this, [self, watcher, address, had, movedTo] {
        watcher->deleteLater();
        if (!self) return;
        const QString failure = watcher->result();
        if (failure.isEmpty())
            self->snack(QStringLiteral("Connexion réussie à ") + address + QStringLiteral(" !"), palette::green);
        else
            self->snack(failure, palette::red);
        self->test_->setText(QStringLiteral("Tester"));
        self->test_->setEnabled(true);
        if (had && QApplication::focusWidget() == movedTo && movedTo != had) had->setFocus(Qt::OtherFocusReason);
    });
    watcher->setFuture(QtConcurrent::run([params, refusal] {
        ConnectionManager::Attempt attempt = ConnectionManager::attempt(params);
        if (attempt.connection) return QString();
        return refusal.isEmpty() ? attempt.reason : refusal;
    }));
}

void NetworkSection::save() {
    scanLine_->hide();
    const QString address = address_->text().trimmed();
    if (address.isEmpty()) {
        try {
            DbConfig::clearServerIp();
        } catch (const std::exception& e) {
            qInfo().noquote() << QStringLiteral("[Network] clear error: ") + errorText(e);
        }
        // The mode follows at the service's next periodic test.
        return snack(QStringLiteral("Adresse effacée — mode hors-ligne"), palette::orange);
    }
    // Disabled, the focused button would hand the keyboard to the next control: it lets it go and,
    // unless the manager has moved on meanwhile, takes it back when the save ends.
    const QPointer<QWidget> had = QApplication::focusWidget();
    if (qobject_cast<QAbstractButton*>(had.data())) had->clearFocus();
    save_->setEnabled(false);
    const QPointer<QWidget> movedTo = QApplication::focusWidget();
    const auto giveBack = [had, movedTo] {
        if (had && had->isEnabled() && QApplication::focusWidget() == movedTo && movedTo != had)
            had->setFocus(Qt::OtherFocusReason);
    };
    save_->setText(QStringLiteral("…"));
    QPointer<NetworkSection> self(this);
    try {
        DbConfig::saveServerIp(address);
        DatabaseService::instance().recheckConnection(
            [self, address, giveBack](bool changed) {
                if (!self) return;
                if (!changed) self->snack(QStringLiteral("Configuration sauvegardée"), kInfoBlue);
                else if (DatabaseService::instance().mode() == DbMode::postgres)
                    self->snack(QStringLiteral("Connecté à PostgreSQL — ") + address, palette::green);
                else
                    self->snack(QStringLiteral("Basculé en mode hors-ligne"), palette::orange);
                self->refreshPending();
                self->save_->setText(QStringLiteral("Enregistrer"));
                self->save_->setEnabled(true);
                giveBack();
            },
            DatabaseService::Trigger::User);
    } catch (const std::exception& e) {
        qInfo().noquote() << QStringLiteral("[Network] save error: ") + errorText(e);
        save_->setText(QStringLiteral("Enregistrer"));
        save_->setEnabled(true);
        giveBack();
    }
}

} // namespace kestrova
