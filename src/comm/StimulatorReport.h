#pragma once
#include <cstdint>

#include <QStringList>

namespace lumocal {

class TK720Comm;

// The stimulator's capability lines (each after a tab), in report order.
QStringList CapabilityLines(uint32_t configuration);
QString ProgramTypeLine(uint32_t configuration);
// Empty when the camera bits select no known camera.
QString CameraLine(uint32_t configuration);
// "Configuration: " and the word, then its capability, program type and camera lines.
QStringList CapabilityReport(uint32_t configuration);
// The lines the station shows for a connected stimulator, from
// "Ganzfeld connected!" on; fetches the firmware when it is not known yet.
QStringList ConnectionReport(TK720Comm& comm);

} // namespace lumocal
