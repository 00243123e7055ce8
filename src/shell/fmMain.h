#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QMainWindow>

#include "LightmeterTypedefs.h"
#include "WorkbenchSave.h"

class QTimer;
class QWidget;

namespace lumocal {

class TAction;
class TActionList;
class TConsoleMemo;
class TGanzfeldTestPanel;
class TILT5000Box;
class TLumoMonitorBox;
class TK720Comm;
class TLumoCalibThread;
class TfrmAbgleich;
class TILT5000;

// The station's main window: the workbench above, the device console below,
// and the connection timer that starts and connects the instruments.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    static constexpr uint32_t kMaxConnectAttempts = 5;
    static constexpr int kFirstTickMs = 1000;
    static constexpr int kRetryTickMs = 5000;

    // The engine the start-up creates on first use; empty for the program's one
    // engine (tests give each window its own).
    using TEngineAccessor = std::function<TLumoCalibThread&()>;

    explicit TfrmMain(TEngineAccessor engine = {}, QWidget* parent = nullptr);
    ~TfrmMain() override;

    bool ConnectGanzfeld();
    bool ConnectILT();
    bool ConnectLumo();
    // The quit path (also run when the window goes): no further connection
    // attempts, a run stopped, the meters handed back and closed, and an open
    // stimulator link reset and closed.
    void CloseDevices();
    void actConnectionTimerExecute();
    // Message boxes of the start-up and the workbench; tests and the headless
    // station replace them.
    void SetDialogs(TSaveDialogs dialogs);
    // Colour factors the reference radiometer gets for this run instead of its
    // settings' (the simulated bench's radiometer comes with its own).
    void SetReferenceFactors(std::optional<TFactorArray> factors) { FReferenceFactors = factors; }

    TK720Comm* K720Comm() const { return FK720Comm; }
    QTimer* ConnectTimer() const { return tmrConnect; }
    uint32_t GFConCnt() const { return FGFConCnt; }
    uint32_t ILTConCnt() const { return FILTConCnt; }
    uint32_t LumoConCnt() const { return FLumoConCnt; }
    bool Inited() const { return FInited; }
    TGanzfeldTestPanel* GanzfeldPanel() const { return FGanzfeldPanel; }
    TILT5000Box* ILTBox() const { return FILTBox; }
    TLumoMonitorBox* LumoBox() const { return FLumoBox; }
    TfrmAbgleich* FrameAbgleich() const { return FFrameAbgleich; }
    // The engine once the start-up has made it; null before.
    TLumoCalibThread* Engine() const { return FEngine; }

signals:
    // The connection timer has stopped for good: every device connected or given up
    // (ok), or a tick failed and no further attempts follow (not ok).
    void connectionFinished(bool ok);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void BuildLayout();
    void BuildConsole(QWidget* panel);
    void BuildMenu();
    void BuildActions();
    TAction* NewAction(const QString& name, const QString& caption);
    void InitDevices();
    void InitMeters(TLumoCalibThread& engine);
    void ReportILT(TILT5000& meter);
    void ReportLumo();
    void TickFailed(const QString& reason);
    void Message(const QString& text);
    void CountFailure(TConsoleMemo* memo, uint32_t& counter, const QString& device);
    void actGanzfeldExecute();
    bool RunConnectionAttempts();

    bool FInited = false;
    uint32_t FGFConCnt = 0;
    uint32_t FILTConCnt = 0;
    uint32_t FLumoConCnt = 0;
    bool FShownOnce = false;
    bool FTickRunning = false;

    TEngineAccessor FEngineAccessor;
    TLumoCalibThread* FEngine = nullptr;
    TK720Comm* FEngineOwnComm = nullptr; // the engine's own, given back when the window goes
    std::shared_ptr<TILT5000> FILT;
    std::optional<TFactorArray> FReferenceFactors;
    TSaveDialogs FDialogs;
    TK720Comm* FK720Comm = nullptr;
    TfrmAbgleich* FFrameAbgleich = nullptr;
    QTimer* tmrConnect = nullptr;
    QWidget* pnl1 = nullptr;
    QWidget* pnl4 = nullptr;
    TGanzfeldTestPanel* FGanzfeldPanel = nullptr;
    TILT5000Box* FILTBox = nullptr;
    TLumoMonitorBox* FLumoBox = nullptr;
    TConsoleMemo* mmoGF = nullptr;
    TConsoleMemo* mmoILT = nullptr;
    TConsoleMemo* mmoLM = nullptr;
    TActionList* FActions = nullptr;
    TAction* actInit = nullptr;
    TAction* actGFInit = nullptr;
    TAction* actILTInit = nullptr;
    TAction* actLumoInit = nullptr;
    TAction* actConnectionTimer = nullptr;
    TAction* actGanzfeld = nullptr;
    TAction* actDevHideShow = nullptr;
};

} // namespace lumocal
