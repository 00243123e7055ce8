/*
 * Base for simulated serial instruments. Each one owns a pseudo-terminal whose slave is linked
 * into the port folder under its upper-cased port name, a writer that paces bytes toward the
 * station, and a bounded record of what the station sent. Plugging and unplugging run on the sim
 * thread through FSimThread. A socket notifier on the master descriptor calls ReadFromStation,
 * which records the bytes and passes them to the subclass's OnReceived. Subclasses answer through
 * Reply or Stream; both take a snapshot of the faults and call Send, which picks silence, the
 * unterminated replacement or the timing from AnswerTiming.
 */
#include "SimInstrument.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "SimLog.h"

namespace lumocal::sim {

namespace {

// The record keeps the newest bytes and lines, so a long-running simulator stays bounded.
constexpr qsizetype kMaxReceivedBytes = 1024 * 1024;
// Past this count each new command drops the oldest one, e.g. the 10001st removes the first.
constexpr qsizetype kMaxCommands = 10000;
// Bridge pieces differ from run to run only when the commands do.
constexpr uint32_t kPieceSeed = 64;

// Precedence: Instant beats split or delay, which beat normal pacing. Example: SplitBytes 4 with
// no delay gives unpaced 4-byte chunks with SplitGapMs between them.
TSimTiming AnswerTiming(const TSimFaults& faults, int answerTimeMs) {
    if (faults.Instant)
        return {.Paced = false};
    // When split or delay is set, the fault's DelayMs replaces the instrument's own answer time.
    if (faults.SplitBytes > 0 || faults.DelayMs > 0)
        return {.Paced = false,
                .DelayMs = faults.DelayMs,
                .ChunkBytes = faults.SplitBytes,
                .GapMs = faults.SplitGapMs};
    // Only in the paced case does the instrument's own answer time become the delay; Stream passes
    // 0.
    return {.Paced = true, .DelayMs = answerTimeMs};
}

} // namespace

// Not a number and no terminator of either protocol, so it never passes for an answer's end.
const QByteArray TSimInstrument::kFloodLine = "FLOOD\r\n";

// The port is upper-cased, so "com3" and "COM3" name the same link. A fixed piece seed keeps the
// writer's pieces the same from run to run.
TSimInstrument::TSimInstrument(TSimPortFolder& folder, const QString& port,
                               const TSimUsbIdentity& usb, const TSimLineRate& rate)
    : FFolder(folder), FPort(port.toUpper()), FUsb(usb), FWriter(rate, kPieceSeed) {}

TSimInstrument::~TSimInstrument() {
    Disconnect();
}

TSimFaults TSimInstrument::Faults() const {
    std::lock_guard lock(FMutex);
    return FFaults;
}

void TSimInstrument::SetFaults(const TSimFaults& faults) {
    {
        std::lock_guard lock(FMutex);
        FFaults = faults;
    }
    // Flood is pushed into the writer after the lock is released. The other faults are only stored
    // and read at the next answer.
    ApplyFlood(faults.Flood);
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

void TSimInstrument::SetFlood(bool on) {
    {
        std::lock_guard lock(FMutex);
        FFaults.Flood = on;
    }
    ApplyFlood(on);
}

void TSimInstrument::SetInstantAnswers(bool on) {
    std::lock_guard lock(FMutex);
    FFaults.Instant = on;
}

void TSimInstrument::ApplyFlood(bool on) {
    // An empty line switches the writer's flood off.
    FSimThread.Run([&] { FWriter.SetFlood(on ? kFloodLine : QByteArray()); });
}

void TSimInstrument::Inject(const QByteArray& bytes) {
    FSimThread.Run([&] {
        if (!FPlugged)
            qCWarning(lcSim).noquote() << FPort << "is unplugged; injected bytes dropped";
        // Bypasses every fault, including Silent and UnterminatedBytes, and always goes out
        // unpaced.
        FWriter.Send(bytes, {.Paced = false});
    });
}

bool TSimInstrument::Plug() {
    bool plugged = false;
    FSimThread.Run([&] { plugged = PlugHere(); });
    return plugged;
}

void TSimInstrument::Unplug() {
    FSimThread.Run([this] {
        // A second Unplug does nothing, so unplugging twice is harmless.
        if (!FPlugged)
            return;
        // Disconnect runs before ResetInput and OnPlugChange(false), so subclasses see the link
        // already gone.
        Disconnect();
        ResetInput();
        OnPlugChange(false);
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
    // Deep copies, as for Received(): the sim thread appends to the list meanwhile.
    QStringList copy;
    for (const QString& command : FCommands)
        copy.append(QString(command.constData(), command.size()));
    return copy;
}

void TSimInstrument::ClearReceived() {
    std::lock_guard lock(FMutex);
    FReceived.clear();
    FCommands.clear();
}

void TSimInstrument::Reply(const QByteArray& commandLine, const QByteArray& answer,
                           int answerTimeMs) {
    TSimFaults faults;
    {
        std::lock_guard lock(FMutex);
        faults = FFaults;
        FCommands.append(QString::fromLatin1(commandLine));
        // Trims one entry per append, so the list never exceeds kMaxCommands.
        if (FCommands.size() > kMaxCommands)
            FCommands.removeFirst();
    }
    Send(faults, answer, answerTimeMs);
}

void TSimInstrument::Stream(const QByteArray& bytes) {
    // Streamed lines use the current faults but have no answer time of their own.
    Send(Faults(), bytes, 0);
}

void TSimInstrument::Send(const TSimFaults& faults, const QByteArray& bytes, int answerTimeMs) {
    // Silent is checked first, so it overrides every other fault.
    if (faults.Silent)
        return;
    // The whole payload is replaced whatever it was, e.g. 3 gives "AAA" with no line end.
    const QByteArray out =
        faults.UnterminatedBytes > 0 ? QByteArray(faults.UnterminatedBytes, 'A') : bytes;
    FWriter.Send(out, AnswerTiming(faults, answerTimeMs));
}

bool TSimInstrument::PlugHere() {
    // Already plugged: returns true without making a new pseudo-terminal.
    if (FPlugged)
        return true;
    QString error;
    if (!FPty.Open(&error)) {
        qCWarning(lcSim).noquote() << FPort << "cannot be plugged in:" << error;
        return false;
    }
    // Reading and writing are set up before the link exists, so the station cannot find the port
    // before the instrument can serve it.
    FReadable = std::make_unique<QSocketNotifier>(FPty.MasterFd(), QSocketNotifier::Read);
    connect(FReadable.get(), &QSocketNotifier::activated, this, &TSimInstrument::ReadFromStation);
    FWriter.Attach(FPty.MasterFd());
    if (!FFolder.Link(FPort, FPty.SlavePath(), FUsb, &error)) {
        qCWarning(lcSim).noquote() << FPort << "cannot be plugged in:" << error;
        // FPlugged is still false here, so Disconnect closes the pseudo-terminal without unlinking
        // anything.
        Disconnect();
        return false;
    }
    FPlugged = true;
    OnPlugChange(true);
    qCInfo(lcSim).noquote() << FPort << "plugged in at" << FPty.SlavePath();
    return true;
}

void TSimInstrument::Disconnect() {
    // Unlinks only when plugged, since a failed PlugHere never linked.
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
    // EAGAIN and EINTR are transient. Any other error disables the notifier so it stops firing on
    // a broken descriptor; a later plug creates a new one.
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
        qCWarning(lcSim).noquote() << FPort << "read failed:" << std::strerror(errno);
        FReadable->setEnabled(false);
        return;
    }
    // End of file or a transient error: nothing to record.
    if (n <= 0)
        return;
    const QByteArray bytes(buffer, n);
    {
        std::lock_guard lock(FMutex);
        // Appended from the raw buffer: "+= bytes" on an empty record would share bytes'
        // data, freed later on another thread where ThreadSanitizer cannot see Qt's count.
        FReceived.append(buffer, n);
        // Keeps the newest 1 MiB, e.g. at 1048580 bytes the first 4 are removed.
        if (FReceived.size() > kMaxReceivedBytes)
            FReceived.remove(0, FReceived.size() - kMaxReceivedBytes);
    }
    // The subclass gets the bytes after the lock is released, so its answers can take the lock
    // again through Reply.
    OnReceived(bytes);
}

} // namespace lumocal::sim
