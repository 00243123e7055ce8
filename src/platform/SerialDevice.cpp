/*
 * Wraps one serial descriptor behind a mutex, opened non-blocking and exclusive and set to raw
 * mode through termios. Each call that uses FFd takes the mutex and records failure text in
 * FLastError. Write holds the lock only while writing what fits, then polls for room without it,
 * so reception and Close can go on meanwhile. Close signals an eventfd that ends that poll, and an
 * open counter tells the writer that its descriptor was replaced.
 */
#include "SerialDevice.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include "Tick.h"

namespace lumocal {

namespace {

speed_t ToSpeed(unsigned baud)
{
    // Only these rates are accepted; any other, such as 14400, gives B0, which Apply reports as
    // unsupported.
    switch (baud) {
    case 300: return B300;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B0;
    }
}

tcflag_t ToSize(int bits)
{
    switch (bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

// A pseudo-terminal has no modem lines; its refusal is not a port failure.
bool IsNoModemLines(int err) { return err == ENOTTY || err == EINVAL; }

// A pseudo-terminal carries whole bytes and keeps CS8 without parity whatever is asked
// (Linux's pty_set_termios); the C library then reports EINVAL when nothing else changed.
// The simulated 7E2 instruments sit on ptys, so only that difference is let through.
bool IsPtyCharacterFormatOnly(int fd, const termios& wanted)
{
    constexpr unsigned kFirstPtySlaveMajor = 136, kLastPtySlaveMajor = 143;
    struct stat st {};
    termios now{};
    // Only a pty slave, by the major range named above, qualifies; any other device, or a failing
    // fstat or tcgetattr, lets the tcsetattr failure stand.
    if (fstat(fd, &st) != 0 || major(st.st_rdev) < kFirstPtySlaveMajor || major(st.st_rdev) > kLastPtySlaveMajor ||
        tcgetattr(fd, &now) != 0)
        return false;
    constexpr tcflag_t kFormat = CSIZE | PARENB | PARODD;
    // Everything but size and parity, and the output speed, must match. Example: 7 data bits with
    // even parity asked, CS8 without parity kept, all else equal, passes.
    return (now.c_cflag & ~kFormat) == (wanted.c_cflag & ~kFormat) && cfgetospeed(&now) == cfgetospeed(&wanted);
}

} // namespace

TSerialDevice::~TSerialDevice()
{
    Close();
    if (FCloseWake >= 0)
        ::close(FCloseWake);
}

bool TSerialDevice::Open(const std::string& path)
{
    std::lock_guard lock(FMutex);
    if (FFd >= 0)
        return true;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        Fail("open");
        return false;
    }
    struct stat st {};
    // The node must be a character device, and a flock already held elsewhere fails the open;
    // TIOCEXCL then refuses later opens of the tty. On any failure the new descriptor is closed.
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        ioctl(fd, TIOCEXCL) != 0) {
        Fail("exclusive open");
        ::close(fd);
        return false;
    }
    if (FCloseWake < 0)
        FCloseWake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    uint64_t drained = 0;
    // Drains a wake-up left by an earlier Close, so a later writer's poll is not ended by a stale
    // signal; EAGAIN just means there was none.
    if (FCloseWake >= 0 && ::read(FCloseWake, &drained, sizeof drained) < 0 && errno != EAGAIN)
        Fail("eventfd");
    FFd = fd;
    // Bumped on each open, so a writer that started before a close and reopen stops instead of
    // writing to the new descriptor.
    ++FOpenCount;
    return true;
}

void TSerialDevice::Close()
{
    std::lock_guard lock(FMutex);
    if (FFd < 0)
        return;
    ioctl(FFd, TIOCNXCL);
    ::close(FFd);
    FFd = -1;
    const uint64_t one = 1;
    // Wakes a writer polling for room without the lock; the count stays readable until the next
    // Open drains it.
    if (FCloseWake >= 0 && ::write(FCloseWake, &one, sizeof one) < 0)
        Fail("eventfd");
}

bool TSerialDevice::IsOpen() const
{
    std::lock_guard lock(FMutex);
    return FFd >= 0;
}

int TSerialDevice::Handle() const
{
    std::lock_guard lock(FMutex);
    return FFd;
}

bool TSerialDevice::Apply(const TLineSettings& s)
{
    std::lock_guard lock(FMutex);
    termios tio{};
    if (FFd < 0 || tcgetattr(FFd, &tio) != 0) {
        Fail("tcgetattr");
        return false;
    }
    cfmakeraw(&tio);
    const speed_t speed = ToSpeed(s.BaudRate);
    if (speed == B0) {
        FLastError = "unsupported baud rate " + std::to_string(s.BaudRate);
        return false;
    }
    cfsetspeed(&tio, speed);
    // Size, parity, stop bits and handshake are cleared before being set from the settings;
    // StopCode 1 and 2 both give two stop bits.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= ToSize(s.DataBits) | CLOCAL | CREAD;
    if (s.EvenParity)
        tio.c_cflag |= PARENB;
    if (s.StopCode != 0)
        tio.c_cflag |= CSTOPB;
    if (s.HWHandshake)
        tio.c_cflag |= CRTSCTS;
    // With VMIN and VTIME at zero, read returns at once with whatever is queued.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(FFd, TCSANOW, &tio) != 0 && !(errno == EINVAL && IsPtyCharacterFormatOnly(FFd, tio))) {
        Fail("tcsetattr");
        return false;
    }
    return true;
}

bool TSerialDevice::Purge()
{
    std::lock_guard lock(FMutex);
    if (FFd < 0 || tcflush(FFd, TCOFLUSH) != 0 || tcflush(FFd, TCIFLUSH) != 0) {
        Fail("tcflush");
        return false;
    }
    return true;
}

bool TSerialDevice::PurgeInput()
{
    std::lock_guard lock(FMutex);
    if (FFd < 0 || tcflush(FFd, TCIFLUSH) != 0) {
        Fail("tcflush");
        return false;
    }
    return true;
}

int TSerialDevice::Queued()
{
    std::lock_guard lock(FMutex);
    if (FFd < 0)
        return -1;
    pollfd pfd{FFd, POLLIN, 0};
    // A zero-timeout poll catches a hang-up or error flag before the count is read, and any such
    // flag fails the call.
    if (::poll(&pfd, 1, 0) < 0 || (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        FLastError = "device hung up";
        return -1;
    }
    int n = 0;
    if (ioctl(FFd, FIONREAD, &n) != 0) {
        Fail("FIONREAD");
        return -1;
    }
    return n;
}

int TSerialDevice::Read(void* buffer, size_t maxlen)
{
    std::lock_guard lock(FMutex);
    if (FFd < 0)
        return -1;
    const ssize_t n = ::read(FFd, buffer, maxlen);
    if (n >= 0)
        return static_cast<int>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return 0;
    Fail("read");
    return -1;
}

int TSerialDevice::Write(const void* data, size_t len, int timeoutMs)
{
    const auto* p = static_cast<const char*>(data);
    const uint64_t deadline = GetTickCount() + static_cast<uint64_t>(timeoutMs);
    size_t done = 0;
    uint64_t openCount = 0;
    for (bool first = true;; first = false) {
        int fd = -1;
        {
            std::lock_guard lock(FMutex);
            // A close before any write is a failure; a close after a partial write returns the
            // count written so far.
            if (FFd < 0)
                return first ? -1 : static_cast<int>(done);
            if (first)
                openCount = FOpenCount;
            else if (openCount != FOpenCount)
                return static_cast<int>(done); // closed and opened again while we waited
            if (!WriteSome(p, len, done))
                return -1;
            fd = FFd;
        }
        // Example: 100 bytes with 60 written when the deadline passes returns 60; the loop waits
        // only while bytes remain and time is left.
        if (done == len || GetTickCount() >= deadline)
            return static_cast<int>(done);
        WaitForRoom(fd, deadline);
    }
}

bool TSerialDevice::WriteSome(const char* p, size_t len, size_t& done)
{
    while (done < len) {
        const ssize_t n = ::write(FFd, p + done, len - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        // EAGAIN, EINTR or a zero-byte write ends this pass with done kept, leaving the caller to
        // wait for room.
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            Fail("write");
            return false;
        }
        return true;
    }
    return true;
}

void TSerialDevice::WaitForRoom(int fd, uint64_t deadline) const
{
    const uint64_t now = GetTickCount();
    if (now >= deadline)
        return;
    // The eventfd is polled only when it was created. The poll result is not checked, because the
    // caller re-tests the descriptor and the deadline under the lock.
    pollfd pfd[2] = {{fd, POLLOUT, 0}, {FCloseWake, POLLIN, 0}};
    ::poll(pfd, FCloseWake >= 0 ? 2 : 1, static_cast<int>(deadline - now));
}

bool TSerialDevice::SetDTR(bool on) { return SetModemLine(TIOCM_DTR, on); }
bool TSerialDevice::SetRTS(bool on) { return SetModemLine(TIOCM_RTS, on); }

bool TSerialDevice::SetModemLine(int bit, bool on)
{
    std::lock_guard lock(FMutex);
    if (FFd < 0)
        return false;
    if (ioctl(FFd, on ? TIOCMBIS : TIOCMBIC, &bit) == 0 || IsNoModemLines(errno))
        return true;
    Fail("modem line");
    return false;
}

std::string TSerialDevice::LastError() const
{
    std::lock_guard lock(FMutex);
    return FLastError;
}

void TSerialDevice::Fail(const char* what)
{
    // Reads errno at call time, so it must run before another system call can change it.
    FLastError = std::string(what) + ": " + std::strerror(errno);
}

bool IsCharDevice(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

} // namespace lumocal
