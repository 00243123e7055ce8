/*
 * Holds the display names of process types, process states and step states, reads those names
 * back, and resets measurement records. The three readers share FromName, each with its own list
 * of values that may be read back and its own fallback.
 */
#include "K720Typedefs.h"

#include <algorithm>
#include <initializer_list>

namespace lumocal {

// Ordered by TProcessType ordinal, as FromName looks a name up by the value.
const std::array<QString, kProcessTypeCount> ProcessTypeNames = {
    "Unidentified", "Info", "Wait", "DAC", "LFC", "FLFC", "XENON",
    "TDAC", "TLFC", "TFLFC", "TLProg", "LProg", "TXENON", "Extra",
};

const std::array<QString, kProcessStateCount> ProcessStateNames = {
    "Reserved", "Invalid", "Disabled", "Enabled", "Active", "Finished", "Failed", "Calibrated",
};

const std::array<QString, kStepStateCount> StepStateNames = {
    "Invalid", "Disabled", "Enabled", "Active", "Adjusted", "Tested", "Out of Tolerance", "Failed",
    "Retested", "Interrupted",
};

namespace {

// The value among readable whose name is text; fallback for every other text.
template <typename TEnum, size_t N>
TEnum FromName(const std::array<QString, N>& names, std::initializer_list<TEnum> readable,
               const QString& text, TEnum fallback)
{
    // Only values in readable are compared, so a shown name left out of the list, such as "XENON",
    // gives the fallback.
    const auto it = std::find_if(readable.begin(), readable.end(),
                                 [&](TEnum value) { return names[value] == text; });
    return it != readable.end() ? *it : fallback;
}

} // namespace

TProcessType ProcessTypeFromName(const QString& name)
{
    return FromName(ProcessTypeNames,
                    {ptInfo, ptWait, ptDAC, ptLFC, ptFLFC, ptTLFC, ptTFLFC, ptTLProg, ptLProg}, name,
                    ptUnidentified);
}

TProcessState ProcessStateFromName(const QString& name)
{
    // csCalibrated is not in the list, so "Calibrated" reads back as csInvalid.
    return FromName(ProcessStateNames,
                    {csReserved, csInvalid, csDisabled, csEnabled, csActive, csFinished, csFailed},
                    name, csInvalid);
}

TStepState StepStateFromName(const QString& name)
{
    // ssRetested and ssInterrupted are not in the list, so "Retested" and "Interrupted" read back
    // as ssInvalid.
    return FromName(StepStateNames,
                    {ssInvalid, ssDisabled, ssEnabled, ssActive, ssAdjusted, ssTested, ssNotTol, ssFailed},
                    name, ssInvalid);
}

void TCallbackRec::Clear()
{
    // Candela3 is saved before the whole record is replaced by a default one, and put back
    // afterwards.
    const double keptCandela3 = Candela3;
    *this = TCallbackRec{};
    // processID -1 makes the record go into the engine's current entry; DeviationMax starts at
    // 10.0 instead of the default 0.
    processID = -1;
    step = -1;
    DeviationMax = 10.0;
    Candela3 = keptCandela3;
}

void TK722FktTestColor::Reset(TColorList c)
{
    // isEnabled and value3 are left as they are; both result records are cleared, each keeping its
    // own Candela3.
    color = c;
    isFullfilled = false;
    isFullfilled2 = false;
    value = 0;
    value2 = 0;
    state = ssInvalid;
    adj.Clear();
    rec.Clear();
}

} // namespace lumocal
