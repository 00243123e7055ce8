#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include <QDateTime>
#include <QStringList>

#include "Delay.h"
#include "GanzfeldUSBCPort.h"

namespace lumocal {

struct TK722EEPROM {
    std::array<uint16_t, 1024> Value{};
};

// What the station knows of the connected stimulator.
struct TK722Variable {
    QDateTime LastAdjustDate;
    QString Firmware;
    uint32_t Configuration = 0;
    TK722EEPROM EEPROM;
};

// The stimulator: its line protocol ("JX" + command + CR; answer lines ended by
// LF and closed by "OK" or a line containing "ER"), identification and reset.
// Commands may be sent from any thread; answers are received on the UI thread.
class TK720Comm : public TGanzfeldUSBCPort {
    Q_OBJECT
public:
    static constexpr unsigned kAnswerTimeoutMs = 2000;
    static constexpr uint32_t kDone = 255;
    static constexpr uint32_t kErrorAnswer = 254;
    static constexpr uint32_t kTimeout = 253;
    // A line that never ends is cut here; the rest of it is dropped.
    static constexpr int kMaxLineLength = 64 * 1024;
    static constexpr uint32_t kBaseModelConfiguration = 0x602004;

    explicit TK720Comm(QObject* owner = nullptr);

    bool SendAndWait(const QString& cmd, unsigned ackCmd);
    QString SendCmd(const QString& cmd);
    void CheckCMD();

    bool isK720();
    QString GetComPort();
    void OpenK720();
    void CloseK720();
    void reset();
    QString GetFirmware();
    QDateTime GetLastAdjustDate();

    QString ResultString() const;
    QStringList ResultStrings() const;
    int ResultInteger() const;
    uint32_t WaitCmd() const { return FWaitCmd.load(std::memory_order_acquire); }
    int VerNum() const { return FVerNum; }
    uint32_t Special() const { return FSpecial; }
    QString Firmware() const { return FVar.Firmware; }
    uint32_t Configuration() const { return FVar.Configuration; }
    const TK722EEPROM& EEPROM() const { return FVar.EEPROM; }
    bool AutoSendValue() const { return FAutosendValue; }
    void SetAutoSendValue(bool on) { FAutosendValue = on; }

protected:
    void ReceiveData(int count) override;

private:
    void AppendByte(char c);
    void EndLine();
    void Complete(uint32_t finalState);
    bool EvaluateAnswer(uint32_t waitCmd);
    void ReadConfiguration();
    void ApplyFirmwareVariants();
    void LogSummary(bool found);

    mutable std::mutex FAnswerMutex; // answer, slAcks and the result fields
    QByteArray answer;
    bool FLineOverflow = false;
    QStringList slAcks;
    std::atomic<uint32_t> FWaitCmd{kDone};
    QString FResultString;
    QStringList FResultStrings;
    int FResultInteger = 0;
    TWakeWait FAnswerWait;

    TK722Variable FVar;
    int FVerNum = 0;
    uint32_t FSpecial = 0;
    bool FAutosendValue = false;
};

// Integer at the start of text as the stimulator's answers give it: blanks, an
// optional sign, decimal digits or hex digits after "$", "x" or "0x".
// complete tells whether the whole text was such a number.
int ParseAnswerInteger(const QString& text, bool* complete);

} // namespace lumocal
