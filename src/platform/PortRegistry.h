#pragma once
#include <optional>
#include <string>
#include <vector>

namespace lumocal {

// USB identity of the bridge behind a port, as the discovery needs it.
struct TUsbIdentity {
    std::string VendorId;  // four hex digits, upper case, e.g. "0403"
    std::string ProductId; // four hex digits, upper case, e.g. "6001"
    std::string Serial;
};

// File written by the simulator into its port folder: one line per port,
// "COMn VID PID SERIAL", standing in for the sysfs USB attributes of a real bridge.
inline constexpr const char* kUsbManifestName = "usb-manifest.txt";

// Where "COMn" names resolve: entries of one folder (default $LUMOCAL_PORT_DIR,
// else /dev), each a tty device or a symlink to one.
class TPortRegistry {
public:
    static std::string PortDir();
    static void SetPortDir(const std::string& dir);

    static std::string DevicePath(const std::string& port);
    // Upper-case COM<number> entries of the folder that resolve to character devices.
    static std::vector<std::string> ComEntries();
    // The port is one of ComEntries(), checked without listing the folder.
    static bool IsComEntry(const std::string& port);
    static std::optional<TUsbIdentity> UsbIdentity(const std::string& port);

    // Ports this process holds open; they count as absent for discovery.
    static void MarkOpen(const std::string& port);
    static void MarkClosed(const std::string& port);
    static bool IsOpenHere(const std::string& port);
};

} // namespace lumocal
