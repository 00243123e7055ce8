#pragma once
#include <atomic>
#include <cstdint>

#include <QString>

#include "LogConfig.h"
#include "LogRateLimit.h"
#include "MsgStyle.h"
#include "SysLog.h"

namespace lumocal {

// The facility's state for the whole run. Started by the first log call (or
// InitLog) and never destroyed, so that lines logged by other modules' static
// destructors still go out after "jx.log finished".
class TLogModule {
public:
    static TLogModule& Instance();

    TLogSelection Selection() const { return TLogSelection::Unpack(SelectionWord()); }
    uint64_t SelectionWord() const { return FSelection.load(std::memory_order_relaxed); }
    const std::atomic<uint64_t>& SelectionAtom() const { return FSelection; }

    // Callers check the selection first, so that nothing is formatted for a
    // line that is not sent.
    void SendPlain(TSysLogSeverity severity, const QString& text);
    void SendSource(TDebSrc source, TSysLogSeverity severity, const QString& text);
    void Load(const QString& path);
    // Lines of instrument links that may repeat without end (AdmitLinkLine).
    TLogRateLimiter& LinkLineLimiter() { return FLinkLineLimiter; }

    const QString& ExeName() const { return FExeName; }
    const QString& HostnameFieldText() const { return FHostnameField; }
    uint16_t TargetPort() const { return FClient.TargetPort(); }
    const TMsgStyle& Style() const { return FStyle; }

private:
    struct TPortChoice {
        uint16_t Port;
        QString Problem; // set when $LUMOCAL_SYSLOG_PORT holds no port number
    };
    static TPortChoice ChosenPort();

    TLogModule();
    TLogModule(const QString& exePath, const TPortChoice& port);
    static void Finish();
    void Notice(const QString& text);
    void SendSourceLine(TDebSrc source, TSysLogSeverity severity, const QString& text);

    const QString FExeName;
    const QString FHostnameField;
    TSysLogClient FClient;
    std::atomic<uint64_t> FSelection;
    TMsgStyle FStyle;
    TLogRateLimiter FLinkLineLimiter;
};

} // namespace lumocal
