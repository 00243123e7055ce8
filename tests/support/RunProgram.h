#pragma once
#include <functional>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace lumocal::test {

struct TProgramResult {
    bool Finished = false;
    int ExitCode = -1; // -1 when the program died of a signal
    QString Out;
    QString Err;
};

// One of the project's programs from the top of the build tree.
QString BuiltProgram(const QString& name);

// A program left running, so that a test can act on it meanwhile. The event loop
// runs while the test waits, so in-process simulators and timers go on.
class TRunningProgram {
public:
    // childSetup runs in the child between fork and exec (signal masks and the like).
    TRunningProgram(const QString& program, const QStringList& args,
                    const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                    const std::function<void()>& childSetup = {});
    ~TRunningProgram();

    qint64 Pid() const { return FProcess.processId(); }
    bool Running() const { return FProcess.state() != QProcess::NotRunning; }
    // Waits until a line of standard output starts with prefix.
    bool WaitForLine(const QString& prefix, int timeoutMs);
    void Signal(int number) const;
    // Waits for the end (killing the program after timeoutMs) and collects its output.
    TProgramResult WaitForEnd(int timeoutMs);

private:
    void CollectOutput();

    QProcess FProcess;
    QString FOut;
    QString FErr;
};

// Runs program to its end (killed after timeoutMs) and collects its output.
TProgramResult RunProgram(const QString& program, const QStringList& args, int timeoutMs,
                          const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

} // namespace lumocal::test
