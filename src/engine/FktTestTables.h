#pragma once
#include <array>
#include <cstdint>

#include "K720Typedefs.h"

namespace lumocal {

class TK720Comm;

// A built-in light-program table: 31 rows, the unused ones with an empty name.
inline constexpr int kFktTestRows = 31;
using TFktTestTable = std::array<TFktTest, kFktTestRows>;

// The intensities the stimulator's programs are made for.
enum class TFktTestVariant { Default, TwoCDS, Viking };

// The table of the K721 (k721) or of every other model, for the variant.
const TFktTestTable& FktTestTable(bool k721, TFktTestVariant variant);

// Whether a stimulator with this capability word has the colour's LEDs (white needs
// none).
bool StimulatorHasColour(uint32_t configuration, TColorList color);

// The cross-calibration's table: only its background rows name colours.
const TFktTestTable& LumoFktTestTable();

// One light program from a table row, each colour enabled where the row lists it and
// a stimulator with this capability word has its LEDs (25 cd/m² background is 30 on
// one with 30 cd/m² programs).
TK722FktTest FktTestEntry(const TFktTest& row, uint32_t configuration);

// The light programs of a stimulator of this version number (VerNum) and capability
// word, each colour enabled where the row lists it and the stimulator has its LEDs.
TK722FktTestArray FktTestResultsFor(int verNum, uint32_t configuration);

// The same for the connected stimulator; a K721's memory groups are read first.
TK722FktTestArray BuildFktTestResults(TK720Comm& comm);

} // namespace lumocal
