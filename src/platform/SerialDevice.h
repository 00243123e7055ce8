#pragma once
#include <cstddef>
#include <mutex>
#include <string>

namespace lumocal {

struct TLineSettings {
    unsigned BaudRate = 115200;
    int DataBits = 8;
    int StopCode = 0; // 0 one stop bit, 1 one and a half (taken as two), 2 two
    bool EvenParity = false;
    bool HWHandshake = false;
};

// A serial device node opened exclusively, non-blocking, in raw mode.
// Every call reports failure by its result; errno-style text is in LastError().
// The descriptor is guarded so that a writer thread and the UI thread's
// reception or close never race on it; a writer waits for room without the
// guard, so a stalled write never holds up reception, and Close wakes it.
class TSerialDevice {
public:
    TSerialDevice() = default;
    ~TSerialDevice();
    TSerialDevice(const TSerialDevice&) = delete;
    TSerialDevice& operator=(const TSerialDevice&) = delete;

    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const;
    int Handle() const;

    bool Apply(const TLineSettings& settings);
    bool Purge();
    // Drops received bytes not yet read.
    bool PurgeInput();
    // Bytes waiting in the receive queue, -1 on failure (including a hang-up).
    int Queued();
    // Bytes read (0 when nothing is queued), -1 on failure.
    int Read(void* buffer, size_t maxlen);
    // Bytes written, -1 on failure; waits for room at most timeoutMs. A close
    // during the wait ends it with the bytes written so far.
    int Write(const void* data, size_t len, int timeoutMs);
    bool SetDTR(bool on);
    bool SetRTS(bool on);

    std::string LastError() const;

private:
    bool SetModemLine(int bit, bool on);
    void Fail(const char* what);
    // Writes what fits now (lock held); false on a write error.
    bool WriteSome(const char* p, size_t len, size_t& done);
    void WaitForRoom(int fd, uint64_t deadline) const;

    mutable std::mutex FMutex;
    int FFd = -1;
    uint64_t FOpenCount = 0; // tells a waiting writer that its descriptor was closed
    int FCloseWake = -1;     // eventfd, readable from Close until the next Open
    std::string FLastError;
};

// True when path names (or links to) a character device.
bool IsCharDevice(const std::string& path);

} // namespace lumocal
