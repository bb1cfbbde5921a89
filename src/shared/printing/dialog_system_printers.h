#pragma once
// The system's printers with the print dialog, which is a screen and so lives beside the screens.
#include "core/printing/system_printers.h"

namespace kestrova {

class DialogSystemPrinters : public PrintSupportPrinters {
public:
    // Installs the one instance as the printers every print route uses.
    static void installForScreens();

    void printWithDialog(QWidget* parent, const QString& jobName, const PagePainter& paint,
                         std::function<void(PrintOutcome)> done) override;
};

} // namespace kestrova
