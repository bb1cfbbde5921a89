/*
 * Gets a code from a picture or from typing and hands it to the caller's action. The scan dialog
 * lets the user pick a file, decodes it on a worker thread and receives the outcome back in its
 * own thread: a found code closes the dialog and then runs the action, while a miss or a failure
 * leaves it open with a message. A busy flag covers the whole way from the file choice to the
 * outcome. The manual dialog replaces the scan dialog on request, takes over the same window and
 * action, and strips white space from what is typed or scanned into it.
 */
#include "shared/widgets/qr_scan_modal.h"

#include "core/services/barcode_image_decoder.h"
#include "shared/theme/till_dialog_style.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/tap_outside_barrier.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>

namespace kestrova {

namespace {

const QString kNoCodeInDialog =
    QStringLiteral("Aucun code-barres détecté.\nEssayez avec une photo plus nette ou rapprochez-vous du code.");
const QString kNoCodeNotice = QStringLiteral("Aucun code-barres détecté dans cette image.");

// What the worker hands back: the reader's result, or the text of the failure.
struct ScanOutcome {
    // An empty failure means that the decoding ran to its end; the result then tells whether a
    // code was found.
    BarcodeImageDecoder::Result result;
    QString failure;
};

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Plain text, because failure messages are shown through these labels too and may hold
    // characters that would pass for markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = plainLabel(text, parent);
    label->setFont(theme::scaledFont(19, QFont::Bold));
    return label;
}

// One numbered line of the instructions, its number in a blue disc.
QWidget* step(const QString& number, const QString& sentence, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    auto* disc = new QLabel(number, row);
    disc->setAlignment(Qt::AlignCenter);
    // A radius of 11 on a 22-pixel square makes the disc a full circle.
    disc->setFixedSize(22, 22);
    disc->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 11px; font-weight: bold;").arg(palette::blue.name()));
    layout->addWidget(disc, 0, Qt::AlignTop);
    auto* text = plainLabel(sentence, row);

    layout->addWidget(text, 1);
    return row;
}

// At most three lines of a failure's text, cut with an ellipsis.
QString threeLines(const QString& text) {
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Three lines or fewer pass unchanged; of five lines the first three remain, with the ellipsis
    // right after the third.
    if (lines.size() <= 3) return text;
    return lines.mid(0, 3).join(QLatin1Char('\n')) + QStringLiteral("…");
}

// Over a window, through the dimmed barrier that closes the dialog on a tap outside it; alone (no
// window yet) as a plain modal dialog. Either way the dialog goes once closed.
void openDismissible(QDialog* dialog, QWidget* over, std::function<void()> onClosed) {
    // onClosed is called whatever the result, so it tells that the dialog has closed and not that
    // a code was found.
    if (over) {
        TapOutsideBarrier::open(dialog, over, true, [onClosed = std::move(onClosed)](int) {
            if (onClosed) onClosed();
        });
        return;
    }
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (onClosed) QObject::connect(dialog, &QDialog::finished, dialog, [onClosed](int) { onClosed(); });
    dialog->open();
}

void pickWithFileDialog(QWidget* parent, const QString& startFolder, std::function<void(const QString&)> done) {
    // Qt needs spaces between the patterns of a filter; the system dialog shows it as given.
    auto* dialog = new QFileDialog(parent, QStringLiteral("Sélectionner une photo à scanner"), startFolder,
                                   QStringLiteral("Images (*.bmp *.gif *.jpeg *.jpg *.png)"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Calls `done` on a cancelled choice too, with an empty path: the scan dialog relies on that
    // to leave its busy state.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int code) {
        const QStringList files = dialog->selectedFiles();
        done(code == QDialog::Accepted && !files.isEmpty() ? files.first() : QString());
    });
    dialog->open();
}

} // namespace

// The picker is a member holding a function, set here to the file dialog. What it is given must
// call back with a path, or with an empty one, for the buttons to come back.
CameraScanDialog::CameraScanDialog(CodeAction onCode, QWidget* over)
    : QDialog(over), onCode_(std::move(onCode)), over_(over), picker_(pickWithFileDialog) {
    styleTillDialog(this);
    setWindowTitle(QStringLiteral("Scanner un code"));
    setModal(true);
    setFixedWidth(400);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading(QStringLiteral("Scanner un code"), this));

    auto* howTo = new QFrame(this);
    howTo->setObjectName(QStringLiteral("howTo"));
    howTo->setStyleSheet(QStringLiteral("#howTo { background: %1; border: 1px solid %2; border-radius: 8px; }")
                             .arg(palette::withAlpha(palette::blue, 0.12).name(QColor::HexArgb),
                                  palette::withAlpha(palette::blue, 0.4).name(QColor::HexArgb)));
    auto* howToLayout = new QVBoxLayout(howTo);
    auto* howToTitle = plainLabel(QStringLiteral("Comment scanner avec la caméra :"), howTo);
    howToTitle->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(palette::blue.name()));
    howToLayout->addWidget(howToTitle);
    howToLayout->addWidget(step(QStringLiteral("1"), QStringLiteral("Ouvrez l'app Caméra (bouton ci-dessous)"), howTo));
    howToLayout->addWidget(step(QStringLiteral("2"), QStringLiteral("Prenez une photo du code-barres ou QR"), howTo));
    howToLayout->addWidget(step(QStringLiteral("3"), QStringLiteral("Revenez ici → cliquez « Sélectionner »"), howTo));
    layout->addWidget(howTo);

    camera_ = new QPushButton(QStringLiteral("Ouvrir l'app Caméra Windows"), this);
    pick_ = new QPushButton(style()->standardIcon(QStyle::SP_DirOpenIcon), QStringLiteral("Sélectionner une image…"), this);
    // Enter picks a picture; the cancel button below gives up auto-default so that it does not
    // take Enter over.
    pick_->setDefault(true);
    pick_->setMinimumHeight(40);
    layout->addWidget(camera_);
    layout->addWidget(pick_);

    errorBox_ = new QFrame(this);
    errorBox_->setObjectName(QStringLiteral("errorBox"));
    errorBox_->setStyleSheet(QStringLiteral("#errorBox { border: 1px solid %1; border-radius: 6px; background: %2; }")
                                 .arg(palette::red.name(), palette::withAlpha(palette::red, 0.08).name(QColor::HexArgb)));
    auto* errorLayout = new QVBoxLayout(errorBox_);
    errorLabel_ = plainLabel(QString(), errorBox_);
    errorLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::red.name()));
    errorLayout->addWidget(errorLabel_);
    // Without this the empty red frame would show with the dialog; setError brings it up once
    // there is a text.
    errorBox_->hide();
    layout->addWidget(errorBox_);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);
    manual_ = new QPushButton(QStringLiteral("Saisie manuelle / Douchette"), this);
    layout->addWidget(manual_);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Annuler"), this);
    cancel_->setAutoDefault(false);
    actions->addWidget(cancel_);
    layout->addLayout(actions);

    connect(camera_, &QPushButton::clicked, this, &CameraScanDialog::openCameraApp);
    connect(pick_, &QPushButton::clicked, this, &CameraScanDialog::pickAndScan);
    connect(manual_, &QPushButton::clicked, this, &CameraScanDialog::switchToManual);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void CameraScanDialog::openCameraApp() {
#ifdef Q_OS_WIN
    auto* process = new QProcess(this);
    // A process that could not start does not emit finished, so it has to be released here as
    // well.
    connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError) {
        qWarning().noquote() << "[QRScan] impossible d'ouvrir l'app Caméra: " + process->errorString();
        process->deleteLater();
    });
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    // "start" is a command built into cmd.exe and not a program of its own, hence the shell. It
    // hands the camera's URI to Windows and returns, so the end of this process says nothing about
    // the camera app.
    process->start(QStringLiteral("cmd.exe"),
                   {QStringLiteral("/c"), QStringLiteral("start"), QStringLiteral("microsoft.windows.camera:")});
#else
    qInfo().noquote() << "[QRScan] no camera app on this system";
    if (over_)
        SnackBar::show(over_, QStringLiteral("Aucune application Caméra disponible sur ce poste."),
                       SnackBar::Kind::Warning);
#endif
}

// Gives the folder with native separators, for example C:\Users\caisse\Pictures\Camera Roll.
// Without the variable or the folder the answer is empty, and the file dialog chooses where to
// start.
QString CameraScanDialog::cameraRollFolder() {
    const QString profile = qEnvironmentVariable("USERPROFILE");
    if (profile.isEmpty()) return {};
    const QString folder = QDir(QDir::fromNativeSeparators(profile)).filePath(QStringLiteral("Pictures/Camera Roll"));
    return QFileInfo(folder).isDir() ? QDir::toNativeSeparators(folder) : QString();
}

void CameraScanDialog::pickAndScan() {
    // The flag is set before the picker opens, so a second call cannot open another file dialog or
    // start a second decoding beside the first.
    if (busy_) return;
    setBusy(true);
    setError(QString());
    QPointer<CameraScanDialog> self(this);
    picker_(this, cameraRollFolder(), [self](const QString& path) {
        // The picker answers later, when this dialog may have been deleted; the guarded pointer is
        // tested before anything is touched.
        if (!self) return;
        if (path.isEmpty()) {
            self->setBusy(false);
            return;
        }
        // The busy state is kept here on purpose: the decoding takes it over and ends it itself.
        self->scanPicture(path);
    });
}

void CameraScanDialog::scanPicture(const QString& path) {
    qInfo().noquote() << "[QRScan] scan fichier: " + path;
    // A child of the dialog: if the dialog is deleted during the decoding, the watcher goes with
    // it and no outcome is delivered. The worker may still finish, as it holds its own copy of the
    // path and uses nothing of the dialog.
    auto* watcher = new QFutureWatcher<ScanOutcome>(this);
    // Connected before the future is set, so that a decoding which ends at once is not missed. The
    // dialog as receiver brings the outcome to its thread, where widgets may be touched.
    connect(watcher, &QFutureWatcher<ScanOutcome>::finished, this, [this, watcher, path] {
        const ScanOutcome outcome = watcher->result();
        watcher->deleteLater();
        // Tested before the result, which keeps its default value when the reader threw.
        if (!outcome.failure.isEmpty()) {
            qWarning().noquote() << "[QRScan] erreur scan: " + outcome.failure + "\n" + "  while reading " + path;
            setBusy(false);
            setError(outcome.failure);
            if (over_) SnackBar::show(over_, QStringLiteral("Erreur : ") + threeLines(outcome.failure), SnackBar::Kind::Error, 5000);
        } else if (outcome.result.found) {
            // Close first: the action may open the till's own prompts (unit or variant chooser).
            const CodeAction action = onCode_;
            // Action and code are copied before accept, so nothing is read from the dialog's
            // members for the call once it is closed. The order is close, scanEnded, then the
            // action; busy is not lifted, since the dialog is done.
            const QString code = outcome.result.text;
            accept();
            emit scanEnded();
            if (action) action(code);
            return;
        } else {
            setBusy(false);
            setError(kNoCodeInDialog);
            if (over_) SnackBar::show(over_, kNoCodeNotice, SnackBar::Kind::Warning, 4000);
        }
        // Reached by the failure and the miss; the success has emitted it already and returned.
        emit scanEnded();
    });
    // Exceptions are turned into text inside the worker. Let out of it, they would be thrown again
    // by result() in the slot above.
    watcher->setFuture(QtConcurrent::run([path] {
        ScanOutcome outcome;
        try {
            outcome.result = BarcodeImageDecoder::decodeFile(path);
        } catch (const std::exception& e) {
            outcome.failure = QString::fromUtf8(e.what());
            // An exception without a message still needs a text, or the empty string would pass
            // for a decoding without failure and be reported as a picture without a code.
            if (outcome.failure.isEmpty()) outcome.failure = QStringLiteral("échec de la lecture du code");
        } catch (...) {
            outcome.failure = QStringLiteral("échec de la lecture du code");
        }
        return outcome;
    }));
}

void CameraScanDialog::switchToManual() {
    // Both are copied before the dialog is rejected. The guarded pointer turns null if the window
    // goes away meanwhile, and the manual dialog then opens on its own as a plain modal one.
    const QPointer<QWidget> over = over_;
    const CodeAction action = onCode_;
    reject();
    ManualCodeDialog::showOver(over, action);
}

void CameraScanDialog::setBusy(bool busy) {
    busy_ = busy;
    pick_->setText(busy ? QStringLiteral("Lecture en cours…") : QStringLiteral("Sélectionner une image…"));
    pick_->setIcon(busy ? QIcon() : style()->standardIcon(QStyle::SP_DirOpenIcon));
    // The cancel button is left out, so the user can still leave during a long decoding.
    for (QPushButton* button : {camera_, pick_, manual_}) button->setEnabled(!busy);
}

void CameraScanDialog::setError(const QString& text) {
    error_ = text;
    errorLabel_->setText(text);
    // An empty text hides the box, which is how a new attempt clears the last message. The dialog
    // then adapts its height, its width being fixed.
    errorBox_->setVisible(!text.isEmpty());
    adjustSize();
}

ManualCodeDialog::ManualCodeDialog(CodeAction onCode, QWidget* parent) : QDialog(parent), onCode_(std::move(onCode)) {
    styleTillDialog(this);
    setWindowTitle(QStringLiteral("Saisir un code"));
    setModal(true);
    setMinimumWidth(380);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading(QStringLiteral("Saisir un code"), this));
    layout->addWidget(plainLabel(QStringLiteral("Scannez avec votre douchette ou saisissez le code manuellement."), this));
    auto* caption = plainLabel(QStringLiteral("Code-barres / QR"), this);
    field_ = new QLineEdit(this);
    field_->setPlaceholderText(QStringLiteral("Code-barres / QR"));
    caption->setBuddy(field_);
    layout->addWidget(caption);
    layout->addWidget(field_);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Annuler"), this);
    validate_ = new QPushButton(style()->standardIcon(QStyle::SP_DialogApplyButton), QStringLiteral("Valider"), this);
    // Enter belongs to the field, whose returnPressed submits. With auto-default buttons the same
    // key would also press the dialog's default one, "Annuler" being the first in line.
    cancel_->setAutoDefault(false);
    validate_->setAutoDefault(false);
    actions->addWidget(cancel_);
    actions->addWidget(validate_);
    layout->addLayout(actions);

    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
        const QString kept = withoutWhiteSpace(text);
        // setText below emits textChanged again; this test ends that second pass, the text being
        // clean by then.
        if (kept == text) return;
        // Counts the kept characters before the cursor, which is where it belongs in the cleaned
        // text. With "12 34" and the cursor after the space, at 3, the text becomes "1234" and the
        // cursor goes to 2.
        const int removedBefore = withoutWhiteSpace(text.left(field_->cursorPosition())).size();
        field_->setText(kept);
        // setText moves the cursor to the end, which would disturb an insertion in the middle of
        // the code.
        field_->setCursorPosition(removedBefore);
    });
    connect(field_, &QLineEdit::returnPressed, this, &ManualCodeDialog::submit);
    connect(validate_, &QPushButton::clicked, this, &ManualCodeDialog::submit);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

QString ManualCodeDialog::withoutWhiteSpace(const QString& text) {
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text)
        if (!c.isSpace()) kept.append(c);
    return kept;
}

void ManualCodeDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A keyboard-wedge scanner types straight into the field.
    field_->setFocus(Qt::OtherFocusReason);
}

void ManualCodeDialog::submit() {
    const QString code = field_->text().trimmed();
    // An empty field leaves the dialog open and the action uncalled, so a stray Enter does
    // nothing.
    if (code.isEmpty()) return;
    // Copied before the dialog closes. The action runs after accept, so whatever it opens does not
    // come up under this modal dialog.
    const CodeAction action = onCode_;
    accept();
    if (action) action(code);
}

ManualCodeDialog* ManualCodeDialog::showOver(QWidget* over, CodeAction onCode) {
    auto* dialog = new ManualCodeDialog(std::move(onCode), over);
    // No closing callback here: a caller that came through the scan dialog is told of that
    // dialog's closing, not of this one's.
    openDismissible(dialog, over, {});
    return dialog;
}

// Returns at once with the dialog open; the code arrives later through onCode. Closing without a
// code leaves onCode uncalled, and onClosed is what tells the caller that the scan dialog has
// gone.
CameraScanDialog* showQrScanModal(QWidget* over, CodeAction onCode, std::function<void()> onClosed) {
    auto* dialog = new CameraScanDialog(std::move(onCode), over);
    openDismissible(dialog, over, std::move(onClosed));
    return dialog;
}

} // namespace kestrova
