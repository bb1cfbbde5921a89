/*
 * Runs a private CUPS scheduler in a temporary folder and drives one raw queue on it. The
 * constructor lays out the folder, writes the configuration, starts cupsd, waits for its socket
 * and then adds the queue; a step that fails leaves its reason in error_. Administrative commands
 * go through run(), which points them at that socket, while waitingJobs() asks through libcups and
 * needs useForThisProcess() first. Printed documents come back through the file system: the
 * backend script writes them into the jobs folder and jobs() reads them there.
 */
#include "printer_queue.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <cups/cups.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace kestrova::test {

namespace {

// CUPS's programs (cups-exec) live here on Debian; elsewhere under libexec.
QString cupsServerBin() {
    // Looks for the program itself, so a folder that exists without cups-exec is passed over. An
    // empty result makes start() report that CUPS is not installed.
    for (const QString& dir : {QStringLiteral("/usr/lib/cups"), QStringLiteral("/usr/libexec/cups")})
        if (QFileInfo(dir + QStringLiteral("/daemon/cups-exec")).isExecutable()) return dir;
    return {};
}

// Searches these folders instead of PATH, since an ordinary user's PATH often leaves out the sbin
// ones.
QString findSbin(const QString& name) {
    return QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin"),
                                                 QStringLiteral("/sbin"), QStringLiteral("/usr/bin")});
}

bool writeFile(const QString& path, const QByteArray& content, QFile::Permissions permissions) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) return false;
    file.close();
    return file.setPermissions(permissions);
}

// The backend of the queue: each job is kept as job-<id>.pdf, its title in job-<id>.title beside it.
// Written under a temporary name first, so a reader never sees half a document.
const QByteArray kBackend = R"(#!/bin/sh
[ $# -eq 0 ] && exit 0
dir=${DEVICE_URI#keep:}
printf '%s' "$3" > "$dir/job-$1.title"
if [ -n "$6" ]; then cat "$6"; else cat; fi > "$dir/job-$1.part" && mv "$dir/job-$1.part" "$dir/job-$1.pdf"
)";

// Takes what stands between the first dash and the next dot: "job-12.pdf" gives 12. A name without
// a number there gives 0.
int jobNumber(const QString& fileName) { return fileName.section('-', 1).section('.', 0, 0).toInt(); }

} // namespace

PrinterQueue::PrinterQueue(const QString& name) : name_(name) {
    if (!start()) {
        // start() can fail with cupsd already running, for instance when lpadmin refuses the
        // queue, so the process is ended here and error_ keeps the reason.
        if (scheduler_.state() != QProcess::NotRunning) {
            scheduler_.terminate();
            if (!scheduler_.waitForFinished(5000)) scheduler_.kill();
        }
    }
}

PrinterQueue::~PrinterQueue() {
    if (scheduler_.state() == QProcess::NotRunning) return;
    scheduler_.terminate();
    // cupsd gets ten seconds to end its own children and close down before it is killed. Waiting
    // here lets it finish with its files before dir_ removes the folder.
    if (!scheduler_.waitForFinished(10000)) {
        scheduler_.kill();
        scheduler_.waitForFinished(5000);
    }
}

// libcups takes a server name that begins with a slash as the path of a local socket.
QString PrinterQueue::server() const { return dir_.filePath(QStringLiteral("cups.sock")); }

// Runs one command and waits up to 30 seconds for it. A failure fills error_, so isRunning() turns
// false after it too.
bool PrinterQueue::run(const QString& program, const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only the child gets this address; the test process itself is switched by
    // useForThisProcess().
    env.insert(QStringLiteral("CUPS_SERVER"), server());
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // The three-argument arg() fills all places in one pass, so a "%1" inside the arguments or
        // the error text stays as it is.
        error_ = QStringLiteral("%1 %2 failed: %3").arg(QFileInfo(program).fileName(), arguments.join(' '),
                                                       QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
        return false;
    }
    return true;
}

QString PrinterQueue::logTail() const {
    QFile log(dir_.filePath(QStringLiteral("log/error_log")));
    if (!log.open(QIODevice::ReadOnly)) return {};
    const QList<QByteArray> lines = log.readAll().trimmed().split('\n');
    // Keeps the last five lines: of 12 lines it starts at index 7, and of 3 lines at index 0.
    return QString::fromLocal8Bit(lines.mid(std::max<qsizetype>(0, lines.size() - 5)).join('\n'));
}

bool PrinterQueue::start() {
    const QString cupsd = findSbin(QStringLiteral("cupsd"));
    const QString lpadmin = findSbin(QStringLiteral("lpadmin"));
    const QString serverBin = cupsServerBin();
    if (cupsd.isEmpty() || lpadmin.isEmpty() || serverBin.isEmpty()) {
        error_ = QStringLiteral("CUPS is not installed (cupsd, lpadmin and cups-exec come with cups-daemon and "
                                "cups-client)");
        return false;
    }
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder: ") + dir_.errorString();
        return false;
    }
    const QDir root(dir_.path());
    // The configuration below names these folders, so they are made before cupsd starts; jobs is
    // the one the backend fills.
    for (const char* sub : {"etc/ppd", "etc/ssl", "spool/tmp", "cache", "run", "log", "bin/backend", "jobs"})
        root.mkpath(QString::fromLatin1(sub));
    // The scheduler's own programs, with the queue's backend beside them. Run as root, a backend
    // that only its owner may read runs as root, and can write into this private folder.
    if (!QFile::link(serverBin + QStringLiteral("/daemon"), root.filePath(QStringLiteral("bin/daemon"))) ||
        !writeFile(root.filePath(QStringLiteral("bin/backend/keep")), kBackend,
                   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        error_ = QStringLiteral("cannot lay out the scheduler's folder in ") + dir_.path();
        return false;
    }
    // Set outright, so that the mode of this folder does not depend on the umask of whoever runs
    // the test.
    QFile::setPermissions(root.filePath(QStringLiteral("bin")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                                   QFile::ReadGroup | QFile::ExeGroup |
                                                                   QFile::ReadOther | QFile::ExeOther);

    // Run by another user than root, the scheduler and its children stay that user.
    QByteArray identity;
    const passwd* user = getpwuid(geteuid());
    const group* grp = getgrgid(getegid());
    // An id with no entry in the user or group database gives a null pointer, and the identity
    // lines are then left out. For root they are left out as well, and cupsd uses its built-in
    // defaults.
    if (geteuid() != 0 && user && grp)
        identity = "User " + QByteArray(user->pw_name) + "\nGroup " + QByteArray(grp->gr_name) + "\n";
    const QByteArray path = dir_.path().toLocal8Bit();
    // Spool, cache, state and logs all point into the temporary folder; only DataDir and
    // DocumentRoot name the installed files.
    const QByteArray files = "ServerRoot " + path + "/etc\nRequestRoot " + path + "/spool\nTempDir " + path +
                             "/spool/tmp\nCacheDir " + path + "/cache\nStateDir " + path + "/run\nServerBin " + path +
                             "/bin\nDataDir /usr/share/cups\nDocumentRoot /usr/share/cups/doc-root\nAccessLog " + path +
                             "/log/access_log\nErrorLog " + path + "/log/error_log\nPageLog " + path +
                             "/log/page_log\nPrintcap " + path + "/run/printcap\nSystemGroup " +
                             QByteArray(grp ? grp->gr_name : "root") + "\n" + identity;
    // One local socket, no network, no browsing, no authentication: the queue is the test's alone.
    const QByteArray conf = "Listen " + server().toLocal8Bit() +
                            "\nBrowsing Off\nWebInterface No\nLogLevel info\nDefaultAuthType None\n"
                            "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                            "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n  </Limit>\n"
                            "</Policy>\n";
    const QFile::Permissions readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    if (!writeFile(root.filePath(QStringLiteral("etc/cups-files.conf")), files, readable) ||
        !writeFile(root.filePath(QStringLiteral("etc/cupsd.conf")), conf, readable)) {
        error_ = QStringLiteral("cannot write the scheduler's configuration");
        return false;
    }

    scheduler_.setProgram(cupsd);
    // With -f cupsd stays in the foreground and remains the child that scheduler_ started, so
    // terminate() and waitForFinished() act on the scheduler itself. -c and -s replace the
    // machine's own configuration files.
    scheduler_.setArguments({QStringLiteral("-f"), QStringLiteral("-c"), root.filePath(QStringLiteral("etc/cupsd.conf")),
                             QStringLiteral("-s"), root.filePath(QStringLiteral("etc/cups-files.conf"))});
    scheduler_.setStandardOutputFile(root.filePath(QStringLiteral("log/cupsd.out")));
    // Both streams share one file; Append keeps the opening for errors from wiping what standard
    // output has put there.
    scheduler_.setStandardErrorFile(root.filePath(QStringLiteral("log/cupsd.out")), QIODevice::Append);
    scheduler_.start();
    if (!scheduler_.waitForStarted(10000)) {
        error_ = QStringLiteral("cupsd does not start: ") + scheduler_.errorString();
        return false;
    }
    // A started process is not yet a listening one, and lpadmin needs the socket, so its file is
    // polled every 20 ms for up to 20 seconds.
    const QDeadlineTimer deadline(20000);
    while (!QFileInfo::exists(server())) {
        if (scheduler_.state() == QProcess::NotRunning || deadline.hasExpired()) {
            QFile out(root.filePath(QStringLiteral("log/cupsd.out")));
            out.open(QIODevice::ReadOnly);
            // A complaint about the configuration may be printed or logged, depending on how far
            // cupsd got, so the error carries both.
            error_ = QStringLiteral("cupsd did not open its socket: ") + QString::fromLocal8Bit(out.readAll()).trimmed() +
                     QLatin1Char(' ') + logTail();
            return false;
        }
        QThread::msleep(20);
    }
    return add();
}

bool PrinterQueue::add() {
    // The scheme of the device address picks the backend, bin/backend/keep, and the rest is the
    // folder the script takes from DEVICE_URI.
    const QString device = QStringLiteral("keep:") + dir_.filePath(QStringLiteral("jobs"));
    const QString lpadmin = findSbin(QStringLiteral("lpadmin"));
    // A raw queue hands the program's PDF through unchanged (CUPS 2.4 warns that raw queues are
    // deprecated; they still work).
    return run(lpadmin, {QStringLiteral("-p"), name_, QStringLiteral("-E"), QStringLiteral("-v"), device,
                         QStringLiteral("-m"), QStringLiteral("raw")}) &&
           run(lpadmin, {QStringLiteral("-d"), name_});
}

// Only the queue goes: cupsd keeps running, and documents already written out can still be read
// with jobs().
bool PrinterQueue::remove() { return run(findSbin(QStringLiteral("lpadmin")), {QStringLiteral("-x"), name_}); }

bool PrinterQueue::setAccepting(bool accepting) {
    return run(findSbin(accepting ? QStringLiteral("cupsaccept") : QStringLiteral("cupsreject")), {name_});
}

// Separate from setAccepting(): a paused queue still takes jobs, and they count in waitingJobs()
// until it is resumed.
bool PrinterQueue::setPaused(bool paused) {
    return run(findSbin(paused ? QStringLiteral("cupsdisable") : QStringLiteral("cupsenable")), {name_});
}

void PrinterQueue::useForThisProcess() const {
    // The variable serves child programs and threads whose libcups has not read it yet;
    // cupsSetServer() changes the calling thread at once, so call this on the thread that prints.
    // The variable outlives this object, and a later queue has to make the call again.
    qputenv("CUPS_SERVER", server().toLocal8Bit());
    cupsSetServer(server().toLocal8Bit().constData());
}

int PrinterQueue::waitingJobs() const {
    cups_job_t* jobs = nullptr;
    // CUPS_HTTP_DEFAULT is the connection libcups currently uses, hence the need for
    // useForThisProcess(). The 0 asks for the jobs of all users, not just the caller's.
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, name_.toUtf8().constData(), 0, CUPS_WHICHJOBS_ACTIVE);
    cupsFreeJobs(count, jobs);
    return count;
}

QList<PrinterQueue::Job> PrinterQueue::jobs() const {
    QDir jobs(dir_.filePath(QStringLiteral("jobs")));
    // The backend writes the title first and renames the document to .pdf last, so a name found
    // here stands for a whole document with its title beside it.
    QStringList files = jobs.entryList({QStringLiteral("job-*.pdf")}, QDir::Files);
    // Sorted by number, because by name job-10 would come before job-9.
    std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) { return jobNumber(a) < jobNumber(b); });
    QList<Job> out;
    for (const QString& file : files) {
        Job job;
        QFile document(jobs.filePath(file));
        if (document.open(QIODevice::ReadOnly)) job.bytes = document.readAll();
        QFile title(jobs.filePath(QString(file).replace(QStringLiteral(".pdf"), QStringLiteral(".title"))));
        if (title.open(QIODevice::ReadOnly)) job.title = QString::fromUtf8(title.readAll());
        out.append(job);
    }
    return out;
}

// Counts everything written since the queue was made, not just what is new: with two jobs already
// there, waiting for the next one takes a count of 3.
bool PrinterQueue::waitForJobs(int count, int timeoutMs) const {
    const QDeadlineTimer deadline(timeoutMs);
    while (jobs().size() < count) {
        if (deadline.hasExpired()) return false;
        // Keeps the application's events going, so printing that depends on this thread's event
        // loop can proceed; slots may therefore run inside this call.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

} // namespace kestrova::test
