/*
 * Creates the desktop shortcut by running a short PowerShell script in the background.
 * shortcutCommand decides whether a run is needed and prepares its program, arguments and
 * environment without starting anything; ensureDesktopShortcut feeds it the real environment and
 * starts the result. The script's text is constant, and the three KESTROVA_SHORTCUT_ variables it
 * reads must keep the names that shortcutCommand sets.
 */
#include "core/services/desktop_shortcut_service.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace kestrova {

// CreateShortcut only prepares the object in memory; the file appears at Save. The ',0' picks the
// first icon inside the program file.
QString DesktopShortcutService::script() {
    return QStringLiteral(
        "$WshShell = New-Object -ComObject WScript.Shell\n"
        "$Shortcut = $WshShell.CreateShortcut($env:KESTROVA_SHORTCUT_LINK)\n"
        "$Shortcut.TargetPath = $env:KESTROVA_SHORTCUT_TARGET\n"
        "$Shortcut.WorkingDirectory = $env:KESTROVA_SHORTCUT_FOLDER\n"
        "$Shortcut.IconLocation = $env:KESTROVA_SHORTCUT_TARGET + ',0'\n"
        "$Shortcut.Save()\n");
}

std::optional<DesktopShortcutService::Command> DesktopShortcutService::shortcutCommand(
    const QString& userProfile, const QString& program, const QString& systemRoot, const QProcessEnvironment& base) {
    if (userProfile.isEmpty()) return std::nullopt;
    // Always the "Desktop" folder directly under the user folder.
    const QString link = userProfile + QStringLiteral("\\Desktop\\") + linkName();
    // Only the name is tested, so an existing shortcut is left as it is, whatever it points to.
    if (QFileInfo::exists(link)) return std::nullopt;
    const QString folder = QDir::toNativeSeparators(QFileInfo(program).absolutePath());

    Command command;
    // An absolute path, so a powershell.exe in the working folder or on PATH is never run.
    command.program = (systemRoot.isEmpty() ? QStringLiteral("C:\\Windows") : systemRoot) +
                      QStringLiteral("\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
    command.arguments = {QStringLiteral("-NoProfile"), QStringLiteral("-ExecutionPolicy"), QStringLiteral("Bypass"),
                         QStringLiteral("-Command"), script()};
    // Starts from a copy of the caller's environment, so PowerShell keeps the system variables it
    // needs and the program's own environment stays unchanged.
    command.environment = base;
    command.environment.insert(QStringLiteral("KESTROVA_SHORTCUT_LINK"), link);
    command.environment.insert(QStringLiteral("KESTROVA_SHORTCUT_TARGET"), QDir::toNativeSeparators(program));
    command.environment.insert(QStringLiteral("KESTROVA_SHORTCUT_FOLDER"), folder);
    return command;
}

void DesktopShortcutService::ensureDesktopShortcut() {
#ifdef Q_OS_WIN
    try {
        const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const auto command = shortcutCommand(env.value(QStringLiteral("USERPROFILE")),
                                             QCoreApplication::applicationFilePath(),
                                             env.value(QStringLiteral("SystemRoot")), env);
        if (!command) return;
        // Allocated on the heap because the run outlasts this function. The application owns it as
        // parent, and the handlers below release it earlier once it ends.
        auto* process = new QProcess(QCoreApplication::instance());
        process->setProcessEnvironment(command->environment);
        QObject::connect(process, &QProcess::finished, process, [process](int exitCode, QProcess::ExitStatus) {
            if (exitCode != 0)
                qInfo().noquote() << "[DesktopShortcut] powershell error: " +
                                         QString::fromLocal8Bit(process->readAllStandardError());
            process->deleteLater();
        });
        QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError) {
            // A process that fails to start never emits `finished`, so it has to be released here.
            // After an error that leaves it running, the handler above does that.
            if (process->state() == QProcess::NotRunning) {
                qInfo().noquote() << "[DesktopShortcut] ensureDesktopShortcut error: " + process->errorString();
                process->deleteLater();
            }
        });
        // Started after both handlers are connected, since a failure to start can be signalled
        // from within this call.
        process->start(command->program, command->arguments);
    } catch (const std::exception& e) {
        qInfo().noquote() << "[DesktopShortcut] ensureDesktopShortcut error: " + QString::fromUtf8(e.what());
    }
#else
    qInfo().noquote() << "[DesktopShortcut] not on Windows: no desktop shortcut";
#endif
}

} // namespace kestrova
