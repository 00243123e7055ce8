#pragma once
#include <map>

#include <QString>

namespace lumocal::sim {

// What a real station would read from the bridge's sysfs attributes.
struct TSimUsbIdentity {
    QString VendorId;  // four hex digits, e.g. "0403"
    QString ProductId; // four hex digits, e.g. "6015"
    QString Serial;
};

// The simulator's entries in a port folder: one COMn symlink per plugged port and the
// USB manifest naming each port's bridge. Both are replaced by rename, so a station
// scanning the folder never sees a half-made entry. One simulator owns a folder.
// Used on the sim thread only.
class TSimPortFolder {
public:
    explicit TSimPortFolder(const QString& dir);

    QString Dir() const { return FDir; }
    QString LinkPath(const QString& port) const;
    QString ManifestPath() const;

    bool Link(const QString& port, const QString& device, const TSimUsbIdentity& usb,
              QString* error);
    void Unlink(const QString& port);

private:
    bool WriteManifest(QString* error);

    const QString FDir;
    std::map<QString, QString> FManifest; // port -> "VID PID SERIAL"
};

} // namespace lumocal::sim
