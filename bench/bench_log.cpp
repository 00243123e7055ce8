// What a log call costs: one whose debug source is disabled (must format
// nothing) and one whose line is built and sent, from one thread and from four.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "Log.h"

namespace {

const QString kText = QStringLiteral("K720 answer received in 12 ms: OK");

void DisabledSourceDebug(benchmark::State& state)
{
    for (auto _ : state)
        lumocal::LogSource(lumocal::DEB_ERR, kText); // DEB_ERR is off by default
}
BENCHMARK(DisabledSourceDebug)->Threads(1)->Threads(4);

void SentLine(benchmark::State& state)
{
    for (auto _ : state)
        lumocal::LogSource(lumocal::DEB_DEV0, kText);
}
BENCHMARK(SentLine)->Threads(1)->Threads(4)->UseRealTime();

// A collector that never reads: the kernel drops what does not fit, as it
// would for a busy collector, and the sender's cost stays the same.
int BindSink(uint16_t& port)
{
    const int sink = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (sink < 0 || ::bind(sink, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(sink, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    port = ntohs(address.sin_port);
    return sink;
}

} // namespace

int main(int argc, char** argv)
{
    uint16_t port = 0;
    const int sink = BindSink(port);
    if (sink < 0)
        return 1;
    qputenv("LUMOCAL_SYSLOG_PORT", QByteArray::number(port));
    // No logs.xml: the default selection, whatever this workstation has configured.
    const QTemporaryDir noConfig;
    qputenv("NEVA", noConfig.path().toLocal8Bit());
    lumocal::InitLog();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ::close(sink);
    return 0;
}
