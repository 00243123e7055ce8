/*
 * Points the log facility at a receiver and a configuration folder of its own, then reads lines
 * back from that receiver. SetUp creates the receiver, exports its port and sets NEVA to an empty
 * temporary folder. Only after that does it call CurrentLogSelection, so the facility starts with
 * both. The line searches share the one static receiver and spend a single deadline across all
 * their reads.
 */
#include "LogCapture.h"

#include "LogConfig.h"
#include <QDeadlineTimer>

namespace lumocal::test {

void TLogCapture::SetUp()
{
    FReceiver = std::make_unique<TSyslogReceiver>();
    FReceiver->ExportPort();
    FConfigDir = std::make_unique<QTemporaryDir>();
    qputenv("NEVA", FConfigDir->path().toLocal8Bit());
    CurrentLogSelection(); // starts the facility with this receiver and folder
}

void TLogCapture::TearDown()
{
    FReceiver.reset();
    FConfigDir.reset();
}

QByteArray TLogCapture::NextEndingWith(const QByteArray& text, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const auto line = FReceiver->Next(static_cast<int>(deadline.remainingTime()));
        if (line && line->endsWith(text))
            return *line;
    }
    return {};
}

std::vector<QByteArray> TLogCapture::LinesBefore(const QByteArray& marker, int timeoutMs)
{
    std::vector<QByteArray> lines;
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const auto line = FReceiver->Next(static_cast<int>(deadline.remainingTime()));
        if (!line || line->endsWith(marker))
            break;
        lines.push_back(*line);
    }
    return lines;
}

} // namespace lumocal::test
