#pragma once
#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QString>

#include "LightmeterTypedefs.h"

namespace lumocal {

// What the luminance meter's link waits for (FWaitCmd), and how an exchange ended.
enum TLumoWait : uint32_t {
    lwIdle = 0,
    lwIdentity,
    lwValue,
    lwAcknowledge,
    lwNoAnswer, // the auto-range setting: no line counts
    lwOverload = 252,
    lwAbandoned = 253,
    lwFailed = 254,
    lwSucceeded = 255,
};

inline bool IsLumoWaiting(uint32_t state)
{
    return state >= lwIdentity && state <= lwNoAnswer;
}

// What one answer line means to the exchange that awaits `kind`.
struct TLumoAnswer {
    std::optional<TLumoWait> Final; // none: the line does not count
    double Value = 0;
    QString Entity;         // "CD/M2", "FL" or empty
    QString Identity;       // the identity answer without its first character
    bool NewValue = false;  // a value line with more than two fields ("Messwert gefunden")
};

TLumoAnswer EvaluateLumoAnswer(TLumoWait kind, const QString& line);
// Field 1 of a range answer as an integer: -1 when it is none, 0 with two fields or fewer.
int RangeOfAnswer(const QString& line);
// Every sample within the relative tolerance of the first, both ways.
bool IsStable(const TMeasureArray& samples, double tolerance);

} // namespace lumocal
