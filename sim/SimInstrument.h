#pragma once
#include <atomic>
#include <memory>
#include <mutex>

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QStringList>

#include "ThreadDispatcher.h"
#include "SimPortFolder.h"
#include "SimPty.h"
#include "SimWriter.h"

namespace lumocal::sim {

// Faults an instrument shows; all off by default. Unless Instant, SplitBytes or DelayMs
// is set, answers cross the line paced at its rate in bridge-sized pieces, after the
// instrument's own answer time.
struct TSimFaults {
    bool Silent = false;       // no answer at all
    bool ErrorAnswers = false; // every command answered by an error line
    int SplitBytes = 0;        // answers written in chunks of this many bytes (0: whole)
    int SplitGapMs = 5;        // pause between two chunks
    int DelayMs = 0;           // pause before an answer
    int UnterminatedBytes = 0; // answers replaced by this many 'A' and no line end
    bool Flood = false;        // unsolicited lines fill the line between and during answers
    bool Instant = false;      // answers whole and at once, as a pty allows: no line pacing
};

// A simulated serial instrument: its pseudo-terminal linked into the port folder, the
// faults it shows, and a record of what the station sent. It lives on the bench's sim
// thread; the public methods may be called from any thread.
class TSimInstrument : public QObject {
    Q_OBJECT
public:
    // What the flood sends, again and again.
    static const QByteArray kFloodLine;

    TSimInstrument(TSimPortFolder& folder, const QString& port, const TSimUsbIdentity& usb,
                   const TSimLineRate& rate);
    ~TSimInstrument() override;

    QString Port() const { return FPort; }

    TSimFaults Faults() const;
    void SetFaults(const TSimFaults& faults);
    void SetSilent(bool on);
    void SetErrorAnswers(bool on);
    void SetSplitAnswers(int chunkBytes, int gapMs = 5);
    void SetAnswerDelay(int ms);
    void SetUnterminatedAnswers(int bytes);
    void SetFlood(bool on);
    void SetInstantAnswers(bool on);

    // Writes bytes to the station at once, whatever the faults (garbage, stray lines).
    void Inject(const QByteArray& bytes);
    // Plugging makes a new pseudo-terminal (its /dev/pts number may differ), the COMn
    // link and the manifest line; unplugging removes them and hangs the station's side up.
    bool Plug();
    void Unplug();
    bool IsPlugged() const { return FPlugged; }

    // What the station sent: every byte, and the command lines the protocol made of them.
    QByteArray Received() const;
    QStringList Commands() const;
    void ClearReceived();

protected:
    // Bytes from the station, on the sim thread.
    virtual void OnReceived(const QByteArray& bytes) = 0;
    // A replugged instrument starts with no partial input.
    virtual void ResetInput() {}
    // After the instrument was plugged in or unplugged, on the sim thread.
    virtual void OnPlugChange(bool /*plugged*/) {}
    // Records a command line and sends its answer as the faults shape it, on the sim
    // thread; answerTimeMs is how long the instrument itself takes (a measurement). The
    // faults are taken before the line is recorded and the answer is written after, so
    // whoever sees the line knows its answer decided, and whoever sees the answer finds
    // the line recorded.
    void Reply(const QByteArray& commandLine, const QByteArray& answer, int answerTimeMs = 0);
    // Sends what the instrument says unasked (a streamed reading) as the faults shape
    // it, on the sim thread.
    void Stream(const QByteArray& bytes);

private:
    bool PlugHere();
    void Send(const TSimFaults& faults, const QByteArray& bytes, int answerTimeMs);
    void Disconnect();
    void ReadFromStation();
    void ApplyFlood(bool on);

    TSimPortFolder& FFolder;
    const QString FPort;
    const TSimUsbIdentity FUsb;
    TSimPty FPty;
    TSimWriter FWriter;
    TThreadDispatcher FSimThread;
    std::unique_ptr<QSocketNotifier> FReadable;
    std::atomic<bool> FPlugged{false};

    mutable std::mutex FMutex; // guards the faults and the record
    TSimFaults FFaults;
    QByteArray FReceived;
    QStringList FCommands;
};

} // namespace lumocal::sim
