#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include <QFrame>
#include <QPoint>

#include "RunRecorder.h"
#include "WorkbenchModel.h"
#include "WorkbenchSave.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QStatusBar;
class QTabWidget;
class QTableWidget;
class QTimer;
class QToolButton;
class QCheckBox;

namespace lumocal {

class TAction;
class TActionList;
class TColorCheckList;
class TProductionDB;

// The calibration workbench: head and serial from the production database, the colour
// list, the engine's process list and its run (Start/Stop, Pause), the process and step
// grids that follow the engine's reports, and Save. Widgets only: the logic is in
// WorkbenchModel and WorkbenchSave.
//
// Wiring: SetEngine with the one engine (its stimulator, meters and Calibrate are read
// from it when needed), then init. The frame makes its own database routines over the
// global settings.
class TfrmAbgleich : public QFrame {
    Q_OBJECT
public:
    static constexpr int kDesignWidth = 1060;
    static constexpr int kDesignHeight = 728;
    static constexpr int kStepColumns = 15;

    explicit TfrmAbgleich(QWidget* owner = nullptr);
    ~TfrmAbgleich() override;

    void SetEngine(TLumoCalibThread* engine) { FEngine = engine; }
    // The journal's ID of the run started last; empty before the first.
    QString RunId() const { return FRecorder ? FRecorder->Id() : QString(); }
    // Message boxes; tests and the headless station replace them.
    void SetDialogs(TSaveDialogs dialogs) { FDialogs = std::move(dialogs); }

    // Head list, colour list, test station, process list, serial list. A database
    // that cannot be opened is reported (WithDatabase) and leaves the lists empty.
    void init();
    void initColorList();
    void GetSerialFromDB();
    void BuildProcessList();
    void FillGrids();
    void ProcessCallback(int32_t step);
    void ApplyProcessResult(TProcess& p, int row);
    void RefreshStepStates();
    // The process row of an ID, the step row of (step, colour letter): -1 when none.
    int ProcessRow(int32_t id) const;
    int StepRow(int32_t step, const QString& letter) const;

    void actStartExecute();
    void actPauseExecute();
    TSaveResult actSaveExecute();
    void actEntreeExecute();
    void cbbHeadListChange();
    void tmrRuntimeTimer();
    void grdProcessMouseDown(int row, int col);
    void grdProcessMouseUp(Qt::KeyboardModifiers modifiers);
    void chklstColorsDragDrop(QPoint dropPosition);
    void chklstColorsClickCheck();

    // The colour list as shown (colour and check mark per item).
    QList<TCalibrationColour> ColourList() const;
    // What the grids paint into a cell.
    QColor ProcessCellColour(int row, int col) const;
    QColor StepCellColour(int row, int col) const;

signals:
    // The engine reported the "Finished" process: ok when no process of the list failed.
    void runFinished(bool ok);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    QWidget* BuildTopBox();
    QWidget* BuildResultsBox();
    void BuildStatusBar();
    void BuildActions();
    void InitGrids();
    TAction* NewAction(const QString& name, const QString& caption);
    void SetRunButtons(bool enabled);
    // Runs work that opens the production database; the opening error is told to the
    // operator and logged, here for every entry point of the window. False after it.
    // With tell false the error is only logged.
    bool WithDatabase(const std::function<void()>& work, bool tell = true);
    void LoadHeadList();
    void ReadSerials();
    void FillProcessRows();
    void FillStepRows();
    void ShowOwnReport(TProcess& p, int row);
    void ShowStepReport(const TProcess& p, int stepRow);
    void ClearRunningLine();
    void ShowProcessTotal();
    void ShowProgress();
    void EndOfRun();
    void ToggleRow(int row, bool ctrl);
    TSaveInput SaveInput() const;
    uint32_t StimulatorConfiguration() const;
    void Message(const QString& text);
    bool Ask(const QString& text);
    void FillCombo(QComboBox& combo, const TDbList& list);
    static std::optional<TDbItem> SelectedItem(const QComboBox& combo);

    // The run's journal: what the run measured is kept whatever becomes of Save.
    void OpenJournal();
    void BeginRunRecord();
    void EndRunRecord(TRunEnd end);

    TLumoCalibThread* FEngine = nullptr;
    std::unique_ptr<TProductionDB> conDB;
    std::unique_ptr<TRunJournal> FJournal;
    std::unique_ptr<TRunRecorder> FRecorder;
    TSaveDialogs FDialogs;

    bool FDbToldAtInit = false; // init runs again once the stimulator's colours are known
    bool FHasRunnable = false; // a process is enabled: Start and Pause may start a run
    int32_t FmyCurrentProcess = 0;
    int32_t FmyCurrentStep = -1;
    uint64_t Fstartrun = 0;
    QPoint StartingPoint;

    QGroupBox* grp2 = nullptr;
    QComboBox* cbbHeadList = nullptr;
    QComboBox* cbbSerial = nullptr;
    QLineEdit* lbledtTestStation = nullptr;
    QLineEdit* lbledtState = nullptr;
    TColorCheckList* chklstColors = nullptr;
    QToolButton* btnUpdate = nullptr;
    QToolButton* btnStart = nullptr;
    QToolButton* btnPause = nullptr;
    QToolButton* btnSave = nullptr;
    QCheckBox* chkEntree = nullptr;
    QPlainTextEdit* mmoWorkaround = nullptr;
    QGroupBox* grp1 = nullptr;
    QTableWidget* grdProcess = nullptr;
    QTableWidget* grdTLProg = nullptr;
    QTabWidget* pgc1 = nullptr;
    QStatusBar* statusBar = nullptr;
    QProgressBar* pb1 = nullptr;
    QLabel* FPanelTitle = nullptr;
    QLabel* FPanelPercent = nullptr;
    QLabel* FPanelRunTime = nullptr;
    QLabel* FPanelRun = nullptr;
    QTimer* tmrRuntime = nullptr;

    TActionList* FActions = nullptr;
    TAction* actUpdate = nullptr;
    TAction* actStart = nullptr;
    TAction* actPause = nullptr;
    TAction* actSave = nullptr;
    TAction* actEntree = nullptr;
};

} // namespace lumocal
