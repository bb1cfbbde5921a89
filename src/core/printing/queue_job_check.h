#pragma once
// A job handed to a queue of the system's print scheduler (CUPS), checked with the scheduler
// itself. Qt's print engine sends the page and drops the scheduler's answer, so a queue that
// refuses jobs, or one that is gone, would otherwise pass for a printed page. Where the system
// has no such scheduler (Windows) there is nothing to ask: every answer is empty and the print
// engine's own outcome stands.
#include <QSet>
#include <QString>

namespace kestrova {

class QueueJobCheck {
public:
    // Asks the scheduler, before the page is sent, whether `queue` takes jobs now, and notes the
    // jobs of this user it already knows there. `queue` may carry an instance ("Caisse/copie");
    // `jobName` is for the log.
    QueueJobCheck(const QString& queue, const QString& jobName);

    // Why the queue will not take the job (French, e.g. "l'imprimante « Caisse » refuse les
    // travaux d'impression"), or empty when it will. A paused queue takes jobs and holds them: not
    // a refusal.
    QString refusal() const { return refusal_; }

    // Asked once the page was handed over: why the scheduler holds no new job of this user on the
    // queue (French), or empty when it does.
    QString afterSend() const;

    // "l'imprimante « Caisse » est introuvable".
    static QString notFound(const QString& queue);

private:
    QString queue_;
    QString jobName_;
    QString refusal_;
    QSet<int> before_;
};

} // namespace kestrova
