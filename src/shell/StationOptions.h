#pragma once
#include <QString>
#include <QStringList>

namespace lumocal {

struct TStationOptions {
    QString SettingsFile;
    QString PortDir;
    bool Headless = false;
    bool ExitAfterConnect = false;
    bool Simulate = false;
    QString Screenshot; // a PNG of the main window once the start-up (or the run) is over, then exit
    bool RunOnce = false; // one run of the process list after the start-up, then exit
};

// Parses the station's command line. Handles --help and --version itself;
// exitCode is set (and the result meaningless) when the program should stop.
TStationOptions ParseStationOptions(const QStringList& arguments, int* exitCode);

// True when argv asks for --headless or no display server is reachable.
bool WantsHeadless(int argc, char** argv, bool* noDisplay);

} // namespace lumocal
