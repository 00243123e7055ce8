#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include <QByteArray>
#include <QRegularExpression>
#include <QStringList>

#include "MeterWatch.h"
#include "SmallCPort.h"
#include "XmlSettings.h"

namespace lumocal {

// Section Lightmeter, sub-section IL1700 of the settings.
TJXxSection IL1700Settings();

// The IL1700's listening link: the instrument streams one reading per line (ended by
// LF, a CR is ignored) and takes no commands. A line that matches the reading pattern
// and is a number becomes the latest reading; any other line makes it not-a-number
// ("NaN"). Lines are evaluated on the thread that owns the port (the UI thread); the
// latest reading may be read from any thread.
class TIL1700USBCPort : public TSmallCPort {
    Q_OBJECT
public:
    static constexpr unsigned kBaudRate = 1200;
    // Readings are a dozen characters; a line beyond this is no reading.
    static constexpr int kMaxLineLength = 256;
    // Reception rests this long after each block (the described link polls every 50 ms).
    static constexpr int kGatherMs = 50;
    static const QString kDefaultPattern;
    // A link whose last line is older than this hears nothing: the instrument has stopped
    // streaming, and its last reading is no reading of the light now.
    static constexpr unsigned kQuietLimitMs = 5000;

    // Reads the pattern from the settings ("RegExpData").
    explicit TIL1700USBCPort(QObject* owner = nullptr);
    ~TIL1700USBCPort() override;

    void OpenConnection(const QString& port);
    void CloseConnection();
    // The open port, else the configured one (COMPORT, default COM16; COM2 when the
    // setting names no COM port) if it opens; "?" otherwise. No search.
    QString GetConnectedComPort();
    // The instrument needs no commands.
    void Init() {}
    // The parts of input between delimiter characters.
    static void Split(QChar delimiter, const QString& input, QStringList& strings);

    double MeasureValue() const { return FMeasureValue.load(); }
    // No line for kQuietLimitMs, or no port.
    bool Quiet() const;
    QString ResultData() const;
    // Lines evaluated so far; a caller waits for the next one with WaitForLine.
    uint64_t LineCount() const { return FLineCount.load(); }
    // True once more than `seen` lines have been evaluated, false after timeoutMs.
    bool WaitForLine(uint64_t seen, unsigned timeoutMs);
    bool PatternValid() const { return FRegExp.isValid(); }
    // On: waits end at once until it is off again.
    void SetBreak(bool on) { FWatch.SetBreak(on); }
    // False when a break ended the pause.
    bool Pause(unsigned ms) { return FWatch.Pause(ms); }

private:
    void ReceiveData(const uint8_t* bp, uint32_t count);
    void AppendToLine(QByteArray& line, char c);
    void EvaluateLine();
    bool IsReading(const QString& text, double* value) const;

    const QRegularExpression FRegExp;
    QByteArray FCmdData; // receiving thread only
    bool FLineOverflow = false;

    mutable std::mutex FResultMutex;
    QString FResultData;
    std::atomic<double> FMeasureValue{0};
    std::atomic<uint64_t> FLineCount{0};
    std::atomic<uint64_t> FLastLineTick{0};
    TMeterWatch FWatch;
};

} // namespace lumocal
