#pragma once
#include <optional>

#include <QString>

namespace lumocal::sim {

// How a model shows its memory: K722 words ("N=V,O", "N=V,I"), K721 groups ("N?"),
// or not at all (the base model).
enum class TMemoryAccess { None, Words, Groups };

// What a simulated stimulator tells about itself. The capability words are documented
// in sim/README.md.
struct TStimulatorModel {
    QString Firmware;         // answer to "S"
    quint32 Capabilities = 0; // answer to "K"
    QString LastAdjustDate;   // answer to "S=A", dd.mm.yyyy
    QString UsbSerial;        // serial number of its FTDI bridge
    TMemoryAccess Memory = TMemoryAccess::None;

    static TStimulatorModel K722();
    static TStimulatorModel K721();
    static TStimulatorModel K720();
    // "K722", "K721" or "K720" (any case).
    static std::optional<TStimulatorModel> ByName(const QString& name);

    // The same model with special firmware: ",C" or ",D" and six digits after the
    // version, e.g. WithVariant('D', 50525) gives "GFK722 V3.14,D050525".
    TStimulatorModel WithVariant(char variant, int number) const;
};

} // namespace lumocal::sim
