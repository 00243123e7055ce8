#include "RunProgram.h"

#include <QDir>
#include <QProcess>

#include "WaitFor.h"

namespace lumocal::test {

QString BuiltProgram(const QString& name)
{
    return QDir(qEnvironmentVariable("LUMOCAL_BIN_DIR")).filePath(name);
}

TProgramResult RunProgram(const QString& program, const QStringList& args, int timeoutMs,
                          const QProcessEnvironment& env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    TProgramResult result;
    // The event loop keeps running meanwhile, so in-process simulators and timers go on.
    result.Finished = WaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    if (!result.Finished) {
        process.kill();
        process.waitForFinished();
    }
    result.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.Out = QString::fromUtf8(process.readAllStandardOutput());
    result.Err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

} // namespace lumocal::test
