#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include <QByteArray>

namespace lumocal::test {

// Plays the syslog collector on a loopback UDP port of its own.
class TSyslogReceiver {
public:
    TSyslogReceiver();
    ~TSyslogReceiver();
    TSyslogReceiver(const TSyslogReceiver&) = delete;
    TSyslogReceiver& operator=(const TSyslogReceiver&) = delete;

    uint16_t Port() const { return FPort; }
    // Points LUMOCAL_SYSLOG_PORT at this receiver (for the facility, when it
    // starts, and for programs started afterwards).
    void ExportPort() const;

    // The next datagram, or nothing once timeoutMs has passed.
    std::optional<QByteArray> Next(int timeoutMs = 5000);
    // Skips datagrams until one contains needle.
    std::optional<QByteArray> NextContaining(const QByteArray& needle, int timeoutMs = 5000);
    // The datagrams that have already arrived; does not wait.
    std::vector<QByteArray> TakeQueued();

private:
    int FSocket = -1;
    uint16_t FPort = 0;
};

} // namespace lumocal::test
