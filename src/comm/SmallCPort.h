#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include <QObject>
#include <QString>

#include "SerialDevice.h"

class QTimer;
class QSocketNotifier;

namespace lumocal {

// A serial port opened by its COM name. Reception runs on the thread that owns
// the port (the UI thread): the device's readable notification calls Poll at
// once. A port failure closes the port; after a successful open up to eight
// re-open attempts follow, one per second, each by the COM name: device numbers are
// reused after an unplug, so a re-open is trusted only when the port's USB identity is
// unchanged and the reopen check (the owner's identification) passes.
class TSmallCPort : public QObject {
    Q_OBJECT
public:
    using TRxHandler = std::function<void(TSmallCPort* sender, const uint8_t* bp, uint32_t count)>;
    // Runs on the re-opened port, before it counts as connected again; false closes it.
    using TReopenCheck = std::function<bool()>;

    static constexpr int kBufSize = 8192;
    static constexpr int kReconnectTries = 8;
    static constexpr int kReopenIntervalMs = 1000;

    explicit TSmallCPort(QObject* owner = nullptr);
    ~TSmallCPort() override;

    void SetProtocol(unsigned baud, int size, int start, int stop, bool parity, bool hwHandshake);
    void Open(const QString& port);
    void Close();
    int Read(void* buffer, int maxlen);
    int Write(const void* buffer, int len);
    int WriteStr(const QByteArray& str);
    // Drops what the driver has received and not yet handed on; no effect while closed.
    void PurgeInput();
    void SetDTR(bool on);
    void SetRTS(bool on);
    void Poll();

    // A copy: a writer on another thread may ask while the owner re-opens.
    QString Port() const;
    unsigned BaudRate() const { return FSettings.BaudRate; }
    bool Parity() const { return FSettings.EvenParity; }
    // Open and, after a re-open, identified again.
    bool Connected() const { return FDevice.IsOpen() && !FChecking.load(); }
    int Reconnect() const { return FReconnect.load(); }
    bool IsReopening() const;
    void SetOnRxData(TRxHandler handler) { FOnRxData = std::move(handler); }
    void SetReopenCheck(TReopenCheck check) { FReopenCheck = std::move(check); }
    // After a block has been handed on, reception rests this long before it looks
    // again, so a slow line's bytes come in a few blocks instead of one wake-up
    // each. 0 (the default) hands every block on at once. Owner thread only.
    void SetReceiveGathering(int ms) { FGatherMs = ms; }

protected:
    void InternalClose();

private:
    void ApplySettings();
    void StartPolling();
    void RestAfterBlock();
    void Gathered();
    void PortFailure(const char* what);
    bool OpenDevice(const QString& name);
    bool Reopen(const QString& name);
    std::string Identity(const QString& name) const;
    bool ApplyLineControl();

    QTimer* PollTimer;
    QSocketNotifier* FNotifier = nullptr;
    QTimer* FGatherTimer;
    int FGatherMs = 0;
    mutable std::mutex FPortMutex;
    QString FPort;
    TLineSettings FSettings;
    std::vector<uint8_t> Buf;
    TSerialDevice FDevice;
    TRxHandler FOnRxData;
    TReopenCheck FReopenCheck;
    std::string FIdentity; // the port's USB identity at the owner's open
    std::atomic<bool> FChecking{false};
    std::atomic<int> FReconnect{0};
};

} // namespace lumocal
