/*
 * Receives log datagrams on a loopback UDP socket bound to a port the kernel picks, and hands them
 * out one at a time. The constructor binds and reads back the port, and ExportPort publishes it
 * through the environment. Next waits with poll, then reads without blocking. NextContaining loops
 * over Next under one shared deadline. TakeQueued loops over Next with a zero timeout, so it only
 * drains what has already arrived.
 */
#include "SyslogReceiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include <QDeadlineTimer>

namespace lumocal::test {

namespace {

constexpr int kBufferBytes = 8 << 20;

// Many threads may send faster than a test reads; a large buffer keeps the
// kernel from dropping datagrams (the forced size needs root, the plain one
// is capped by the system).
void EnlargeReceiveBuffer(int socket)
{
    // The forced size can exceed the system cap but fails without privilege; the plain request is
    // the fallback, and its failure is ignored.
    if (::setsockopt(socket, SOL_SOCKET, SO_RCVBUFFORCE, &kBufferBytes, sizeof kBufferBytes) != 0)
        ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &kBufferBytes, sizeof kBufferBytes);
}

} // namespace

TSyslogReceiver::TSyslogReceiver()
{
    FSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (FSocket < 0 || ::bind(FSocket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot bind a loopback UDP socket");
    // The address was bound with port 0, so the kernel chose a free port; getsockname reports it
    // in network byte order.
    FPort = ntohs(address.sin_port);
    EnlargeReceiveBuffer(FSocket);
}

TSyslogReceiver::~TSyslogReceiver()
{
    ::close(FSocket);
}

void TSyslogReceiver::ExportPort() const
{
    qputenv("LUMOCAL_SYSLOG_PORT", QByteArray::number(FPort));
}

std::optional<QByteArray> TSyslogReceiver::Next(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    pollfd ready{FSocket, POLLIN, 0};
    do {
        // With a zero timeout poll returns at once, so one pass decides and TakeQueued never
        // waits.
        if (::poll(&ready, 1, static_cast<int>(deadline.remainingTime())) <= 0)
            continue; // time is up, or a signal came (the next round decides)
        // 65536 bytes is more than any UDP payload, so recv never cuts a datagram short.
        QByteArray datagram(65536, Qt::Uninitialized);
        const ssize_t size = ::recv(FSocket, datagram.data(), datagram.size(), MSG_DONTWAIT);
        if (size >= 0) {
            datagram.truncate(size);
            return datagram;
        }
    } while (!deadline.hasExpired());
    return std::nullopt;
}

std::optional<QByteArray> TSyslogReceiver::NextContaining(const QByteArray& needle, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (const std::optional<QByteArray> datagram = Next(deadline.remainingTime()))
        if (datagram->contains(needle))
            return datagram;
    return std::nullopt;
}

std::vector<QByteArray> TSyslogReceiver::TakeQueued()
{
    std::vector<QByteArray> datagrams;
    while (const std::optional<QByteArray> datagram = Next(0))
        datagrams.push_back(*datagram);
    return datagrams;
}

} // namespace lumocal::test
