#include "ILT5000USBCPort.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Log.h"

namespace lumocal {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool HasControlCharacter(const QString& text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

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

TILT5000USBCPort::TILT5000USBCPort(QObject* owner) : TSmallCPort(owner)
{
    FCalFactors[0] = TCalFactor{QStringLiteral("Off"), 0, 0};
}

TILT5000USBCPort::~TILT5000USBCPort()
{
    CloseConnection();
}

// ---- exchange ----

bool TILT5000USBCPort::SendCommand(const QString& text, TAnswerKind kind)
{
    if (HasControlCharacter(text)) {
        // A line end inside would send a second command.
        LogSourceError(DEB_ERR, QStringLiteral("ILT5000 command with control characters not sent"));
        return false;
    }
    bool expected = false;
    if (!FExchangeOpen.compare_exchange_strong(expected, true)) {
        // A second exchange would take the first one's answer for its own.
        LogSourceError(DEB_ERR, QStringLiteral("ILT5000 busy, command not sent: ") + text);
        return false;
    }
    if (!text.contains(QLatin1String("gc")))
        LogSource(DEB_DEV1, QStringLiteral("Write string, L=%1: %2").arg(text.size()).arg(text));
    const QByteArray wire = text.toLatin1() + '\r';
    if (Write(wire.constData(), 1) < 1) {
        LogSource(DEB_ERR, QStringLiteral("failed to send first Char"));
        FExchangeOpen = false;
        return false;
    }
    Delay(kFirstCharPauseMs);
    Arm(kind);
    const int rest = static_cast<int>(wire.size()) - 1;
    if (Write(wire.constData() + 1, rest) < rest)
        LogSource(DEB_ERR, QStringLiteral("failed to send remaining Chars"));
    FAnswerWait.WaitUntil([this] { return !IsWaiting(WaitCmd()); }, kAnswerTimeoutMs);
    const bool success = FinishExchange(kind);
    FExchangeOpen = false;
    return success;
}

// Armed before the line end leaves: the instrument cannot answer earlier, so text
// received until now is stale, and an answer that beats this thread back from the
// write is not lost.
void TILT5000USBCPort::Arm(TAnswerKind kind)
{
    std::lock_guard lock(FResultMutex);
    if (kind == akList)
        FResultStrings.clear();
    FCmdData.clear();
    FLineOverflow = false;
    FAnswerLine.clear();
    FWaitCmd.store(kind, std::memory_order_release);
}

bool TILT5000USBCPort::FinishExchange(TAnswerKind kind)
{
    uint32_t state = kind;
    // Still waiting: no answer in time. Otherwise state holds the final one.
    FWaitCmd.compare_exchange_strong(state, wsAbandoned, std::memory_order_acq_rel);
    const bool success = state == wsSucceeded;
    if (kind == akList)
        FWaitCmd.store(wsIdle, std::memory_order_release);
    else if (!success)
        FWaitCmd.store(wsAbandoned, std::memory_order_release);
    return success;
}

void TILT5000USBCPort::ReceiveData(const uint8_t* bp, uint32_t count)
{
    bool completed = false;
    {
        std::lock_guard lock(FResultMutex);
        const bool list = WaitCmd() == akList;
        QByteArray line;
        for (uint32_t i = 0; i < count; ++i) {
            const char c = static_cast<char>(bp[i]);
            if (c != '\n' || list) {
                AppendToLine(line, c);
                continue;
            }
            FCmdData += line;
            LogSource(DEB_DEV0, TrimAnswer(FCmdData));
            completed = chkCmd() || completed;
            line.clear();
            FLineOverflow = false;
        }
        if (list) {
            FCmdData = line;
            completed = chkCmd() || completed;
        } else {
            FCmdData += line;
        }
    }
    if (completed)
        FAnswerWait.Notify();
}

void TILT5000USBCPort::AppendToLine(QByteArray& line, char c)
{
    if (FCmdData.size() + line.size() < kMaxLineLength) {
        line.append(c);
        return;
    }
    if (!FLineOverflow)
        LogSourceError(DEB_DEV0, QStringLiteral("ILT5000 answer longer than %1 bytes, rest dropped")
                                     .arg(kMaxLineLength));
    FLineOverflow = true;
}

// Evaluates and consumes FCmdData (result lock held); true when it ended the exchange.
bool TILT5000USBCPort::chkCmd()
{
    const QString text = TrimAnswer(FCmdData);
    FCmdData.clear();
    const uint32_t state = WaitCmd();
    // A blank line answers nothing, whatever kind is awaited.
    if (!IsWaiting(state) || text.isEmpty())
        return false;
    int integer = 0;
    switch (state) {
    case akStatus:
        if (!ParseAnswerInteger(text, &integer))
            return false;
        FAnswerLine = text;
        Complete(integer == 0);
        return true;
    case akReal: {
        double value = 0;
        const bool ok = ParseAnswerReal(text, &value) && std::nearbyint(value) > kErrorCodeLimit;
        FMeasureValue = ok ? value : kNaN;
        FAnswerLine = text;
        Complete(ok);
        return true;
    }
    case akInteger:
        if (!ParseAnswerInteger(text, &integer))
            return false;
        FIntValue = integer;
        break;
    case akText:
        FResultData = text;
        break;
    default: // akList
        FResultStrings = SplitListAnswer(text);
        break;
    }
    FAnswerLine = text;
    Complete(true);
    return true;
}

void TILT5000USBCPort::Complete(bool success)
{
    FWaitCmd.store(success ? wsSucceeded : wsFailed, std::memory_order_release);
}

// ---- command kinds ----

bool TILT5000USBCPort::StatusCommand(const QString& text)
{
    return SendCommand(text, akStatus);
}

double TILT5000USBCPort::RealCommand(const QString& text)
{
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
    return SendCommand(text, akText) ? ResultData() : QString();
}

// ---- results ----

QString TILT5000USBCPort::ResultData() const
{
    std::lock_guard lock(FResultMutex);
    return FResultData;
}

QStringList TILT5000USBCPort::ResultStrings() const
{
    std::lock_guard lock(FResultMutex);
    return FResultStrings;
}

double TILT5000USBCPort::MeasureValue() const
{
    std::lock_guard lock(FResultMutex);
    return FMeasureValue;
}

int TILT5000USBCPort::IntValue() const
{
    std::lock_guard lock(FResultMutex);
    return FIntValue;
}

QString TILT5000USBCPort::ModelName() const
{
    std::lock_guard lock(FResultMutex);
    return FModelName;
}

} // namespace lumocal
