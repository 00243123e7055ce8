/*
 * Every public log call here ends in the single TLogModule. It checks the module's current
 * selection and only then hands the text to SendPlain or SendSource. Plain calls are judged by the
 * out threshold alone, and source calls by the source's enabled bit and the deb threshold. The Fmt
 * variants format only after the check passes, so a filtered line costs no formatting.
 * AdmitLinkLine puts the per-link rate limiter after that same check.
 */
#include "Log.h"

#include <cstdarg>

#include "LogModule.h"

namespace lumocal {

namespace {

void SendIfSelected(int severity, const QString& text)
{
    // Any int severity is normalized first, so a value outside 0 to 7 (say 9) is both judged and
    // sent as debug.
    TLogModule& module = TLogModule::Instance();
    const TSysLogSeverity normalized = NormalizedSeverity(severity);
    if (module.Selection().SelectsPlain(normalized))
        module.SendPlain(normalized, text);
}

void SendSourceIfSelected(TDebSrc source, int severity, const QString& text)
{
    TLogModule& module = TLogModule::Instance();
    const TSysLogSeverity normalized = NormalizedSeverity(severity);
    if (module.Selection().SelectsSource(source, normalized))
        module.SendSource(source, normalized, text);
}

// An allocation failure while formatting gives an empty text instead of an
// exception escaping a log call.
QString Format(const char* format, va_list args) noexcept
{
    try {
        return QString::vasprintf(format, args);
    } catch (...) {
        return {};
    }
}

void SendPlainV(TSysLogSeverity severity, const char* format, va_list args)
{
    // Formats only after the check; args must be a live va_list that the caller started and ends
    // itself.
    TLogModule& module = TLogModule::Instance();
    if (module.Selection().SelectsPlain(severity))
        module.SendPlain(severity, Format(format, args));
}

} // namespace

void InitLog()
{
    // Only the construction matters: the first Instance() call builds the module, which reads
    // logs.xml and sends the start notice.
    TLogModule::Instance();
    InstallCrashHandler();
}

void LogError(const QString& text)
{
    SendIfSelected(jxserror, text);
}

void LogWarning(const QString& text)
{
    SendIfSelected(jxswarning, text);
}

void LogNotice(const QString& text)
{
    SendIfSelected(jxsnotice, text);
}

void LogDebug(const QString& text)
{
    SendIfSelected(jxsdebug, text);
}

void LogErrorFmt(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    SendPlainV(jxserror, format, args);
    va_end(args);
}

void LogWarningFmt(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    SendPlainV(jxswarning, format, args);
    va_end(args);
}

void LogDebugFmt(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    SendPlainV(jxsdebug, format, args);
    va_end(args);
}

void LogMessage(TSysLogSeverity severity, const QString& text)
{
    SendIfSelected(severity, text);
}

void LogSource(TDebSrc source, const QString& text)
{
    SendSourceIfSelected(source, jxsdebug, text);
}

void LogSourceError(TDebSrc source, const QString& text)
{
    SendSourceIfSelected(source, jxserror, text);
}

void LogSourceErrorFmt(TDebSrc source, const char* format, ...)
{
    TLogModule& module = TLogModule::Instance();
    // Checked before va_start, so a line that is filtered out never touches its arguments.
    if (!module.Selection().SelectsSource(source, jxserror))
        return;
    va_list args;
    va_start(args, format);
    module.SendSource(source, jxserror, Format(format, args));
    va_end(args);
}

void LogSourceMessage(TDebSrc source, TSysLogSeverity severity, const QString& text)
{
    SendSourceIfSelected(source, severity, text);
}

bool AdmitLinkLine(const QString& link, TDebSrc source, TSysLogSeverity severity) noexcept
{
    TLogModule& module = TLogModule::Instance();
    if (!module.Selection().SelectsSource(source, severity))
        return false;
    // The limiter sees only lines the selection wants, so filtered lines never use up a link's
    // burst.
    try {
        return module.LinkLineLimiter().Admit(link, source, severity);
    } catch (...) {
        return true; // no limit is better than a lost line
    }
}

} // namespace lumocal
