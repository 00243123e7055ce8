#pragma once
#include <QString>
#include <QStringList>

namespace lumocal {

// COM port names of the port folder, upper case.
QStringList GetSerialPortList();
// Known, openable as a character device, and not held open by this program.
bool ComPortExists(const QString& port);
// Ports of connected FTDI bridges whose device key ("VID_0403+PID_xxxx+serial")
// carries productId from its 14th character on. The ports in skip are neither probed
// nor listed.
bool FindFTDIComPorts(const QString& productId, QStringList& list, const QStringList& skip = {});

// The station's instruments that the settings give a port of their own (key COMPORT).
enum TStationInstrument { siStimulator, siILT5000, siIL1700, siLumo };

// The instrument's COMPORT setting in upper case, or its default when there is none
// (COM12, COM8, COM16, COM6). Nothing is written.
QString ConfiguredPort(TStationInstrument instrument);
void WriteConfiguredPort(TStationInstrument instrument, const QString& port);
// The ports configured for the station's instruments other than self, less self's own.
// A search for self leaves them alone: another instrument may be between two of its
// connection attempts there, and a probe would hold its port and feed it foreign commands.
QStringList PortsOfOtherInstruments(TStationInstrument self);
// COM2..COM35 as far as present and openable, less the ports of the other instruments:
// the ports a search for self may try, in order.
QStringList SearchablePorts(TStationInstrument self);

} // namespace lumocal
