#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include <QByteArray>
#include <QStringList>

class QTimer;

#include "Delay.h"
#include "ExchangeGate.h"
#include "PerThread.h"
#include "ILT5000Answer.h"
#include "LightmeterTypedefs.h"
#include "MeterWatch.h"
#include "SmallCPort.h"
#include "XmlSettings.h"

namespace lumocal {

enum TApiVersion { lt2100, gt2100, gt3053 };

using TCalibrationNumber = int; // 0 .. kMaxCalibrationNumber
constexpr TCalibrationNumber kMaxCalibrationNumber = 20;
using TCalFactors = std::array<TCalFactor, kMaxCalibrationNumber + 1>;

// What one exchange left: the text, the list, the real, the integer, and the
// line that ended it.
struct TILT5000Results {
    QString Data;
    QStringList Strings;
    double Measure = 0;
    int Integer = 0;
    QString AnswerLine;
};

// Section Lightmeter, sub-section ILT5000 of the settings.
TJXxSection ILT5000Settings();

// The link to an ILT5000 radiometer: one ASCII command line (ended by CR) per
// operation, answered by one line (ended by LF) of the kind the command returns.
// Operations may be called from any thread: a command from another thread waits
// for the exchange in flight, one started inside an exchange's own wait is
// refused. Received bytes are evaluated on the thread that owns the port (the
// UI thread); each calling thread reads the results of its own last exchange.
class TILT5000USBCPort : public TSmallCPort {
    Q_OBJECT
public:
    static constexpr unsigned kAnswerTimeoutMs = 5000;
    static constexpr unsigned kFirstCharPauseMs = 50;
    // A list answer is complete once the line has been quiet this long.
    static constexpr unsigned kListQuietMs = 50;
    // After a time-out, what arrives until the line has been quiet this long is
    // the late answer and is dropped before the next command goes out.
    static constexpr unsigned kDrainQuietMs = 1000;
    static constexpr unsigned kBaudRate = 115200;
    // Received text without a line end is cut here; the rest of that line is dropped.
    static constexpr int kMaxLineLength = 64 * 1024;
    // Real answers whose rounded value is at or below this are instrument error codes.
    static constexpr double kErrorCodeLimit = -500;

    // FWaitCmd: a waiting state is the awaited answer kind.
    enum TAnswerKind : uint32_t { akStatus = 1, akReal, akInteger, akText, akList };
    static constexpr uint32_t wsIdle = 0;
    static constexpr uint32_t wsAbandoned = 253;
    static constexpr uint32_t wsFailed = 254;
    static constexpr uint32_t wsSucceeded = 255;

    explicit TILT5000USBCPort(QObject* owner = nullptr);
    ~TILT5000USBCPort() override;

    // One exchange; true when the answer completed it successfully.
    bool SendCommand(const QString& text, TAnswerKind kind);

    bool clearambientlevel();
    bool echooff();
    bool echoon();
    double getambientlevel();
    TApiVersion getapiversion();
    TCalibrationNumber getcalfactor();
    // Fills entry from table entry n of the instrument; false when it did not answer.
    bool getcalfactor(int n, TCalFactor& entry);
    double getcurrent();
    double getirradiance();
    double gettrans();
    double getintegrate();
    double getpeak();
    double getvoltage();
    int getfeedbackresnumber();
    TFeedbackResistor getUsefeedback();
    bool setUsefeedback(TFeedbackResistor r, bool persistent);
    int getSampletime();
    bool setSampletime(int t, bool persistent);
    bool setautosampletime();
    QString getmodelname();
    QString getfriendlyname();
    QString getfwversion();
    QString getserialnumber();
    bool setfriendlyname(const QString& name);
    bool getinfo(QStringList& list);
    bool set0vbias();
    double set100perc();
    bool setambientlevel();
    bool setautoaveraging();
    bool setcalfactor(int n, const QString& desc, double multi, double saturation);
    bool usecalfactortemp(int n);
    bool usefactorydark();
    bool startintegrate();
    bool stopintegrate();
    bool startpeak();
    bool stoppeak();
    bool IsILT5000();

    void OpenConnection(const QString& port);
    void CloseConnection();
    // The open port, else the one where an ILT5000 answers; "?" when none does.
    QString GetConnectedComPort();
    // Once per link object, on an open port.
    void Init();
    double getMeasure(TDataDisplay dataview);
    // ddDefault means "the link's own type"; made the link's type it would leave no
    // command to read with, so it keeps the type it has.
    void SetDataDisplay(TDataDisplay v)
    {
        if (v != ddDefault)
            FDataDisplay = v;
    }
    TDataDisplay GetDataDisplay() const { return FDataDisplay; }
    bool setIsIntegrate(bool b);
    bool GetIsIntegrate() const { return FIsIntegrate; }
    TCalibrationNumber GetSelectedCalFactor() const { return FSelectedCalFactor; }
    // Keeps n in the settings and selects it in the instrument; false for a number
    // outside the table or when the instrument refused it.
    bool SetSelectedCalFactor(TCalibrationNumber n);
    TCalFactor getCalibrationFactor(int n) const;

    uint32_t WaitCmd() const { return FWaitCmd.load(std::memory_order_acquire); }
    // The results of the calling thread's last exchange.
    QString ResultData() const { return FCallerResults.Get().Data; }
    QStringList ResultStrings() const { return FCallerResults.Get().Strings; }
    double MeasureValue() const { return FCallerResults.Get().Measure; }
    int IntValue() const { return FCallerResults.Get().Integer; }
    bool ExchangeInFlight() const { return FExchangeGate.Busy(); }
    // On: the exchange in flight stops waiting for its answer, and pauses end at once,
    // until it is off again.
    void SetBreak(bool on) { FWatch.SetBreak(on); }
    // False when a break ended the pause.
    bool Pause(unsigned ms) { return FWatch.Pause(ms); }
    // The radiometer has not answered its last few commands.
    bool Gone() const { return FWatch.Gone(); }
    bool Inited() const { return FInited; }
    bool Echo() const { return FEcho; }
    QString ModelName() const;
    TApiVersion ApiVersion() const { return FApiVersion; }
    double IrradianceValue() const { return FIrradianceValue; }
    double SampleTime() const { return FSampleTime; }

private:
    bool Exchange(const QString& text, TAnswerKind kind);
    bool Refuse(const QString& why);
    void DrainLateAnswer();
    void ReceiveData(const uint8_t* bp, uint32_t count);
    void AppendToLine(QByteArray& line, char c);
    bool chkCmd();
    void CompleteList();
    void Complete(bool success);
    void Arm(TAnswerKind kind);
    bool FinishExchange(TAnswerKind kind, TMeterWatch::TWaitEnd end);
    bool StatusCommand(const QString& text);
    double RealCommand(const QString& text);
    bool IntegerCommand(const QString& text, int* value);
    QString TextCommand(const QString& text);
    bool IsILT5000At(const QString& port);
    void ReadCalibrationTable();

    std::atomic<uint32_t> FWaitCmd{wsIdle};
    TExchangeGate FExchangeGate;
    TMeterWatch FWatch;
    QTimer* FListQuiet;
    std::atomic<bool> FDraining{false};
    std::atomic<uint64_t> FLastRxTick{0};

    mutable std::mutex FResultMutex; // received text, the result fields and the table
    QByteArray FCmdData;
    bool FLineOverflow = false;
    TILT5000Results FResults; // filled by the receiving side
    TPerThread<TILT5000Results> FCallerResults;
    QString FModelName;
    TCalFactors FCalFactors;

    std::atomic<bool> FInited{false};
    std::atomic<bool> FEcho{false};
    std::atomic<TApiVersion> FApiVersion{lt2100};
    std::atomic<TCalibrationNumber> FSelectedCalFactor{0};
    std::atomic<double> FIrradianceValue{0};
    std::atomic<double> FSampleTime{0};
    std::atomic<TDataDisplay> FDataDisplay{ddCurrent};
    std::atomic<bool> FIsIntegrate{false};
};

} // namespace lumocal
