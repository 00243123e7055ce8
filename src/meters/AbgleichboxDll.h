#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QString>

#include "CallWorker.h"
#include "NEVAdeviceControl.h"
#include "SharedLibrary.h"

namespace lumocal {

// A text for the operator: the station shows it in a box, lumocal-cli prints it.
using TOperatorMessage = std::function<void(const QString& text)>;

// How long a call into the box library may take before it counts as hung.
struct TBoxLimits {
    unsigned CreateMs = 10000;
    unsigned CallMs = 5000;
};

// The binding to the calibration box library, which presses the IL1700's front-panel
// buttons. Without the library or without a device every operation does nothing and
// reports false; GetComPort then gives "?". Calls into the library run one after
// another on a thread of the binding: the caller waits at most the call's limit (on
// the UI thread in the event loop, where a stop ends the wait), and a call that hangs
// is told to the operator once and leaves the box unused from then on.
class TAbgleichBoxDLL {
public:
    static constexpr const char* kLibraryName = "libNEVAdeviceControl.so";
    static constexpr int kPortNameSize = 10;
    static constexpr int kTextSize = 256;
    // Units past the size we name: a library that writes beyond it writes there.
    static constexpr int kGuardUnits = 1024;

    // $LUMOCAL_BOX_LIB, else the library beside the executable.
    static QString DefaultLibraryPath();
    // Process-wide, because the first message can come while the meter is being made.
    // Without one the text goes to the log at error severity.
    static void SetOnMessage(TOperatorMessage show);

    // Loads the library, binds its entry points and connects to the box.
    explicit TAbgleichBoxDLL(const QString& libraryPath = DefaultLibraryPath(), TBoxLimits limits = {});
    ~TAbgleichBoxDLL();
    TAbgleichBoxDLL(const TAbgleichBoxDLL&) = delete;
    TAbgleichBoxDLL& operator=(const TAbgleichBoxDLL&) = delete;

    bool connect();
    bool NEVAcreateInit(int32_t modus);
    bool NEVAdestroy();
    bool NEVAfindPort(QString& portName, int size = kPortNameSize);
    bool NEVAgetPort(QString& portName, int size = kPortNameSize);
    bool NEVAgetLastError(QString& errorText, int size = kTextSize);
    bool NEVAgetVersion(QString& version, int size = kTextSize);
    bool NEVAgetSystemVersion(QString& version, int size = kTextSize);
    bool NEVAsetIL1700Button(int32_t buttonNo);
    bool NEVAsetCurrentSource(int32_t source, int32_t current, int32_t divider);
    bool NEVAgetIL1700IntegrateState(int32_t& state);
    bool NEVAgetStimulatorCalibrationData(QByteArray& data, int size);

    bool GetLibAvailable() const { return FLibrary.IsLoaded(); }
    bool GetDeviceHandle() const { return FNEVAdeviceHandle.load() != nullptr; }
    QString GetComPort();
    bool getIntState();
    bool setZero() { return NEVAsetIL1700Button(1); }
    bool setDc() { return NEVAsetIL1700Button(2); }
    bool setInt() { return NEVAsetIL1700Button(3); }
    bool setHold() { return NEVAsetIL1700Button(4); }

private:
    static void ShowMessage(const QString& text);
    bool BindEntryPoints();
    // Looks name up unless the library is already gone; a missing one unloads it.
    template <class F> bool Bind(const char* name, F& slot);
    void ForgetEntryPoints();
    // A wide text from the library, never longer than size - 1 units, whatever it writes.
    template <class Call> bool ReadWide(const char* entry, int size, QString& text, Call call);
    void ReportOverrun(const char* entry);
    // Runs call on the binding's thread; empty when it did not return within limitMs.
    template <class R> std::optional<R> InLibrary(const char* entry, std::function<R()> call, unsigned limitMs);
    template <class R> std::optional<R> InLibrary(const char* entry, std::function<R()> call)
    {
        return InLibrary(entry, std::move(call), FLimits.CallMs);
    }
    // A buffer of size units the library fills, with guard units behind it that are
    // checked for writes beyond; empty when the call did not return.
    template <class T, class Call>
    std::optional<std::pair<bool, std::vector<T>>> FillBuffer(const char* entry, int size, Call call);
    // The handle's call with int arguments: 0 without a device or when it did not return.
    template <class F, class... A> int32_t WithHandle(const char* entry, F fn, A... args);

    const TBoxLimits FLimits;
    TSharedLibrary FLibrary;
    std::atomic<void*> FNEVAdeviceHandle{nullptr};

    TNEVAdeviceCreateInit NEVAdeviceCreateInit = nullptr;
    TNEVAdeviceDestroy NEVAdeviceDestroy = nullptr;
    TNEVAdeviceFindPort NEVAdeviceFindPort = nullptr;
    TNEVAdeviceGetPort NEVAdeviceGetPort = nullptr;
    TNEVAdeviceGetLastError NEVAdeviceGetLastError = nullptr;
    TNEVAdeviceGetVersion NEVAdeviceGetVersion = nullptr;
    TNEVAdeviceGetSystemVersion NEVAdeviceGetSystemVersion = nullptr;
    TNEVAdeviceSetIL1700Button NEVAdeviceSetIL1700Button = nullptr;
    TNEVAdeviceSetCurrentSource NEVAdeviceSetCurrentSource = nullptr;
    TNEVAdeviceGetIL1700IntegrateState NEVAdeviceGetIL1700IntegrateState = nullptr;
    TNEVAdeviceGetStimulatorCalibrationData NEVAdeviceGetStimulatorCalibrationData = nullptr;
    TCallWorker FWorker; // last: gone before the library, its thread left to it when stuck
};

} // namespace lumocal
