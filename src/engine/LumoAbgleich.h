#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "K720Abgleich.h"

namespace lumocal {

// Which meter is under calibration: the luminance meter or the IL1700.
enum CalibrateType : uint8_t { cLumo, cIL };

// A two-meter reading: the reference's corrected value, the raw and the corrected
// value of the meter under calibration.
using DuoDouble = std::vector<double>;

// The station's calibration engine: per colour it switches on each background light
// program and reads the reference meter and the meter under calibration together.
// "Calculate Factor" takes reference / raw reading as the colour's factor, "Test
// Factor" compares the reference with the meter's corrected reading.
class TLumoCalibThread : public TK720Thread {
public:
    static constexpr int kSettleMs = 1000;
    static constexpr uint64_t kStableLimitMs = 8500;
    static constexpr int kTries = 3;

    void IdleHook() override {}
    // The base's init, then a message when no meter under calibration is set.
    void init() override;

    // Rebuilds FktTestResults from the cross-calibration table (24 programs).
    bool MakeLumoResults();

    bool AdjustLightPrograms(TColorList color, int32_t param2);
    bool AdjustLightProgramStepLedBG(TCallbackRec& dR, TColorList color, int32_t step, int32_t progN);
    bool TestLightPrograms(TColorList color, int32_t param2) override;
    bool TestLightProgramStepLedBG(TCallbackRec& dR, TColorList color, int32_t step, int32_t progN) override;
    // Switches the program on with cmd and takes a reading of both meters; false
    // (values not a number) when the stimulator did not confirm the program.
    bool MeasureDuo(const QString& cmd, TColorList color, DuoDouble& values);

    // The operations of "Calculate Factor" and "Test Factor" entries.
    TProcessCall AdjustOperation();
    TProcessCall TestOperation();

    CalibrateType GetCalibrate() const { return FCalibrate.load(); }
    void SetCalibrate(CalibrateType value) { FCalibrate.store(value); }
    std::shared_ptr<ILightmeter> GetCalLightmeter() const;
    void SetCalLightmeter(std::shared_ptr<ILightmeter> meter);
    // The reference is the engine's Lightmeter; null when it is no radiometer.
    std::shared_ptr<IILT5000> GetRefLightmeter() const;
    void SetRefLightmeter(std::shared_ptr<IILT5000> meter);

protected:
    void BreakMeters(bool on) override;
    // Made through CreateEngine or ProgramEngine.
    TLumoCalibThread() = default;
    template <class T, class... A> friend TEngineOwner<T> CreateEngine(bool susp, A&&... args);

private:
    enum class TPass { Adjust, Test };

    bool RunPass(TPass pass, TColorList color);
    // One program's tries and its colour record; false when the program is disabled.
    bool RunProgram(TPass pass, TCallbackRec& dR, TK722FktTestColor& record, TColorList color, int32_t i,
                    int32_t progN);
    void EndPass(bool fullColorSwitched);
    // Steps shared by both kinds of step: the program and its tolerances, the stored
    // nominal value, the program command and the reading, with the reference and raw
    // readings in dR; nothing when no reading was taken.
    std::optional<DuoDouble> ReadProgram(TCallbackRec& dR, TColorList color, int32_t step, int32_t progN);
    int32_t CheckStoredLuminance(TK720Comm& comm, TColorList color, int32_t progN, double wanted);
    void Report(const TCallbackRec& dR) { AdjustCallback()(dR); }

    std::atomic<CalibrateType> FCalibrate{cLumo};
    mutable std::mutex FCalLightmeterMutex;
    std::shared_ptr<ILightmeter> FCalLightmeter;
};

} // namespace lumocal
