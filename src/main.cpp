// Entry point: prepares the toolkit, shows the splash and runs the start-up sequence behind it.
#include "core/utils/program_identity.h"
#include "shared/platform/guarded_application.h"
#include "shared/printing/dialog_system_printers.h"
#include "splash_app.h"

#include <QApplication>
#include <QLocale>

int main(int argc, char** argv) {
    kestrova::SplashApp::sinceStart().start();
    kestrova::GuardedApplication app(argc, argv);
    kestrova::applyProgramIdentity();
    // The toolkit's built-in dialogs keep their English labels.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    kestrova::DialogSystemPrinters::installForScreens();

    kestrova::SplashApp splash;
    // Maximised, so that a title bar and a task bar leave the whole till on a 768-pixel screen; the
    // size is the one it takes when restored.
    splash.resize(1366, 768);
    splash.showMaximized();
    splash.initAfterFirstFrame();
    return app.exec();
}
