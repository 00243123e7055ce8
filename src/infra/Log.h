#pragma once
#include <QString>

namespace lumocal {

enum TSysLogSeverity {
    jxsemergency = 0,
    jxsalert = 1,
    jxscritical = 2,
    jxserror = 3,
    jxswarning = 4,
    jxsnotice = 5,
    jxsinfo = 6,
    jxsdebug = 7,
};

// Debug sources: the area a line belongs to.
enum TDebSrc {
    DEB_OFF, DEB_INIS, DEB_SYST, DEB_ERR, DEB_8, DEB_SILENT, DEB_SBC, DEB_K720, DEB_ADU,
    DEB_DB, DEB_DEV0, DEB_DEV1, DEB_VCOM, DEB_CMDS, DEB_CDET, DEB_VSTR, DEB_VIDEO, DEB_SEP,
    DEB_AEP, DEB_BFL, DEB_DADA, DEB_LED, DEB_LANG, DEB_PRINT, DEB_OCT, DEB_NEVAMAP, DEB_DMM,
    DEB_DICOM,
};

#define LUMOCAL_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

// Starts the facility ("jx.log started", and "jx.log finished" at exit) and
// installs the crash handler. The program's main calls it first thing; a log
// call made earlier (from a static initialiser) starts the facility itself.
void InitLog();
// An uncaught exception or a fatal signal sends one error line before the
// program goes on dying as it would.
void InstallCrashHandler();
// SIGHUP makes the UI thread reload logs.xml and log that it did. Call once the
// application object exists; a program that catches SIGHUP first thing in main
// (CatchSignals) survives one that comes earlier.
void InstallLogReload();

// None of these ever fails, raises or waits for the network.
void LogError(const QString& text);
void LogWarning(const QString& text);
void LogNotice(const QString& text);
void LogDebug(const QString& text);
void LogErrorFmt(const char* format, ...) LUMOCAL_PRINTF(1, 2);
void LogWarningFmt(const char* format, ...) LUMOCAL_PRINTF(1, 2);
void LogDebugFmt(const char* format, ...) LUMOCAL_PRINTF(1, 2);
void LogMessage(TSysLogSeverity severity, const QString& text);
void LogSource(TDebSrc source, const QString& text);
void LogSourceError(TDebSrc source, const QString& text);
void LogSourceErrorFmt(TDebSrc source, const char* format, ...) LUMOCAL_PRINTF(2, 3);
void LogSourceMessage(TDebSrc source, TSysLogSeverity severity, const QString& text);

// For lines that a misbehaving instrument can repeat without end (each line
// received, each answer refused): true when a line of this source and severity
// about this link (its port name, "COM8") is to be sent now. logs.xml decides
// first, at no cost for a line it filters out; then the link's rate limit
// (docs/logging.md), which counts a line it holds back and later sends the
// count as one line. Call it right before the line's log call, and build the
// text only when it says yes:
//     if (AdmitLinkLine(Port(), DEB_DEV0, jxsdebug))
//         LogSource(DEB_DEV0, TrimAnswer(line));
bool AdmitLinkLine(const QString& link, TDebSrc source, TSysLogSeverity severity) noexcept;

} // namespace lumocal
