/*
 * Locates the built lumocal-sim, starts it and returns its first output line, and reads a
 * process's output line by line under a deadline. ReadLineWith gives each ReadLine call only what
 * is left of one shared deadline, so its total wait stays within its timeout however many lines go
 * by.
 */
#include "SimProcess.h"

#include <QDeadlineTimer>
#include <QFileInfo>

#include "RunProgram.h"

namespace lumocal::test {

QString SimPath() {
    return BuiltProgram(QStringLiteral("lumocal-sim"));
}

bool IsLink(const QString& path) {
    return QFileInfo(path).isSymLink();
}

QByteArray ReadLine(QProcess& process, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!process.canReadLine() && !deadline.hasExpired())
        process.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    return process.readLine();
}

QByteArray ReadLineWith(QProcess& process, const QByteArray& text, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const QByteArray line = ReadLine(process, static_cast<int>(deadline.remainingTime()));
        // Lines without the text are dropped.
        if (line.contains(text))
            return line;
    }
    return {};
}

QByteArray StartSim(QProcess& sim, const QStringList& arguments,
                    QProcess::ProcessChannelMode mode) {
    sim.setProcessChannelMode(mode);
    sim.start(SimPath(), arguments);
    return ReadLine(sim);
}

} // namespace lumocal::test
