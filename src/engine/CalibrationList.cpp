/*
 * Fills the calibration engine's process list for the chosen colours: first an adjust process for
 * each colour, then a test process for each colour, both in list order. Each process takes its
 * name from its title and colour, its parameter from the colour letter, and the engine's operation
 * as its call.
 */
#include "CalibrationList.h"

#include "K720Colors.h"
#include "FktTestTables.h"

namespace lumocal {

namespace {

TProcess CalibrationProcess(const QString& title, TProcessType type, const TCalibrationColour& item,
                            TProcessState state, TProcessCall operation)
{
    TProcess p;
    p.name = title + Color2Name(ColorLetter(item.Color));
    p.procType = type;
    p.color = item.Color;
    p.param1 = ColorLetter(item.Color);
    p.status = state;
    p.process = std::move(operation);
    return p;
}

} // namespace

bool BuildCalibrationProcesses(TLumoCalibThread& engine, const QList<TCalibrationColour>& colours,
                               uint32_t configuration, bool withTests)
{
    // When ProcessClean refuses, nothing is added and the list stays as it was.
    if (!engine.ProcessClean())
        return false;
    const auto stateOf = [&](const TCalibrationColour& item) {
        return item.Checked && StimulatorHasColour(configuration, item.Color) ? csEnabled : csInvalid;
    };
    for (const auto& item : colours)
        engine.ProcessAdd(CalibrationProcess(QStringLiteral("Calculate Factor "), ptLProg, item, stateOf(item),
                                             engine.AdjustOperation()));
    for (const auto& item : colours) {
        const TProcessState state = stateOf(item);
        engine.ProcessAdd(CalibrationProcess(QStringLiteral("Test Factor "), ptTLProg, item,
                                             withTests || state != csEnabled ? state : csDisabled,
                                             engine.TestOperation()));
    }
    return true;
}

} // namespace lumocal
