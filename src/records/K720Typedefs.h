#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include <QString>

#include "AtomicField.h"
#include "LightmeterTypedefs.h"

namespace lumocal {

// What a process entry does. The lists use ptInfo, ptLProg and ptTLProg.
enum TProcessType : uint8_t {
    ptUnidentified, ptInfo, ptWait, ptDAC, ptLFC, ptFLFC, ptXenon,
    ptTDAC, ptTLFC, ptTFLFC, ptTLProg, ptLProg, ptTXenon, ptExtra,
};
inline constexpr int kProcessTypeCount = 14;

// State of a process entry; the engine runs csEnabled and csFailed entries.
enum TProcessState : uint8_t {
    csReserved, csInvalid, csDisabled, csEnabled, csActive, csFinished, csFailed, csCalibrated,
};
inline constexpr int kProcessStateCount = 8;

// State of one light program for one colour; measured only above ssDisabled.
enum TStepState : uint8_t {
    ssInvalid, ssDisabled, ssEnabled, ssActive, ssAdjusted, ssTested, ssNotTol, ssFailed,
    ssRetested, ssInterrupted,
};
inline constexpr int kStepStateCount = 10;

// Kind of light program: flash, background light, on/off.
enum TFktTestType : uint8_t { ftTLF, ftTLBG, ftTOnOff, ftLfcStep };

// The names the workbench shows, indexed by ordinal.
extern const std::array<QString, kProcessTypeCount> ProcessTypeNames;
extern const std::array<QString, kProcessStateCount> ProcessStateNames;
extern const std::array<QString, kStepStateCount> StepStateNames;

// Reading a shown name back: exact and case-sensitive, and not every name is read
// back (the grids never show the others): anything else gives ptUnidentified,
// csInvalid or ssInvalid.
TProcessType ProcessTypeFromName(const QString& name);
TProcessState ProcessStateFromName(const QString& name);
TStepState StepStateFromName(const QString& name);

// Progress and result of one measurement.
struct TCallbackRec {
    int32_t processID = 0; // -1 or -2: store into the engine's current entry
    QString msg;
    TColorList color = clW;
    int32_t step = 0;
    double CandelaWant = 0;
    double ToleranceMax = 0;
    double DeviationMax = 0;
    double Candela1 = 0, Candela2 = 0, Candela3 = 0;
    double Tolerance1 = 0, Tolerance2 = 0, Tolerance3 = 0;
    int32_t DAC1 = 0;
    int32_t Offset1 = 0;
    double LightmeterOffset = 0;
    bool tolerableDev = false;
    bool tolerableDev2 = false;
    double Deviation1 = 0, Deviation2 = 0;
    uint32_t time1 = 0;
    uint32_t time2 = 0;

    // Ready for a new measurement; Candela3 keeps its value.
    void Clear();
};

// The operation a process entry runs: true when it finished without errors.
using TProcessCall = std::function<bool(TColorList color, int32_t param2)>;
using TCallback = std::function<void(int32_t step)>;
using TAdjustCallback = std::function<void(const TCallbackRec& cbrec)>;

// One entry of the engine's process list. The status is written by the UI thread
// and the engine thread alike.
struct TProcess {
    uint16_t ID = 0;
    QString name;
    TAtomicField<TProcessState> status{csReserved};
    QString msg;
    int32_t step = 0;
    TProcessType procType = ptUnidentified;
    TColorList color = clW;
    QString param1;
    TProcessCall process;
    uint32_t time = 0;
    TCallbackRec data;
};
using TProcArray = std::vector<TProcess>;

// One colour of one light program with its results.
struct TK722FktTestColor {
    TColorList color = clW;
    bool isEnabled = false;
    bool isFullfilled = false;
    bool isFullfilled2 = false;
    TAtomicField<TStepState> state{ssInvalid};
    double value = 0, value2 = 0, value3 = 0;
    TCallbackRec adj; // last factor calculation
    TCallbackRec rec; // last factor test

    // Ready for colour c; isEnabled and value3 keep their values.
    void Reset(TColorList c);
};

// One light program of the connected stimulator with its per-colour results.
struct TK722FktTest {
    TFktTestType testtype = ftTLF;
    QString name;
    QString short_; // "short" is taken by the language
    double luminance = 0;
    std::array<TK722FktTestColor, kColorCount> color{};
    int32_t group = 0;
};
using TK722FktTestArray = std::vector<TK722FktTest>;

// One row of a built-in light-program table; an empty name ends the table.
struct TFktTest {
    TFktTestType testtype = ftTLF;
    QString name;
    QString short_;
    long double lum = 0;
    QString colors; // letters separated by commas, with or without a blank after each
    int32_t group = 0;
};

} // namespace lumocal
