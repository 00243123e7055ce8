#include "StimulatorReport.h"

#include <QLocale>

#include "K720CommUnit.h"

namespace lumocal {

namespace {

struct TCapabilityText {
    uint32_t Bit;
    const char* Text;
};

constexpr TCapabilityText kCapabilities[] = {
    {0x1, "XENON Flash"},
    {0x2, "Orange (amber) and Royalblue color LEDs"},
    {0x4, "Red and Blue color LEDs"},
    {0x8, "Halogen lamp"},
    {0x10, "no color filter for xenon"},
    {0x20, "flimmer function glaucoma"},
    {0x40, "Green leds"},
    {0x80, "Viking intensities"},
    {0x100, "Calibrated to 2cds/m²"},
    {0x200, "Full Color functions"},
    {0x400, "Flimmer function"},
    {0x800, "Ultra violet"},
    {0x1000, "2-color-program"},
    {0x2000, "30cd default background"},
    {0x10000, "Multiflash"},
    {0x20000, "XENON super High flash"},
    {0x40000, "BG slow start (dimming up)"},
    {0x80000, "LILS = Low intensity long stimulation"},
    {0x100000, "Pupillometry implemented"},
    {0x200000, "EOG enable"},
    {0x800000, "Multistep stimulus"},
};

constexpr uint32_t kVikingBit = 0x80;
constexpr uint32_t kCameraMask = 0x40C000;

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
    return (configuration & kVikingBit) != 0 ? QStringLiteral("Programtype Nicolet (Viking)")
                                             : QStringLiteral("Programtype Vardel (JX)");
}

QString CameraLine(uint32_t configuration)
{
    switch (configuration & kCameraMask) {
    case 0: return QStringLiteral("Camera: labtec webcam pro");
    case 0x4000: return QStringLiteral("Camera: labtec webcam");
    case 0x8000: return QStringLiteral("Camera: IDS UEye");
    case 0xC000: return QStringLiteral("Camera: Hercules classic link");
    case 0x400000: return QStringLiteral("Camera: Hercules link");
    default: return {};
    }
}

QStringList ConnectionReport(TK720Comm& comm)
{
    QStringList lines{QStringLiteral("Ganzfeld connected!"), QString()};
    lines.append(QStringLiteral("Port ") + comm.Port());
    const QString firmware = comm.Firmware().isEmpty() ? comm.GetFirmware() : comm.Firmware();
    lines.append(QStringLiteral("Firmware Version: ") + firmware);
    lines.append(QStringLiteral("Last Calibration Date: ") +
                 QLocale::system().toString(comm.GetLastAdjustDate().date(), QLocale::ShortFormat));
    const uint32_t configuration = comm.Configuration();
    lines.append(QStringLiteral("Configuration: ") + QString::number(configuration));
    lines += CapabilityLines(configuration);
    lines.append(ProgramTypeLine(configuration));
    const QString camera = CameraLine(configuration);
    if (!camera.isEmpty())
        lines.append(camera);
    return lines;
}

} // namespace lumocal
