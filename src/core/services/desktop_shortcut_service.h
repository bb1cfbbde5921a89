#pragma once
// Makes sure the user's desktop holds a shortcut "QOR - Kestrova.lnk" to the program (Windows).
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

namespace kestrova {

class DesktopShortcutService {
public:
    // The PowerShell run that writes the shortcut. The paths reach the script through environment
    // variables, never spliced into its text, so no quote in a path can change what it does.
    struct Command {
        QString program;
        QStringList arguments;
        QProcessEnvironment environment;
    };

    // Starts the PowerShell run when the shortcut is missing, without waiting; failures are logged.
    // Elsewhere than on Windows it logs one line and does nothing.
    static void ensureDesktopShortcut();

    // The run for the given user folder, program and system folder; none when the shortcut exists
    // or the user folder is unknown.
    static std::optional<Command> shortcutCommand(const QString& userProfile, const QString& program,
                                                  const QString& systemRoot, const QProcessEnvironment& base);
    static QString script();
    static QString linkName() { return QStringLiteral("QOR - Kestrova.lnk"); }
};

} // namespace kestrova
