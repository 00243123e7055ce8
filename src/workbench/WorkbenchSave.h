#pragma once
#include <functional>

#include <QString>
#include <QStringList>

#include "DbTypes.h"

namespace lumocal {

class ILightmeter;
class TLumoCalibThread;
class TProductionDB;

// What Save does with the meter under calibration after the row is in.
struct TSaveMeterOps {
    std::function<bool()> WriteFactors; // into its USB chip; true when the chip holds them
    std::function<void()> Reinit;       // after the operator replugged it
};

// Where Save talks to the operator.
struct TSaveDialogs {
    std::function<void(const QString&)> Message;
    std::function<bool(const QString&)> Ask; // true for OK
};

enum class TSaveOutcome {
    Refused,        // a process failed, or "geht nicht": no head, or the serial is not exactly one product
    RowOnly,        // incoming inspection or IL1700: nothing goes into a chip
    FactorsRefused, // a factor the chip cannot hold: nothing written into it
    ChipNotWritten, // the meter could not write its chip (it said why)
    ChipWritten,    // written; the operator cancelled the replug question
    MeterReinited,  // written, replugged and initialised again
};

struct TSaveResult {
    TSaveOutcome Outcome = TSaveOutcome::Refused;
    bool RowInserted = false;
    QStringList UnstorableColours; // letters of the factors the chip cannot hold
};

inline const QString kSaveRefused = QStringLiteral("geht nicht");
inline const QString kReplugQuestion =
    QStringLiteral("Please remove USB, turn off Lumo and plug back in.");

// A meter's six colour factors.
TFactorArray FactorsOf(ILightmeter& meter);

// The engine's meter under calibration as the database needs it: its factors, and for
// the luminance meter its serial, and with withChipData its identity and the factor
// data read from its chip. Only the factors without a meter or engine.
TDbMeter DescribeCalMeter(const TLumoCalibThread* engine, bool withChipData);
// What Save stores of the engine's run: its processes and light programs, and the
// meter under calibration with its chip data.
void AddRunResults(TSaveInput& input, const TLumoCalibThread* engine);
// The station's name for the result row (settings "Config"/"TestStation"; the default
// is written back, so the engineer finds the key to set).
QString ConfiguredTestStation();

// Save's operations on the engine's meter under calibration.
TSaveMeterOps CalMeterOps(const TLumoCalibThread* engine);

// The letters of the colours whose factors the meter's chip cannot hold.
QStringList UnstorableColours(const TFactorArray& factors);

// Save: the result row into the production database, then (unless incoming inspection,
// or the IL1700 is under calibration) the factors into the meter's chip and the
// replug question. A factor the chip cannot hold writes nothing into it and asks
// nothing. The database's errors (TDbError: opening, reading) are not caught.
TSaveResult SaveRun(TProductionDB& db, const TSaveInput& input, const TSaveMeterOps& meter,
                    const TSaveDialogs& dialogs);

} // namespace lumocal
