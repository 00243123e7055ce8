#pragma once
#include <functional>

#include <QStringList>
#include <QTextStream>

class QCommandLineParser;

namespace lumocal::cli {

enum TExitCode { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

// What a verb gets: its words after the verb path, the parsed options, and the
// streams it reports on.
struct TCliContext {
    QStringList Words;
    const QCommandLineParser* Options = nullptr;
    QTextStream& Out;
    QTextStream& Err;
};

using TVerb = int (*)(TCliContext& context);

struct TVerbEntry {
    QStringList Path; // e.g. {"stimulator", "info"}
    QString Usage;
    TVerb Run;
};

int Fail(TCliContext& context, const QString& reason);
// Prints a message of the station's parts for the operator on standard error.
std::function<void(const QString&)> ErrorPrinter(TCliContext& context);
int Usage(TCliContext& context, const QString& usage);

} // namespace lumocal::cli
