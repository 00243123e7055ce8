#pragma once
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace lumocal::test {

struct TProgramResult {
    bool Finished = false;
    int ExitCode = -1;
    QString Out;
    QString Err;
};

// One of the project's programs from the top of the build tree.
QString BuiltProgram(const QString& name);

// Runs program to its end (killed after timeoutMs) and collects its output.
TProgramResult RunProgram(const QString& program, const QStringList& args, int timeoutMs,
                          const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

} // namespace lumocal::test
