#pragma once
#include <array>
#include <vector>

#include <QByteArray>
#include <QList>

namespace lumocal::sim {

// Colour letters in the stimulator's index order.
inline constexpr char kColourLetters[] = "WGOKBR";
inline constexpr int kColourCount = 6;

// Index of a colour letter, -1 for anything else.
int ColourIndex(const QByteArray& letter);

// The light each background program really gives (cd/m²), program 1 first. The
// stored nominal values are a copy that may be wrong; the light is not.
const std::vector<int>& BackgroundLuminances(int colourIndex);

// The stimulator's non-volatile memory: 1024 words, background program s (from 0) of
// colour c at c * 10 + s. A K721 reports the first eight programs of each colour as
// groups instead.
class TStimulatorMemory {
public:
    static constexpr int kWords = 1024;
    static constexpr int kProgramsPerColour = 10;
    static constexpr int kK721ValuesPerColour = 8;
    // Green's second program (15 cd/m²) stored as 16: the one wrong nominal value.
    static constexpr int kWrongNominalPosition = 11;
    static constexpr quint16 kWrongNominalValue = 16;

    // Every colour's background luminances, with the one wrong value.
    static TStimulatorMemory Factory();

    quint16 Word(int position) const { return FWords.at(static_cast<size_t>(position)); }
    void SetWord(int position, quint16 value) { FWords.at(static_cast<size_t>(position)) = value; }
    // The answer lines of "N?": a background group and a flash group per colour.
    QList<QByteArray> K721Groups() const;

private:
    std::array<quint16, kWords> FWords{};
};

} // namespace lumocal::sim
