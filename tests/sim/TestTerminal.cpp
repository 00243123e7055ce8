/*
 * Wraps one descriptor on the simulated port's link, set to raw, non-blocking mode. All reading
 * goes through ReadBlocks, which polls until a caller's predicate over the bytes so far holds;
 * ReadBytes and ReadAnswer are just such predicates, and Ask is a write followed by ReadAnswer.
 * Every call has its own deadline. FFd is -1 until Open succeeds and again after Close.
 */
#include "TestTerminal.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>

namespace lumocal::test {

namespace {

// 0: nothing arrived before the deadline; otherwise the poll events.
short WaitForEvents(int fd, QDeadlineTimer deadline) {
    pollfd entry{fd, POLLIN, 0};
    int rc = 0;
    do {
        // The timeout is the deadline's remaining milliseconds, recomputed on each EINTR retry. A
        // deadline that never expires gives -1, which makes poll wait without limit.
        rc = ::poll(&entry, 1, static_cast<int>(deadline.remainingTime()));
    } while (rc < 0 && errno == EINTR);
    return rc > 0 ? entry.revents : 0;
}

} // namespace

TTestTerminal::~TTestTerminal() {
    Close();
}

bool TTestTerminal::Open(const QString& path) {
    Close();
    // O_NOCTTY keeps the pty from becoming the test process's controlling terminal. If termios
    // setup fails below, the descriptor is closed, so the object is never left half-open.
    FFd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (FFd < 0)
        return false;
    termios tio{};
    if (tcgetattr(FFd, &tio) == 0) {
        // Raw mode turns off echo and line processing, so "\r" and every other byte passes through
        // unaltered.
        cfmakeraw(&tio);
        if (tcsetattr(FFd, TCSANOW, &tio) == 0)
            return true;
    }
    Close();
    return false;
}

void TTestTerminal::Close() {
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
}

bool TTestTerminal::Write(const QByteArray& bytes, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    // A write may be partial, so the loop resumes from `done`. On EAGAIN it polls for room until
    // the deadline; poll returning 0 means time ran out.
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n =
            ::write(FFd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd entry{FFd, POLLOUT, 0};
        if (::poll(&entry, 1, static_cast<int>(deadline.remainingTime())) == 0)
            return false;
    }
    return true;
}

QList<QByteArray> TTestTerminal::ReadBlocks(const std::function<bool(const QByteArray&)>& done,
                                            int timeoutMs) {
    QList<QByteArray> blocks;
    QByteArray all;
    const QDeadlineTimer deadline(timeoutMs);
    // The predicate is checked before the first read, so one that holds on empty input returns no
    // blocks. A timeout or a hang-up without data both end the loop through the POLLIN test.
    while (!done(all)) {
        const short events = WaitForEvents(FFd, deadline);
        if ((events & POLLIN) == 0)
            break;
        char buffer[65536];
        const ssize_t n = ::read(FFd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        blocks.append(QByteArray(buffer, n));
        all += blocks.last();
    }
    return blocks;
}

QByteArray TTestTerminal::ReadBytes(qsizetype count, int timeoutMs) {
    return ReadBlocks([count](const QByteArray& all) { return all.size() >= count; }, timeoutMs)
        .join();
}

QByteArray TTestTerminal::ReadAnswer(int timeoutMs) {
    const auto complete = [](const QByteArray& all) {
        return all.endsWith("OK\r\n") || all.endsWith("ERROR\r\n");
    };
    return ReadBlocks(complete, timeoutMs).join();
}

QByteArray TTestTerminal::Ask(const QByteArray& line) {
    // The text makes a failed write show up plainly in any answer comparison.
    return Write(line) ? ReadAnswer() : QByteArray("write failed");
}

bool TTestTerminal::WaitForHangUp(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const short events = WaitForEvents(FFd, deadline);
        // Zero means the deadline passed with nothing seen.
        if (events == 0)
            return false;
        if (events & (POLLHUP | POLLERR))
            return true;
        char buffer[256];
        // Data arriving before the hang-up is read and discarded. A read returning zero or an
        // error also counts as a hang-up.
        if (::read(FFd, buffer, sizeof buffer) <= 0)
            return true;
    }
}

} // namespace lumocal::test
