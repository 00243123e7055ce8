// The workbench's process list, its run and the grids that follow the engine's reports.
#include <algorithm>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTableWidget>
#include <QTimer>

#include "Action.h"
#include "ColorCheckList.h"
#include "DecimalFormat.h"
#include "GridCells.h"
#include "GridColours.h"
#include "K720Colors.h"
#include "K720CommUnit.h"
#include "Log.h"
#include "Tick.h"
#include "fmAbgleich.h"

namespace lumocal {

namespace {

// Column indices of grdProcess, in the order of kProcessTitles.
enum ProcessCol { pcID, pcType, pcName, pcState, pcMsg, pcLetter, pcFactor, pcInTolerance, pcTime };
// Column indices of grdTLProg. scRef…scDev2 are six adjacent columns that ShowStepReport fills in
// order.
enum StepCol {
    scNo,
    scStep,
    scName,
    scLetter,
    scWant,
    scRef,
    scCal,
    scFactor,
    scDevMax,
    scDev1,
    scDev2,
    scState,
    scTime
};
// Step rows begin below the title row (0) and the running line (1).
constexpr int kFirstStepRow = 2;
constexpr int kFirstSearchedProcessRow = 2; // process 0 ("Wait", row 1) has no searchable row
// The step grid's row 1 copies the step row last reported while that process is still running.
constexpr int kRunningLine = 1;
// Process rows are ID + 1, so this is the row of process 2, the one whose own report ends the run
// in ShowOwnReport. Its time cell shows the total of all rows.
constexpr int kFinishedRow = 3;
// Appears only in the debug log line.
constexpr int kFixedRows = 1;

QString StateName(TProcessState state) {
    return ProcessStateNames.at(state);
}

// An ended process decides In Tolerance, the final time and the clearing of the running line.
bool Ended(TProcessState state) {
    return state == csFinished || state == csFailed;
}

QString TrueFalse(bool value) {
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// The step state of a program for a colour, as the "State" column shows it.
QString StepStateText(const TK722FktTest& program, TColorList color) {
    // The colour selects that colour's record among the program's per-colour records.
    return StepStateNames.at(program.color[static_cast<size_t>(color)].state);
}

} // namespace

// 0 when there is no engine or no stimulator connection. InitialColourList and BuildProcessList
// receive this value.
uint32_t TfrmAbgleich::StimulatorConfiguration() const {
    const TK720Comm* comm = FEngine ? FEngine->GetK720Comm() : nullptr;
    return comm ? comm->Configuration() : 0;
}

void TfrmAbgleich::init() {
    // The journal is opened first, so a failure to open it is reported even when the database is
    // also down.
    OpenJournal();
    // The window is usable without the database: one message, then the rest of it.
    const bool reachable = WithDatabase([this] { LoadHeadList(); }, !FDbToldAtInit);
    FDbToldAtInit = FDbToldAtInit || !reachable;
    initColorList();
    lbledtTestStation->setText(ConfiguredTestStation());
    BuildProcessList();
    // The serial list is read only when the head list could be loaded.
    if (reachable)
        GetSerialFromDB();
}

void TfrmAbgleich::initColorList() {
    // Signals stay blocked while the list is filled, so building it never reaches
    // chklstColorsClickCheck. Each item keeps its colour byte under UserRole for ColourList.
    const QSignalBlocker block(chklstColors);
    chklstColors->clear();
    for (const TCalibrationColour& item : InitialColourList(StimulatorConfiguration())) {
        auto* entry = new QListWidgetItem(Color2Name(ColorLetter(item.Color)), chklstColors);
        entry->setData(Qt::UserRole, ColorList2Byte(item.Color));
        entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
        entry->setCheckState(item.Checked ? Qt::Checked : Qt::Unchecked);
    }
}

// Items come in the order shown, which a drag can change, each with its current check mark.
QList<TCalibrationColour> TfrmAbgleich::ColourList() const {
    QList<TCalibrationColour> colours;
    for (int i = 0; i < chklstColors->count(); ++i) {
        const QListWidgetItem* item = chklstColors->item(i);
        colours.append({Byte2ColorList(static_cast<uint8_t>(item->data(Qt::UserRole).toUInt())),
                        item->checkState() == Qt::Checked});
    }
    return colours;
}

void TfrmAbgleich::chklstColorsDragDrop(QPoint dropPosition) {
    const int from = chklstColors->row(chklstColors->itemAt(StartingPoint));
    const int to = chklstColors->row(chklstColors->itemAt(dropPosition));
    // A press or drop outside any item gives row −1, and nothing moves.
    if (from < 0 || to < 0)
        return;
    const QSignalBlocker block(chklstColors);
    chklstColors->insertItem(to, chklstColors->takeItem(from));
}

void TfrmAbgleich::chklstColorsClickCheck() {
    // The marks initColorList set are what the process list is built from.
    QListWidgetItem* item = chklstColors->currentItem();
    if (!item)
        return;
    const QSignalBlocker block(chklstColors);
    // The mark is flipped with signals blocked, so the flip raises no second itemChanged.
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void TfrmAbgleich::BuildProcessList() {
    if (!FEngine)
        return;
    // The handlers are installed again on each rebuild, replacing the earlier ones; the destructor
    // clears them.
    FEngine->Setcallback([this](int32_t step) { ProcessCallback(step); });
    FEngine->SetOnRunOver([this] { FActions->UpdateAll(); });
    // The grids are refilled only when the model's BuildProcessList reports success.
    if (lumocal::BuildProcessList(*FEngine, ColourList(), StimulatorConfiguration()))
        FillGrids();
}

void TfrmAbgleich::SetRunButtons(bool enabled) {
    // Start and Pause read FHasRunnable; UpdateAll makes them re-evaluate now.
    FHasRunnable = enabled;
    FActions->UpdateAll();
}

void TfrmAbgleich::FillGrids() {
    FillProcessRows();
    FillStepRows();
}

void TfrmAbgleich::FillProcessRows() {
    const TProcArray& processes = FEngine->myProcess();
    // Shrinking to the title row first discards every old row, so no stale cell survives the new
    // row count.
    grdProcess->setRowCount(1);
    grdProcess->setRowCount(static_cast<int>(processes.size()) + 1);
    bool anyEnabled = false;
    for (const TProcess& p : processes) {
        // Process ID n goes to row n + 1, below the title. param1 lands in the colour-letter
        // column.
        const int row = p.ID + 1;
        const QStringList cells{QString::number(p.ID),
                                ProcessTypeNames.at(p.procType),
                                p.name,
                                StateName(p.status),
                                QString(),
                                p.param1};
        for (int c = 0; c < cells.size(); ++c)
            SetCellText(*grdProcess, row, c, cells[c]);
        if (p.procType == ptLProg)
            SetCellText(*grdProcess, row, pcInTolerance, QStringLiteral("-"));
        anyEnabled = anyEnabled || p.status == csEnabled;
    }
    SetRunButtons(anyEnabled);
}

void TfrmAbgleich::FillStepRows() {
    const TK722FktTestArray& programs = FEngine->FktTestResults();
    // Cuts back to the title and running-line rows before the rows are rebuilt.
    grdTLProg->setRowCount(kFirstStepRow);
    ClearRunningLine();
    const std::vector<TStepRow> rows = StepRows(programs, ColourList());
    grdTLProg->setRowCount(kFirstStepRow + static_cast<int>(rows.size()));
    int row = kFirstStepRow;
    for (const TStepRow& step : rows) {
        const TK722FktTest& program = programs.at(static_cast<size_t>(step.Step));
        // "No" is row − 1, so the first step row (2) shows 1.
        const QStringList cells{QString::number(row - 1), QString::number(step.Step), program.name,
                                ColorLetter(step.Color), FormatDecimal9(program.luminance)};
        for (int c = 0; c < kStepColumns; ++c)
            SetCellText(*grdTLProg, row, c, c < cells.size() ? cells[c] : QString());
        SetCellText(*grdTLProg, row, scState, StepStateText(program, step.Color));
        ++row;
    }
}

int TfrmAbgleich::ProcessRow(int32_t id) const {
    const QString text = QString::number(id);
    // Searches linearly by the ID text in the ID column and returns −1 when no row matches.
    for (int row = kFirstSearchedProcessRow; row < grdProcess->rowCount(); ++row)
        if (CellText(*grdProcess, row, pcID) == text)
            return row;
    return -1;
}

int TfrmAbgleich::StepRow(int32_t step, const QString& letter) const {
    const QString text = QString::number(step);
    for (int row = kFirstStepRow; row < grdTLProg->rowCount(); ++row)
        if (CellText(*grdTLProg, row, scStep) == text &&
            CellText(*grdTLProg, row, scLetter) == letter)
            return row;
    return -1;
}

void TfrmAbgleich::ProcessCallback(int32_t step) {
    // Reports for steps outside the process list are ignored.
    if (!FEngine || step < 0 || static_cast<size_t>(step) >= FEngine->myProcess().size())
        return;
    TProcess& p = FEngine->myProcessEntry(static_cast<uint16_t>(step));
    // ReportTarget decides which process and step rows the report belongs to, and whether it is
    // the process's own report.
    const TReportTarget target = ReportTarget(p, step);
    FmyCurrentProcess = target.Process;
    FmyCurrentStep = target.Step;
    const int row = ProcessRow(FmyCurrentProcess);
    if (row < 0) {
        LogDebugFmt("indexP vs FixedRows %d %d", -1, kFixedRows);
        return;
    }
    SelectWholeRow(*grdProcess, row);
    SetCellText(*grdProcess, row, pcMsg, p.msg);
    if (target.Own)
        ShowOwnReport(p, row);
    ShowProcessTotal();
    ShowProgress();
    // The cells' colours follow the current process and selection, beyond the cells changed.
    grdProcess->viewport()->update();
    grdTLProg->viewport()->update();
}

void TfrmAbgleich::ShowOwnReport(TProcess& p, int row) {
    // Process 2's own report ends the run. This happens before the row's cells are updated, so
    // runFinished is emitted first.
    if (p.ID == 2)
        EndOfRun();
    const TProcessState state = p.status;
    if (p.procType == ptTLProg || p.procType == ptLProg) {
        // True only when the process finished; a failed process shows False.
        if (Ended(state))
            SetCellText(*grdProcess, row, pcInTolerance, TrueFalse(state == csFinished));
        // The factor cell first shows Tolerance3; ApplyProcessResult may overwrite it once the
        // process has ended.
        SetCellText(*grdProcess, row, pcFactor, FormatDecimal9(p.data.Tolerance3));
        // The test pass leaves its records' colour at white: the process knows its colour.
        if (const int stepRow = StepRow(FmyCurrentStep, p.param1); stepRow >= 0)
            ShowStepReport(p, stepRow);
        if (FRecorder && !Ended(state))
            FRecorder->ProgramEnded(FEngine->FktTestResults(), p);
        if (Ended(state)) {
            ClearRunningLine();
            ApplyProcessResult(p, row);
        }
    }
    SetCellText(*grdProcess, row, pcState, StateName(state));
    // An ended process shows its total time p.time, while an enabled or active one shows
    // data.time1.
    if (Ended(state))
        SetCellText(*grdProcess, row, pcTime, QString::number(p.time));
    else if (state == csEnabled || state == csActive)
        SetCellText(*grdProcess, row, pcTime, QString::number(p.data.time1));
}

void TfrmAbgleich::ShowStepReport(const TProcess& p, int stepRow) {
    SelectWholeRow(*grdTLProg, stepRow);
    const TCallbackRec& rec = p.data;
    // The order matches the columns scRef…scDev2: ILT, Lumo, Factor, Deviation max, Deviation abs,
    // Deviation %.
    const double values[] = {rec.Candela1,     rec.Candela2,   rec.Tolerance3,
                             rec.DeviationMax, rec.Deviation1, rec.Deviation2};
    for (int i = 0; i < 6; ++i)
        SetCellText(*grdTLProg, stepRow, scRef + i, FormatDecimal9(values[i]));
    const TK722FktTest& program = FEngine->FktTestResults().at(static_cast<size_t>(FmyCurrentStep));
    SetCellText(*grdTLProg, stepRow, scState, StepStateText(program, p.color));
    SetCellText(*grdTLProg, stepRow, scTime, QString::number(rec.time2) + QStringLiteral(" ms"));
    // An ended process does not refresh the running line; ShowOwnReport clears it afterwards.
    if (Ended(p.status))
        return;
    SetCellText(*grdTLProg, kRunningLine, scNo, QStringLiteral("Running: "));
    for (int c = scStep; c <= scTime; ++c)
        SetCellText(*grdTLProg, kRunningLine, c, CellText(*grdTLProg, stepRow, c));
}

void TfrmAbgleich::ClearRunningLine() {
    // Clears all kStepColumns cells of row 1.
    for (int c = 0; c < kStepColumns; ++c)
        SetCellText(*grdTLProg, kRunningLine, c, QString());
}

void TfrmAbgleich::ApplyProcessResult(TProcess& p, int row) {
    // The engine applies the result and the journal records it even when the row is out of range,
    // so the result is kept whatever the grid shows.
    const TProcessResult result = lumocal::ApplyProcessResult(*FEngine, p);
    if (FRecorder)
        FRecorder->ProcessResult(p, result);
    if (row < 1 || row >= grdProcess->rowCount())
        return;
    if (result.Factor)
        SetCellText(*grdProcess, row, pcFactor, FormatDecimal9(*result.Factor));
    else if (p.procType == ptLProg)
        SetCellText(*grdProcess, row, pcFactor, QStringLiteral("-"));
    if (result.InTolerance)
        SetCellText(*grdProcess, row, pcInTolerance, TrueFalse(*result.InTolerance));
}

void TfrmAbgleich::EndOfRun() {
    // Start is unchecked and refreshed, so its text returns to "Start".
    actStart->setChecked(false);
    actStart->Update();
    if (tmrRuntime->isActive()) {
        tmrRuntime->stop();
        // The final run time is written with true, while the timer's ticks use false.
        FPanelRunTime->setText(FormatRunTime(GetTickCount() - Fstartrun, true));
    }
    const auto& processes = FEngine->myProcess();
    // The run counts as measured only if no process in the list failed.
    const bool ok = std::none_of(processes.begin(), processes.end(),
                                 [](const TProcess& p) { return p.status == csFailed; });
    EndRunRecord(ok ? TRunEnd::Measured : TRunEnd::Failed);
    emit runFinished(ok);
}

void TfrmAbgleich::ShowProcessTotal() {
    uint64_t total = 0;
    for (int row = 1; row < grdProcess->rowCount(); ++row) {
        bool isNumber = false;
        // Cells that do not parse as whole milliseconds count as 0. This includes the "hh:nn:ss"
        // total in row 3, so a later sum never adds it to itself.
        const uint64_t ms = CellText(*grdProcess, row, pcTime).toULongLong(&isNumber);
        total += isNumber ? ms : 0;
    }
    // The total is written only when the row of process 2 exists.
    if (kFinishedRow < grdProcess->rowCount())
        SetCellText(*grdProcess, kFinishedRow, pcTime, FormatRunTime(total, true));
}

void TfrmAbgleich::ShowProgress() {
    const int maximum = FEngine->CountEnabledProcess();
    const int position = FEngine->CountFinishedProcess();
    pb1->setMaximum(maximum);
    pb1->setValue(position);
    // With no enabled process, the percent panel keeps its previous text.
    if (maximum > 0)
        FPanelPercent->setText(QString::number(ProgressPercent(position, maximum)) +
                               QLatin1Char('%'));
}

void TfrmAbgleich::actStartExecute() {
    if (!FEngine)
        return;
    // Auto-check has already flipped the action: unchecked means Stop. Processing ends, the break
    // flag is set and the journal records a stopped run.
    if (!actStart->isChecked()) {
        FEngine->SetProcessing(false);
        FEngine->SetbreakFlag(true);
        tmrRuntime->stop();
        EndRunRecord(TRunEnd::Stopped);
        return;
    }
    if (!MayRunBesideEngine(FEngine)) {
        // Unchecking here keeps the caption at "Start" until the engine is free.
        actStart->setChecked(false); // the stopped operation has not returned yet
        return;
    }
    // The run record is begun before the engine resumes, so the first report already has a record
    // to fill.
    BeginRunRecord();
    for (const auto& meter :
         {FEngine->GetCalLightmeter(), std::shared_ptr<ILightmeter>(FEngine->GetRefLightmeter())})
        if (meter)
            meter->SetRunning(false);
    // The run starts again from process 0.
    FEngine->SetmyProcessID(0);
    FmyCurrentProcess = 0;
    FEngine->ResumeProcessList();
    Fstartrun = GetTickCount();
    tmrRuntime->start();
}

void TfrmAbgleich::actPauseExecute() {
    if (!FEngine)
        return;
    // Pausing sets the break flag. Resuming clears it before processing is set, and only while the
    // engine may run.
    if (FEngine->GetProcessing()) {
        FEngine->SetProcessing(false);
        FEngine->SetbreakFlag(true);
    } else if (MayRunBesideEngine(FEngine)) {
        FEngine->SetbreakFlag(false);
        FEngine->SetProcessing(true);
    }
}

void TfrmAbgleich::tmrRuntimeTimer() {
    // The running time is shown with false, the finished time with true.
    FPanelRunTime->setText(FormatRunTime(GetTickCount() - Fstartrun, false));
}

void TfrmAbgleich::grdProcessMouseDown(int row, int col) {
    // The type is read before the row check. Presses on the title row, on the State column or on a
    // row without an ID are ignored.
    const QString type = CellText(*grdProcess, row, pcType);
    if (row < 1 || col == pcState || CellText(*grdProcess, row, pcID).isEmpty())
        return;
    if (type != QLatin1String("TLProg") && type != QLatin1String("LProg"))
        return;
    const QString letter = CellText(*grdProcess, row, pcLetter);
    // Selects the first step row whose colour letter matches that of the process row.
    for (int r = kFirstStepRow; r < grdTLProg->rowCount(); ++r)
        if (CellText(*grdTLProg, r, scLetter) == letter) {
            SelectWholeRow(*grdTLProg, r);
            return;
        }
}

void TfrmAbgleich::grdProcessMouseUp(Qt::KeyboardModifiers modifiers) {
    const QList<QTableWidgetSelectionRange> ranges = grdProcess->selectedRanges();
    // Acts only when the first selected range starts in the State column.
    if (!FEngine || ranges.isEmpty() || ranges.first().leftColumn() != pcState)
        return;
    const QTableWidgetSelectionRange range = ranges.first();
    // Starts at row 1 or below, so the title row is never toggled. Ctrl goes to ToggleProcess with
    // each row.
    for (int row = std::max(1, range.topRow()); row <= range.bottomRow(); ++row)
        ToggleRow(row, modifiers.testFlag(Qt::ControlModifier));
    RefreshStepStates();
    grdProcess->clearSelection();
}

void TfrmAbgleich::ToggleRow(int row, bool ctrl) {
    bool isNumber = false;
    const uint pid = CellText(*grdProcess, row, pcID).toUInt(&isNumber);
    if (!isNumber || pid >= FEngine->myProcess().size())
        return;
    const TToggle effect = ToggleProcess(*FEngine, static_cast<uint16_t>(pid), ctrl);
    if (effect == TToggle::Enabled)
        SetRunButtons(true);
    else if (effect == TToggle::Disabled && FEngine->CountEnabledProcess() == 0)
        SetRunButtons(false);
    SetCellText(*grdProcess, row, pcState, StateName(FEngine->myProcess().at(pid).status));
}

void TfrmAbgleich::RefreshStepStates() {
    const TK722FktTestArray& programs = FEngine->FktTestResults();
    // Row 1, the running line, is included when it holds a step. Rows whose step cell does not
    // parse, or whose step lies beyond the programs, are skipped.
    for (int row = 1; row < grdTLProg->rowCount(); ++row) {
        bool isNumber = false;
        const uint step = CellText(*grdTLProg, row, scStep).toUInt(&isNumber);
        if (!isNumber || step >= programs.size())
            continue;
        const TColorList color = Color2ColorList(CellText(*grdTLProg, row, scLetter));
        SetCellText(*grdTLProg, row, scState, StepStateText(programs[step], color));
    }
}

QColor TfrmAbgleich::ProcessCellColour(int row, int col) const {
    const bool selected =
        grdProcess->selectionModel()->isSelected(grdProcess->model()->index(row, col));
    // Computed at paint time from the row's ID, type and state texts, plus the current process.
    return lumocal::ProcessCellColour({row, col, CellText(*grdProcess, row, pcID),
                                       CellText(*grdProcess, row, pcType),
                                       CellText(*grdProcess, row, pcState), selected},
                                      FmyCurrentProcess);
}

QColor TfrmAbgleich::StepCellColour(int row, int col) const {
    const bool selected =
        grdTLProg->selectionModel()->isSelected(grdTLProg->model()->index(row, col));
    // The palette's button colour is passed as the base colour.
    return lumocal::StepCellColour({row, CellText(*grdTLProg, row, scStep),
                                    CellText(*grdTLProg, row, scLetter),
                                    CellText(*grdTLProg, row, scState), selected},
                                   palette().color(QPalette::Button));
}

} // namespace lumocal
