#pragma once
#include <cstdint>

#include <QMainWindow>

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

// The station's main window: the workbench above, the device console below,
// and the connection timer that starts and connects the instruments.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    static constexpr uint32_t kMaxConnectAttempts = 5;
    static constexpr int kFirstTickMs = 1000;
    static constexpr int kRetryTickMs = 5000;

    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    bool ConnectGanzfeld();
    // The quit path (also run when the window goes): no further connection
    // attempts, and an open stimulator link is reset and closed.
    void CloseDevices();
    void actConnectionTimerExecute();

    TK720Comm* K720Comm() const { return FK720Comm; }
    QTimer* ConnectTimer() const { return tmrConnect; }
    uint32_t GFConCnt() const { return FGFConCnt; }
    bool Inited() const { return FInited; }
    TGanzfeldTestPanel* GanzfeldPanel() const { return FGanzfeldPanel; }
    TILT5000Box* ILTBox() const { return FILTBox; }
    TLumoMonitorBox* LumoBox() const { return FLumoBox; }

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
    void CountFailure(TConsoleMemo* memo, uint32_t& counter, const QString& device);
    void actGanzfeldExecute();
    bool RunConnectionAttempts();

    bool FInited = false;
    uint32_t FGFConCnt = 0;
    uint32_t FILTConCnt = 0;
    uint32_t FLumoConCnt = 0;
    bool FShownOnce = false;
    bool FTickRunning = false;

    TK720Comm* FK720Comm = nullptr;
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
