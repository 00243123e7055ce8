/*
 * Wraps a serial device with event-driven reception and counted automatic re-opening. Open records
 * the name, opens through OpenDevice, notes the USB identity, arms eight reconnect attempts and
 * calls StartPolling, whose readable notifier drives Poll. Poll hands received blocks to the
 * receive handler, optionally resting through the gather timer. Any failing device call goes
 * through PortFailure to InternalClose, which restarts the one-second PollTimer while attempts
 * remain. Poll on a closed device then calls Reopen. Close zeroes the attempts first, so an
 * explicit close is never re-opened.
 */
#include "SmallCPort.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include "Log.h"
#include "PortRegistry.h"

namespace lumocal {

namespace {
// One Poll hands on at most this much, so a flooding device cannot starve the UI thread.
constexpr int kMaxBytesPerPoll = 16 * TSmallCPort::kBufSize;
constexpr int kWriteTimeoutMs = 1000;
// The write timeout grows with length: 10 bytes allow 1000 + 100 * 10 = 2000 ms.
constexpr int kWriteTimeoutPerByteMs = 100;
} // namespace

TSmallCPort::TSmallCPort(QObject* owner)
    : QObject(owner), PollTimer(new QTimer(this)), FGatherTimer(new QTimer(this)), Buf(kBufSize)
{
    // PollTimer only paces re-open attempts; StartPolling stops it once the device is open.
    PollTimer->setInterval(kReopenIntervalMs);
    connect(PollTimer, &QTimer::timeout, this, &TSmallCPort::Poll);
    FGatherTimer->setSingleShot(true);
    connect(FGatherTimer, &QTimer::timeout, this, &TSmallCPort::Gathered);
}

TSmallCPort::~TSmallCPort() { Close(); }

void TSmallCPort::SetProtocol(unsigned baud, int size, int /*start*/, int stop, bool parity,
                              bool hwHandshake)
{
    // The start-bit argument is ignored. Settings are kept while closed and applied by the next
    // OpenDevice.
    FSettings = TLineSettings{baud, size, stop, parity, hwHandshake};
    if (FDevice.IsOpen())
        ApplySettings();
}

void TSmallCPort::Open(const QString& port)
{
    const QString name = port.toUpper();
    if (!name.contains(QLatin1String("COM")))
        return;
    {
        std::lock_guard lock(FPortMutex);
        FPort = name;
    }
    if (FDevice.IsOpen())
        return;
    // A failed open uses up one pending re-open attempt, if any are left.
    if (!OpenDevice(name)) {
        if (FReconnect > 0)
            --FReconnect;
        return;
    }
    FIdentity = Identity(name);
    // Only a successful owner's open records the identity that later re-opens are compared
    // against, and arms the attempts.
    FReconnect = kReconnectTries;
    StartPolling();
}

// The port's name may now lead to another device: the same identity and the owner's
// check decide, and a refused device is let go at once for whoever owns it.
bool TSmallCPort::Reopen(const QString& name)
{
    const std::string identity = Identity(name);
    if (identity != FIdentity) {
        // Logged only when the name still exists; a vanished port fails quietly.
        if (TPortRegistry::IsComEntry(name.toStdString()))
            LogSourceError(DEB_VCOM, QStringLiteral("Port %1 now leads to another device (%2), not re-opened")
                                         .arg(name, QString::fromStdString(identity)));
        // Poll counts this failed attempt.
        return false;
    }
    if (!OpenDevice(name))
        return false;
    StartPolling();
    // While the owner's check runs, Connected is false and IsReopening is true.
    FChecking = true;
    const bool same = !FReopenCheck || FReopenCheck();
    FChecking = false;
    // The check's own traffic can fail and close the port.
    if (!FDevice.IsOpen())
        return false; // lost or closed during the check
    if (!same) {
        LogSourceError(DEB_VCOM, QStringLiteral("Port %1 came back with another instrument, closed again").arg(name));
        --FReconnect;
        InternalClose();
        // Returning true keeps Poll from counting the attempt a second time. InternalClose
        // restarts the timer if attempts remain.
        return true; // the attempt is counted
    }
    FReconnect = kReconnectTries;
    return true;
}

std::string TSmallCPort::Identity(const QString& name) const
{
    const auto id = TPortRegistry::UsbIdentity(name.toStdString());
    // Vendor, product and serial joined by spaces. Every port without a USB identity gets the same
    // text, so such ports compare equal.
    return id ? id->VendorId + ' ' + id->ProductId + ' ' + id->Serial : std::string("no USB identity");
}

bool TSmallCPort::OpenDevice(const QString& name)
{
    if (!FDevice.Open(TPortRegistry::DevicePath(name.toStdString())))
        return false;
    if (FDevice.Apply(FSettings) && FDevice.Purge() && ApplyLineControl()) {
        // The registry marks the port open only after every step succeeded, matching the
        // MarkClosed in InternalClose.
        TPortRegistry::MarkOpen(name.toStdString());
        return true;
    }
    LogSourceError(DEB_VCOM, QStringLiteral("Port %1 refused its settings: %2")
                                 .arg(name, QString::fromStdString(FDevice.LastError())));
    FDevice.Close();
    return false;
}

void TSmallCPort::Close()
{
    // Zeroed before InternalClose, so it does not restart the re-open timer.
    FReconnect = 0;
    InternalClose();
}

void TSmallCPort::InternalClose()
{
    // The notifier goes first, so no activation reaches Poll on a closed handle.
    delete FNotifier;
    FNotifier = nullptr;
    PollTimer->stop();
    if (FDevice.IsOpen()) {
        FDevice.Close();
        TPortRegistry::MarkClosed(Port().toStdString());
    }
    if (FReconnect > 0)
        PollTimer->start(kReopenIntervalMs);
}

QString TSmallCPort::Port() const
{
    std::lock_guard lock(FPortMutex);
    return FPort;
}

bool TSmallCPort::IsReopening() const { return (PollTimer->isActive() && !FDevice.IsOpen()) || FChecking.load(); }

void TSmallCPort::ApplySettings()
{
    if (!FDevice.Apply(FSettings) || !ApplyLineControl())
        PortFailure("line settings");
}

bool TSmallCPort::ApplyLineControl()
{
    // With hardware handshake the lines are left alone; otherwise DTR and RTS are both dropped.
    return FSettings.HWHandshake || (FDevice.SetDTR(false) && FDevice.SetRTS(false));
}

void TSmallCPort::StartPolling()
{
    // The readable notification replaces the fixed 50 ms poll: bytes are handed on
    // as soon as they arrive, and nothing wakes the thread while the line is quiet.
    FNotifier = new QSocketNotifier(FDevice.Handle(), QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TSmallCPort::Poll);
    PollTimer->stop();
}

void TSmallCPort::Poll()
{
    if (!FDevice.IsOpen()) {
        // The second test keeps the count from going below zero when the owner's check itself
        // closes the port. With eight attempts, each failed tick lowers the count by one.
        if (FReconnect > 0 && !Reopen(Port()) && FReconnect > 0)
            --FReconnect;
        return;
    }
    // Stops at 16 * 8192 = 131072 bytes or when nothing is queued. The handler sees Buf only for
    // the duration of its call.
    for (int total = 0; total < kMaxBytesPerPoll;) {
        const int count = Read(Buf.data(), kBufSize);
        if (count <= 0)
            break;
        total += count;
        if (FOnRxData)
            FOnRxData(this, Buf.data(), static_cast<uint32_t>(count));
    }
    RestAfterBlock();
}

void TSmallCPort::RestAfterBlock()
{
    // Nothing to rest without gathering, or when the port was closed during the handler.
    if (FGatherMs <= 0 || !FNotifier)
        return;
    FNotifier->setEnabled(false);
    FGatherTimer->start(FGatherMs);
}

// While the line keeps sending, the timer alone reads on; once it has gone quiet the
// readable notification takes over again.
void TSmallCPort::Gathered()
{
    if (!FNotifier)
        return;
    // A negative queue status also re-enables the notifier instead of polling.
    const int queued = FDevice.Queued();
    if (queued > 0)
        Poll();
    else
        FNotifier->setEnabled(true);
}

int TSmallCPort::Read(void* buffer, int maxlen)
{
    if (!FDevice.IsOpen() || maxlen <= 0)
        return 0;
    const int queued = FDevice.Queued();
    if (queued < 0) {
        PortFailure("queue status");
        return 0;
    }
    // Reading only what is queued keeps Read from waiting on an empty line.
    if (queued == 0)
        return 0;
    const int count = FDevice.Read(buffer, static_cast<size_t>(maxlen));
    if (count < 0) {
        PortFailure("read");
        return 0;
    }
    // Closed, failed and empty all return 0, so callers cannot tell them apart.
    return count;
}

int TSmallCPort::Write(const void* buffer, int len)
{
    if (!FDevice.IsOpen() || len <= 0)
        return 0;
    const int written = FDevice.Write(buffer, static_cast<size_t>(len),
                                      kWriteTimeoutMs + kWriteTimeoutPerByteMs * len);
    if (written < 0) {
        PortFailure("write");
        return 0;
    }
    // A failed write returns 0 after the port has been closed.
    return written;
}

int TSmallCPort::WriteStr(const QByteArray& str) { return Write(str.constData(), static_cast<int>(str.size())); }

void TSmallCPort::PurgeInput()
{
    if (FDevice.IsOpen() && !FDevice.PurgeInput())
        PortFailure("purge");
}

void TSmallCPort::SetDTR(bool on)
{
    if (FDevice.IsOpen() && !FDevice.SetDTR(on))
        PortFailure("DTR");
}

void TSmallCPort::SetRTS(bool on)
{
    if (FDevice.IsOpen() && !FDevice.SetRTS(on))
        PortFailure("RTS");
}

void TSmallCPort::PortFailure(const char* what)
{
    LogSourceError(DEB_VCOM, QStringLiteral("Port failure on %1 (%2): %3")
                                 .arg(Port(), QLatin1String(what), QString::fromStdString(FDevice.LastError())));
    // On the owner's thread the port closes at once.
    if (QThread::currentThread() == thread())
        InternalClose();
    else // a writer on another thread: the notifier and timer belong to the owner's thread
        QMetaObject::invokeMethod(this, &TSmallCPort::InternalClose, Qt::QueuedConnection);
}

} // namespace lumocal
