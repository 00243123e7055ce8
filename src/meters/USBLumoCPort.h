#pragma once
#include <atomic>
#include <functional>
#include <mutex>

#include <QByteArray>
#include <QString>

#include "Delay.h"
#include "ExchangeGate.h"
#include "LightmeterTypedefs.h"
#include "LumoAnswer.h"
#include "MeterWatch.h"
#include "PerThread.h"
#include "SmallCPort.h"

namespace lumocal {

// The link to the luminance meter: short text queries ended by LF at 9600 baud 7E2,
// each answered by one LF-ended line. Queries may come from any thread: one waits for
// the exchange in flight; received bytes are evaluated on the port's own (UI) thread.
class TUSBLumoCPort : public TSmallCPort {
    Q_OBJECT
public:
    using TTextNotify = std::function<void(const QString&)>;

    static constexpr unsigned kAnswerTimeoutMs = 1000;
    static constexpr unsigned kBaudRate = 9600;
    static constexpr int kMeasureAttempts = 39;
    static constexpr unsigned kMeasurePauseMs = 550;
    static constexpr int kSamples = 3;
    static constexpr double kFailedQuery = -2;
    static constexpr double kNoMeasurement = -1;
    // A line longer than this is cut; the rest of it is dropped.
    static constexpr int kMaxLineLength = 4096;

    explicit TUSBLumoCPort(QObject* owner = nullptr);
    ~TUSBLumoCPort() override;

    // One exchange; true only when the awaited answer came and succeeded.
    bool SendCommand(const QString& text, TLumoWait kind);
    bool RequestIDNName();
    // False after an error, an overload or no answer; MeasureValue() is then -2.
    bool RequestValue();
    bool RequestAutoRange();
    int RequestRange();
    void SetAutoRange(bool activate);

    void OpenLumoCPort(const QString& Port);
    void CloseUSBCPort();
    // The open port, else the one where the meter answers: "?" after a failed candidate,
    // empty when there was none.
    QString GetConnectedComPort();
    bool IsLumo() { return RequestIDNName(); }
    // A stable triple of readings: its first value, -1 without one in 39 queries or
    // without the meter, -2 when the meter went away (port lost, or gone silent) or a
    // break stopped the measurement.
    double Startmeasure(double tolerance);
    double Startmeasure(double tolerance, TMeasureArray& val);
    // False when a break ended the pause.
    bool SmallPause(unsigned WaitTime) { return FWatch.Pause(WaitTime); }
    // On: a measurement in progress ends, and none starts, until it is off again.
    void SetBreak(bool on) { FWatch.SetBreak(on); }
    // The meter has not answered its last few queries.
    bool Gone() const { return FWatch.Gone(); }

    uint32_t WaitCmd() const { return FWaitCmd.load(std::memory_order_acquire); }
    double MeasureValue() const { return FMeasureValue.load(); }
    QString MeasureEntity() const;
    QString LumoID() const;
    bool LumoFound() const { return FLumoFound.load(); }
    TMeasureArray MeasureArray() const;
    // The line that ended the calling thread's last exchange.
    QString AnswerLine() const { return FCallerLine.Get(); }

    void SetOnNewValue(TTextNotify notify);
    void SetOnNewIDN(TTextNotify notify);

private:
    bool Exchange(const QString& text, TLumoWait kind);
    bool Refuse(const QString& why);
    void Arm(TLumoWait kind);
    void ReceiveData(const uint8_t* bp, uint32_t count);
    // Evaluates and consumes one line (FMutex held); the notifications it asks for.
    QStringList EvaluateAnswer(const QByteArray& line, bool* completed);
    void Notify(const TTextNotify& notify, const QString& text);
    bool IsLumoAt(const QString& port);
    QStringList Candidates();
    double Measure(double tolerance);
    void NoteOutcome(TLumoWait kind, TMeterWatch::TWaitEnd end);

    std::atomic<uint32_t> FWaitCmd{lwIdle};
    TExchangeGate FExchangeGate;
    TMeterWatch FWatch;
    std::atomic<double> FMeasureValue{0};
    std::atomic<bool> FLumoFound{false};

    mutable std::mutex FMutex; // everything below
    QByteArray FCmdData;
    bool FLineOverflow = false;
    QString FAnswerLine;
    QString FMeasureEntity;
    QString FLumoID;
    TMeasureArray FMeasureArray{0.0};
    TTextNotify FOnNewValue;
    TTextNotify FOnNewIDN;
    TPerThread<QString> FCallerLine;
};

} // namespace lumocal
