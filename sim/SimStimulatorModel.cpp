/*
 * Defines the three simulated stimulator models, each as firmware text, capability bits, last
 * adjust date, USB serial and memory access, and finds one by name. K720 leaves Memory at its
 * default, so it has no memory commands.
 */
#include "SimStimulatorModel.h"

namespace lumocal::sim {

namespace {

enum : quint32 {
    capORLeds = 0x000002,
    capRBLeds = 0x000004,
    capGreenLeds = 0x000040,
    capFullColor = 0x000200,
    cap30CD = 0x002000,
    capCameraIDS = 0x008000,
    capEOG = 0x200000,
    capCameraBase = 0x400000,
};

} // namespace

TStimulatorModel TStimulatorModel::K722() {
    return {"GFK722 V3.14",
            capORLeds | capRBLeds | capGreenLeds | capFullColor | cap30CD | capCameraIDS | capEOG,
            "05.03.2024", "GFK722SIM1", TMemoryAccess::Words};
}

TStimulatorModel TStimulatorModel::K721() {
    return {"GFK721 V2.31", capORLeds | capRBLeds | capGreenLeds | cap30CD | capCameraIDS | capEOG,
            "17.11.2023", "GFK721SIM1", TMemoryAccess::Groups};
}

TStimulatorModel TStimulatorModel::K720() {
    return {"GFK720 V1.08", capRBLeds | cap30CD | capEOG | capCameraBase, "22.06.2021",
            "GFK720SIM1"};
}

std::optional<TStimulatorModel> TStimulatorModel::ByName(const QString& name) {
    // Upper-casing first makes the name match in any case, e.g. "k721".
    const QString upper = name.toUpper();
    if (upper == QLatin1String("K722"))
        return K722();
    if (upper == QLatin1String("K721"))
        return K721();
    if (upper == QLatin1String("K720"))
        return K720();
    return std::nullopt;
}

TStimulatorModel TStimulatorModel::WithVariant(char variant, int number) const {
    TStimulatorModel model = *this;
    // The field width is a minimum, so numbers under six digits are zero-padded and longer ones
    // are kept whole.
    model.Firmware +=
        QStringLiteral(",%1%2").arg(QLatin1Char(variant)).arg(number, 6, 10, QLatin1Char('0'));
    return model;
}

} // namespace lumocal::sim
