// The stimulator's light and memory commands.
#include "SimStimulator.h"

namespace lumocal::sim {

namespace {

// Bits tested against Model().Capabilities; a colour or feature is usable only when every bit of
// its mask is set in the model's capability word.
constexpr quint32 capORLeds = 0x000002;
constexpr quint32 capRBLeds = 0x000004;
constexpr quint32 capGreenLeds = 0x000040;
constexpr quint32 capFullColor = 0x000200;
constexpr quint32 cap30CD = 0x002000;

// LEDs a colour needs, in colour index order; white is always there.
constexpr quint32 kColourLeds[kColourCount] = {0,         capGreenLeds, capORLeds,
                                               capORLeds, capRBLeds,    capRBLeds};

// A decimal number in [low, high], or -1.
long long NumberIn(const QByteArray& text, long long low, long long high) {
    bool ok = false;
    const long long value = text.toLongLong(&ok, 10);
    return ok && value >= low && value <= high ? value : -1;
}

} // namespace

// The sign check is needed because ColourIndex gives -1 for an unknown letter. White's mask is 0,
// so it always passes; 'O' (index 2) needs capORLeds, so a model whose word lacks that bit refuses
// it while it may still accept 'B'.
bool TSimStimulator::HasColour(int colourIndex) const {
    return colourIndex >= 0 && (Model().Capabilities & kColourLeds[colourIndex]) ==
                                   kColourLeds[colourIndex];
}

// Groups models (K721) accept programs 1 to 8, the others 1 to 10.
int TSimStimulator::ProgramCount() const {
    return Model().Memory == TMemoryAccess::Groups ? TStimulatorMemory::kK721ValuesPerColour
                                                   : TStimulatorMemory::kProgramsPerColour;
}

// "M={colour},{intensity}": full-colour light at that luminance.
TSimStimulator::TAnswer TSimStimulator::FullColour(const QByteArray& arguments) {
    const QList<QByteArray> fields = arguments.split(',');
    // Refused before the fields are looked at when the model lacks full colour.
    if (fields.size() != 2 || (Model().Capabilities & capFullColor) == 0)
        return Refused();
    const int colour = ColourIndex(fields[0]);
    const long long intensity = NumberIn(fields[1], 0, 100000);
    if (!HasColour(colour) || intensity < 0)
        return Refused();
    // The requested intensity becomes the luminance as it is, with no program lookup.
    FLight.Set({.On = true, .Colour = kColourLetters[colour], .Luminance = double(intensity)});
    return {};
}

// "L={colour},{program}" from 1, or "L=N" for no background.
TSimStimulator::TAnswer TSimStimulator::Background(const QByteArray& arguments) {
    if (arguments == "N") {
        FLight.SwitchOff();
        return {};
    }
    const QList<QByteArray> fields = arguments.split(',');
    if (fields.size() != 2)
        return Refused();
    const int colour = ColourIndex(fields[0]);
    // Programs count from 1; the upper bound follows the model's memory access.
    const long long program = NumberIn(fields[1], 1, ProgramCount());
    if (!HasColour(colour) || program < 0)
        return Refused();
    // The light comes from the real luminance table, not from memory words, so a wrong stored
    // nominal value never changes what is shown.
    const std::vector<int>& luminances = BackgroundLuminances(colour);
    const size_t step = static_cast<size_t>(program - 1);
    // Programs past the table give no light: white has three entries, so program 5 (step 4) gives
    // 0.0, and a colour's programs 6 to 10 do the same.
    double luminance = step < luminances.size() ? luminances[step] : 0.0;
    // A stimulator with 30 cd/m² programs shows 30 where others show 25.
    if (luminance == 25 && (Model().Capabilities & cap30CD))
        luminance = 30;
    FLight.Set({.On = true, .Colour = kColourLetters[colour], .Luminance = luminance});
    return {};
}

// "I={colour},{program}[,{time}]" or "I=N": a flash leaves the background as it was.
TSimStimulator::TAnswer TSimStimulator::Flash(const QByteArray& arguments) {
    // Only checked, never applied, so FLight keeps the background set by "L".
    if (arguments == "N")
        return {};
    const QList<QByteArray> fields = arguments.split(',');
    // Two or three fields: a known colour the model has, a program in range, and an optional time
    // of 0 to 100000.
    if (fields.size() < 2 || fields.size() > 3 || !HasColour(ColourIndex(fields[0])) ||
        NumberIn(fields[1], 1, ProgramCount()) < 0 ||
        (fields.size() == 3 && NumberIn(fields[2], 0, 100000) < 0))
        return Refused();
    return {};
}

// "N=V,O,{position}" reads a word, "N=V,I,{position},{value}" writes one.
TSimStimulator::TAnswer TSimStimulator::MemoryWordCommand(const QByteArray& arguments) {
    if (Model().Memory != TMemoryAccess::Words)
        return Refused();
    // mid(4) drops the four-character prefix, leaving the position, or the position and value.
    if (arguments.startsWith("V,O,"))
        return ReadWord(arguments.mid(4));
    if (arguments.startsWith("V,I,"))
        return WriteWord(arguments.mid(4));
    return Refused();
}

TSimStimulator::TAnswer TSimStimulator::ReadWord(const QByteArray& position) {
    const long long at = NumberIn(position, 0, TStimulatorMemory::kWords - 1);
    if (at < 0)
        return Refused();
    // The answer is one line holding the word in decimal.
    return {{QByteArray::number(MemoryWord(static_cast<int>(at)))}};
}

TSimStimulator::TAnswer TSimStimulator::WriteWord(const QByteArray& positionAndValue) {
    const QList<QByteArray> fields = positionAndValue.split(',');
    if (fields.size() != 2)
        return Refused();
    const long long at = NumberIn(fields[0], 0, TStimulatorMemory::kWords - 1);
    // The upper bound 0xFFFF keeps the cast to quint16 lossless.
    const long long value = NumberIn(fields[1], 0, 0xFFFF);
    if (at < 0 || value < 0)
        return Refused();
    SetMemoryWord(static_cast<int>(at), static_cast<quint16>(value));
    return {};
}

TSimStimulator::TAnswer TSimStimulator::Groups(const QByteArray& arguments) {
    // "N?" carries no arguments; anything after it is refused.
    if (!arguments.isEmpty() || Model().Memory != TMemoryAccess::Groups)
        return Refused();
    // FMemory is read while FStateMutex is held, so all twelve lines, two per colour, come from
    // one pass over the words.
    std::lock_guard lock(FStateMutex);
    return {FMemory.K721Groups()};
}

} // namespace lumocal::sim
