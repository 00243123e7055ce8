#include "Log.h"

#include <cstdarg>

// Until the syslog sender is in place the calls accept and drop their lines.

namespace lumocal {

void LogError(const QString&) {}
void LogWarning(const QString&) {}
void LogNotice(const QString&) {}
void LogDebug(const QString&) {}
void LogErrorFmt(const char*, ...) {}
void LogWarningFmt(const char*, ...) {}
void LogDebugFmt(const char*, ...) {}
void LogMessage(TSysLogSeverity, const QString&) {}
void LogSource(TDebSrc, const QString&) {}
void LogSourceError(TDebSrc, const QString&) {}
void LogSourceErrorFmt(TDebSrc, const char*, ...) {}
void LogSourceMessage(TDebSrc, TSysLogSeverity, const QString&) {}

} // namespace lumocal
