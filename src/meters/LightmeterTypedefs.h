#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include <QString>
#include <QStringList>

#include "LumoFactorData.h"

namespace lumocal {

// Index order of every per-colour array and table.
enum TColorList { clW, clG, clO, clK, clB, clR };
inline constexpr int kColorCount = 6;

// Measurement type of a reading; also the value reported with each delivered reading.
enum TDataDisplay { ddDefault, ddCurrent, ddLightLevel, ddTransmission, ddIntegrate };

// Radiometer feedback resistor, from automatic choice to the highest range.
enum TFeedbackResistor { frAuto, frOne, frTwo, frThree, frFour };

// The samples of one measurement.
using TMeasureArray = std::vector<double>;

// One factor per colour, indexed by TColorList.
using TFactorArray = std::array<double, kColorCount>;


// The colour's letter on the wire and in settings keys: "W", "G", "O", "K", "B", "R".
QString ColorLetter(TColorList color);

// Operator-facing names, in enumeration order.
QStringList DataDisplayNames();
QStringList FeedbackResistorNames();

} // namespace lumocal
