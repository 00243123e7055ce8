#include "StimulatorVerbs.h"

#include <QCommandLineParser>

#include "K720CommUnit.h"
#include "StimulatorReport.h"

namespace lumocal::cli {

namespace {

// Runs body on a stimulator opened as the station opens it, and closes it after.
int WithStimulator(TCliContext& context, const std::function<int(TK720Comm&)>& body)
{
    TK720Comm comm;
    comm.OpenK720();
    if (!comm.Active())
        return Fail(context, QStringLiteral("no stimulator found"));
    const int result = body(comm);
    comm.CloseK720();
    return result;
}

int Info(TCliContext& context)
{
    if (!context.Words.isEmpty())
        return Usage(context, QStringLiteral("stimulator info"));
    return WithStimulator(context, [&](TK720Comm& comm) {
        for (const QString& line : ConnectionReport(comm))
            context.Out << line << '\n';
        return int(kExitOk);
    });
}

QStringList ResultLines(const TK720Comm& comm, unsigned kind)
{
    if (kind == 5)
        return comm.ResultStrings();
    if (kind == 6 || comm.ResultString().isEmpty())
        return {};
    return comm.ResultString().split(QStringLiteral("\r\n"));
}

int Send(TCliContext& context)
{
    const QString usage = QStringLiteral("stimulator send TEXT [--kind N]   (N one of 1, 3, 4, 5, 6; default 3)");
    bool kindOk = true;
    const QString kindText = context.Options->value(QStringLiteral("kind"));
    const unsigned kind = kindText.isEmpty() ? 3u : kindText.toUInt(&kindOk);
    if (context.Words.size() != 1 || !kindOk || !QList<unsigned>{1, 3, 4, 5, 6}.contains(kind))
        return Usage(context, usage);
    return WithStimulator(context, [&](TK720Comm& comm) {
        if (!comm.SendAndWait(context.Words.first(), kind))
            return Fail(context, comm.WaitCmd() == TK720Comm::kErrorAnswer
                                     ? QStringLiteral("error answer: ") + comm.ResultString()
                                     : QStringLiteral("no answer within %1 ms").arg(TK720Comm::kAnswerTimeoutMs));
        for (const QString& line : ResultLines(comm, kind))
            context.Out << line << '\n';
        return int(kExitOk);
    });
}

} // namespace

QList<TVerbEntry> StimulatorVerbs()
{
    return {
        {{QStringLiteral("stimulator"), QStringLiteral("info")}, QStringLiteral("stimulator info"), Info},
        {{QStringLiteral("stimulator"), QStringLiteral("send")}, QStringLiteral("stimulator send TEXT [--kind N]"), Send},
    };
}

} // namespace lumocal::cli
