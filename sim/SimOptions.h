#pragma once
#include <QString>
#include <QStringList>

#include "SimInstrument.h"
#include "SimLumoModel.h"
#include "SimStimulatorModel.h"

namespace lumocal::sim {

// An instrument silent from the start for a while, as one warming up.
struct TSimSilentStart {
    QString Name; // its kind or port, as the control names it
    int Ms = 0;
};

// The lumocal-sim command line.
struct TSimOptions {
    QString PortDir;
    QString StimulatorPort = QStringLiteral("COM12");
    TStimulatorModel Model = TStimulatorModel::K722();
    TSimFaults Faults;
    bool WithIlt = true;
    QString IltPort = QStringLiteral("COM8");
    TSimFaults IltFaults;
    bool WithIL1700 = true;
    QString IL1700Port = QStringLiteral("COM16");
    bool WithLumo = true;
    QString LumoPort = QStringLiteral("COM6");
    TLumoModel LumoModel;
    TSimFaults LumoFaults;
    bool LumoOverload = false; // every reading answered by "OVL"
    QList<TSimSilentStart> SilentStarts;
};

enum class TSimParseResult { Run, Help, Error };

// Fills *options; for Help *message is the usage text, for Error the reason.
TSimParseResult ParseSimOptions(const QStringList& arguments, TSimOptions* options,
                                QString* message);

} // namespace lumocal::sim
