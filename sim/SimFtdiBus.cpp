#include "SimFtdiBus.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumocal::sim {

namespace {

constexpr const char* kHeader = "# lumocal simulated FTDI bus: serial vid pid locid flags plugged faults "
                                "manufacturer presented stored (texts as hex, - for none)";
// A bus of a few instruments; anything larger is not ours.
constexpr off_t kMaxFileBytes = 64 * 1024;
constexpr size_t kMaxDevices = 32;

std::string Hex(const std::string& bytes)
{
    if (bytes.empty())
        return "-";
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (const unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

bool FromHex(const std::string& hex, std::string* bytes)
{
    bytes->clear();
    if (hex == "-")
        return true;
    if (hex.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        if (std::sscanf(hex.substr(i, 2).c_str(), "%2x", &value) != 1)
            return false;
        *bytes += static_cast<char>(value);
    }
    return true;
}

struct TFaultName {
    const char* Name;
    bool TSimFtdiDevice::*Flag;
};

constexpr TFaultName kFaultNames[] = {{"read", &TSimFtdiDevice::FailRead},
                                      {"program", &TSimFtdiDevice::FailProgram},
                                      {"cut", &TSimFtdiDevice::CutProgram},
                                      {"damaged", &TSimFtdiDevice::Damaged}};

std::string Faults(const TSimFtdiDevice& d)
{
    std::string names;
    for (const TFaultName& f : kFaultNames)
        if (d.*f.Flag)
            names += (names.empty() ? "" : ",") + std::string(f.Name);
    return names.empty() ? "-" : names;
}

bool ParseFaults(const std::string& text, TSimFtdiDevice* d)
{
    if (text == "-")
        return true;
    std::istringstream in(text);
    for (std::string name; std::getline(in, name, ',');) {
        const auto* f = std::find_if(std::begin(kFaultNames), std::end(kFaultNames),
                                     [&](const TFaultName& n) { return name == n.Name; });
        if (f == std::end(kFaultNames))
            return false;
        d->*f->Flag = true;
    }
    return true;
}

bool ParseLine(const std::string& line, TSimFtdiDevice* d)
{
    std::istringstream in(line);
    std::string faults, manufacturer, presented, stored;
    unsigned vid = 0, pid = 0;
    int plugged = 0;
    in >> d->Serial >> std::hex >> vid >> pid >> d->LocId >> d->Flags >> std::dec >> plugged >> faults >>
        manufacturer >> presented >> stored;
    std::string rest;
    if (!in || (in >> rest) || vid > 0xFFFF || pid > 0xFFFF)
        return false;
    d->VendorId = static_cast<uint16_t>(vid);
    d->ProductId = static_cast<uint16_t>(pid);
    d->Plugged = plugged != 0;
    return ParseFaults(faults, d) && FromHex(manufacturer, &d->Manufacturer) && FromHex(presented, &d->Presented) &&
           FromHex(stored, &d->Stored);
}

bool ReadAll(int fd, std::string* text, std::string* error)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size > kMaxFileBytes) {
        *error = "bus file unreadable or too large";
        return false;
    }
    text->assign(static_cast<size_t>(st.st_size), '\0');
    const ssize_t n = ::pread(fd, text->data(), text->size(), 0);
    if (n != st.st_size) {
        *error = std::string("bus file not read: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool WriteAll(int fd, const std::string& text, std::string* error)
{
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        *error = std::string("bus file not written: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Open and locked for the object's life; closing releases the lock.
class TLockedFile {
public:
    TLockedFile(const std::string& path, bool exclusive)
        : FFd(::open(path.c_str(), exclusive ? O_RDWR | O_CREAT | O_CLOEXEC : O_RDONLY | O_CLOEXEC, 0644))
    {
        if (FFd >= 0 && ::flock(FFd, exclusive ? LOCK_EX : LOCK_SH) != 0) {
            ::close(FFd);
            FFd = -1;
        }
    }
    ~TLockedFile()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TLockedFile(const TLockedFile&) = delete;
    TLockedFile& operator=(const TLockedFile&) = delete;
    int Fd() const { return FFd; }

private:
    int FFd;
};

bool ReadLocked(const TLockedFile& file, std::vector<TSimFtdiDevice>* devices, std::string* error)
{
    std::string text;
    return ReadAll(file.Fd(), &text, error) && ParseFtdiBus(text, devices, error);
}

} // namespace

std::string FormatFtdiBus(const std::vector<TSimFtdiDevice>& devices)
{
    std::ostringstream out;
    out << kHeader << '\n';
    for (const TSimFtdiDevice& d : devices)
        out << d.Serial << std::hex << ' ' << d.VendorId << ' ' << d.ProductId << ' ' << d.LocId << ' ' << d.Flags
            << std::dec << ' ' << (d.Plugged ? 1 : 0) << ' ' << Faults(d) << ' ' << Hex(d.Manufacturer) << ' '
            << Hex(d.Presented) << ' ' << Hex(d.Stored) << '\n';
    return out.str();
}

bool ParseFtdiBus(const std::string& text, std::vector<TSimFtdiDevice>* devices, std::string* error)
{
    devices->clear();
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#')
            continue;
        TSimFtdiDevice device;
        if (!ParseLine(line, &device) || devices->size() >= kMaxDevices) {
            *error = "line " + std::to_string(number) + " is no device";
            return false;
        }
        devices->push_back(device);
    }
    return true;
}

bool TSimFtdiBusFile::Read(std::vector<TSimFtdiDevice>* devices, std::string* error) const
{
    devices->clear();
    if (::access(FPath.c_str(), F_OK) != 0)
        return true;
    const TLockedFile file(FPath, false);
    if (file.Fd() < 0) {
        *error = FPath + ": " + std::strerror(errno);
        return false;
    }
    return ReadLocked(file, devices, error);
}

bool TSimFtdiBusFile::Update(const std::function<void(std::vector<TSimFtdiDevice>&)>& change, std::string* error)
{
    const TLockedFile file(FPath, true);
    if (file.Fd() < 0) {
        *error = FPath + ": " + std::strerror(errno);
        return false;
    }
    std::vector<TSimFtdiDevice> devices;
    if (!ReadLocked(file, &devices, error))
        return false;
    change(devices);
    return WriteAll(file.Fd(), FormatFtdiBus(devices), error);
}

TSimFtdiDevice* FindSimFtdiDevice(std::vector<TSimFtdiDevice>& devices, const std::string& serial)
{
    for (TSimFtdiDevice& d : devices)
        if (d.Serial == serial)
            return &d;
    return nullptr;
}

} // namespace lumocal::sim
