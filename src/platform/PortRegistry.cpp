/*
 * Resolves COM-style port names to entries of one folder: a run-time setting, else
 * LUMOCAL_PORT_DIR, else /dev. Names are upper-cased everywhere, so "com3" and "COM3" are one
 * port. A port's USB identity comes from the simulator's manifest in that folder first, then from
 * sysfs. A process-wide set, under the same mutex as the folder setting, records the ports this
 * process holds open.
 */
#include "PortRegistry.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "SerialDevice.h"

namespace fs = std::filesystem;

namespace lumocal {

namespace {

// Guards both gPortDir and gOpenPorts; an empty gPortDir means no folder was set at run time.
std::mutex gMutex;
std::string gPortDir;
std::set<std::string> gOpenPorts;

std::string Upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

bool IsComName(const std::string& name)
{
    // At least one digit must follow the prefix: "COM" alone fails the size check, and "COM1A"
    // fails the digit check.
    if (name.size() < 4 || Upper(name.substr(0, 3)) != "COM")
        return false;
    return std::all_of(name.begin() + 3, name.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string ReadFirstLine(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

std::optional<TUsbIdentity> FromManifest(const std::string& port)
{
    std::ifstream in(fs::path(TPortRegistry::PortDir()) / kUsbManifestName);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        TUsbIdentity id;
        // A line needs at least name, vendor and product to match, and the first matching line
        // wins; a missing serial leaves it empty.
        if (fields >> name >> id.VendorId >> id.ProductId && Upper(name) == port) {
            fields >> id.Serial;
            id.VendorId = Upper(id.VendorId);
            id.ProductId = Upper(id.ProductId);
            return id;
        }
    }
    return std::nullopt;
}

// The tty's sysfs device, walked up to the USB device that carries idVendor.
std::optional<TUsbIdentity> FromSysfs(const std::string& devicePath)
{
    std::error_code ec;
    const fs::path target = fs::canonical(devicePath, ec);
    if (ec)
        return std::nullopt;
    // The tty class entry's device link is resolved, then the loop climbs parent folders until one
    // holds both idVendor and idProduct or the root is reached; a failing canonical ends it with
    // nothing.
    fs::path dir = fs::canonical(fs::path("/sys/class/tty") / target.filename() / "device", ec);
    for (; !ec && !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
        if (fs::exists(dir / "idVendor") && fs::exists(dir / "idProduct"))
            return TUsbIdentity{Upper(ReadFirstLine(dir / "idVendor")),
                                Upper(ReadFirstLine(dir / "idProduct")),
                                ReadFirstLine(dir / "serial")};
    }
    return std::nullopt;
}

} // namespace

std::string TPortRegistry::PortDir()
{
    std::lock_guard lock(gMutex);
    if (!gPortDir.empty())
        return gPortDir;
    const char* env = std::getenv("LUMOCAL_PORT_DIR");
    // The environment is read on each call while no folder is set, so a change to it takes effect
    // at once; an empty value counts as unset.
    return env != nullptr && *env != '\0' ? env : "/dev";
}

void TPortRegistry::SetPortDir(const std::string& dir)
{
    std::lock_guard lock(gMutex);
    gPortDir = dir;
}

std::string TPortRegistry::DevicePath(const std::string& port)
{
    return (fs::path(PortDir()) / Upper(port)).string();
}

std::vector<std::string> TPortRegistry::ComEntries()
{
    std::vector<std::string> result;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(PortDir(), ec)) {
        const std::string name = entry.path().filename().string();
        if (IsComName(name) && IsCharDevice(entry.path().string()))
            result.push_back(Upper(name));
    }
    return result;
}

bool TPortRegistry::IsComEntry(const std::string& port)
{
    return IsComName(port) && IsCharDevice(DevicePath(port));
}

std::optional<TUsbIdentity> TPortRegistry::UsbIdentity(const std::string& port)
{
    // The manifest is consulted first, so a port listed there reports that identity even when
    // sysfs has one.
    if (auto id = FromManifest(Upper(port)))
        return id;
    return FromSysfs(DevicePath(port));
}

void TPortRegistry::MarkOpen(const std::string& port)
{
    std::lock_guard lock(gMutex);
    gOpenPorts.insert(Upper(port));
}

void TPortRegistry::MarkClosed(const std::string& port)
{
    std::lock_guard lock(gMutex);
    gOpenPorts.erase(Upper(port));
}

bool TPortRegistry::IsOpenHere(const std::string& port)
{
    std::lock_guard lock(gMutex);
    return gOpenPorts.count(Upper(port)) != 0;
}

} // namespace lumocal
