/*
 * Builds the panel that makes, lists, deletes and restores database backups. refresh reads the
 * folder and the files from the service, and redrawList rebuilds the rows from them. A restore has
 * two ways in: restoreListed for a row and browseAndRestore for a picked file. Both confirm first,
 * then pass through askAboutWaitingEntries and runRestore; the first ends in the status line and
 * the login page, the second in an outcome dialog that closes the program on success. The
 * service's longer work finishes in callbacks, which hold a QPointer to the panel and stop once it
 * is gone.
 */
#include "features/manager/widgets/backup_section.h"

#include "core/database/database_service.h"
#include "core/utils/errors.h"
#include "shared/platform/file_picker_service.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/confirm_dialog.h"
#include "shared/widgets/reading_order.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/tap_outside_barrier.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace kestrova {

namespace {

// Plain text keeps a file name or an error message that holds markup characters from being read as
// HTML.
QLabel* plain(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QFrame* box(const QColor& colour, QWidget* content) {
    auto* frame = new QFrame;
    // The style sheet selects by this name because QLabel is a QFrame too: a bare QFrame rule
    // would also draw the border round the labels inside.
    frame->setObjectName(QStringLiteral("noticeBox"));
    frame->setStyleSheet(QStringLiteral("QFrame#noticeBox { background: %1; border: 1px solid %2; border-radius: 8px; }")
                             .arg(palette::withAlpha(colour, 0.10).name(QColor::HexArgb),
                                  palette::withAlpha(colour, 0.45).name(QColor::HexArgb)));
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->addWidget(content, 1);
    return frame;
}

QPushButton* coloured(const QString& text, const QColor& colour) {
    auto* button = new QPushButton(text);
    // A dialog may make an auto-default button the one that Enter presses; a coloured button must
    // not be picked that way.
    button->setAutoDefault(false);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                                         " padding: 8px 14px; font-weight: bold; }"
                                         "QPushButton:disabled { background: %2; }")
                              .arg(colour.name(), palette::withAlpha(colour, 0.4).name(QColor::HexArgb)));
    return button;
}

const QColor kDarkOrange{0xE6, 0x51, 0x00};

// The small drawings of the restore dialogs, 24 logical pixels at the text scale.
enum class Mark { Warning, Error, Check, File, Restore };

QPixmap markPixmap(Mark mark, const QColor& colour, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);
    const QPen line(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (mark) {
    case Mark::Warning:
        // The shape is filled without an outline, then the exclamation mark goes over it in white;
        // drawPoint gives a round dot thanks to the round cap.
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPolygon(QPolygonF({QPointF(12, 2.5), QPointF(22.5, 21), QPointF(1.5, 21)}));
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12, 9), QPointF(12, 14.5));
        p.drawPoint(QPointF(12, 18));
        break;
    case Mark::Error:
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(QRectF(2, 2, 20, 20));
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12, 7), QPointF(12, 13.5));
        p.drawPoint(QPointF(12, 17));
        break;
    case Mark::Check:
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(QRectF(2, 2, 20, 20));
        p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(7, 12.5), QPointF(10.5, 16), QPointF(17, 8.5)}));
        break;
    case Mark::File:
        p.setPen(line);
        p.drawPolygon(QPolygonF({QPointF(6, 3), QPointF(14, 3), QPointF(19, 8), QPointF(19, 21), QPointF(6, 21)}));
        p.drawPolyline(QPolygonF({QPointF(14, 3), QPointF(14, 8), QPointF(19, 8)}));
        break;
    case Mark::Restore:
        p.setPen(line);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The
        // arc starts at 100 degrees and sweeps 280 to end at 20, which leaves an 80-degree gap at
        // the upper right.
        p.drawArc(QRectF(4, 4, 16, 16), 100 * 16, 280 * 16);
        p.drawPolyline(QPolygonF({QPointF(4.5, 5), QPointF(6.2, 9.6), QPointF(10.8, 8.2)}));
        break;
    }
    return pixmap;
}

QLabel* markLabel(Mark mark, const QColor& colour) {
    auto* label = new QLabel;
    label->setPixmap(markPixmap(mark, colour, theme::scaledPixels(24)));
    // A title that wraps keeps the mark beside its first line.
    label->setAlignment(Qt::AlignTop);
    return label;
}

// A title with its icon in front, in the colour of the icon.
QHBoxLayout* titleRow(Mark mark, const QColor& colour, const QString& title) {
    // The row has no parent yet; the caller's addLayout takes it over, with the labels in it.
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(markLabel(mark, colour));
    auto* heading = plain(title);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setFont(theme::scaledFont(18, QFont::Bold));
    heading->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    row->addWidget(heading, 1);
    return row;
}

// A line of the confirmation's list: a bold bullet, then the text, both in the line's colour.
QLabel* bulletPoint(const QString& text, const QColor& colour) {
    // The label is rich text for the bold bullet, so the caller's text is escaped.
    auto* label = new QLabel(QStringLiteral("<b>• </b>") + text.toHtmlEscaped());
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setFont(theme::scaledFont(13));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    return label;
}

// A file name cut with an ellipsis to the width it is given, whole in its tooltip.
class ElidedName : public QLabel {
public:
    explicit ElidedName(const QString& text) : full_(text) {
        setTextFormat(Qt::PlainText);
        setToolTip(text);
        // The width hint is ignored, so a long name cannot widen the dialog: the layout decides
        // the width and resizeEvent cuts the text to it.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(text);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // Cut from full_ and not from the shown text, so a wider label gets its lost characters
        // back. Cutting in the middle keeps the file's extension in view.
        setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, width()));
    }

private:
    QString full_;
};

// The notice shown while a restore runs: neither a click outside nor Escape closes it.
class RestoreProgressDialog : public QDialog {
public:
    // QDialog sends Escape and a window close through reject, so an empty one blocks both.
    // hideProgress closes the dialog with done, which does not pass here.
    void reject() override {}
};

} // namespace

// Used for a row's restore; restorePicked shows the bare error text without the prefix. A
// RuleViolation with the text X reads "Exception: X".
QString BackupSection::failureText(const std::exception& e) {
    // The service's refusals carry a message of their own; the panel writes them as the program
    // has always shown them.
    if (dynamic_cast<const RuleViolation*>(&e)) return QStringLiteral("Exception: ") + errorText(e);
    return errorText(e);
}

QString BackupSection::rowDetail(const BackupFile& file) {
    return file.modifiedAt().toString(QStringLiteral("dd/MM/yyyy  HH:mm")) + QStringLiteral("  ·  ") + file.sizeLabel();
}

// Members are initialised in the order the class declares them, so list_ has to be declared before
// listLayout_, which is built on it. The widgets made here have no parent until a layout of the
// panel takes them.
BackupSection::BackupSection(std::function<void(const QString&)> resetTo, QWidget* parent)
    : QWidget(parent), resetTo_(std::move(resetTo)), folderLabel_(plain(QStringLiteral("..."))),
      create_(coloured(QStringLiteral("Créer une sauvegarde maintenant"), palette::green)), status_(plain({})),
      list_(new QWidget), listLayout_(new QVBoxLayout(list_)),
      browse_(coloured(QStringLiteral("Parcourir et restaurer…"), palette::orange)) {
    // Held as a function, like quit_, so the panel reaches the picker through one replaceable
    // member. No value or an empty path means that nothing was picked.
    pick_ = [this] { return FilePickerService(this).pickBackupFile(); };
    quit_ = [] { QCoreApplication::exit(0); };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* where = new QWidget;
    auto* whereLayout = new QVBoxLayout(where);
    whereLayout->setContentsMargins(0, 0, 0, 0);
    whereLayout->addWidget(plain(QStringLiteral("Dossier des sauvegardes :")));
    folderLabel_->setObjectName(QStringLiteral("backupFolder"));
    folderLabel_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    folderLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    whereLayout->addWidget(folderLabel_);
    layout->addWidget(box(palette::blue, where));

    create_->setObjectName(QStringLiteral("createBackupButton"));
    layout->addWidget(create_, 0, Qt::AlignLeft);
    connect(create_, &QPushButton::clicked, this, &BackupSection::createBackup);

    status_->setObjectName(QStringLiteral("backupStatus"));
    // Hidden until setStatus has something to say; statusText relies on it.
    status_->hide();
    layout->addWidget(status_);

    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(6);
    layout->addWidget(list_);

    auto* rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    layout->addWidget(rule);
    auto* heading = plain(QStringLiteral("Restauration"));
    heading->setFont(theme::scaledFont(15, QFont::Bold));
    layout->addWidget(heading);
    auto* hint = plain(QStringLiteral("Sélectionnez un fichier de sauvegarde (.db, .backup, .sqlite) pour restaurer vos données."));
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(palette::grey.name()));
    layout->addWidget(hint);
    layout->addWidget(box(palette::orange, plain(QStringLiteral("Attention : la restauration remplacera toutes les données actuelles."))));
    browse_->setObjectName(QStringLiteral("browseRestoreButton"));
    layout->addWidget(browse_, 0, Qt::AlignLeft);
    connect(browse_, &QPushButton::clicked, this, &BackupSection::browseAndRestore);

    refresh();
    reading_order::apply(this);
}

// The callbacks that would close the notice return early once the panel is gone, so it has to be
// closed here.
BackupSection::~BackupSection() { hideProgress(); }

QDialog* BackupSection::progressDialog() const { return progress_ ? progress_->dialog() : nullptr; }

QString BackupSection::folderText() const { return folderLabel_->text(); }

// isHidden tells whether the label itself was hidden, so the text is still given while the panel
// stands on a page that is not shown.
QString BackupSection::statusText() const { return status_->isHidden() ? QString() : status_->text(); }

QList<QPushButton*> BackupSection::restoreButtons() const {
    // The name must match the one that redrawList sets on the row's button.
    return list_->findChildren<QPushButton*>(QStringLiteral("restoreBackupButton"));
}

QList<QPushButton*> BackupSection::deleteButtons() const {
    return list_->findChildren<QPushButton*>(QStringLiteral("deleteBackupButton"));
}

void BackupSection::refresh() {
    // A folder or a list that cannot be read leaves what the panel showed.
    try {
        // The two reads have a try each, so a folder that fails does not stop the list from being
        // read again.
        folder_ = BackupService::instance().backupDirPath();
        folderLabel_->setText(folder_.isEmpty() ? QStringLiteral("...") : folder_);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[Backup] folder error: ") + errorText(e);
    }
    try {
        backups_ = BackupService::instance().listBackups();
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[Backup] list error: ") + errorText(e);
    }
    redrawList();
    reading_order::apply(this);
}

void BackupSection::redrawList() {
    // takeAt hands over the item but not its widget, so each is deleted on its own. deleteLater
    // waits for the event loop, so a row is not destroyed while a click on one of its buttons is
    // still being handled.
    while (QLayoutItem* item = listLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    if (backups_.isEmpty()) {
        auto* none = plain(QStringLiteral("Aucune sauvegarde locale trouvée."));
        none->setObjectName(QStringLiteral("noBackups"));
        none->setStyleSheet(QStringLiteral("color: %1;").arg(palette::grey.name()));
        listLayout_->addWidget(none);
        return;
    }
    auto* heading = plain(QStringLiteral("Sauvegardes disponibles :"));
    heading->setFont(theme::scaledFont(14, QFont::Bold));
    listLayout_->addWidget(heading);
    for (const BackupFile& file : std::as_const(backups_)) {
        auto* row = new QFrame;
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(8, 4, 8, 4);
        auto* text = new QWidget;
        auto* textLayout = new QVBoxLayout(text);
        textLayout->setContentsMargins(0, 0, 0, 0);
        textLayout->setSpacing(2);
        auto* name = plain(file.name());
        // plain turns wrapping on; a file name stays on one line.
        name->setWordWrap(false);
        name->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        auto* detail = plain(rowDetail(file));
        detail->setStyleSheet(QStringLiteral("color: %1;").arg(palette::grey.name()));
        textLayout->addWidget(name);
        textLayout->addWidget(detail);
        rowLayout->addWidget(text, 1);
        auto* restore = coloured(QStringLiteral("Restaurer"), kDarkOrange);
        restore->setObjectName(QStringLiteral("restoreBackupButton"));
        auto* remove = coloured(QStringLiteral("✕"), palette::red);
        remove->setObjectName(QStringLiteral("deleteBackupButton"));
        remove->setToolTip(QStringLiteral("Supprimer"));
        rowLayout->addWidget(restore);
        rowLayout->addWidget(remove);
        // The rows outlive this loop and refresh may replace backups_, so each handler keeps a
        // copy of its file.
        connect(restore, &QPushButton::clicked, this, [this, file] { restoreListed(file); });
        connect(remove, &QPushButton::clicked, this, [this, file] { deleteBackup(file); });
        listLayout_->addWidget(row);
    }
}

void BackupSection::setStatus(const QString& message, bool ok) {
    statusOk_ = ok;
    status_->setText(message);
    // An empty message hides the line, border and all.
    status_->setVisible(!message.isEmpty());
    const QColor colour = ok ? palette::green : palette::red;
    // %1 stands twice and arg fills both, so the text and the border share one colour.
    status_->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %1; border-radius: 8px; padding: 10px; }")
                               .arg(colour.name(), palette::withAlpha(colour, 0.10).name(QColor::HexArgb)));
}

// A plain flag, not a count: the last call wins. A path that sets it has to see it cleared when
// its work ends, or create_ and browse_ stay disabled.
void BackupSection::setBusy(bool busy) {
    busy_ = busy;
    create_->setEnabled(!busy);
    browse_->setEnabled(!busy);
}

void BackupSection::createBackup() {
    // The disabled button already stops clicks; this stops a direct call while a backup or a
    // restore runs.
    if (busy_) return;
    setBusy(true);
    QPointer<BackupSection> self(this);
    BackupService::instance().createBackupAsync(this, [self](const QString& path, const QString& error) {
        if (!self) return;
        // An empty error is the sign of success; path is used only then.
        if (error.isEmpty()) {
            self->setStatus(QStringLiteral("Sauvegarde créée :\n") + path);
            self->refresh();
        } else {
            self->setStatus(QStringLiteral("Erreur : ") + error, false);
        }
        self->setBusy(false);
    });
}

void BackupSection::deleteBackup(const BackupFile& file) {
    QPointer<BackupSection> self(this);
    ConfirmDialog::ask(this, QStringLiteral("Supprimer cette sauvegarde ?"), file.name(), QStringLiteral("Non"),
                       QStringLiteral("Supprimer"), [self, file](bool yes) {
                           if (!yes || !self) return;
                           try {
                               BackupService::instance().deleteBackup(file.path());
                           } catch (const std::exception& e) {
                               // A failed delete is only logged; the refresh below then shows what
                               // the service still lists.
                               qWarning().noquote() << QStringLiteral("[Backup] delete error: ") + errorText(e);
                           }
                           self->refresh();
                       });
}

// Settles whether the restored file keeps its waiting entries, then calls go with the answer. A
// file with none, or one the check refused, gives go(false) at once with the notice still up and
// the panel still busy, and runRestore carries on under the same notice. With 3 entries the notice
// is closed and the question shows 3; "Envoyer" passes true.
void BackupSection::askAboutWaitingEntries(const QString& path, std::function<void(bool keep)> go) {
    // The check reads the whole file (its integrity), so it runs on a worker behind the notice.
    setBusy(true);
    showProgress();
    QPointer<BackupSection> self(this);
    BackupService::instance().checkRestoreFileAsync(
        this, path, [self, go = std::move(go)](const RestoreCandidate& candidate, std::exception_ptr failure) {
            if (!self) return;
            // A refused file goes on to the restore, which refuses it again and says why.
            if (failure || candidate.waitingEntries <= 0) return go(false);
            // The notice makes room for the question; runRestore shows it again and sets the busy
            // flag anew.
            self->hideProgress();
            self->setBusy(false);
            // The live journal is read at the same moment, so the settings' count beside the
            // question is of now, not of when the page opened.
            DatabaseService::instance().refreshPendingCount();
            // Old writes of the restored file reach the server only with the manager's consent.
            ConfirmDialog::ask(self, QStringLiteral("Opérations en attente"),
                               QStringLiteral("Cette sauvegarde contient %1 opération(s) en attente d'envoi au serveur.\n\n"
                                              "Les envoyer au serveur après la restauration ?")
                                   .arg(candidate.waitingEntries),
                               QStringLiteral("Ne pas envoyer"), QStringLiteral("Envoyer"), go, false, false);
        });
}

void BackupSection::showProgress() {
    // askAboutWaitingEntries may have left the notice open; runRestore then keeps it and opens no
    // second one.
    if (progress_) return;
    auto* dialog = new RestoreProgressDialog;
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->setSpacing(12);
    auto* spinner = new QProgressBar;
    // An empty range turns the bar into a moving one, as the restore's callback brings no share
    // done.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedHeight(6);
    auto* running = plain(QStringLiteral("Restauration en cours…"));
    running->setFont(theme::scaledFont(15, QFont::Bold));
    running->setAlignment(Qt::AlignCenter);
    auto* dontClose = plain(QStringLiteral("Ne fermez pas l'application."));
    dontClose->setAlignment(Qt::AlignCenter);
    dontClose->setStyleSheet(QStringLiteral("color: %1;").arg(palette::grey.name()));
    layout->addWidget(spinner);
    layout->addWidget(running);
    layout->addWidget(dontClose);
    dialog->setObjectName(QStringLiteral("restoreProgress"));
    dialog->setFixedWidth(theme::scaledPixels(340));
    dialog->adjustSize();
    progress_ = TapOutsideBarrier::open(dialog, this, false);
}

void BackupSection::hideProgress() {
    // done skips the empty reject. The dialog is checked apart from progress_, as it may already
    // be gone. With no notice open the call does nothing.
    if (progress_ && progress_->dialog()) progress_->dialog()->done(QDialog::Accepted);
    progress_ = nullptr;
}

// Common end of both ways in. then gets a null pointer on success and the exception on failure,
// after the notice is closed and the buttons are back, so it may open a dialog of its own. It is
// not called once the panel is gone, which is why the callers' handlers use self without a check.
void BackupSection::runRestore(const QString& path, bool keepWaiting, std::function<void(std::exception_ptr)> then) {
    // The store is closed while the file is swapped: the notice keeps every screen off it, and the
    // buttons stay disabled until the store is open again.
    setBusy(true);
    showProgress();
    QPointer<BackupSection> self(this);
    BackupService::instance().restoreFromPathAsync(this, path, keepWaiting,
                                                   [self, then = std::move(then)](std::exception_ptr failure) {
                                                       if (!self) return;
                                                       self->hideProgress();
                                                       self->setBusy(false);
                                                       then(failure);
                                                   });
}

// Three steps, each in the callback of the one before: the confirmation, the question on waiting
// entries, the restore. A no at the confirmation, or a panel gone in between, ends the chain
// before the restore starts.
void BackupSection::restoreListed(const BackupFile& file) {
    QPointer<BackupSection> self(this);
    const QString path = file.path();
    ConfirmDialog::ask(
        this, QStringLiteral("Restaurer la base de données ?"),
        QStringLiteral("La base actuelle sera remplacée par :\n") + path +
            QStringLiteral("\n\nUne copie de sécurité est automatiquement créée avant la restauration."),
        QStringLiteral("Annuler"), QStringLiteral("Restaurer"),
        [self, path](bool yes) {
            if (!yes || !self) return;
            self->askAboutWaitingEntries(path, [self, path](bool keep) {
                if (!self) return;
                self->runRestore(path, keep, [self](std::exception_ptr failure) {
                    try {
                        // Rethrowing is the way to reach the exception behind the pointer; a null
                        // pointer falls through to the success message.
                        if (failure) std::rethrow_exception(failure);
                        self->setStatus(QStringLiteral("Restauration réussie.\nL'application va revenir à l'écran de connexion."));
                        self->refresh();
                        // The delay leaves the message on screen before the page changes. The
                        // timer is tied to the panel and is dropped with it; resetTo_ may be empty
                        // and is tested.
                        QTimer::singleShot(kBackToLoginMs, self, [self] {
                            if (self && self->resetTo_) self->resetTo_(QStringLiteral("/manager/login"));
                        });
                    } catch (const std::exception& e) {
                        self->setStatus(QStringLiteral("Erreur restauration : ") + failureText(e), false);
                    }
                });
            });
        },
        false);
}

void BackupSection::browseAndRestore() {
    QPointer<BackupSection> self(this);
    // The picking is one function because it starts from two places: at once, or after the warning
    // of the PostgreSQL mode has been accepted.
    const auto pickAndConfirm = [self] {
        if (!self) return;
        std::optional<QString> picked;
        try {
            picked = self->pick_();
        } catch (const std::exception& e) {
            // A picker that fails ends the attempt here with a message; closing it without a
            // choice is no error and ends it silently below.
            SnackBar::show(self, QStringLiteral("Impossible d'ouvrir le sélecteur de fichiers : ") + errorText(e),
                           SnackBar::Kind::Error);
            return;
        }
        if (!picked || picked->isEmpty()) return;
        const QString path = *picked;
        self->confirmPicked(path, [self, path] {
            self->askAboutWaitingEntries(path, [self, path](bool keep) {
                if (self) self->restorePicked(path, keep);
            });
        });
    };
    // In this mode the restore concerns only the local SQLite file, not the server's data, so the
    // manager has to agree to that first.
    if (DatabaseService::instance().mode() == DbMode::postgres) {
        ConfirmDialog::ask(this, QStringLiteral("Mode PostgreSQL actif"),
                           QStringLiteral("Vous êtes actuellement en mode PostgreSQL réseau.\n\nLa restauration s'applique "
                                          "uniquement à la base locale SQLite. Les données du serveur PostgreSQL ne "
                                          "seront pas affectées."),
                           QStringLiteral("Annuler"), QStringLiteral("Continuer quand même"),
                           [pickAndConfirm](bool yes) {
                               // No check of self here: pickAndConfirm makes it.
                               if (yes) pickAndConfirm();
                           },
                           false);
        return;
    }
    pickAndConfirm();
}

// Unlike a row's restore, this one ends in a dialog, and its success closes the program instead of
// going back to the login page.
void BackupSection::restorePicked(const QString& path, bool keepWaiting) {
    QPointer<BackupSection> self(this);
    runRestore(path, keepWaiting, [self](std::exception_ptr failure) {
        QString text;
        try {
            // Only the rethrow stands in the try, so an error while the outcome dialog is built is
            // not taken for a failed restore.
            if (failure) std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            text = errorText(e);
        }
        if (text.isEmpty())
            self->showOutcome(QStringLiteral("Restauration réussie !"),
                              QStringLiteral("La base de données a été restaurée avec succès.\n\nL'application va maintenant "
                                             "se fermer. Veuillez la relancer manuellement."),
                              QStringLiteral("Fermer l'application"), true);
        else
            self->showOutcome(QStringLiteral("Échec de la restauration"), text, QStringLiteral("OK"), false);
    });
}

// Shows what the restore will do and calls go only when the dialog is accepted and the panel still
// exists. Any other way of closing it drops go, and nothing is restored.
void BackupSection::confirmPicked(const QString& path, std::function<void()> go) {
    auto* dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("restoreConfirm"));
    dialog->setWindowTitle(QStringLiteral("Confirmer la restauration"));
    // The fixed width gives ElidedName its limit, and adjustSize at the end then fits the height
    // to the wrapped texts.
    dialog->setFixedWidth(theme::scaledPixels(460));
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(8);
    layout->addLayout(titleRow(Mark::Warning, palette::orange, QStringLiteral("Confirmer la restauration")));
    auto* picked = plain(QStringLiteral("Fichier sélectionné :"));
    picked->setFont(theme::scaledFont(12));
    picked->setStyleSheet(QStringLiteral("color: %1;").arg(palette::grey.name()));
    layout->addWidget(picked);
    auto* fileRow = new QHBoxLayout;
    fileRow->setSpacing(6);
    fileRow->addWidget(markLabel(Mark::File, palette::grey));
    auto* name = new ElidedName(QFileInfo(path).fileName());
    name->setObjectName(QStringLiteral("pickedFileName"));
    name->setFont(theme::scaledFont(14, QFont::Bold));
    fileRow->addWidget(name, 1);
    layout->addLayout(fileRow);
    layout->addSpacing(4);
    layout->addWidget(plain(QStringLiteral("Cette action va :")));
    layout->addWidget(bulletPoint(QStringLiteral("Remplacer TOUTES les données actuelles"), palette::orange));
    layout->addWidget(bulletPoint(QStringLiteral("Fermer et relancer l'application"), palette::orange));
    layout->addWidget(bulletPoint(QStringLiteral("Cette action est IRRÉVERSIBLE"), palette::red));
    layout->addSpacing(4);
    layout->addWidget(plain(QStringLiteral("Voulez-vous continuer ?")));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* no = new QPushButton(QStringLiteral("Annuler"));
    no->setObjectName(QStringLiteral("noButton"));
    no->setAutoDefault(false);
    auto* yes = coloured(QStringLiteral("Confirmer la restauration"), palette::orange);
    yes->setObjectName(QStringLiteral("yesButton"));
    yes->setIcon(QIcon(markPixmap(Mark::Restore, Qt::white, 18)));
    buttons->addWidget(no);
    buttons->addWidget(yes);
    layout->addLayout(buttons);
    connect(no, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(yes, &QPushButton::clicked, dialog, &QDialog::accept);
    no->setFocus();  // the safe answer under Enter
    dialog->adjustSize();
    QPointer<BackupSection> self(this);
    TapOutsideBarrier::open(dialog, this, true, [self, go = std::move(go)](int result) {
        if (self && result == QDialog::Accepted) go();
    });
}

// The last dialog of a picked restore. On success its closing runs the quit function whatever the
// result, since the callback ignores it; on failure closing it leaves the program running with the
// panel as it was.
void BackupSection::showOutcome(const QString& title, const QString& text, const QString& button, bool success) {
    auto* dialog = new QDialog;
    dialog->setObjectName(success ? QStringLiteral("restoreSucceeded") : QStringLiteral("restoreFailed"));
    dialog->setWindowTitle(title);
    dialog->setFixedWidth(theme::scaledPixels(440));
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(10);
    layout->addLayout(success ? titleRow(Mark::Check, palette::green, title) : titleRow(Mark::Error, palette::red, title));
    auto* body = plain(text);
    body->setObjectName(QStringLiteral("outcomeText"));
    // A failure is read in red, with the reassurance under it in grey.
    if (!success) body->setStyleSheet(QStringLiteral("color: %1;").arg(palette::red.name()));
    layout->addWidget(body);
    if (!success) {
        auto* note = plain(QStringLiteral("Vos données actuelles n'ont pas été modifiées."));
        note->setObjectName(QStringLiteral("outcomeNote"));
        note->setStyleSheet(QStringLiteral("color: %1;").arg(palette::grey.name()));
        layout->addWidget(note);
    }
    auto* ok = success ? coloured(button, palette::green) : new QPushButton(button);
    ok->setObjectName(QStringLiteral("outcomeButton"));
    ok->setAutoDefault(false);
    if (success) ok->setIcon(QIcon(markPixmap(Mark::Restore, Qt::white, 18)));
    layout->addWidget(ok, 0, Qt::AlignRight);
    connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    ok->setFocus();
    dialog->adjustSize();
    // Copied out of the panel, so the callback needs no self and can close the program even if the
    // panel has gone by then.
    const auto quit = quit_;
    TapOutsideBarrier::open(dialog, this, false, [success, quit](int) {
        if (success && quit) quit();
    });
}

} // namespace kestrova
