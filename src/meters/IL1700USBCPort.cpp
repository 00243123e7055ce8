/*
 * Runs the IL1700's receive side. Bytes from the port are cut into lines, each line is checked
 * against a configurable pattern and parsed, and the result is published under a mutex and in
 * atomics for readers on other threads. Opening sets the protocol at kBaudRate and raises DTR and
 * RTS, and GetConnectedComPort opens the configured port on demand. Each evaluated line updates
 * the line time and count and notifies the watch, which WaitForLine and Pause wait on and Quiet
 * judges by.
 */
#include "IL1700USBCPort.h"

#include <limits>

#include "AnswerText.h"
#include "ILT5000Answer.h"
#include "Log.h"
#include "PortDiscovery.h"
#include "Tick.h"

namespace lumocal {

namespace {

const QString kNaNText = QStringLiteral("NaN");

QRegularExpression ReadingPattern()
{
    // An invalid pattern is only logged and kept, so IsReading rejects every line.
    const QString text =
        IL1700Settings().RWString(QStringLiteral("RegExpData"), TIL1700USBCPort::kDefaultPattern);
    QRegularExpression pattern(text);
    if (!pattern.isValid())
        LogSourceError(DEB_DEV0, QStringLiteral("IL1700 reading pattern \"%1\" does not compile (%2 at %3); "
                                                "every line counts as no reading")
                                     .arg(text, pattern.errorString())
                                     .arg(pattern.patternErrorOffset()));
    return pattern;
}

} // namespace

// Optional sign, one digit, a point, digits, then an exponent with a sign and one to three digits,
// e.g. "+1.234e-05".
const QString TIL1700USBCPort::kDefaultPattern = QStringLiteral(R"(^[+|-]?(\d[.]\d*[e|E][+|-]\d{1,3})$)");

TJXxSection IL1700Settings()
{
    return GlobalSettings().RWSection(QStringLiteral("Lightmeter")).RWSubSection(QStringLiteral("IL1700"));
}

TIL1700USBCPort::TIL1700USBCPort(QObject* owner) : TSmallCPort(owner), FRegExp(ReadingPattern())
{
    // At 1200 baud a byte comes every 8.3 ms; a wake-up for each would cost the UI
    // thread more than the reading is worth, and the line takes 100 ms anyway.
    SetReceiveGathering(kGatherMs);
}

TIL1700USBCPort::~TIL1700USBCPort()
{
    CloseConnection();
}

void TIL1700USBCPort::OpenConnection(const QString& port)
{
    SetProtocol(kBaudRate, 8, 1, 0, false, false);
    SetOnRxData([this](TSmallCPort*, const uint8_t* bp, uint32_t count) { ReceiveData(bp, count); });
    Open(port);
    // The instrument's interface draws its power from these lines.
    SetDTR(true);
    SetRTS(true);
}

void TIL1700USBCPort::CloseConnection()
{
    // Close runs only when connected, so repeated calls, such as the destructor after an explicit
    // close, do nothing.
    if (Connected())
        Close();
}

QString TIL1700USBCPort::GetConnectedComPort()
{
    if (Connected())
        return Port();
    QString port = IL1700Settings().RWString(QStringLiteral("COMPORT"), ConfiguredPort(siIL1700));
    // The test is case-sensitive: "USB1" or "com3" becomes COM2. A port that fails to open is
    // closed again and "?" is returned.
    if (!port.contains(QLatin1String("COM")))
        port = QStringLiteral("COM2");
    LogDebugFmt("try open Port %s", qPrintable(port));
    OpenConnection(port);
    if (Connected())
        return port;
    CloseConnection();
    return QStringLiteral("?");
}

void TIL1700USBCPort::Split(QChar delimiter, const QString& input, QStringList& strings)
{
    strings = input.split(delimiter);
}

QString TIL1700USBCPort::ResultData() const
{
    std::lock_guard lock(FResultMutex);
    return FResultData;
}

bool TIL1700USBCPort::WaitForLine(uint64_t seen, unsigned timeoutMs)
{
    return FWatch.WaitForAnswer([&] { return LineCount() > seen; }, timeoutMs) == TMeterWatch::weDone;
}

bool TIL1700USBCPort::Quiet() const
{
    return !Connected() || FLineCount.load() == 0 || GetTickCount() - FLastLineTick.load() > kQuietLimitMs;
}

void TIL1700USBCPort::ReceiveData(const uint8_t* bp, uint32_t count)
{
    // line collects only this block's part. A partial line at the end is kept in FCmdData, so
    // "1.2E" followed by "+3\r\n" in the next block is evaluated as "1.2E+3".
    QByteArray line;
    for (uint32_t i = 0; i < count; ++i) {
        const char c = static_cast<char>(bp[i]);
        if (c == '\r')
            continue;
        if (c != '\n') {
            AppendToLine(line, c);
            continue;
        }
        FCmdData += line;
        line.clear();
        EvaluateLine();
    }
    FCmdData += line;
}

void TIL1700USBCPort::AppendToLine(QByteArray& line, char c)
{
    // The length counts what is carried over plus this block's part. Beyond kMaxLineLength,
    // characters are dropped and the line is flagged.
    if (FCmdData.size() + line.size() < kMaxLineLength) {
        line.append(c);
        return;
    }
    // The flag limits the error to one per line, further subject to AdmitLinkLine.
    if (!FLineOverflow && AdmitLinkLine(Port(), DEB_DEV0, jxserror))
        LogSourceError(DEB_DEV0, QStringLiteral("IL1700 line longer than %1 bytes: no reading").arg(kMaxLineLength));
    FLineOverflow = true;
}

void TIL1700USBCPort::EvaluateLine()
{
    // An empty line, such as a lone LF, is skipped and not counted unless it overflowed.
    if (FCmdData.isEmpty() && !FLineOverflow)
        return;
    const QString text = TrimAnswer(FCmdData);
    double value = std::numeric_limits<double>::quiet_NaN();
    // An overflowed line is never a reading, whatever its text.
    const bool accepted = !FLineOverflow && IsReading(text, &value);
    if (!accepted && AdmitLinkLine(Port(), DEB_DEV0, jxsdebug))
        LogSource(DEB_DEV0, QStringLiteral("IL1700 line is no reading: ") + text.left(64));
    {
        std::lock_guard lock(FResultMutex);
        FResultData = accepted ? text : kNaNText;
        FMeasureValue = accepted ? value : std::numeric_limits<double>::quiet_NaN();
    }
    FCmdData.clear();
    FLineOverflow = false;
    // The time and count are set before Notify, so a waiter's predicate sees the new count.
    FLastLineTick = GetTickCount();
    FLineCount.fetch_add(1);
    FWatch.Notify();
}

bool TIL1700USBCPort::IsReading(const QString& text, double* value) const
{
    if (text.isEmpty() || !FRegExp.isValid())
        return false;
    // The match must be non-empty, and the whole text must parse as a number.
    const QRegularExpressionMatch match = FRegExp.match(text);
    // An empty match (a pattern such as "x*") says nothing about the line.
    return match.hasMatch() && match.capturedLength(0) > 0 && ParseAnswerReal(text, value);
}

} // namespace lumocal
