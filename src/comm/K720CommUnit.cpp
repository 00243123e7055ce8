/*
 * Speaks the stimulator's line protocol and builds identification, port search and opening on it.
 * ReceiveData splits incoming bytes into lines under FAnswerMutex. Once the last kept line is a
 * terminator, CheckCMD fills FResults, sets FWaitCmd to a final state and wakes the sender.
 * Exchange resets that state, writes the command, waits at most kAnswerTimeoutMs and copies
 * FResults into the calling thread's slot. FWaitCmd holds the answer kind (1 to 6) while a command
 * waits, and 253 to 255 otherwise.
 */
#include "K720CommUnit.h"

#include <limits>

#include "AnswerText.h"
#include "Log.h"
#include "PortDiscovery.h"
#include "XmlSettings.h"

namespace lumocal {

namespace {

// CR and LF are shown as \r and \n, so a logged block stays on one line.
QString ShowControlChars(const QByteArray& block)
{
    QString shown;
    shown.reserve(block.size() + 8);
    for (const char c : block) {
        if (c == '\r')
            shown += QLatin1String("\\r");
        else if (c == '\n')
            shown += QLatin1String("\\n");
        else
            shown += QChar(static_cast<uchar>(c));
    }
    return shown;
}

// "OK" must be the whole line, while any line containing "ER" anywhere counts as an error
// terminator.
bool IsTerminator(const QString& line) { return line == QLatin1String("OK") || line.contains(QLatin1String("ER")); }

void LogTooLarge(const QString& text)
{
    LogSourceError(DEB_VCOM, QStringLiteral("K720 number out of range, not taken: ") + text);
}

// Whole text as an integer (decimal or "$" hex); fallback when it is not one.
int IntOrDefault(const QString& text, int fallback)
{
    bool complete = false;
    bool tooLarge = false;
    const int value = ParseAnswerInteger(text, &complete, &tooLarge);
    if (tooLarge)
        LogTooLarge(text);
    // "12x" parses to 12 but is incomplete, so the fallback is returned.
    return complete ? value : fallback;
}

// The longest run of digits that still fits 32 bits; the 64-bit sum cannot wrap before it.
constexpr uint64_t kMaxMagnitude = std::numeric_limits<uint32_t>::max();

// Only ASCII digits count, and a to f in either case count only in base 16. A result of -1 stops
// the scan.
int DigitValue(QChar c, int base)
{
    if (c.isDigit() && c.unicode() < 128)
        return c.unicode() - '0';
    const char16_t lower = c.toLower().unicode();
    return base == 16 && lower >= u'a' && lower <= u'f' ? lower - u'a' + 10 : -1;
}

} // namespace

int ParseAnswerInteger(const QString& text, bool* complete, bool* tooLarge)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        negative = text[i++] == QLatin1Char('-');
    int base = 10;
    // "0x" is tested before a lone "x" or "$", so "0x1F" and "$1F" both give 31.
    if (text.mid(i, 2).compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0)
        base = 16, i += 2;
    else if (i < n && (text[i] == QLatin1Char('$') || text[i].toLower() == QLatin1Char('x')))
        base = 16, ++i;
    const qsizetype start = i;
    uint64_t value = 0;
    bool overflow = false;
    // Past 32 bits the flag stays set and value is held at zero, so later digits cannot wrap. For
    // example, "4294967296" overflows at its last digit.
    for (int digit = 0; i < n && (digit = DigitValue(text[i], base)) >= 0; ++i) {
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        overflow = overflow || value > kMaxMagnitude;
        if (overflow)
            value = 0;
    }
    // A negative value must fit an int; a positive one may use all 32 bits (a capability word).
    overflow = overflow || (negative && i == n && value > uint64_t{1} << 31);
    const bool whole = i == n && i > start && !overflow;
    if (complete != nullptr)
        *complete = whole;
    if (tooLarge != nullptr)
        *tooLarge = overflow;
    if (overflow)
        return 0;
    // Values above the int range wrap, so "$FFFFFFFF" gives -1 with all bits set. The sign applies
    // only to a whole number, so "-5x" returns 5.
    const int magnitude = static_cast<int>(static_cast<uint32_t>(value));
    return whole && negative ? -magnitude : magnitude;
}

TK720Comm::TK720Comm(QObject* owner) : TGanzfeldUSBCPort(owner)
{
    SetReopenCheck([this] { return isK720(); });
}

void TK720Comm::ReceiveData(int count)
{
    const QByteArray block = BufPtr.left(count);
    if (AdmitLinkLine(Port(), DEB_VSTR, jxsdebug))
        LogSource(DEB_VSTR, QStringLiteral("K720 recv %1 Bytes: ").arg(count) + ShowControlChars(block));
    {
        std::lock_guard lock(FAnswerMutex);
        // CR is dropped and LF ends a line. A line split between blocks keeps growing in answer
        // until its LF arrives.
        for (const char c : block) {
            if (c == '\r')
                continue;
            if (c == '\n')
                EndLine();
            else
                AppendByte(c);
        }
    }
    // CheckCMD runs after the lock is released, since it takes the same non-recursive mutex.
    CheckCMD();
}

void TK720Comm::AppendByte(char c)
{
    // Bytes past kMaxLineLength are dropped until EndLine runs, and the overflow is logged only
    // once per line.
    if (answer.size() < kMaxLineLength) {
        answer.append(c);
        return;
    }
    if (!FLineOverflow && AdmitLinkLine(Port(), DEB_VSTR, jxserror))
        LogSourceError(DEB_VSTR, QStringLiteral("K720 answer line longer than %1 bytes, rest of the line dropped")
                                     .arg(kMaxLineLength));
    FLineOverflow = true;
}

void TK720Comm::EndLine()
{
    const QString line = TrimAnswer(answer);
    answer.clear();
    FLineOverflow = false;
    if (line.isEmpty())
        return;
    // Terminators are kept even when no command waits or the list is full, so a waiting command
    // can always end.
    if (IsTerminator(line) || KeepsDataLine(line))
        slAcks.append(line);
}

// A data line is kept only while a command can use it: the next command clears
// the list anyway, so lines nobody waits for would only pile up (lock held).
bool TK720Comm::KeepsDataLine(const QString& line)
{
    const uint32_t w = FWaitCmd.load(std::memory_order_relaxed);
    if (w >= kTimeout) {
        DropLine(line, QStringLiteral("no command waits for it"));
        return false;
    }
    if (slAcks.size() >= kMaxAnswerLines) {
        DropLine(line, QStringLiteral("answer longer than %1 lines").arg(kMaxAnswerLines));
        return false;
    }
    return true;
}

void TK720Comm::DropLine(const QString& line, const QString& why)
{
    if (FDropLogged)
        return;
    FDropLogged = true;
    LogSourceError(DEB_VSTR, QStringLiteral("K720 line dropped (%1), further ones until the next command too: %2")
                                 .arg(why, line));
}

void TK720Comm::CheckCMD()
{
    uint32_t finalState = 0;
    {
        std::lock_guard lock(FAnswerMutex);
        const uint32_t w = FWaitCmd.load(std::memory_order_relaxed);
        const bool terminated = !slAcks.isEmpty() && IsTerminator(slAcks.last());
        // Any terminator ends the answer that a kind-6 command left unclaimed, which releases
        // AwaitUnclaimedAnswer.
        if (terminated)
            FUnclaimedAnswer.store(false, std::memory_order_release);
        // Kind 6 needs no terminator: any block that arrives before Exchange marks it done
        // completes it.
        if (w == 6) {
            FResults.String.clear();
            finalState = kDone;
        } else if (terminated) {
            const QString last = slAcks.takeLast();
            // A number completes kind 4 whatever the terminator.
            const bool numberAnswer = EvaluateAnswer(w);
            // Kind 4 with lines "123" and "ER2" ends kDone with Integer 123. Kind 3 with the same
            // lines ends kErrorAnswer.
            finalState = numberAnswer || last == QLatin1String("OK") ? kDone : kErrorAnswer;
        }
        if (finalState != 0)
            FWaitCmd.store(finalState, std::memory_order_release);
    }
    if (finalState != 0)
        FAnswerWait.Notify();
}

// Fills the result fields from the lines before the terminator (lock held);
// true when kind 4 found a whole number in the first line.
bool TK720Comm::EvaluateAnswer(uint32_t waitCmd)
{
    // Kinds 1 and 3 keep the joined text and kind 5 keeps the list. Kind 4 also parses the first
    // line, so lines "12" and "34" give String "12\r\n34" and Integer 12.
    switch (waitCmd) {
    case 1:
    case 3:
        FResults.String = slAcks.join(QLatin1String("\r\n")).trimmed();
        break;
    case 5:
        FResults.Strings = slAcks;
        break;
    case 4: {
        FResults.String = slAcks.join(QLatin1String("\r\n")).trimmed();
        // With no data line, IsInteger stays false, so only an "OK" terminator completes kind 4.
        if (slAcks.isEmpty())
            break;
        bool tooLarge = false;
        FResults.Integer = ParseAnswerInteger(slAcks.first(), &FResults.IsInteger, &tooLarge);
        if (tooLarge)
            LogTooLarge(slAcks.first());
        return FResults.IsInteger;
    }
    default:
        break;
    }
    return false;
}

bool TK720Comm::SendAndWait(const QString& cmd, unsigned ackCmd)
{
    const QString prefixed = QStringLiteral("JX") + cmd.trimmed();
    // A CR inside the command would end it early on the line, so commands with control characters
    // are refused.
    if (HasControlCharacter(prefixed))
        return Refuse(QStringLiteral("K720 command with control characters not sent: ") +
                      ShowControlChars(prefixed.toLatin1()));
    // The wait for a turn allows for one whole exchange in flight, its write included.
    const TExchangeTurn turn(FExchangeGate, kAnswerTimeoutMs + kAnswerTimeoutMs / 2);
    if (turn.Entry() != TExchangeGate::geEntered)
        return Refuse(QStringLiteral("K720 ") + QLatin1String(TExchangeGate::Refusal(turn.Entry())) + prefixed);
    return Exchange(prefixed, ackCmd);
}

bool TK720Comm::Refuse(const QString& why)
{
    LogSourceError(DEB_VCOM, why);
    // Emptying the results keeps a failed command from showing the previous command's answer.
    FCallerResults.Set(TK720Results{});
    return false;
}

// A command sent with kind 6 did not wait for its answer; on a real line that answer
// may still be on its way and would end the next command instead.
void TK720Comm::AwaitUnclaimedAnswer()
{
    if (!FUnclaimedAnswer.load(std::memory_order_acquire))
        return;
    // After at most kAnswerTimeoutMs the flag is cleared anyway, so one silent answer delays only
    // the next command.
    FAnswerWait.WaitUntil([this] { return !FUnclaimedAnswer.load(std::memory_order_acquire); }, kAnswerTimeoutMs);
    FUnclaimedAnswer.store(false, std::memory_order_release);
}

// Every exchange starts with empty results, so no earlier answer is read as this one's.
void TK720Comm::StartExchange(unsigned ackCmd)
{
    std::lock_guard lock(FAnswerMutex);
    slAcks.clear();
    FResults = TK720Results{};
    FDropLogged = false;
    // These are set under the lock together with the cleared list. A kind below 253 is what lets
    // KeepsDataLine keep data lines.
    FUnclaimedAnswer.store(ackCmd == 6, std::memory_order_release);
    FWaitCmd.store(ackCmd, std::memory_order_release);
}

bool TK720Comm::Exchange(const QString& prefixed, unsigned ackCmd)
{
    AwaitUnclaimedAnswer();
    StartExchange(ackCmd);
    LogSource(DEB_VCOM, QStringLiteral("Write string, L=%1:%2").arg(prefixed.size()).arg(prefixed));
    const QByteArray wire = (prefixed + QLatin1Char('\r')).toLatin1();
    // A short write counts as failed, just like no write at all.
    if (WriteStr(wire) != wire.size()) {
        // Nothing can answer a command that never left; waiting out the limit helps no one.
        FWaitCmd.store(kTimeout, std::memory_order_release);
        return Refuse(QStringLiteral("Write failed: ") + prefixed);
    }
    const auto finished = [this] {
        const uint32_t w = FWaitCmd.load(std::memory_order_acquire);
        return w == kDone || w == kErrorAnswer || w == 6;
    };
    // On timeout FWaitCmd still holds the kind, which the switch below treats as a timeout.
    FAnswerWait.WaitUntil(finished, kAnswerTimeoutMs);
    uint32_t expected = 6;
    // Kind 6 succeeds once written. It becomes kDone here unless CheckCMD has already done that.
    FWaitCmd.compare_exchange_strong(expected, kDone, std::memory_order_acq_rel);
    {
        std::lock_guard lock(FAnswerMutex);
        slAcks.clear();
        // The per-thread copy keeps this thread's Result getters on this command, whatever other
        // threads send later.
        FCallerResults.Set(FResults);
    }
    switch (FWaitCmd.load(std::memory_order_acquire)) {
    case kDone:
        return true;
    case kErrorAnswer:
        LogSourceError(DEB_VCOM, ResultString());
        return false;
    default:
        FWaitCmd.store(kTimeout, std::memory_order_release);
        LogDebug(QStringLiteral("Timeout"));
        return false;
    }
}

QString TK720Comm::SendCmd(const QString& cmd) { return SendAndWait(cmd, 3) ? ResultString() : QString(); }

void TK720Comm::reset()
{
    SendAndWait(QStringLiteral("Z"), 1);
    SendAndWait(QStringLiteral("R=N"), 1);
}

bool TK720Comm::isK720()
{
    // Makes up to three tries, 300 ms apart. Only a failed exchange is retried; an answer without
    // "K72" is final.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0)
            Delay(300);
        if (SendAndWait(QStringLiteral("S"), 3)) {
            const QString text = ResultString();
            if (!text.contains(QLatin1String("K72")))
                return false;
            FVar.Firmware = text;
            return true;
        }
    }
    return false;
}

QString TK720Comm::GetComPort()
{
    if (Active())
        return Port();
    QStringList candidates;
    QStringList ftdiPorts;
    // The meters' ports are theirs: a search never sends the stimulator's commands there.
    FindFTDIComPorts(QStringLiteral("USB_VCP1"), ftdiPorts, PortsOfOtherInstruments(siStimulator));
    candidates += ftdiPorts;
    const QString configured = GlobalSettings().RWString(QStringLiteral("K720Config"), QStringLiteral("COMPORT"),
                                                         QStringLiteral("COM12"));
    if (ComPortExists(configured))
        candidates.append(configured.toUpper());
    // The general search list is used only when neither the FTDI search nor the settings gave a
    // port.
    if (candidates.isEmpty())
        candidates = SearchablePorts(siStimulator);
    candidates.sort(Qt::CaseInsensitive);
    candidates.removeDuplicates();

    QString result;
    for (const QString& candidate : candidates) {
        if (!ComPortExists(candidate))
            continue;
        OpenUSBCPort(candidate, 115200, false);
        if (Active() && isK720()) {
            LogSource(DEB_DEV0, QStringLiteral("Port found: %1").arg(candidate));
            GlobalSettings().WriteString(QStringLiteral("K720Config"), QStringLiteral("COMPORT"), candidate);
            // The first port that answers as a K72 stays open and is stored in the settings.
            return candidate;
        }
        LogSource(DEB_DEV0, QStringLiteral("Port found: %1, but not Lumo").arg(candidate));
        CloseUSBCPort();
        // "?" means some candidate existed but none answered; an empty result means no candidate
        // existed.
        result = QStringLiteral("?");
    }
    return result;
}

void TK720Comm::OpenK720()
{
    if (Active())
        return;
    {
        std::lock_guard lock(FAnswerMutex);
        slAcks.clear();
    }
    GlobalSettings().RWInteger(QStringLiteral("USB_VCP1"), QStringLiteral("Baud"), 115200);
    OpenUSBCPort(GetComPort(), 115200, false);

    bool found = false;
    if (Active()) {
        Delay(100);
        reset();
        GetFirmware();
        LogSource(DEB_VIDEO, FVar.Firmware);
        // Requires "GFK72", which is stricter than the "K72" that isK720 accepts.
        found = FVar.Firmware.contains(QLatin1String("GFK72"));
        if (!found)
            LogSource(DEB_VIDEO, QStringLiteral("Maybe Found. Did not try to reconnect"));
        found = found && Active();
    }
    if (FVar.Firmware.size() >= 6)
        FVerNum = IntOrDefault(FVar.Firmware.mid(3, 3), 0);
    // ReadConfiguration depends on FVerNum, and ApplyFirmwareVariants sets bits in the word
    // ReadConfiguration leaves, hence this order.
    ReadConfiguration();
    ApplyFirmwareVariants();
    LogSummary(found);
}

void TK720Comm::ReadConfiguration()
{
    GetConfiguration();
    // A K720 or an unidentified stimulator (FVerNum 0) gets the base model word instead of the one
    // read.
    if (FVerNum <= 720) {
        FVar.Configuration = kBaseModelConfiguration;
        return;
    }
    if (!Active())
        return;
    // The caps text is parsed as decimal or "$" hex and cut to 24 bits. Text that is not a whole
    // number gives 0.
    const uint32_t word = static_cast<uint32_t>(IntOrDefault(GetCaps().trimmed(), 0)) & 0xFFFFFFu;
    FVar.Configuration = word;
    GlobalSettings().WriteString(QStringLiteral("K720"), QStringLiteral("JXK"),
                                 QStringLiteral("$%1").arg(word, 4, 16, QLatin1Char('0')).toUpper());
}

void TK720Comm::ApplyFirmwareVariants()
{
    const QString& fw = FVar.Firmware;
    const qsizetype comma = fw.indexOf(QLatin1Char(','));
    // Reads from two characters after the first comma, so for ",D50525" it reads 50525 and
    // FSpecial becomes 1. Any other number after ",D" gives 2.
    const int d = comma < 0 ? 0 : IntOrDefault(fw.mid(comma + 2, 6), 0);
    if (fw.contains(QLatin1String(",D")))
        FSpecial = d == 50525 ? 1 : 2;
    // Either a ",C" firmware or a special one sets kFirmwareVariantBit; every other firmware gets
    // capHalo.
    if (fw.contains(QLatin1String(",C")) || FSpecial != 0)
        FVar.Configuration |= kFirmwareVariantBit;
    else
        FVar.Configuration |= capHalo;
}

void TK720Comm::LogSummary(bool found)
{
    QString line = QStringLiteral("K%1").arg(FVerNum);
    if (found) {
        line += QLatin1String(" found: ");
        GlobalSettings().WriteString(QStringLiteral("K720"), QStringLiteral("Ver"), FVar.Firmware);
    } else {
        line += QLatin1String(" not found, CFG: ");
    }
    line += FVar.Firmware + QStringLiteral(", Caps=0x") +
            QStringLiteral("%1").arg(Configuration() & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
    if (FSpecial % 2 == 1)
        line += QLatin1String(" (special)");
    LogDebug(line);
}

void TK720Comm::CloseK720()
{
    reset();
    CloseUSBCPort();
    std::lock_guard lock(FAnswerMutex);
    slAcks.clear();
    FResults.Strings.clear();
}

QString TK720Comm::GetFirmware()
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool ok = SendAndWait(QStringLiteral("S"), 3);
        // Each try, including the successful one, is followed by a one-second pause.
        Delay(1000);
        if (ok)
            break;
    }
    // Takes whatever the last try left, which is empty after a refusal or a timeout.
    FVar.Firmware = ResultString();
    return FVar.Firmware;
}

QDateTime TK720Comm::GetLastAdjustDate()
{
    // A failed query returns the current time without storing it.
    if (!SendAndWait(QStringLiteral("S=A"), 3))
        return QDateTime::currentDateTime();
    const QDate date = QDate::fromString(ResultString().trimmed(), QStringLiteral("d.M.yyyy"));
    // An answer not in day.month.year form stores the current time.
    FVar.LastAdjustDate = date.isValid() ? QDateTime(date, QTime(0, 0)) : QDateTime::currentDateTime();
    return FVar.LastAdjustDate;
}

} // namespace lumocal
