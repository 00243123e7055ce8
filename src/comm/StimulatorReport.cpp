/*
 * Turns the stimulator's 32-bit configuration word into report text. One table maps capability
 * bits to descriptions in report order; the Viking bit selects the program type; the three camera
 * bits, masked by CameraCode, select a camera name. CapabilityReport joins these, and
 * ConnectionReport puts the port, firmware and calibration date ahead of them.
 */
#include "StimulatorReport.h"

#include <QLocale>

#include "K720CommUnit.h"
#include "K722Capabilities.h"

namespace lumocal {

namespace {

struct TCapabilityText {
    uint32_t Bit;
    const char* Text;
};

// The camera bits and the firmware-variant bit have no entry, so they add no capability line.
constexpr TCapabilityText kCapabilities[] = {
    {capXenon, "XENON Flash"},
    {capORLeds, "Orange (amber) and Royalblue color LEDs"},
    {capRBLeds, "Red and Blue color LEDs"},
    {capHalo, "Halogen lamp"},
    {capNoColorFilter, "no color filter for xenon"},
    {capFlimmerGlaucoma, "flimmer function glaucoma"},
    {capGreenLeds, "Green leds"},
    {capViking, "Viking intensities"},
    {cap2CDS, "Calibrated to 2cds/m²"},
    {capFullColor, "Full Color functions"},
    {capFlimmer, "Flimmer function"},
    {capUV, "Ultra violet"},
    {cap2ColProg, "2-color-program"},
    {cap30CD, "30cd default background"},
    {capMultiFlash, "Multiflash"},
    {capXSHFlash, "XENON super High flash"},
    {capBGDimUp, "BG slow start (dimming up)"},
    {capLils, "LILS = Low intensity long stimulation"},
    {capPupillo, "Pupillometry implemented"},
    {capEOG, "EOG enable"},
    {capMultiStep, "Multistep stimulus"},
};

} // namespace

QStringList CapabilityLines(uint32_t configuration)
{
    QStringList lines;
    for (const auto& cap : kCapabilities)
        if ((configuration & cap.Bit) != 0)
            lines.append(QLatin1Char('\t') + QString::fromUtf8(cap.Text));
    return lines;
}

QString ProgramTypeLine(uint32_t configuration)
{
    // Decided by the Viking bit (0x80) alone.
    return (configuration & capViking) != 0 ? QStringLiteral("Programtype Nicolet (Viking)")
                                             : QStringLiteral("Programtype Vardel (JX)");
}

QString CameraLine(uint32_t configuration)
{
    // Only the listed codes name a camera; for example 0x40C000, bit 22 together with bits 14 and
    // 15, falls to the empty default.
    switch (CameraCode(configuration)) {
    case 0: return QStringLiteral("Camera: labtec webcam pro");
    case 0x4000: return QStringLiteral("Camera: labtec webcam");
    case 0x8000: return QStringLiteral("Camera: IDS UEye");
    case 0xC000: return QStringLiteral("Camera: Hercules classic link");
    case 0x400000: return QStringLiteral("Camera: Hercules link");
    default: return {};
    }
}

QStringList CapabilityReport(uint32_t configuration)
{
    // Written in decimal: 0x41 shows as 65.
    QStringList lines{QStringLiteral("Configuration: ") + QString::number(configuration)};
    lines += CapabilityLines(configuration);
    lines.append(ProgramTypeLine(configuration));
    const QString camera = CameraLine(configuration);
    if (!camera.isEmpty())
        lines.append(camera);
    return lines;
}

QStringList ConnectionReport(TK720Comm& comm)
{
    // The empty second entry is a blank line below the heading.
    QStringList lines{QStringLiteral("Ganzfeld connected!"), QString()};
    lines.append(QStringLiteral("Port ") + comm.Port());
    // GetFirmware runs only when no firmware text is known yet.
    const QString firmware = comm.Firmware().isEmpty() ? comm.GetFirmware() : comm.Firmware();
    lines.append(QStringLiteral("Firmware Version: ") + firmware);
    // Only the date, in the system locale's short format.
    lines.append(QStringLiteral("Last Calibration Date: ") +
                 QLocale::system().toString(comm.GetLastAdjustDate().date(), QLocale::ShortFormat));
    lines += CapabilityReport(comm.Configuration());
    return lines;
}

} // namespace lumocal
