/*
 * Builds the stimulator's factory memory and the K721 group report from two luminance tables:
 * white's real backgrounds and those shared by every other colour. Factory writes each colour's
 * luminances into its block of ten words at colour * 10, leaving the rest 0, and then overwrites
 * one word so the stored copy disagrees with the light. K721Groups reads back the first eight
 * words of each block and follows each with a fixed flash line.
 */
#include "SimStimulatorMemory.h"

#include <cstring>

namespace lumocal::sim {

namespace {

const std::vector<int> kWhiteBackgrounds = {25, 100, 450};
const std::vector<int> kColourBackgrounds = {10, 15, 20, 25, 50};
// Flash groups are reported too; the station skips them.
const QByteArray kFlashValues = "3,10,30,0,0,0,0,0";

} // namespace

int ColourIndex(const QByteArray& letter) {
    if (letter.size() != 1)
        return -1;
    const char* found = std::strchr(kColourLetters, letter[0]);
    // strchr also finds the string's terminator, so a NUL letter must be rejected separately.
    return found == nullptr || letter[0] == '\0' ? -1 : static_cast<int>(found - kColourLetters);
}

const std::vector<int>& BackgroundLuminances(int colourIndex) {
    return colourIndex == 0 ? kWhiteBackgrounds : kColourBackgrounds;
}

TStimulatorMemory TStimulatorMemory::Factory() {
    TStimulatorMemory memory;
    for (int colour = 0; colour < kColourCount; ++colour) {
        const std::vector<int>& luminances = BackgroundLuminances(colour);
        for (size_t step = 0; step < luminances.size(); ++step)
            memory.SetWord(colour * kProgramsPerColour + static_cast<int>(step),
                           static_cast<quint16>(luminances[step]));
    }
    // Runs after the loop so it overwrites green's second program: 1 * 10 + 1 = 11, which holds 15
    // and becomes 16.
    memory.SetWord(kWrongNominalPosition, kWrongNominalValue);
    return memory;
}

QList<QByteArray> TStimulatorMemory::K721Groups() const {
    QList<QByteArray> lines;
    for (int colour = 0; colour < kColourCount; ++colour) {
        QByteArray line = QByteArray("B,") + kColourLetters[colour];
        for (int i = 0; i < kK721ValuesPerColour; ++i)
            line += ',' + QByteArray::number(Word(colour * kProgramsPerColour + i));
        lines.append(line);
        lines.append(QByteArray("F,") + kColourLetters[colour] + ',' + kFlashValues);
    }
    return lines;
}

} // namespace lumocal::sim
