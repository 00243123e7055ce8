#pragma once
#include <cstdint>

#include <QString>
#include <QStringList>

#include "Log.h"

namespace lumocal {

inline constexpr int kDebSrcCount = DEB_DICOM + 1;

// The tag that names a source in logs.xml and in its lines ("DEV" for DEB_DEV0);
// empty for a value outside the sources.
const char* DebSrcTag(int source);

// A severity outside 0 to 7 acts as debug.
TSysLogSeverity NormalizedSeverity(int severity);

// Which lines are sent: the out and deb thresholds and the enabled sources.
struct TLogSelection {
    int Out = jxsdebug;
    int Deb = jxsdebug;
    bool Filter = false;  // kept as read; the selection does not depend on it
    uint32_t Enabled = 0; // bit n: source n

    static TLogSelection Defaults(); // thresholds 7 and the default sources

    bool IsEnabled(int source) const;
    void Enable(int source);
    bool SelectsPlain(int severity) const;
    bool SelectsSource(int source, int severity) const;

    // One word, so that readers on every thread see a whole selection at once.
    uint64_t Pack() const;
    static TLogSelection Unpack(uint64_t word);
    bool operator==(const TLogSelection&) const = default;
};

struct TLogConfigRead {
    TLogSelection Selection;
    QString Problem; // names the file and says why it is not used; empty when missing or used
};

// Reads one logs.xml. A missing file gives the defaults; so does one that is
// damaged or cannot be used (a directory, too large), with Problem saying why.
TLogConfigRead ReadLogConfig(const QString& path);

// Workstation folders searched for logs.xml when $NEVA is not set, in order.
QStringList LogConfigFolders();
// $NEVA/logs.xml, else logs.xml in the first existing folder of
// LogConfigFolders(), else /logs.xml.
QString LogConfigPath();

// Reads the file and makes it the selection in force; a file that is not used
// gets one error line.
void LoadLogConfig(const QString& path);
TLogSelection CurrentLogSelection();

} // namespace lumocal
