#include "core/printing/queue_job_check.h"

#if KESTROVA_HAS_CUPS
#include <QDebug>
#include <cups/cups.h>
#include <memory>
#include <optional>
#endif

namespace kestrova {

namespace {

// No break inside the quotes: a narrow message wraps around the name, not through it.
QString thePrinter(const QString& queue) {
    return QStringLiteral("l'imprimante «\u00A0") + queue + QStringLiteral("\u00A0»");
}

} // namespace

QString QueueJobCheck::notFound(const QString& queue) { return thePrinter(queue) + QStringLiteral(" est introuvable"); }

#if KESTROVA_HAS_CUPS

namespace {

// The scheduler answers a local socket in milliseconds; one that is away (a print server on the
// network) must not hold the screen longer than this.
constexpr int kSchedulerWaitMs = 5000;

struct HttpClose {
    void operator()(http_t* http) const { httpClose(http); }
};
using Connection = std::unique_ptr<http_t, HttpClose>;
struct IppDelete {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};

// A connection of our own to the scheduler libcups is set to (CUPS_SERVER, client.conf: the one
// Qt's engine sends to), with a bounded wait instead of libcups's default of half a minute.
Connection connectToScheduler() {
    Connection http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                 kSchedulerWaitMs, nullptr));
    if (http) httpSetTimeout(http.get(), kSchedulerWaitMs / 1000.0, nullptr, nullptr);
    return http;
}

const QString kNoScheduler = QStringLiteral("le service d'impression ne répond pas");

QString schedulerError(const QString& queue) {
    switch (cupsLastError()) {
    case IPP_STATUS_ERROR_NOT_FOUND:
        return QueueJobCheck::notFound(queue);
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
    case IPP_STATUS_ERROR_INTERNAL:
        return kNoScheduler;
    default:
        return thePrinter(queue) + QStringLiteral(" ne répond pas (") + QString::fromUtf8(cupsLastErrorString()) +
               QLatin1Char(')');
    }
}

// Why the queue refuses a job now, or empty when it takes one.
QString askRefusal(http_t* http, const QByteArray& queue, const QString& name) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     queue.constData());
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    static const char* const kAttributes[] = {"printer-is-accepting-jobs", "printer-state", "printer-state-message"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, kAttributes);
    const std::unique_ptr<ipp_t, IppDelete> response(cupsDoRequest(http, request, "/"));
    if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING) return schedulerError(name);

    ipp_attribute_t* accepting = ippFindAttribute(response.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    ipp_attribute_t* state = ippFindAttribute(response.get(), "printer-state", IPP_TAG_ENUM);
    ipp_attribute_t* message = ippFindAttribute(response.get(), "printer-state-message", IPP_TAG_TEXT);
    const QString said = message ? QString::fromUtf8(ippGetString(message, 0, nullptr)) : QString();
    if (accepting && !ippGetBoolean(accepting, 0)) {
        qInfo().noquote() << "[PrintService] queue" << name << "refuses jobs:" << said;
        return thePrinter(name) + QStringLiteral(" refuse les travaux d'impression");
    }
    if (state && ippGetInteger(state, 0) == IPP_PSTATE_STOPPED)
        qInfo().noquote() << "[PrintService] queue" << name << "is paused: the job waits there." << said;
    return {};
}

// The ids of this user's jobs the scheduler knows on the queue, finished ones it keeps included.
// By id alone: a scheduler may hide job names from a client it has not authenticated.
std::optional<QSet<int>> jobIds(http_t* http, const QByteArray& queue) {
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(http, &jobs, queue.constData(), 1, CUPS_WHICHJOBS_ALL);
    if (count < 0) return std::nullopt;
    QSet<int> ids;
    for (int i = 0; i < count; ++i) ids.insert(jobs[i].id);
    cupsFreeJobs(count, jobs);
    return ids;
}

// The scheduler knows queues, not the instances a user keeps beside them.
QByteArray queueOf(const QString& printer) { return printer.section(QLatin1Char('/'), 0, 0).toUtf8(); }

} // namespace

QueueJobCheck::QueueJobCheck(const QString& queue, const QString& jobName) : queue_(queue), jobName_(jobName) {
    const Connection http = connectToScheduler();
    if (!http) {
        refusal_ = kNoScheduler;
        return;
    }
    refusal_ = askRefusal(http.get(), queueOf(queue), queue);
    if (!refusal_.isEmpty()) return;
    const auto jobs = jobIds(http.get(), queueOf(queue));
    if (!jobs) {
        refusal_ = schedulerError(queue);
        return;
    }
    before_ = *jobs;
}

QString QueueJobCheck::afterSend() const {
    const Connection http = connectToScheduler();
    if (!http) return kNoScheduler;
    const auto jobs = jobIds(http.get(), queueOf(queue_));
    if (!jobs) return schedulerError(queue_);
    for (int id : *jobs)
        if (!before_.contains(id)) return {};
    // No job: the queue may have begun to refuse meanwhile, which says more than the bare fact.
    const QString refused = askRefusal(http.get(), queueOf(queue_), queue_);
    qInfo().noquote() << "[PrintService] no job" << jobName_ << "on queue" << queue_;
    return refused.isEmpty() ? thePrinter(queue_) + QStringLiteral(" n'a pas reçu le document") : refused;
}

#else

QueueJobCheck::QueueJobCheck(const QString& queue, const QString& jobName) : queue_(queue), jobName_(jobName) {}

QString QueueJobCheck::afterSend() const { return {}; }

#endif

} // namespace kestrova
