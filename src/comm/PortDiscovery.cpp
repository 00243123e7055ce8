/*
 * Finds and records the serial ports of the station's instruments. Port names come from the port
 * registry, and each candidate is probed by opening and closing its device; FTDI bridges are
 * picked out by a key built from their USB vendor, product and serial. Each instrument's port is
 * stored in the global settings under COMPORT, in a section or Lightmeter sub-section chosen by
 * PortSetting. A search for one instrument starts from SearchablePorts, which removes the ports
 * configured for the other instruments before anything is probed.
 */
#include "PortDiscovery.h"

#include "Log.h"
#include "PortRegistry.h"
#include "SerialDevice.h"
#include "XmlSettings.h"

namespace lumocal {

namespace {

// For vendor "0403", product "ABCD" and serial "X1" this gives "VID_0403+PID_ABCD+X1", the layout
// IsFtdiProduct slices by position.
QString DeviceKey(const TUsbIdentity& id)
{
    return QStringLiteral("VID_%1+PID_%2+%3")
        .arg(QString::fromStdString(id.VendorId), QString::fromStdString(id.ProductId),
             QString::fromStdString(id.Serial));
}

bool IsFtdiProduct(const QString& key, const QString& productId)
{
    // Characters 4..7 hold the vendor. "VID_0403+PID_" is 13 characters, so mid(13) starts at the
    // product id. startsWith is a prefix test, so a productId shorter than four characters matches
    // several products.
    return key.mid(4, 4) == QLatin1String("0403") && key.mid(13).startsWith(productId);
}

// Inclusive: SearchablePorts names COM2..COM35, 34 ports.
constexpr int kFirstSearchedPort = 2;
constexpr int kLastSearchedPort = 35;
// Every instrument, in the order PortsOfOtherInstruments visits them.
constexpr TStationInstrument kInstruments[] = {siStimulator, siILT5000, siIL1700, siLumo};

// Where an instrument's port is kept: a section of its own or a sub-section of
// Lightmeter, and the port it has without a setting.
struct TPortSetting {
    QString Section;
    QString SubSection;
    QString Default;
};

TPortSetting PortSetting(TStationInstrument instrument)
{
    switch (instrument) {
    case siStimulator:
        return {QStringLiteral("K720Config"), {}, QStringLiteral("COM12")};
    case siILT5000:
        return {QStringLiteral("Lightmeter"), QStringLiteral("ILT5000"), QStringLiteral("COM8")};
    case siIL1700:
        return {QStringLiteral("Lightmeter"), QStringLiteral("IL1700"), QStringLiteral("COM16")};
    case siLumo:
    // Any value outside the enum also falls back to the Lumo setting.
    default:
        return {QStringLiteral("LumoConfig"), {}, QStringLiteral("COM6")};
    }
}

const QString kComPortKey = QStringLiteral("COMPORT");

} // namespace

QStringList GetSerialPortList()
{
    QStringList list;
    for (const auto& name : TPortRegistry::ComEntries())
        list.append(QString::fromStdString(name));
    return list;
}

bool ComPortExists(const QString& port)
{
    const QString name = port.toUpper();
    // The name is upper-cased first, so "com3" matches. A port already open in this program
    // reports false without being probed.
    if (!TPortRegistry::IsComEntry(name.toStdString()) || TPortRegistry::IsOpenHere(name.toStdString()))
        return false;
    TSerialDevice probe;
    const bool exists = probe.Open(TPortRegistry::DevicePath(name.toStdString()));
    // The probe only tests that the device can be opened; it is released at once.
    probe.Close();
    LogSource(DEB_VCOM, QStringLiteral("Found COM %1, Try to open device, result = %2")
                            .arg(name)
                            .arg(exists ? 1 : 0));
    return exists;
}

bool FindFTDIComPorts(const QString& productId, QStringList& list, const QStringList& skip)
{
    LogSource(DEB_VCOM, QStringLiteral("Try to detect COM for device ") + productId);
    list.clear();
    bool installed = false;
    for (const QString& port : GetSerialPortList()) {
        const auto id = TPortRegistry::UsbIdentity(port.toStdString());
        // Ports without a USB identity cannot be FTDI bridges and are passed over.
        if (!id)
            continue;
        const QString key = DeviceKey(*id);
        if (!IsFtdiProduct(key, productId))
            continue;
        // Set before the skip test, so a skipped bridge still counts as installed and suppresses
        // the "not installed" log.
        installed = true;
        if (skip.contains(port))
            continue;
        if (ComPortExists(port)) {
            LogSource(DEB_VCOM, QStringLiteral("Match   : %1 assigned to %2").arg(port, key));
            list.append(port);
        } else {
            LogSource(DEB_VCOM, QStringLiteral("No match: %1 / %2").arg(port, key));
        }
    }
    if (!installed)
        LogSource(DEB_VCOM, QStringLiteral("Device not installed: ") + productId);
    // True only when at least one bridge port opened.
    return !list.isEmpty();
}

QString ConfiguredPort(TStationInstrument instrument)
{
    const TPortSetting where = PortSetting(instrument);
    if (where.SubSection.isEmpty())
        return GlobalSettings().ReadString(where.Section, kComPortKey, where.Default).toUpper();
    return GlobalSettings()
        .RWSection(where.Section)
        .RWSubSection(where.SubSection)
        .ReadString(kComPortKey, where.Default)
        .toUpper();
}

void WriteConfiguredPort(TStationInstrument instrument, const QString& port)
{
    const TPortSetting where = PortSetting(instrument);
    if (where.SubSection.isEmpty())
        GlobalSettings().WriteString(where.Section, kComPortKey, port);
    else
        GlobalSettings().RWSection(where.Section).RWSubSection(where.SubSection).WriteString(kComPortKey, port);
}

QStringList PortsOfOtherInstruments(TStationInstrument self)
{
    const QString own = ConfiguredPort(self);
    QStringList ports;
    for (const TStationInstrument other : kInstruments) {
        const QString port = ConfiguredPort(other);
        // Example: Stimulator COM12, ILT5000 COM8, IL1700 COM12 and self Lumo COM6 give COM12 and
        // COM8, with COM12 listed once. A port that equals self's own is left out even when
        // another instrument shares it. Values without "COM" are ignored.
        if (other != self && port != own && port.contains(QLatin1String("COM")) && !ports.contains(port))
            ports << port;
    }
    return ports;
}

QStringList SearchablePorts(TStationInstrument self)
{
    const QStringList others = PortsOfOtherInstruments(self);
    QStringList ports;
    for (int n = kFirstSearchedPort; n <= kLastSearchedPort; ++n) {
        const QString name = QStringLiteral("COM%1").arg(n);
        // Other instruments' ports are excluded before ComPortExists runs, so they are never
        // opened by the probe.
        if (!others.contains(name) && ComPortExists(name))
            ports << name;
    }
    return ports;
}

} // namespace lumocal
