#pragma once
// The system's printing service behind a small interface: the printers it knows, a job sent to
// one of them, and a job through the print dialog. Tests put a fake in place.
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QPagedPaintDevice;
class QPrinter;
class QWidget;

namespace kestrova {

struct SystemPrinter {
    QString name;
    bool isDefault = false;
};

enum class PrintOutcome { Printed, Cancelled, Failed };

// Paints a document onto a printer or a PDF writer; it sets the page layout itself, as the
// receipt uses its own page whatever the printer proposes. False when nothing could be painted.
using PagePainter = std::function<bool(QPagedPaintDevice&)>;

class SystemPrinters {
public:
    virtual ~SystemPrinters() = default;

    virtual QList<SystemPrinter> printers() = 0;
    // Sends a job without a dialog.
    virtual PrintOutcome print(const QString& printer, const QString& jobName, const PagePainter& paint) = 0;
    // Opens the print dialog (without a nested event loop) and calls `done` once it is closed
    // and, when accepted, the pages are sent.
    virtual void printWithDialog(QWidget* parent, const QString& jobName, const PagePainter& paint,
                                 std::function<void(PrintOutcome)> done) = 0;
    // Why the last job that ended Failed did not reach a printer, in French (e.g. "l'imprimante
    // « Caisse » refuse les travaux d'impression"); empty when nothing more is known.
    virtual QString errorString() const { return {}; }

    // The printer a job without a dialog goes to: the first marked as the system default, else
    // the first of the list; none when the list is empty.
    static std::optional<SystemPrinter> defaultOf(const QList<SystemPrinter>& printers);

    // The system's own (Qt PrintSupport), unless a test set another. The one the screens install
    // adds the print dialog; without it a dialog job fails.
    static SystemPrinters& current();
    static void install(SystemPrinters* printers);
    static void setCurrentForTesting(SystemPrinters* printers);  // null: back to the system's
};

// The system's printers through Qt PrintSupport. The print dialog is a screen: the program's window
// installs a subclass that has one; here a dialog job fails and says so rather than printing elsewhere.
// A job counts as printed once the system's scheduler holds it (on a paused queue too), not when Qt's
// engine has handed it over: the engine does not look at the scheduler's answer.
class PrintSupportPrinters : public SystemPrinters {
public:
    QList<SystemPrinter> printers() override;
    PrintOutcome print(const QString& printer, const QString& jobName, const PagePainter& paint) override;
    void printWithDialog(QWidget* parent, const QString& jobName, const PagePainter& paint,
                         std::function<void(PrintOutcome)> done) override;
    QString errorString() const override { return error_; }

protected:
    // Paints onto a printer set up for a queue (or for a file, the print dialog's choice): asks the
    // queue before whether it takes the job and after whether it holds it.
    PrintOutcome send(QPrinter& printer, const PagePainter& paint);
    void setError(const QString& error) { error_ = error; }

private:
    QString error_;
};

} // namespace kestrova
