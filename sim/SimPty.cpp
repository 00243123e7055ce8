/*
 * Makes one pseudo-terminal pair. The master is set non-blocking for the simulator; the slave's
 * path is kept for linking, and a held slave descriptor is set to raw mode. Every failing step
 * goes through Fail, which closes whatever was already opened, so the object is back in its closed
 * state.
 */
#include "SimPty.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace lumocal::sim {

TSimPty::~TSimPty() {
    Close();
}

bool TSimPty::Fail(const char* what, int error, QString* text) {
    *text = QStringLiteral("%1: %2").arg(QLatin1String(what),
                                         QString::fromLocal8Bit(std::strerror(error)));
    Close();
    return false;
}

bool TSimPty::Open(QString* error) {
    // Closing first means a second Open never leaks the earlier descriptors.
    Close();
    FMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (FMaster < 0)
        return Fail("posix_openpt", errno, error);
    if (grantpt(FMaster) != 0 || unlockpt(FMaster) != 0)
        return Fail("grantpt/unlockpt", errno, error);
    char name[128];
    // ptsname_r returns the error number instead of setting errno, so rc is passed on.
    if (const int rc = ptsname_r(FMaster, name, sizeof name); rc != 0)
        return Fail("ptsname", rc, error);

    FHeldSlave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (FHeldSlave < 0)
        return Fail("open slave", errno, error);
    termios tio{};
    if (tcgetattr(FHeldSlave, &tio) != 0)
        return Fail("tcgetattr", errno, error);
    // The raw settings belong to the terminal, so any later open of the slave path sees them.
    cfmakeraw(&tio);
    if (tcsetattr(FHeldSlave, TCSANOW, &tio) != 0)
        return Fail("tcsetattr", errno, error);

    const int flags = fcntl(FMaster, F_GETFL);
    // A non-blocking master makes reads return at once when no bytes are waiting, instead of
    // blocking the caller.
    if (flags < 0 || fcntl(FMaster, F_SETFL, flags | O_NONBLOCK) != 0)
        return Fail("fcntl", errno, error);
    FSlavePath = QString::fromLocal8Bit(name);
    return true;
}

void TSimPty::Close() {
    if (FHeldSlave >= 0)
        ::close(FHeldSlave);
    if (FMaster >= 0)
        ::close(FMaster);
    // Resetting to -1 makes a second Close, or the destructor after a Close, close nothing.
    FHeldSlave = -1;
    FMaster = -1;
    FSlavePath.clear();
}

} // namespace lumocal::sim
