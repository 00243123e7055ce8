#include "PortDiscovery.h"

#include "Log.h"
#include "PortRegistry.h"
#include "SerialDevice.h"

namespace lumocal {

namespace {

QString DeviceKey(const TUsbIdentity& id)
{
    return QStringLiteral("VID_%1+PID_%2+%3")
        .arg(QString::fromStdString(id.VendorId), QString::fromStdString(id.ProductId),
             QString::fromStdString(id.Serial));
}

bool IsFtdiProduct(const QString& key, const QString& productId)
{
    return key.mid(4, 4) == QLatin1String("0403") && key.mid(13).startsWith(productId);
}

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
    if (!TPortRegistry::IsComEntry(name.toStdString()) || TPortRegistry::IsOpenHere(name.toStdString()))
        return false;
    TSerialDevice probe;
    const bool exists = probe.Open(TPortRegistry::DevicePath(name.toStdString()));
    probe.Close();
    LogSource(DEB_VCOM, QStringLiteral("Found COM %1, Try to open device, result = %2")
                            .arg(name)
                            .arg(exists ? 1 : 0));
    return exists;
}

bool FindFTDIComPorts(const QString& productId, QStringList& list)
{
    LogSource(DEB_VCOM, QStringLiteral("Try to detect COM for device ") + productId);
    list.clear();
    bool installed = false;
    for (const QString& port : GetSerialPortList()) {
        const auto id = TPortRegistry::UsbIdentity(port.toStdString());
        if (!id)
            continue;
        const QString key = DeviceKey(*id);
        if (!IsFtdiProduct(key, productId))
            continue;
        installed = true;
        if (ComPortExists(port)) {
            LogSource(DEB_VCOM, QStringLiteral("Match   : %1 assigned to %2").arg(port, key));
            list.append(port);
        } else {
            LogSource(DEB_VCOM, QStringLiteral("No match: %1 / %2").arg(port, key));
        }
    }
    if (!installed)
        LogSource(DEB_VCOM, QStringLiteral("Device not installed: ") + productId);
    return !list.isEmpty();
}

} // namespace lumocal
