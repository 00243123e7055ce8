// The crash handler: an uncaught exception or a fatal signal sends one error
// line, then the program dies as it would have without us.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <exception>
#include <mutex>
#include <typeinfo>

#include <QTimeZone>

#include "Log.h"
#include "LogModule.h"
#include "SignalStack.h"
#include "SysLog.h"
#include "UtcOffsetTable.h"

namespace lumocal {

namespace {

// One entry per handled signal; Name and Text become the "name=text" end of the crash line.
struct TFatalSignal {
    int Number;
    const char* Name;
    const char* Text;
};

// The signals InstallSignalHandlers hooks and OnFatalSignal looks up; a signal not listed sends no
// line.
constexpr TFatalSignal kFatalSignals[] = {
    {SIGSEGV, "SIGSEGV", "Segmentation fault"},
    {SIGABRT, "SIGABRT", "Aborted"},
    {SIGBUS, "SIGBUS", "Bus error"},
    {SIGFPE, "SIGFPE", "Floating point exception"},
    {SIGILL, "SIGILL", "Illegal instruction"},
};

// Everything the signal handler needs, prepared while it is still safe to
// allocate and format: the handler itself only copies bytes and calls sendto.
struct TCrashTarget {
    // -1 until PrepareTarget opens the socket, and still -1 if socket() failed; SendCrashLine
    // sends nothing while it is negative.
    int Socket = -1;
    sockaddr_in Address{};
    // Holds its leading space and is not NUL-terminated; HostAndTagLength counts its bytes,
    // clipped to the buffer.
    char HostAndTag[512] = {}; // " <hostname> <tag>"
    size_t HostAndTagLength = 0;
    // Filled beforehand so the handler gets the local offset without the time-zone database.
    TUtcOffsetTable UtcOffsets;
    // Points at the log module's selection word; the handler loads it to decide whether error
    // lines are selected.
    const std::atomic<uint64_t>* Selection = nullptr;
};

TCrashTarget gTarget;
// The terminate handler's line is enough; the SIGABRT that follows it sends none.
std::atomic<bool> gCrashLogged{false};
// Whatever handler was installed before; OnTerminate calls it before aborting.
std::terminate_handler gPreviousTerminate = nullptr;
// The alternate stack for this thread's handler, so a stack overflow still leaves room to run
// OnFatalSignal.
char gAltStack[64 * 1024];

// A line built without allocation, locks or locale: safe inside a signal handler.
class TRawLine {
public:
    void Add(const char* text) { Add(text, std::strlen(text)); }
    void Add(const char* text, size_t length)
    {
        // Bytes beyond the 1024 are dropped silently; the line is never terminated, so Length must
        // go with Data.
        for (size_t i = 0; i < length && FLength < sizeof FData; ++i)
            FData[FLength++] = text[i];
    }
    // Digits come out least significant first and are written in reverse; the do loop writes "0"
    // for zero. Decimal(7, 2, '0') gives "07", Decimal(5, 2, ' ') gives " 5"; a wider value is
    // never cut.
    void Decimal(unsigned long value, int width, char pad)
    {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        for (int i = count; i < width; ++i)
            Add(&pad, 1);
        while (count > 0)
            Add(&digits[--count], 1);
    }
    // Runs until the value is used up and count reaches minDigits, so Hex(0x1A, 4) gives "001A".
    void Hex(unsigned long value, int minDigits)
    {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = "0123456789ABCDEF"[value % 16];
            value /= 16;
        } while (value != 0 || count < minDigits);
        while (count > 0)
            Add(&digits[--count], 1);
    }
    const char* Data() const { return FData; }
    size_t Length() const { return FLength; }

private:
    char FData[1024];
    size_t FLength = 0;
};

// Month (1-12) and day of a count of days since 1970-01-01 (proleptic Gregorian).
void MonthAndDay(long days, unsigned& month, unsigned& day)
{
    // Shifting by 719468 moves day 0 to 0000-03-01, so each 146097-day era starts on March 1 and
    // the leap day ends its year. Day 0 gives dayOfEra 135080, yearOfEra 369, dayOfYear 306,
    // shiftedMonth 10, hence January 1.
    days += 719468;
    // Floors the division for negative counts, so days before the shifted epoch fall in era -1.
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    // shiftedMonth counts from March as 0, so 10 and 11 are January and February.
    month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
}

void AddClock(TRawLine& line, long secondOfDay)
{
    // Expects 0 <= secondOfDay < 86400, which SendCrashLine's floored day division ensures.
    line.Decimal(static_cast<unsigned long>(secondOfDay / 3600), 2, '0');
    line.Add(":");
    line.Decimal(static_cast<unsigned long>(secondOfDay / 60 % 60), 2, '0');
    line.Add(":");
    line.Decimal(static_cast<unsigned long>(secondOfDay % 60), 2, '0');
}

// The same line as LogError(name "=" text) would send.
void SendCrashLine(const char* name, const char* text)
{
    // The exchange runs first, so only one line per process is attempted, whichever path gets here
    // first; a missing socket still uses up the flag.
    if (gCrashLogged.exchange(true) || gTarget.Socket < 0)
        return;
    // Set by PrepareTarget before the socket, so it is valid whenever Socket is non-negative.
    const uint64_t selection = gTarget.Selection->load(std::memory_order_relaxed);
    if (!TLogSelection::Unpack(selection).SelectsPlain(jxserror))
        return;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long local = now.tv_sec + gTarget.UtcOffsets.OffsetAt(now.tv_sec);
    // Floored division: local -1 gives days -1 and secondOfDay 86399, so the clock reads 23:59:59
    // of the previous day.
    const long days = (local >= 0 ? local : local - 86399) / 86400;
    const long secondOfDay = local - days * 86400;
    unsigned month = 1, day = 1;
    MonthAndDay(days, month, day);

    TRawLine line;
    // A syslog header: priority, then the "Mmm dd hh:mm:ss" stamp in local time.
    line.Add("<187>");
    line.Add(MonthAbbreviation(static_cast<int>(month)));
    line.Add(" ");
    line.Decimal(day, 2, ' ');
    line.Add(" ");
    AddClock(line, secondOfDay);
    line.Add(gTarget.HostAndTag, gTarget.HostAndTagLength);
    line.Add("[0x");
    // The pid in at least four hex digits, the thread id below in at least eight.
    line.Hex(static_cast<unsigned long>(::getpid()), 4);
    line.Add("]: [");
    AddClock(line, secondOfDay);
    line.Add(".");
    // Milliseconds from the nanosecond part, zero-padded to three digits.
    line.Decimal(static_cast<unsigned long>(now.tv_nsec / 1000000), 3, '0');
    line.Add("][0x");
    line.Hex(static_cast<unsigned long>(::gettid()), 8);
    line.Add("]");
    line.Add(name);
    line.Add("=");
    line.Add(text);
    ::sendto(gTarget.Socket, line.Data(), line.Length(), MSG_DONTWAIT,
             reinterpret_cast<const sockaddr*>(&gTarget.Address), sizeof gTarget.Address);
}

void OnFatalSignal(int number)
{
    // errno is restored because the calls in SendCrashLine may change it before the re-raise.
    const int savedErrno = errno;
    // A signal missing from the table sends nothing but is still re-raised.
    for (const TFatalSignal& signal : kFatalSignals)
        if (signal.Number == number)
            SendCrashLine(signal.Name, signal.Text);
    errno = savedErrno;
    // SA_RESETHAND has restored the default action: this ends the program as
    // the signal would have, core dump included.
    ::raise(number);
}

QString ExceptionClassName(const std::type_info& type)
{
    int status = 0;
    // When demangling fails the mangled name is used; free takes the null a failure returns.
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    const QString name = QString::fromUtf8(status == 0 && demangled ? demangled : type.name());
    std::free(demangled);
    return name;
}

QString CurrentExceptionMessage()
{
    // Rethrows the exception being handled to read its what(); one not derived from std::exception
    // gives an empty message.
    try {
        throw;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return {};
    }
}

void OnTerminate()
{
    // Null when terminate runs without an active exception; then nothing is logged and
    // gCrashLogged stays false, so the SIGABRT from abort sends its own line.
    const std::type_info* type = abi::__cxa_current_exception_type();
    // The ordinary logger is usable here, outside a signal handler; setting the flag first keeps
    // the following SIGABRT from sending a second line.
    if (type && !gCrashLogged.exchange(true))
        LogError(ExceptionClassName(*type) + QLatin1Char('=') + CurrentExceptionMessage());
    if (gPreviousTerminate)
        gPreviousTerminate();
    // Ends the program even when a previous handler returns.
    std::abort();
}

void PrepareTarget(TLogModule& module)
{
    // Builds " <hostname> <exe>"; anything past 512 bytes is cut.
    const QByteArray hostAndTag =
        ' ' + module.HostnameFieldText().toUtf8() + ' ' + module.ExeName().toUtf8();
    const size_t length = std::min(sizeof gTarget.HostAndTag, size_t(hostAndTag.size()));
    std::memcpy(gTarget.HostAndTag, hostAndTag.constData(), length);
    gTarget.HostAndTagLength = length;
    gTarget.Address.sin_family = AF_INET;
    gTarget.Address.sin_port = htons(module.TargetPort());
    // Lines go to the loopback address on the log module's target port.
    gTarget.Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    gTarget.Selection = &module.SelectionAtom();
    const time_t now = std::time(nullptr);
    tm local{};
    ::localtime_r(&now, &local);
    gTarget.UtcOffsets.Fill(QTimeZone::systemTimeZone(), now, local.tm_gmtoff);
    // Non-blocking, so sendto in the handler never waits; a failure leaves -1 and no crash line is
    // sent.
    gTarget.Socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

void InstallSignalHandlers()
{
    // A handler for a stack overflow needs a stack of its own; other threads
    // make theirs with TSignalStack.
    TSignalStack::InstallIfNone(gAltStack, sizeof gAltStack);
    struct sigaction action {};
    action.sa_handler = &OnFatalSignal;
    // SA_RESETHAND restores the default action on entry, which the re-raise in OnFatalSignal
    // relies on; SA_ONSTACK runs the handler on the alternate stack.
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const TFatalSignal& signal : kFatalSignals)
        ::sigaction(signal.Number, &action, nullptr);
}

} // namespace

void InstallCrashHandler()
{
    // call_once keeps a second call from storing OnTerminate as its own previous handler.
    static std::once_flag once;
    std::call_once(once, [] {
        // The target is prepared before either handler is installed, since both read gTarget.
        PrepareTarget(TLogModule::Instance());
        gPreviousTerminate = std::set_terminate(&OnTerminate);
        InstallSignalHandlers();
    });
}

} // namespace lumocal
