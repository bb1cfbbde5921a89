#pragma once
// A real printer queue for a test: a CUPS scheduler of its own in a temporary folder, listening on
// a socket there, with one raw queue whose jobs are kept as files. The program's print path meets
// it through libcups as it would meet a shop's printer; nothing of the machine's own CUPS is used.
#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace kestrova::test {

class PrinterQueue {
public:
    struct Job {
        QString title;     // the job name the program gave
        QByteArray bytes;  // the document as the queue received it
    };

    // Starts the scheduler and adds the queue `name` as the system default. On failure error()
    // says why (no CUPS on the machine, a scheduler that does not start).
    explicit PrinterQueue(const QString& name = QStringLiteral("Caisse"));
    ~PrinterQueue();
    PrinterQueue(const PrinterQueue&) = delete;
    PrinterQueue& operator=(const PrinterQueue&) = delete;

    bool isRunning() const { return error_.isEmpty(); }
    QString error() const { return error_; }
    QString name() const { return name_; }
    // The scheduler's address for libcups (CUPS_SERVER), read once per process: set it before the
    // first print call.
    QString server() const;
    // Makes this scheduler the one the process prints to: CUPS_SERVER, and libcups told at once
    // (it keeps the first address it read, and its open connection).
    void useForThisProcess() const;

    // What an administrator does to the queue: refuse jobs (cupsreject) or accept them again,
    // pause it (cupsdisable: jobs wait on it) or resume it, take it away (lpadmin -x) or add it
    // back as the default.
    bool setAccepting(bool accepting);
    bool setPaused(bool paused);
    bool remove();
    bool add();

    // The jobs the queue has written out, oldest first.
    QList<Job> jobs() const;
    // Waits until at least `count` jobs are written out; false after `timeoutMs`.
    bool waitForJobs(int count, int timeoutMs = 15000) const;
    // The jobs the scheduler holds on the queue and has not finished (those a paused queue keeps).
    int waitingJobs() const;

private:
    bool start();
    bool run(const QString& program, const QStringList& arguments);
    QString logTail() const;

    QString name_;
    QTemporaryDir dir_;
    QProcess scheduler_;
    QString error_;
};

} // namespace kestrova::test
