/*
 * Starts built test programs as child processes and collects their output. TRunningProgram keeps
 * appending stdout and stderr through CollectOutput, which both WaitForLine and WaitForEnd call,
 * so text read while waiting for a line stays in the final result. A program still running at
 * destruction, or past WaitForEnd's timeout, is killed and reaped. RunProgram does the start and
 * the wait in one call.
 */
#include "RunProgram.h"

#include <signal.h>

#include <QDir>

#include "WaitFor.h"

namespace lumocal::test {

QString BuiltProgram(const QString& name)
{
    return QDir(qEnvironmentVariable("LUMOCAL_BIN_DIR")).filePath(name);
}

TRunningProgram::TRunningProgram(const QString& program, const QStringList& args,
                                 const QProcessEnvironment& env, const std::function<void()>& childSetup)
{
    FProcess.setProcessEnvironment(env);
    if (childSetup)
        FProcess.setChildProcessModifier(childSetup);
    FProcess.start(program, args);
}

TRunningProgram::~TRunningProgram()
{
    if (!Running())
        return;
    FProcess.kill();
    FProcess.waitForFinished();
}

void TRunningProgram::CollectOutput()
{
    FOut += QString::fromUtf8(FProcess.readAllStandardOutput());
    FErr += QString::fromUtf8(FProcess.readAllStandardError());
}

bool TRunningProgram::WaitForLine(const QString& prefix, int timeoutMs)
{
    return WaitFor(
        [&] {
            CollectOutput();
            // The prefix only counts at the start of the output or right after a newline, that is,
            // at the start of a line.
            return FOut.startsWith(prefix) || FOut.contains(QLatin1Char('\n') + prefix);
        },
        timeoutMs);
}

void TRunningProgram::Signal(int number) const
{
    // Never pid 0, which would be the test's own process group.
    if (Pid() > 0)
        ::kill(static_cast<pid_t>(Pid()), number);
}

TProgramResult TRunningProgram::WaitForEnd(int timeoutMs)
{
    TProgramResult result;
    result.Finished = WaitFor([&] { return !Running(); }, timeoutMs);
    if (!result.Finished) {
        FProcess.kill();
        FProcess.waitForFinished();
    }
    CollectOutput();
    // A crash or a kill reports -1, so a killed run cannot pass for exit code 0.
    result.ExitCode = FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
    result.Out = FOut;
    result.Err = FErr;
    return result;
}

TProgramResult RunProgram(const QString& program, const QStringList& args, int timeoutMs,
                          const QProcessEnvironment& env)
{
    return TRunningProgram(program, args, env).WaitForEnd(timeoutMs);
}

} // namespace lumocal::test
