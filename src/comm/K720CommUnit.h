#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include <QDateTime>
#include <QStringList>

#include "Delay.h"
#include "ExchangeGate.h"
#include "PerThread.h"
#include "GanzfeldUSBCPort.h"
#include "K722Capabilities.h"

namespace lumocal {

constexpr int kEEPROMWords = 1024;

// The K722's memory: 1024 words, background program s of colour c at c * 10 + s.
struct TK722EEPROM {
    std::array<uint16_t, kEEPROMWords> Value{};
};

// The K721's background program groups: eight values per colour, LEDB[c * 8 + i].
struct TK721EEPROM {
    static constexpr int kValuesPerColor = 8;
    std::array<uint16_t, 6 * kValuesPerColor> LEDB{};
};

// What one command's answer left: the text (kinds 1, 3, 4), the lines (kind 5),
// the number of kind 4 and whether its first line was a whole number that fits.
struct TK720Results {
    QString String;
    QStringList Strings;
    int Integer = 0;
    bool IsInteger = false;
};

// What the station knows of the connected stimulator.
struct TK722Variable {
    QDateTime LastAdjustDate;
    QString Firmware;
    // Read by the panel on the UI thread while the engine may switch full colour.
    std::atomic<uint32_t> Configuration{0};
    TK722EEPROM EEPROM;
};

// The stimulator: its line protocol ("JX" + command + CR; answer lines ended by
// LF and closed by "OK" or a line containing "ER"), identification and reset.
// Commands may be sent from any thread, one at a time: a command from another
// thread waits for the one in flight, a command started inside a command's own
// wait is refused. Answers are received on the UI thread.
class TK720Comm : public TGanzfeldUSBCPort {
    Q_OBJECT
public:
    static constexpr unsigned kAnswerTimeoutMs = 2000;
    static constexpr uint32_t kDone = 255;
    static constexpr uint32_t kErrorAnswer = 254;
    static constexpr uint32_t kTimeout = 253;
    // A line that never ends is cut here; the rest of it is dropped.
    static constexpr int kMaxLineLength = 64 * 1024;
    // An answer with more data lines than this is no answer the station asks for.
    static constexpr int kMaxAnswerLines = 4096;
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

    // Command text from a template: every occurrence of op1 (letter case ignored)
    // becomes np1, then the same for op2.
    static QString BuildCmd(const QString& cmd, const QString& op1, const QString& np1);
    static QString BuildCmd(const QString& cmd, const QString& op1, const QString& np1,
                            const QString& op2, const QString& np2);

    uint32_t GetConfiguration();
    QString GetCaps();
    // Keeps the word; with AutoSendValue also writes it to the stimulator.
    void SetConfiguration(uint32_t word);
    // Switches the bits of |cap| on (cap > 0) or off (cap < 0) on a K722, replaces the
    // whole word on a K721 (cap > 0); returns the word afterwards.
    uint32_t ChangeConfiguration(int cap);

    bool GetHasXenon() const { return HasCapability(capXenon); }
    bool GetHasORLeds() const { return HasCapability(capORLeds); }
    bool GetHasRBLeds() const { return HasCapability(capRBLeds); }
    bool GetHasHalo() const { return HasCapability(capHalo); }
    bool GetHasNoColorFilter() const { return HasCapability(capNoColorFilter); }
    bool GetHasFlimGlaucoma() const { return HasCapability(capFlimmerGlaucoma); }
    bool GetHasGreenLeds() const { return HasCapability(capGreenLeds); }
    bool GetHasViking() const { return HasCapability(capViking); }
    bool GetHas2CDS() const { return HasCapability(cap2CDS); }
    bool GetHasFullColor() const { return HasCapability(capFullColor); }
    bool GetHasFlimmer() const { return HasCapability(capFlimmer); }
    bool GetHasUV() const { return HasCapability(capUV); }
    bool GetHas2ColProg() const { return HasCapability(cap2ColProg); }
    bool GetHas30CD() const { return HasCapability(cap30CD); }
    bool GetHasMultiflash() const { return HasCapability(capMultiFlash); }
    bool GetHasXSHFlash() const { return HasCapability(capXSHFlash); }
    bool GetHasBGDimUp() const { return HasCapability(capBGDimUp); }
    bool GetHasLils() const { return HasCapability(capLils); }
    bool GetHasPupillo() const { return HasCapability(capPupillo); }
    bool GetEOGEnabled() const { return HasCapability(capEOG); }
    bool GetHasMultiStep() const { return HasCapability(capMultiStep); }
    uint32_t GetCameraCode() const { return CameraCode(Configuration()); }

    // Position of a word in the K722 memory; _Type 1 is a background program.
    static int GetAddrEEPROM(int _Type, uint8_t Color, uint8_t Step);
    // notNull is accepted for the engine's calls; it changes nothing.
    bool GetFromEEPROM(int Posi, bool notNull = false);
    // Sets the word in the image, then in the stimulator; false when the stimulator
    // did not take it (the image keeps the value) or pos is out of range.
    bool SetAtEEPROM(int value, int pos);
    bool GetFromK721EEPROM();

    // The results of the calling thread's last command.
    QString ResultString() const { return FCallerResults.Get().String; }
    QStringList ResultStrings() const { return FCallerResults.Get().Strings; }
    int ResultInteger() const { return FCallerResults.Get().Integer; }
    bool ResultIsInteger() const { return FCallerResults.Get().IsInteger; }
    // A command is in flight (its turn taken, its answer not yet in).
    bool CommandOutstanding() const { return FExchangeGate.Busy(); }
    uint32_t WaitCmd() const { return FWaitCmd.load(std::memory_order_acquire); }
    int VerNum() const { return FVerNum; }
    uint32_t Special() const { return FSpecial; }
    QString Firmware() const { return FVar.Firmware; }
    uint32_t Configuration() const { return FVar.Configuration.load(); }
    const TK722EEPROM& EEPROM() const { return FVar.EEPROM; }
    const TK721EEPROM& K721EEPROM() const { return FK721EEPROM; }
    bool AutoSendValue() const { return FAutosendValue.load(); }
    void SetAutoSendValue(bool on) { FAutosendValue.store(on); }

protected:
    void ReceiveData(int count) override;

private:
    bool Exchange(const QString& prefixed, unsigned ackCmd);
    bool Refuse(const QString& why);
    void StartExchange(unsigned ackCmd);
    void AwaitUnclaimedAnswer();
    void AppendByte(char c);
    void EndLine();
    bool KeepsDataLine(const QString& line);
    void DropLine(const QString& line, const QString& why);
    void Complete(uint32_t finalState);
    bool EvaluateAnswer(uint32_t waitCmd);
    void ReadConfiguration();
    void ApplyFirmwareVariants();
    void LogSummary(bool found);
    bool HasCapability(uint32_t bit) const { return (Configuration() & bit) != 0; }
    void StoreK721Line(const QString& line);

    mutable std::mutex FAnswerMutex; // answer, slAcks and the result fields
    QByteArray answer;
    bool FLineOverflow = false;
    bool FDropLogged = false;
    QStringList slAcks;
    std::atomic<uint32_t> FWaitCmd{kDone};
    std::atomic<bool> FUnclaimedAnswer{false};
    TK720Results FResults; // filled by the receiving side
    TPerThread<TK720Results> FCallerResults;
    TWakeWait FAnswerWait;
    TExchangeGate FExchangeGate;

    TK722Variable FVar;
    TK721EEPROM FK721EEPROM;
    int FVerNum = 0;
    uint32_t FSpecial = 0;
    std::atomic<bool> FAutosendValue{false};
};

// Integer at the start of text as the stimulator's answers give it: blanks, an
// optional sign, decimal digits or hex digits after "$", "x" or "0x".
// complete tells whether the whole text was such a number. Digits worth more
// than 32 bits are no number at all: 0, not complete, and tooLarge set.
int ParseAnswerInteger(const QString& text, bool* complete, bool* tooLarge = nullptr);

} // namespace lumocal
