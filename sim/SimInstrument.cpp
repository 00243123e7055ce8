#include "SimInstrument.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "SimLog.h"

namespace lumocal::sim {

namespace {

// The record keeps the newest bytes and lines, so a long-running simulator stays bounded.
constexpr qsizetype kMaxReceivedBytes = 1024 * 1024;
constexpr qsizetype kMaxCommands = 10000;

} // namespace

TSimInstrument::TSimInstrument(TSimPortFolder& folder, const QString& port,
                               const TSimUsbIdentity& usb)
    : FFolder(folder), FPort(port.toUpper()), FUsb(usb) {}

TSimInstrument::~TSimInstrument() {
    Disconnect();
}

TSimFaults TSimInstrument::Faults() const {
    std::lock_guard lock(FMutex);
    return FFaults;
}

void TSimInstrument::SetFaults(const TSimFaults& faults) {
    std::lock_guard lock(FMutex);
    FFaults = faults;
}

void TSimInstrument::SetSilent(bool on) {
    std::lock_guard lock(FMutex);
    FFaults.Silent = on;
}

void TSimInstrument::SetErrorAnswers(bool on) {
    std::lock_guard lock(FMutex);
    FFaults.ErrorAnswers = on;
}

void TSimInstrument::SetSplitAnswers(int chunkBytes, int gapMs) {
    std::lock_guard lock(FMutex);
    FFaults.SplitBytes = chunkBytes;
    FFaults.SplitGapMs = gapMs;
}

void TSimInstrument::SetAnswerDelay(int ms) {
    std::lock_guard lock(FMutex);
    FFaults.DelayMs = ms;
}

void TSimInstrument::SetUnterminatedAnswers(int bytes) {
    std::lock_guard lock(FMutex);
    FFaults.UnterminatedBytes = bytes;
}

void TSimInstrument::Inject(const QByteArray& bytes) {
    FSimThread.Run([&] {
        if (!FPlugged)
            qCWarning(lcSim).noquote() << FPort << "is unplugged; injected bytes dropped";
        FWriter.Send(bytes);
    });
}

bool TSimInstrument::Plug() {
    bool plugged = false;
    FSimThread.Run([&] { plugged = PlugHere(); });
    return plugged;
}

void TSimInstrument::Unplug() {
    FSimThread.Run([this] {
        if (!FPlugged)
            return;
        Disconnect();
        ResetInput();
        qCInfo(lcSim).noquote() << FPort << "unplugged";
    });
}

QByteArray TSimInstrument::Received() const {
    std::lock_guard lock(FMutex);
    // A deep copy: Qt's shared buffers are reference-counted inside the library,
    // where ThreadSanitizer cannot see it.
    return QByteArray(FReceived.constData(), FReceived.size());
}

QStringList TSimInstrument::Commands() const {
    std::lock_guard lock(FMutex);
    return FCommands;
}

void TSimInstrument::ClearReceived() {
    std::lock_guard lock(FMutex);
    FReceived.clear();
    FCommands.clear();
}

void TSimInstrument::Reply(const QByteArray& commandLine, const QByteArray& answer) {
    TSimFaults faults;
    {
        std::lock_guard lock(FMutex);
        faults = FFaults;
        FCommands.append(QString::fromLatin1(commandLine));
        if (FCommands.size() > kMaxCommands)
            FCommands.removeFirst();
    }
    if (faults.Silent)
        return;
    const QByteArray out =
        faults.UnterminatedBytes > 0 ? QByteArray(faults.UnterminatedBytes, 'A') : answer;
    FWriter.Send(out, faults.DelayMs, faults.SplitBytes, faults.SplitGapMs);
}

bool TSimInstrument::PlugHere() {
    if (FPlugged)
        return true;
    QString error;
    if (!FPty.Open(&error)) {
        qCWarning(lcSim).noquote() << FPort << "cannot be plugged in:" << error;
        return false;
    }
    FReadable = std::make_unique<QSocketNotifier>(FPty.MasterFd(), QSocketNotifier::Read);
    connect(FReadable.get(), &QSocketNotifier::activated, this, &TSimInstrument::ReadFromStation);
    FWriter.Attach(FPty.MasterFd());
    if (!FFolder.Link(FPort, FPty.SlavePath(), FUsb, &error)) {
        qCWarning(lcSim).noquote() << FPort << "cannot be plugged in:" << error;
        Disconnect();
        return false;
    }
    FPlugged = true;
    qCInfo(lcSim).noquote() << FPort << "plugged in at" << FPty.SlavePath();
    return true;
}

void TSimInstrument::Disconnect() {
    if (FPlugged)
        FFolder.Unlink(FPort);
    FPlugged = false;
    // Notifiers go before the descriptor they watch.
    FWriter.Attach(-1);
    FReadable.reset();
    FPty.Close();
}

void TSimInstrument::ReadFromStation() {
    char buffer[4096];
    const ssize_t n = ::read(FPty.MasterFd(), buffer, sizeof buffer);
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
        qCWarning(lcSim).noquote() << FPort << "read failed:" << std::strerror(errno);
        FReadable->setEnabled(false);
        return;
    }
    if (n <= 0)
        return;
    const QByteArray bytes(buffer, n);
    {
        std::lock_guard lock(FMutex);
        // Appended from the raw buffer: "+= bytes" on an empty record would share bytes'
        // data, freed later on another thread where ThreadSanitizer cannot see Qt's count.
        FReceived.append(buffer, n);
        if (FReceived.size() > kMaxReceivedBytes)
            FReceived.remove(0, FReceived.size() - kMaxReceivedBytes);
    }
    OnReceived(bytes);
}

} // namespace lumocal::sim
