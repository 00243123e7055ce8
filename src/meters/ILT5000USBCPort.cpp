/*
 * Runs the line-based command and answer exchange with the radiometer over the serial port. A
 * caller's SendCommand takes a turn at the exchange gate, clears the results, drops any late
 * answer left by an earlier time-out, then writes the command with FWaitCmd armed to the awaited
 * answer kind and waits on FWatch. ReceiveData, on the port's thread, gathers bytes into lines
 * under FResultMutex; chkCmd parses each LF-ended line by the awaited kind, fills FResults and
 * moves FWaitCmd to succeeded or failed. A list answer is completed instead by the quiet timer.
 * FinishExchange settles the outcome, and SendCommand then copies the results into the calling
 * thread's own slot.
 */
#include "ILT5000USBCPort.h"

#include <cmath>
#include <limits>

#include <QTimer>

#include "Log.h"
#include "Tick.h"

namespace lumocal {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// States 1 to 5 are the awaited answer kinds; idle (0), abandoned, failed and succeeded (253 to
// 255) are not waiting.
bool IsWaiting(uint32_t state)
{
    return state >= TILT5000USBCPort::akStatus && state <= TILT5000USBCPort::akList;
}

} // namespace

TJXxSection ILT5000Settings()
{
    return GlobalSettings()
        .RWSection(QStringLiteral("Lightmeter"))
        .RWSubSection(QStringLiteral("ILT5000"));
}

// The single-shot timer is restarted by each chunk of a list answer, so CompleteList runs 50 ms
// after the last byte. A port that is opened again must also pass the badcmd identification.
TILT5000USBCPort::TILT5000USBCPort(QObject* owner) : TSmallCPort(owner), FListQuiet(new QTimer(this))
{
    FCalFactors[0] = TCalFactor{QStringLiteral("Off"), 0, 0};
    FListQuiet->setSingleShot(true);
    FListQuiet->setTimerType(Qt::PreciseTimer);
    FListQuiet->setInterval(static_cast<int>(kListQuietMs));
    connect(FListQuiet, &QTimer::timeout, this, &TILT5000USBCPort::CompleteList);
    SetReopenCheck([this] { return IsILT5000(); });
}

TILT5000USBCPort::~TILT5000USBCPort()
{
    CloseConnection();
}

// ---- exchange ----

bool TILT5000USBCPort::SendCommand(const QString& text, TAnswerKind kind)
{
    // A line end inside would send a second command.
    if (HasControlCharacter(text))
        return Refuse(QStringLiteral("ILT5000 command with control characters not sent"));
    // The wait for a turn allows for one whole exchange in flight and its pauses.
    const TExchangeTurn turn(FExchangeGate, kAnswerTimeoutMs + kDrainQuietMs);
    if (turn.Entry() != TExchangeGate::geEntered)
        return Refuse(QStringLiteral("ILT5000 ") + QLatin1String(TExchangeGate::Refusal(turn.Entry())) + text);
    // The results are copied under the lock, because the receiving side writes FResults under it.
    const bool success = Exchange(text, kind);
    std::lock_guard lock(FResultMutex);
    FCallerResults.Set(FResults);
    return success;
}

bool TILT5000USBCPort::Refuse(const QString& why)
{
    LogSourceError(DEB_ERR, why);
    FCallerResults.Set(TILT5000Results{});
    return false;
}

bool TILT5000USBCPort::Exchange(const QString& text, TAnswerKind kind)
{
    {
        // Also a command that fails before it is armed leaves no earlier results.
        std::lock_guard lock(FResultMutex);
        FResults = TILT5000Results{};
    }
    DrainLateAnswer();
    // Commands containing "gc", such as the current read, are not logged.
    if (!text.contains(QLatin1String("gc")))
        LogSource(DEB_DEV1, QStringLiteral("Write string, L=%1: %2").arg(text.size()).arg(text));
    // Input is purged before writing, so bytes received earlier cannot be taken for this command's
    // answer.
    PurgeInput();
    const QByteArray wire = text.toLatin1() + '\r';
    // If the first byte fails, the exchange ends unarmed: FWaitCmd keeps its old state and the
    // results are already cleared.
    if (Write(wire.constData(), 1) < 1) {
        LogSource(DEB_ERR, QStringLiteral("failed to send first Char"));
        return false;
    }
    Delay(kFirstCharPauseMs);
    Arm(kind);
    const int rest = static_cast<int>(wire.size()) - 1;
    // A short write of the rest is only logged; the wait still runs and the time-out settles the
    // exchange.
    if (Write(wire.constData() + 1, rest) < rest)
        LogSource(DEB_ERR, QStringLiteral("failed to send remaining Chars"));
    // The wait ends as soon as chkCmd or CompleteList moves FWaitCmd out of the waiting states, or
    // after 5000 ms.
    const auto end = FWatch.WaitForAnswer([this] { return !IsWaiting(WaitCmd()); }, kAnswerTimeoutMs);
    return FinishExchange(kind, end);
}

// An answer later than the limit would otherwise be taken for the next command's,
// and every answer after it too.
void TILT5000USBCPort::DrainLateAnswer()
{
    // The flag is cleared here, so the drain runs once per time-out.
    if (!FDraining.exchange(false))
        return;
    const uint64_t limit = GetTickCount() + kAnswerTimeoutMs;
    for (;;) {
        const uint64_t lastRx = FLastRxTick.load();
        // Waits until the line has been quiet for 1000 ms, but never beyond 5000 ms. Example:
        // starting at T with the last byte at T-300, the quiet end is T+700; a byte at T+400 moves
        // it to T+1400.
        const uint64_t quietEnd = std::min(lastRx + kDrainQuietMs, limit);
        const uint64_t now = GetTickCount();
        if (now >= quietEnd || !Connected())
            return;
        const auto end = FWatch.WaitForAnswer([&] { return FLastRxTick.load() != lastRx; },
                                              static_cast<unsigned>(quietEnd - now));
        // A break ends the drain at once.
        if (end == TMeterWatch::weBroken)
            return;
    }
}

// Armed before the line end leaves: the instrument cannot answer earlier, so text
// received until now is stale, and an answer that beats this thread back from the
// write is not lost.
void TILT5000USBCPort::Arm(TAnswerKind kind)
{
    // The release store pairs with the acquire load in WaitCmd, so the receiving side sees the
    // cleared buffer once it sees the new kind.
    std::lock_guard lock(FResultMutex);
    FCmdData.clear();
    FLineOverflow = false;
    FWaitCmd.store(kind, std::memory_order_release);
}

bool TILT5000USBCPort::FinishExchange(TAnswerKind kind, TMeterWatch::TWaitEnd end)
{
    uint32_t state = kind;
    // Still waiting: no answer in time, or a break. Otherwise state holds the final one.
    const bool unanswered = FWaitCmd.compare_exchange_strong(state, wsAbandoned, std::memory_order_acq_rel);
    if (unanswered) {
        // Starting the quiet period now makes the next command drain for at least 1000 ms.
        FLastRxTick = GetTickCount();
        FDraining = true;
        // Only a real time-out counts towards Gone; a break does not.
        if (end != TMeterWatch::weBroken)
            FWatch.TimedOut();
    } else {
        FWatch.Answered();
    }
    const bool success = state == wsSucceeded;
    // A list goes back to idle so that later bytes are not gathered as a list. A failed exchange
    // stays abandoned, so that late lines are not parsed.
    if (kind == akList)
        FWaitCmd.store(wsIdle, std::memory_order_release);
    else if (!success)
        FWaitCmd.store(wsAbandoned, std::memory_order_release);
    return success;
}

void TILT5000USBCPort::ReceiveData(const uint8_t* bp, uint32_t count)
{
    // Updated before anything else, because DrainLateAnswer measures quiet from this tick.
    FLastRxTick = GetTickCount();
    bool completed = false;
    bool list = false;
    {
        std::lock_guard lock(FResultMutex);
        list = WaitCmd() == akList;
        QByteArray line;
        for (uint32_t i = 0; i < count; ++i) {
            const char c = static_cast<char>(bp[i]);
            // In list mode a LF is kept as text rather than ending the line.
            if (c != '\n' || list) {
                AppendToLine(line, c);
                continue;
            }
            // FCmdData holds the unfinished line from earlier chunks; chkCmd consumes the joined
            // line.
            FCmdData += line;
            if (AdmitLinkLine(Port(), DEB_DEV0, jxsdebug))
                LogSource(DEB_DEV0, TrimAnswer(FCmdData));
            completed = chkCmd() || completed;
            line.clear();
            FLineOverflow = false;
        }
        // An unfinished line is kept for the next chunk.
        FCmdData += line;
    }
    // A list has no end mark: it is whole once the instrument has stopped sending.
    if (list)
        FListQuiet->start();
    // It also notifies while draining, so DrainLateAnswer sees the new receive tick.
    if (completed || FDraining)
        FWatch.Notify();
}

void TILT5000USBCPort::CompleteList()
{
    {
        std::lock_guard lock(FResultMutex);
        const QString text = TrimAnswer(FCmdData);
        // A timer that fires after the exchange has ended, or with nothing received, does nothing;
        // a list answer that never arrives therefore times out.
        if (WaitCmd() != akList || text.isEmpty())
            return;
        FCmdData.clear();
        FResults.Strings = SplitListAnswer(text);
        FResults.AnswerLine = text;
        Complete(true);
    }
    FWatch.Notify();
}

void TILT5000USBCPort::AppendToLine(QByteArray& line, char c)
{
    // The limit counts the stored part as well as the current line: once they reach 65,536 bytes,
    // characters are dropped until the next LF.
    if (FCmdData.size() + line.size() < kMaxLineLength) {
        line.append(c);
        return;
    }
    // The overflow is logged once per line.
    if (!FLineOverflow && AdmitLinkLine(Port(), DEB_DEV0, jxserror))
        LogSourceError(DEB_DEV0, QStringLiteral("ILT5000 answer longer than %1 bytes, rest dropped")
                                     .arg(kMaxLineLength));
    FLineOverflow = true;
}

// Evaluates and consumes FCmdData (result lock held); true when it ended the exchange.
bool TILT5000USBCPort::chkCmd()
{
    const QString text = TrimAnswer(FCmdData);
    // It is cleared even for a line that is ignored, so the next line starts fresh.
    FCmdData.clear();
    const uint32_t state = WaitCmd();
    // A blank line answers nothing, whatever kind is awaited.
    if (!IsWaiting(state) || state == akList || text.isEmpty())
        return false;
    int integer = 0;
    switch (state) {
    case akStatus:
        // A status line that is not an integer is ignored and the wait goes on; 0 means success
        // and any other integer means failure.
        if (!ParseAnswerInteger(text, &integer))
            return false;
        FResults.AnswerLine = text;
        Complete(integer == 0);
        return true;
    case akReal: {
        double value = 0;
        // The value is rounded before the limit is checked: -499.6 rounds to -500 and is an error
        // code, giving NaN and failure, while -499.4 rounds to -499 and is kept.
        const bool ok = ParseAnswerReal(text, &value) && std::nearbyint(value) > kErrorCodeLimit;
        FResults.Measure = ok ? value : kNaN;
        FResults.AnswerLine = text;
        Complete(ok);
        return true;
    }
    case akInteger:
        // An integer answer that does not parse is ignored; for a text answer, any non-empty line
        // completes the exchange.
        if (!ParseAnswerInteger(text, &integer))
            return false;
        FResults.Integer = integer;
        break;
    default: // akText
        FResults.Data = text;
        break;
    }
    FResults.AnswerLine = text;
    Complete(true);
    return true;
}

void TILT5000USBCPort::Complete(bool success)
{
    // The release store ends the waiter's predicate in Exchange.
    FWaitCmd.store(success ? wsSucceeded : wsFailed, std::memory_order_release);
}

// ---- command kinds ----

bool TILT5000USBCPort::StatusCommand(const QString& text)
{
    return SendCommand(text, akStatus);
}

double TILT5000USBCPort::RealCommand(const QString& text)
{
    // NaN when the exchange failed, including an error-code answer.
    return SendCommand(text, akReal) ? MeasureValue() : kNaN;
}

bool TILT5000USBCPort::IntegerCommand(const QString& text, int* value)
{
    if (!SendCommand(text, akInteger))
        return false;
    *value = IntValue();
    return true;
}

QString TILT5000USBCPort::TextCommand(const QString& text)
{
    // An empty string on failure; a successful text answer is never empty, because blank lines are
    // ignored.
    return SendCommand(text, akText) ? ResultData() : QString();
}

// ---- results ----

QString TILT5000USBCPort::ModelName() const
{
    std::lock_guard lock(FResultMutex);
    return FModelName;
}

} // namespace lumocal
