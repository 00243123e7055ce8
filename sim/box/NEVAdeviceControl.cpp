// The simulated calibration box library: the entry points of the maker's library,
// answered by the simulated IL1700 in the lumocal-sim process through the control
// socket "nevabox.sock" in the port folder ($LUMOCAL_PORT_DIR). One request line and
// one answer line per call, so the library keeps no connection and any thread may call.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// One limit for the whole answer line, not per read, and a cap on its length.
constexpr int kAnswerLimitMs = 2000;
constexpr size_t kMaxAnswer = 256;
constexpr uint32_t kHandleMagic = 0x4E455641; // "NEVA"

// The handle holds only a marker; the box's state lives in the sim process.
struct TBox {
    uint32_t Magic = kHandleMagic;
};

// A single last error for the process, shared by all threads under this mutex.
std::mutex gErrorMutex;
std::string gLastError = "no error";

void SetLastError(const std::string& text) {
    std::lock_guard lock(gErrorMutex);
    gLastError = text;
}

std::string LastError() {
    std::lock_guard lock(gErrorMutex);
    return gLastError;
}

// Unset or empty gives "/dev/nevabox.sock".
std::string SocketPath() {
    const char* dir = std::getenv("LUMOCAL_PORT_DIR");
    return std::string(dir && *dir ? dir : "/dev") + "/nevabox.sock";
}

// Closes on scope exit, so each early return in Ask releases the socket. Copying is deleted so a
// descriptor is never closed twice.
class TFd {
public:
    explicit TFd(int fd) : FFd(fd) {}
    ~TFd() {
        if (FFd >= 0)
            ::close(FFd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }

private:
    int FFd;
};

bool Connect(const TFd& fd, const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path and its terminator must both fit in sun_path.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool SendAll(const TFd& fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE.
        const ssize_t n = ::send(fd.Get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero-byte send counts as failure so the loop cannot spin.
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Reads one byte at a time so nothing past the newline is consumed. The deadline is fixed once, so
// a slow trickle cannot stretch the wait past two seconds. The newline is not stored, and a line
// longer than kMaxAnswer fails.
bool ReceiveLine(const TFd& fd, std::string* line) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerLimitMs);
    line->clear();
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{fd.Get(), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char c = 0;
        const ssize_t n = ::recv(fd.Get(), &c, 1, 0);
        // Zero means the peer closed before sending a newline.
        if (n <= 0)
            return false;
        if (c == '\n')
            return true;
        if (line->size() >= kMaxAnswer)
            return false;
        line->push_back(c);
    }
}

// One request to the simulated box; false with the last error set when it cannot be asked.
bool Ask(const std::string& request, std::string* answer) {
    const std::string path = SocketPath();
    // A fresh connection for each call; SOCK_CLOEXEC keeps it out of child processes.
    const TFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.Get() < 0 || !Connect(fd, path)) {
        SetLastError("no simulated calibration box at " + path + ": " + std::strerror(errno));
        return false;
    }
    if (!SendAll(fd, request + "\n") || !ReceiveLine(fd, answer)) {
        SetLastError("the simulated calibration box did not answer " + request);
        return false;
    }
    return true;
}

bool IsBox(void* handle) {
    // A null handle is refused; otherwise the handle must still carry the marker.
    return handle && static_cast<TBox*>(handle)->Magic == kHandleMagic;
}

// Zero-terminated within size units; false when it does not fit.
int32_t CopyOut(const std::string& text, char16_t* buffer, int32_t size) {
    // Each byte is widened to one UTF-16 unit, so only ASCII text reads back correctly. Returns 1
    // only when the whole text fit. E.g. size 5 and "PORT1": four characters and a terminator are
    // written, and it returns 0.
    if (!buffer || size <= 0)
        return 0;
    const size_t units = std::min(text.size(), static_cast<size_t>(size) - 1);
    for (size_t i = 0; i < units; ++i)
        buffer[i] = static_cast<unsigned char>(text[i]);
    buffer[units] = u'\0';
    return units == text.size();
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void* NEVAdeviceCreateInit(int32_t /*mode*/) {
    std::string answer;
    // The answer to HELLO is ignored; only reaching the sim counts. The caller owns the new box
    // until NEVAdeviceDestroy.
    if (!Ask("HELLO", &answer))
        return nullptr;
    return new TBox;
}

__attribute__((visibility("default"))) int32_t NEVAdeviceDestroy(void* handle) {
    if (!IsBox(handle))
        return 0;
    static_cast<TBox*>(handle)->Magic = 0;
    delete static_cast<TBox*>(handle);
    return 1;
}

__attribute__((visibility("default"))) int32_t NEVAdeviceFindPort(char16_t* port, int32_t size) {
    std::string answer;
    // Needs no handle; the port is asked for afresh on each call.
    return Ask("PORT", &answer) && CopyOut(answer, port, size);
}

__attribute__((visibility("default"))) int32_t NEVAdeviceGetPort(void* handle, char16_t* port,
                                                                 int32_t size) {
    std::string answer;
    return IsBox(handle) && Ask("PORT", &answer) && CopyOut(answer, port, size);
}

__attribute__((visibility("default"))) int32_t NEVAdeviceGetLastError(char16_t* text, int32_t size) {
    return CopyOut(LastError(), text, size);
}

__attribute__((visibility("default"))) int32_t NEVAdeviceGetVersion(char16_t* text, int32_t size) {
    // Fixed text; it fails only when the buffer is too small.
    return CopyOut("lumocal simulated box 1.0", text, size);
}

__attribute__((visibility("default"))) int32_t NEVAdeviceGetSystemVersion(void* handle,
                                                                          char16_t* text,
                                                                          int32_t size) {
    return IsBox(handle) && CopyOut("IL1700 box (simulated)", text, size);
}

__attribute__((visibility("default"))) int32_t NEVAdeviceSetIL1700Button(void* handle,
                                                                         int32_t button) {
    std::string answer;
    // Success needs the exact answer "OK".
    return IsBox(handle) && Ask("BUTTON " + std::to_string(button), &answer) && answer == "OK";
}

__attribute__((visibility("default"))) int32_t NEVAdeviceSetCurrentSource(void* handle, int32_t,
                                                                          int32_t, int32_t) {
    // Any values are accepted and nothing is sent to the sim.
    return IsBox(handle);
}

__attribute__((visibility("default"))) int32_t NEVAdeviceGetIL1700IntegrateState(void* handle,
                                                                                 int32_t* state) {
    std::string answer;
    if (!IsBox(handle) || !state || !Ask("STATE", &answer))
        return 0;
    *state = answer == "1" ? 1 : 0;
    return 1;
}

__attribute__((visibility("default"))) int32_t
NEVAdeviceGetStimulatorCalibrationData(void* handle, void* data, int32_t size) {
    if (!IsBox(handle) || !data || size <= 0)
        return 0;
    // The requested size is filled with zero bytes.
    std::memset(data, 0, static_cast<size_t>(size));
    return 1;
}

} // extern "C"
