/*
 * Runs the query-and-answer exchange with the luminance meter. SendCommand refuses text with
 * control characters and takes a turn at the exchange gate. Exchange then clears the receive
 * state, writes the query with a line feed, and waits on the watch until ReceiveData, fed by the
 * port, evaluates a line that ends the awaited state with success. FWaitCmd carries that state
 * between the two threads. Buffers, results and callbacks are under FMutex, and each calling
 * thread reads its own answer line. Outcomes feed the watch's count of silent exchanges, which
 * marks the meter as gone.
 */
#include "USBLumoCPort.h"

#include "AnswerText.h"
#include "Log.h"

namespace lumocal {

namespace {

// Waiting for a turn allows for one whole exchange in flight.
constexpr unsigned kTurnWaitMs = 2 * TUSBLumoCPort::kAnswerTimeoutMs;

} // namespace

TUSBLumoCPort::TUSBLumoCPort(QObject* owner) : TSmallCPort(owner)
{
    // The check run when the port is re-opened is an identity query.
    SetReopenCheck([this] { return IsLumo(); });
}

TUSBLumoCPort::~TUSBLumoCPort()
{
    CloseUSBCPort();
}

// ---- exchange ----

bool TUSBLumoCPort::SendCommand(const QString& text, TLumoWait kind)
{
    // A line feed inside would send a second query.
    if (HasControlCharacter(text))
        return Refuse(QStringLiteral("Lumo command with control characters not sent"));
    // The turn waits up to two answer timeouts, 2000 ms, for another thread's exchange to finish.
    const TExchangeTurn turn(FExchangeGate, kTurnWaitMs);
    if (turn.Entry() != TExchangeGate::geEntered)
        return Refuse(QStringLiteral("Lumo ") + QLatin1String(TExchangeGate::Refusal(turn.Entry())) + text);
    const bool success = Exchange(text, kind);
    std::lock_guard lock(FMutex);
    // The answer line is kept per calling thread, so concurrent callers each read their own
    // through AnswerLine.
    FCallerLine.Set(FAnswerLine);
    return success;
}

bool TUSBLumoCPort::Refuse(const QString& why)
{
    LogSourceError(DEB_ERR, why);
    // A refused command clears this thread's answer line, so an older one is not read as its
    // answer.
    FCallerLine.Set(QString());
    return false;
}

bool TUSBLumoCPort::Exchange(const QString& text, TLumoWait kind)
{
    // An identity query first marks the meter as not found; only a successful identity answer sets
    // it again.
    if (kind == lwIdentity)
        FLumoFound = false;
    // A closed port cannot answer: no 1000 ms wait for nothing.
    if (!Connected()) {
        FWaitCmd.store(lwAbandoned, std::memory_order_release);
        return false;
    }
    LogSource(DEB_DEV1, QStringLiteral("Lumo write: ") + text);
    // Bytes from before this query are dropped, so they cannot be taken as its answer.
    PurgeInput();
    Arm(kind);
    const QByteArray wire = text.toLatin1() + '\n';
    // A partial write counts as a failure.
    if (Write(wire.constData(), static_cast<int>(wire.size())) < wire.size()) {
        LogSourceError(DEB_DEV0, QStringLiteral("Lumo write failed: ") + text);
        FWaitCmd.store(lwAbandoned, std::memory_order_release);
        return false;
    }
    // Only success (or a break) ends the wait early: an error or overload answer waits
    // out the limit.
    const auto end = FWatch.WaitForAnswer([this] { return WaitCmd() == lwSucceeded; }, kAnswerTimeoutMs);
    NoteOutcome(kind, end);
    if (end == TMeterWatch::weDone)
        return true;
    // A timeout, a break, or an error answer that waited out the limit all leave the state
    // abandoned.
    FWaitCmd.store(lwAbandoned, std::memory_order_release);
    return false;
}

// Any answer, an error or overload too, shows the meter present; a query that saw no
// answer line counts towards its being gone. A break proves neither.
void TUSBLumoCPort::NoteOutcome(TLumoWait kind, TMeterWatch::TWaitEnd end)
{
    // e.g. three queries in a row with no answer line make Gone() true, and one answered query
    // resets the count.
    if (end == TMeterWatch::weBroken || kind == lwNoAnswer)
        return;
    if (IsLumoWaiting(WaitCmd()))
        FWatch.TimedOut();
    else
        FWatch.Answered();
}

// Armed before the query leaves, so an answer that beats this thread back from the
// write is not lost; text received until now is stale.
void TUSBLumoCPort::Arm(TLumoWait kind)
{
    std::lock_guard lock(FMutex);
    FCmdData.clear();
    FLineOverflow = false;
    FAnswerLine.clear();
    FWaitCmd.store(kind, std::memory_order_release);
}

void TUSBLumoCPort::ReceiveData(const uint8_t* bp, uint32_t count)
{
    QStringList notices;
    bool completed = false;
    {
        std::lock_guard lock(FMutex);
        QByteArray line;
        for (uint32_t i = 0; i < count; ++i) {
            // Bytes are collected up to kMaxLineLength (4096) per line, counting what earlier
            // calls left in FCmdData; beyond that they are dropped and the overflow is logged once
            // per line.
            const char c = static_cast<char>(bp[i]);
            if (c != '\n') {
                if (FCmdData.size() + line.size() < kMaxLineLength)
                    line.append(c);
                else if (!std::exchange(FLineOverflow, true))
                    LogSourceError(DEB_DEV0, QStringLiteral("Lumo answer longer than %1 bytes, rest dropped")
                                                 .arg(kMaxLineLength));
                continue;
            }
            // A line feed completes the line: it is evaluated together with the bytes carried over
            // from earlier calls, then the carry and the overflow flag are reset for the next
            // line.
            FCmdData += line;
            notices += EvaluateAnswer(FCmdData, &completed);
            FCmdData.clear();
            FLineOverflow = false;
            line.clear();
        }
        // A partial line is kept for the next call.
        FCmdData += line;
    }
    for (const QString& notice : std::as_const(notices)) {
        // Identity notices go to FOnNewIDN and all others to FOnNewValue; each callback is copied
        // under the lock and called after it is released.
        std::unique_lock lock(FMutex);
        const TTextNotify notify = notice == QLatin1String("LumoID gefunden") ? FOnNewIDN : FOnNewValue;
        lock.unlock();
        Notify(notify, notice);
    }
    // Waiters are woken only on success; any other final answer leaves the wait to run out its
    // limit.
    if (completed)
        FWatch.Notify();
}

QStringList TUSBLumoCPort::EvaluateAnswer(const QByteArray& bytes, bool* completed)
{
    const QString line = QString::fromLatin1(bytes);
    if (AdmitLinkLine(Port(), DEB_DEV0, jxsdebug))
        LogSource(DEB_DEV0, QStringLiteral("Lumo read: ") + line);
    const uint32_t state = WaitCmd();
    // A line arriving while no query is waiting is logged and dropped.
    if (!IsLumoWaiting(state))
        return {};
    const TLumoAnswer answer = EvaluateLumoAnswer(static_cast<TLumoWait>(state), line);
    QStringList notices;
    if (answer.NewValue)
        notices << QStringLiteral("Messwert gefunden");
    // A line without a final verdict keeps the query waiting for a later line.
    if (!answer.Final)
        return notices;
    FAnswerLine = line;
    // Value and unit are taken only from a successful value query, and the identity only from a
    // successful identity query.
    if (*answer.Final == lwSucceeded && state == lwValue) {
        FMeasureValue = answer.Value;
        FMeasureEntity = answer.Entity;
    } else if (*answer.Final == lwSucceeded && state == lwIdentity) {
        FLumoID = answer.Identity;
        FLumoFound = true;
        LogSource(DEB_DEV0, QStringLiteral("LumoID gefunden: ") + answer.Identity);
        notices << QStringLiteral("LumoID gefunden");
    }
    // The final state is stored after the results, so a waiter that sees lwSucceeded also finds
    // the values.
    FWaitCmd.store(*answer.Final, std::memory_order_release);
    *completed = *answer.Final == lwSucceeded;
    return notices;
}

void TUSBLumoCPort::Notify(const TTextNotify& notify, const QString& text)
{
    if (notify)
        notify(text);
}

// ---- queries ----

bool TUSBLumoCPort::RequestIDNName()
{
    return SendCommand(QStringLiteral("*idn?"), lwIdentity);
}

bool TUSBLumoCPort::RequestValue()
{
    if (SendCommand(QStringLiteral("*pho?"), lwValue))
        return true;
    // A failed query leaves -2 as the value, so MeasureValue never shows an older reading after a
    // failure.
    FMeasureValue = kFailedQuery;
    return false;
}

bool TUSBLumoCPort::RequestAutoRange()
{
    // A failed exchange, or any answer without ON, gives false.
    return SendCommand(QStringLiteral("RAN:AUTO?"), lwAcknowledge) && AnswerLine().contains(QLatin1String("ON"));
}

int TUSBLumoCPort::RequestRange()
{
    // 0 when the query fails.
    return SendCommand(QStringLiteral("RAN?"), lwAcknowledge) ? RangeOfAnswer(AnswerLine()) : 0;
}

void TUSBLumoCPort::SetAutoRange(bool activate)
{
    // This command expects no answer line, and its outcome does not change the silent count; the
    // result is not checked.
    SendCommand(QStringLiteral("RAN:AUTO %1").arg(activate ? QStringLiteral("ON") : QStringLiteral("OFF")),
                lwNoAnswer);
}

// ---- results and observers ----

QString TUSBLumoCPort::MeasureEntity() const
{
    std::lock_guard lock(FMutex);
    return FMeasureEntity;
}

QString TUSBLumoCPort::LumoID() const
{
    std::lock_guard lock(FMutex);
    return FLumoID;
}

TMeasureArray TUSBLumoCPort::MeasureArray() const
{
    std::lock_guard lock(FMutex);
    return FMeasureArray;
}

void TUSBLumoCPort::SetOnNewValue(TTextNotify notify)
{
    std::lock_guard lock(FMutex);
    FOnNewValue = std::move(notify);
}

void TUSBLumoCPort::SetOnNewIDN(TTextNotify notify)
{
    std::lock_guard lock(FMutex);
    FOnNewIDN = std::move(notify);
}

} // namespace lumocal
