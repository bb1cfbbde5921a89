#pragma once
// Collects the log lines written while it lives (and still lets Qt Test see them).
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace kestrova::test {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const { return lines_; }
    // The lines that contain `text`.
    QStringList linesWith(const QString& text) const;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);
    QStringList lines_;
    QtMessageHandler previous_ = nullptr;
    LogCapture* outer_ = nullptr;
};

} // namespace kestrova::test
