/*
 * Implements the stimulator verbs. Each handler checks its words and options, then runs its body
 * through WithStimulator. WithStimulator opens the TK720Comm, runs the body inside RunStoppable
 * unless a stop has already arrived, and closes the connection afterwards. The handlers print the
 * connection or capability reports, print the raw answer to a command text, or switch the
 * full-colour capability. WithStimulator is also declared in the header, so the memory and program
 * verbs use it as well.
 */
#include "StimulatorVerbs.h"

#include <QCommandLineParser>

#include "CliStop.h"
#include "K720CommUnit.h"
#include "StimulatorReport.h"

namespace lumocal::cli {

int WithStimulator(TCliContext& context, const std::function<int(TK720Comm&)>& body)
{
    // Declared outside the lambda so the connection can still be closed after RunStoppable has
    // returned.
    TK720Comm comm;
    const int result = RunStoppable([&] {
        comm.OpenK720();
        if (!comm.Active())
            return Fail(context, QStringLiteral("no stimulator found"));
        // After a stop nothing more is asked of the stimulator.
        return StopSignal() == 0 ? body(comm) : int(kExitFailed);
    });
    // Outside the stopped loop, so the reset waits for its answers again.
    if (comm.Active())
        comm.CloseK720();
    return result;
}

namespace {

void PrintLines(TCliContext& context, const QStringList& lines)
{
    for (const QString& line : lines)
        context.Out << line << '\n';
}

int Info(TCliContext& context)
{
    if (!context.Words.isEmpty())
        return Usage(context, QStringLiteral("stimulator info"));
    return WithStimulator(context, [&](TK720Comm& comm) {
        PrintLines(context, ConnectionReport(comm));
        return int(kExitOk);
    });
}

// Kind 5 prints the collected ResultStrings, and kind 6 prints nothing. Other kinds split the
// single ResultString on CRLF, so "A\r\nB" gives two lines; an empty answer gives no lines.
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
    // Without --kind the kind is 3. With it, the text must parse as unsigned and be one of 1, 3,
    // 4, 5 or 6, so "2" or "x" leads to usage.
    const unsigned kind = kindText.isEmpty() ? 3u : kindText.toUInt(&kindOk);
    if (context.Words.size() != 1 || !kindOk || !QList<unsigned>{1, 3, 4, 5, 6}.contains(kind))
        return Usage(context, usage);
    return WithStimulator(context, [&](TK720Comm& comm) {
        // A failure reports the stimulator's error text when WaitCmd shows an error answer; any
        // other failure is reported as a timeout.
        if (!comm.SendAndWait(context.Words.first(), kind))
            return Fail(context, comm.WaitCmd() == TK720Comm::kErrorAnswer
                                     ? QStringLiteral("error answer: ") + comm.ResultString()
                                     : QStringLiteral("no answer within %1 ms").arg(TK720Comm::kAnswerTimeoutMs));
        PrintLines(context, ResultLines(comm, kind));
        return int(kExitOk);
    });
}

int Caps(TCliContext& context)
{
    if (!context.Words.isEmpty())
        return Usage(context, QStringLiteral("stimulator caps"));
    return WithStimulator(context, [&](TK720Comm& comm) {
        PrintLines(context, CapabilityReport(comm.Configuration()));
        return int(kExitOk);
    });
}

int FullColor(TCliContext& context)
{
    const QStringList choices{QStringLiteral("off"), QStringLiteral("on")};
    if (context.Words.size() != 1 || !choices.contains(context.Words.first()))
        return Usage(context, QStringLiteral("stimulator fullcolor on|off"));
    // capFullColor is passed positive to set the capability and negative to clear it.
    const int cap = context.Words.first() == choices[1] ? int(capFullColor) : -int(capFullColor);
    return WithStimulator(context, [&](TK720Comm& comm) {
        comm.SetAutoSendValue(true);
        // Kept so that an unchanged word, where nothing was sent, is not judged by WaitCmd; only a
        // changed word must end with kDone.
        const uint32_t before = comm.Configuration();
        const uint32_t word = comm.ChangeConfiguration(cap);
        // The station keeps a word the stimulator refused; the tool must not call that success.
        if (word != before && comm.WaitCmd() != TK720Comm::kDone)
            return Fail(context, QStringLiteral("the stimulator did not take the capability word %1").arg(word));
        // Prints the resulting capability word as a decimal number.
        context.Out << word << '\n';
        return int(kExitOk);
    });
}

} // namespace

// The verbs this file handles; the memory and program verbs are listed by their own functions.
QList<TVerbEntry> StimulatorVerbs()
{
    return {
        {{QStringLiteral("stimulator"), QStringLiteral("info")}, QStringLiteral("stimulator info"), Info},
        {{QStringLiteral("stimulator"), QStringLiteral("send")}, QStringLiteral("stimulator send TEXT [--kind N]"), Send},
        {{QStringLiteral("stimulator"), QStringLiteral("caps")}, QStringLiteral("stimulator caps"), Caps},
        {{QStringLiteral("stimulator"), QStringLiteral("fullcolor")}, QStringLiteral("stimulator fullcolor on|off"),
         FullColor},
    };
}

} // namespace lumocal::cli
