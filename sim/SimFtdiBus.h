#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The simulated FTDI bus: the bridge memory of every simulated USB instrument, kept in
// one file that lumocal-sim and the simulated D2XX library share. Plain C++, so the
// library loads into the station without more than the C++ runtime.
namespace lumocal::sim {

struct TSimFtdiDevice {
    std::string Serial;
    uint16_t VendorId = 0x0403;
    uint16_t ProductId = 0x6001;
    uint32_t LocId = 0;
    uint32_t Flags = 0;
    bool Plugged = false;
    std::string Manufacturer = "FTDI";
    // The product description the bus shows: the bridge's memory as it was at plugging in.
    std::string Presented;
    // The product description in the bridge's memory.
    std::string Stored;
    // Injected faults of the bridge's memory.
    bool FailRead = false;
    bool FailProgram = false;
    bool CutProgram = false; // a program stops halfway and leaves the memory Damaged
    // The memory's checksum is wrong: the bridge runs on its defaults.
    bool Damaged = false;
};

// The string area of the bridge's memory holds this many characters of manufacturer,
// description and serial number together, as on an R-type chip.
inline constexpr size_t kSimStringAreaChars = 48;
inline constexpr const char* kSimFtdiBusName = "ftdi-bus.txt";

std::string FormatFtdiBus(const std::vector<TSimFtdiDevice>& devices);
// False with the reason (line number and what is wrong).
bool ParseFtdiBus(const std::string& text, std::vector<TSimFtdiDevice>* devices, std::string* error);

// The bus file, locked (flock) for every access, so both processes see whole states.
class TSimFtdiBusFile {
public:
    explicit TSimFtdiBusFile(std::string path) : FPath(std::move(path)) {}

    const std::string& Path() const { return FPath; }
    // A missing file is an empty bus.
    bool Read(std::vector<TSimFtdiDevice>* devices, std::string* error) const;
    // Runs change on the devices under an exclusive lock and writes the result back.
    bool Update(const std::function<void(std::vector<TSimFtdiDevice>&)>& change, std::string* error);

private:
    std::string FPath;
};

// The device with this serial number, or null.
TSimFtdiDevice* FindSimFtdiDevice(std::vector<TSimFtdiDevice>& devices, const std::string& serial);

} // namespace lumocal::sim
