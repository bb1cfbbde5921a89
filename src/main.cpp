// Entry point: prepares the toolkit, shows the splash and runs the start-up sequence behind it.
#include "core/utils/program_identity.h"
#include "shared/printing/dialog_system_printers.h"
#include "splash_app.h"

#include <QApplication>
#include <QLocale>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    kestrova::applyProgramIdentity();
    // The toolkit's built-in dialogs keep their English labels.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    kestrova::DialogSystemPrinters::installForScreens();

    kestrova::SplashApp splash;
    splash.resize(1366, 768);
    splash.show();
    // Start once the splash has been drawn.
    QTimer::singleShot(50, &splash, &kestrova::SplashApp::init);
    return app.exec();
}
