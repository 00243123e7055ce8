#pragma once
#include <QString>
#include <QStringList>

namespace lumocal {

// COM port names of the port folder, upper case.
QStringList GetSerialPortList();
// Known, openable as a character device, and not held open by this program.
bool ComPortExists(const QString& port);
// Ports of connected FTDI bridges whose device key ("VID_0403+PID_xxxx+serial")
// carries productId from its 14th character on.
bool FindFTDIComPorts(const QString& productId, QStringList& list);

} // namespace lumocal
