/*
 * Qt takes a plain function as message handler, so handle() finds the capture to fill through a
 * file-wide pointer. The pointer is set before the handler is installed and put back only after
 * the previous handler has returned.
 */
#include "log_capture.h"

namespace kestrova::test {

namespace {
LogCapture* current = nullptr;
}

LogCapture::LogCapture() : outer_(current) {
    current = this;
    previous_ = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture() {
    qInstallMessageHandler(previous_);
    current = outer_;
}

QStringList LogCapture::linesWith(const QString& text) const {
    QStringList out;
    for (const QString& line : lines_)
        if (line.contains(text)) out << line;
    return out;
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (current) {
        current->lines_ << message;
        if (current->previous_) current->previous_(type, context, message);
    }
}

} // namespace kestrova::test
