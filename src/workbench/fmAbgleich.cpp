/*
 * Builds the calibration workbench frame: the actions, a top box with fixed geometry (head,
 * serial, colour list, Start/Pause/Save, Eingangsprüfung), a results splitter holding the process
 * and step grids, and a status bar. The constructor creates the database routines over the global
 * settings and sends their messages to Message. It then builds the actions, the controls and the
 * grids' title rows, in that order, because the controls take the actions and the grids must exist
 * before their titles are written. Whether Update, Start, Pause and Save are enabled is decided
 * again by each action's update handler from FEngine and FHasRunnable. Message and Ask use the
 * replaceable dialogs when they are set, and message boxes otherwise.
 */
#include "fmAbgleich.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "Action.h"
#include "ColorCheckList.h"
#include "GridCells.h"
#include "ProductionDB.h"
#include "XmlSettings.h"

namespace lumocal {

namespace {

// Titles of the process grid's row 0. Their count (9) sets the grid's column count, and the empty
// title sits over the column of the colour letter.
const QStringList kProcessTitles{"ID", "ProcType", "Process",      "State",      "Msg",
                                 "",   "Factor",   "In Tolerance", "Processtime"};
// Pixel widths, one for each process title in the same order. InitGrids indexes this array with
// the titles' count, so both must keep the same length.
const int kProcessWidths[] = {29, 53, 187, 56, 135, 31, 69, 70, 64};
// 13 titles for a grid of kStepColumns (15) columns, so the last two columns have no title.
const QStringList kStepTitles{"No",
                              "Step #",
                              "Step Description",
                              "Color",
                              "Want [cd/m²]",
                              "ILT [cd/m²]",
                              "Lumo [cd/m²]",
                              "Factor",
                              "Deviation max [%]",
                              "Deviation abs(ILT - Lumo)",
                              "Deviation %",
                              "State",
                              "Time"};
// Used as both the minimum and the default row height of both grids.
constexpr int kRowHeight = 15;
// Shown in mmoWorkaround while Eingangsprüfung is checked. The final empty entry makes the joined
// text end with a line break.
const QStringList kWorkaround{"Workaround:",
                              "- Alle Abgleich-Schritte (LProg) auf Disabled setzen",
                              "- Durchführen lassen",
                              "- Save",
                              "- (im OST ausdrucken)",
                              "- Abgleich wie gehabt, ohne Eingangsprüfung.",
                              ""};

// Returns the same pointer, so a widget can be created and named in one expression.
template <class T> T* Named(T* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Starts with one row, which holds the titles as ordinary cells; that is why both headers are
// hidden. Cells cannot be edited. Contiguous selection gives grdProcessMouseUp a single range to
// read.
QTableWidget* NewGrid(QWidget* owner, const char* name, int columns) {
    auto* grid = Named(new QTableWidget(1, columns, owner), name);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setMinimumSectionSize(kRowHeight);
    grid->verticalHeader()->setDefaultSectionSize(kRowHeight);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->setShowGrid(true);
    grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return grid;
}

// The field sits at x 8 with its label to the right at x 158, 2 px below the field's top y. The
// label is owned by the parent and is not kept.
QLineEdit* ReadOnlyField(QWidget* owner, const char* name, const QString& label, int y) {
    auto* field = Named(new QLineEdit(owner), name);
    field->setReadOnly(true);
    field->setGeometry(8, y, 145, 21);
    (new QLabel(label, owner))->setGeometry(158, y + 2, 70, 17);
    return field;
}

// The button takes its text, enabled state and click from the action.
QToolButton* ActionButton(QWidget* owner, const char* name, QAction* action, const QRect& place) {
    auto* button = Named(new QToolButton(owner), name);
    button->setDefaultAction(action);
    button->setGeometry(place);
    return button;
}

} // namespace

TfrmAbgleich::TfrmAbgleich(QWidget* owner)
    : QFrame(owner), conDB(std::make_unique<TProductionDB>(GlobalSettings())) {
    setObjectName(QStringLiteral("frmAbgleich"));
    resize(kDesignWidth, kDesignHeight);
    // Database messages go through Message, so replaced dialogs receive them as well.
    conDB->SetOnMessage([this](const QString& text) { Message(text); });
    // Must run before BuildControls: the buttons and chkEntree read actUpdate…actEntree, which are
    // null until they are built here.
    BuildActions();
    BuildControls();
    // After BuildControls, because the grids are created in BuildResultsBox.
    InitGrids();
}

TfrmAbgleich::~TfrmAbgleich() {
    // The engine outlives the frame; its reports must not reach a frame that is gone.
    if (FEngine) {
        // Both handlers capture this; BuildProcessList installs them, and empty function objects
        // replace them here.
        FEngine->Setcallback({});
        FEngine->SetOnRunOver({});
    }
}

// Each action joins FActions, so UpdateAll runs its update handler again.
TAction* TfrmAbgleich::NewAction(const QString& name, const QString& caption) {
    auto* action = new TAction(name, caption, this);
    FActions->Add(action);
    return action;
}

void TfrmAbgleich::BuildActions() {
    FActions = new TActionList(this);
    actUpdate = NewAction(QStringLiteral("actUpdate"), QStringLiteral("Update"));
    // Update is enabled only while MayRunBesideEngine allows it, and it rebuilds the process list.
    actUpdate->SetOnUpdate([this](TAction& a) { a.setEnabled(MayRunBesideEngine(FEngine)); });
    actUpdate->SetOnExecute([this](TAction&) { BuildProcessList(); });
    actStart = NewAction(QStringLiteral("actStart"), QStringLiteral("Start"));
    // Auto-check flips the checked state before execution, so actStartExecute reads checked as
    // "start" and unchecked as "Stop was pressed".
    actStart->SetAutoCheck(true);
    // Stop is always there; a new start waits until the stopped operation returned.
    actStart->SetOnUpdate([this](TAction& a) {
        a.setText(a.isChecked() ? QStringLiteral("Stop") : QStringLiteral("Start"));
        a.setEnabled(a.isChecked() || (FHasRunnable && MayRunBesideEngine(FEngine)));
    });
    actStart->SetOnExecute([this](TAction&) { actStartExecute(); });
    actPause = NewAction(QStringLiteral("actPause"), QStringLiteral("Pause"));
    // Pause needs an enabled process, and then either a run in progress (to pause) or an engine
    // free to resume.
    actPause->SetOnUpdate([this](TAction& a) {
        const bool processing = FEngine && FEngine->GetProcessing();
        a.setEnabled(FHasRunnable && (processing || MayRunBesideEngine(FEngine)));
    });
    actPause->SetOnExecute([this](TAction&) { actPauseExecute(); });
    actSave = NewAction(QStringLiteral("actSave"), QStringLiteral("Save"));
    // The engine writes the results Save reads while a run is in progress.
    actSave->SetOnUpdate([this](TAction& a) { a.setEnabled(MayRunBesideEngine(FEngine)); });
    // The TSaveResult is discarded here; the outcome reaches the operator through the dialogs.
    actSave->SetOnExecute([this](TAction&) { actSaveExecute(); });
    actEntree = NewAction(QStringLiteral("actEntree"), QStringLiteral("Eingangsprüfung"));
    // The checked state decides whether the workaround text is shown.
    actEntree->SetAutoCheck(true);
    actEntree->SetOnExecute([this](TAction&) { actEntreeExecute(); });
}

// Vertical layout without margins: the top box keeps its fixed height, the results box takes all
// extra space (stretch 1), and the status bar sits at the bottom.
void TfrmAbgleich::BuildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(BuildTopBox());
    layout->addWidget(BuildResultsBox(), 1);
    BuildStatusBar();
    layout->addWidget(statusBar);
    tmrRuntime = Named(new QTimer(this), "tmrRuntime");
    // Ticks once a second to refresh the run-time panel. actStartExecute starts it; Stop and
    // EndOfRun stop it.
    tmrRuntime->setInterval(1000);
    connect(tmrRuntime, &QTimer::timeout, this, &TfrmAbgleich::tmrRuntimeTimer);
}

// The children are placed by absolute geometry inside a box fixed at 201 px high, with no layout.
QWidget* TfrmAbgleich::BuildTopBox() {
    grp2 = Named(new QGroupBox(this), "grp2");
    grp2->setFixedHeight(201);
    (new QLabel(QStringLiteral("Head of Adjust"), grp2))->setGeometry(8, 16, 200, 17);
    cbbHeadList = Named(new QComboBox(grp2), "cbbHeadList");
    cbbHeadList->setGeometry(8, 34, 200, 22);
    // activated is emitted only when the user picks an entry, so filling the list in code does not
    // write the Head setting.
    connect(cbbHeadList, &QComboBox::activated, this, [this] { cbbHeadListChange(); });
    (new QLabel(QStringLiteral("Serialnumber"), grp2))->setGeometry(8, 60, 200, 17);
    cbbSerial = Named(new QComboBox(grp2), "cbbSerial");
    cbbSerial->setGeometry(8, 78, 200, 22);
    lbledtTestStation =
        ReadOnlyField(grp2, "lbledtTestStation", QStringLiteral("Test Station"), 110);
    lbledtState = ReadOnlyField(grp2, "lbledtState", QStringLiteral("State"), 140);

    (new QLabel(QStringLiteral("Colorlist"), grp2))->setGeometry(240, 16, 121, 17);
    chklstColors = Named(new TColorCheckList(grp2), "chklstColors");
    chklstColors->setGeometry(240, 34, 121, 95);
    // The press position is kept so the drop can find the item that was dragged.
    chklstColors->OnMouseDown = [this](QPoint at) { StartingPoint = at; };
    chklstColors->OnDragDrop = [this](QPoint at) { chklstColorsDragDrop(at); };
    // itemChanged is also emitted when a check mark changes. The handler blocks the list's signals
    // while it changes the mark, so it does not call itself again.
    connect(chklstColors, &QListWidget::itemChanged, this, [this] { chklstColorsClickCheck(); });
    btnUpdate = ActionButton(grp2, "btnUpdate", actUpdate, {240, 136, 121, 25});

    btnStart = ActionButton(grp2, "btnStart", actStart, {376, 34, 80, 35});
    btnPause = ActionButton(grp2, "btnPause", actPause, {376, 76, 80, 35});
    btnSave = ActionButton(grp2, "btnSave", actSave, {376, 118, 80, 35});

    chkEntree = Named(new QCheckBox(actEntree->text(), grp2), "chkEntree");
    chkEntree->setGeometry(472, 34, 160, 19);
    connect(chkEntree, &QCheckBox::clicked, this, [this] {
        // The click has already toggled the box. It is set back to the action's state, with
        // signals blocked, before the action is triggered; the action's auto-check flips the state
        // and the toggled handler below sets the box.
        const QSignalBlocker block(chkEntree);
        chkEntree->setChecked(actEntree->isChecked()); // the action decides
        actEntree->trigger();
    });
    // Keeps the box in step with the action whenever the action is toggled from elsewhere.
    connect(actEntree, &QAction::toggled, chkEntree, [this](bool on) {
        const QSignalBlocker block(chkEntree);
        chkEntree->setChecked(on);
    });
    mmoWorkaround =
        Named(new QPlainTextEdit(kWorkaround.join(QLatin1Char('\n')), grp2), "mmoWorkaround");
    mmoWorkaround->setGeometry(472, 58, 320, 132);
    // Hidden until actEntreeExecute shows it.
    mmoWorkaround->setVisible(false);
    return grp2;
}

QWidget* TfrmAbgleich::BuildResultsBox() {
    grp1 = Named(new QGroupBox(QStringLiteral("Results"), this), "grp1");
    auto* layout = new QHBoxLayout(grp1);
    auto* splitter = Named(new QSplitter(Qt::Horizontal, grp1), "spl1");
    grdProcess = NewGrid(splitter, "grdProcess", static_cast<int>(kProcessTitles.size()));
    grdTLProg = NewGrid(splitter, "grdTLProg", kStepColumns);
    // A click in the step grid selects whole rows.
    grdTLProg->setSelectionBehavior(QAbstractItemView::SelectRows);
    splitter->addWidget(grdProcess);
    splitter->addWidget(grdTLProg);
    // Initial split: 711 px for the process grid and the rest of the design width (1060 − 711 =
    // 349 px) for the step grid.
    splitter->setSizes({711, kDesignWidth - 711});
    layout->addWidget(splitter);
    // The delegates ask the frame for each cell's colour at paint time, so the colours follow the
    // current process and selection. ProcessCallback repaints both viewports for that reason.
    grdProcess->setItemDelegate(
        new TCellPainter([this](int r, int c) { return ProcessCellColour(r, c); }, grdProcess));
    grdTLProg->setItemDelegate(
        new TCellPainter([this](int r, int c) { return StepCellColour(r, c); }, grdTLProg));
    // Presses arrive as cells; releases, which need the keyboard modifiers, are caught by the
    // event filter on the viewport.
    connect(grdProcess, &QTableWidget::cellPressed, this, &TfrmAbgleich::grdProcessMouseDown);
    grdProcess->viewport()->installEventFilter(this);

    pgc1 = Named(new QTabWidget(grp1), "pgc1");
    pgc1->addTab(new QWidget(pgc1), QString());
    pgc1->addTab(new QWidget(pgc1), QString());
    pgc1->hide();
    return grp1;
}

void TfrmAbgleich::BuildStatusBar() {
    statusBar = Named(new QStatusBar(this), "statusBar");
    statusBar->setSizeGripEnabled(false);
    // As a Windows status bar draws it, the last panel reaches the right edge, so the
    // finished run's "hh:nn:ss.zzz" is not cut off.
    const auto panel = [this](const char* name, const QString& text, int width, bool last = false) {
        auto* label = Named(new QLabel(text, statusBar), name);
        if (last)
            label->setMinimumWidth(width);
        else
            label->setFixedWidth(width);
        statusBar->addWidget(label, last ? 1 : 0);
        return label;
    };
    FPanelTitle = panel("statusPanel0", QStringLiteral("Progress:"), 75);
    // The bar sits in panel 1; Qt's status bar places it there itself.
    pb1 = Named(new QProgressBar(statusBar), "pb1");
    pb1->setFixedWidth(500);
    pb1->setTextVisible(false);
    // A placeholder range; ShowProgress replaces it with the engine's count of enabled processes.
    pb1->setMaximum(10);
    pb1->setValue(0);
    statusBar->addWidget(pb1);
    FPanelPercent = panel("statusPanel2", QString(), 75);
    FPanelRunTime = panel("statusPanel3", QString(), 50, true);
    // A permanent widget sits at the right end; BeginRunRecord writes the run's ID or "Run not
    // recorded" into it.
    FPanelRun = Named(new QLabel(statusBar), "statusPanelRun");
    statusBar->addPermanentWidget(FPanelRun);
}

void TfrmAbgleich::InitGrids() {
    for (int c = 0; c < kProcessTitles.size(); ++c) {
        SetCellText(*grdProcess, 0, c, kProcessTitles[c]);
        grdProcess->setColumnWidth(c, kProcessWidths[c]);
    }
    // Two rows: the titles (row 0) and the running line (row 1), which shows the step being
    // measured.
    grdTLProg->setRowCount(2);
    for (int c = 0; c < kStepTitles.size(); ++c)
        SetCellText(*grdTLProg, 0, c, kStepTitles[c]);
}

bool TfrmAbgleich::eventFilter(QObject* watched, QEvent* event) {
    // Reacts only to mouse releases on the process grid's viewport. The event is still passed on,
    // so the grid's own handling of it is kept.
    if (watched == grdProcess->viewport() && event->type() == QEvent::MouseButtonRelease)
        grdProcessMouseUp(static_cast<QMouseEvent*>(event)->modifiers());
    return QFrame::eventFilter(watched, event);
}

void TfrmAbgleich::Message(const QString& text) {
    if (FDialogs.Message)
        FDialogs.Message(text);
    else
        QMessageBox::information(this, QString(), text);
}

bool TfrmAbgleich::Ask(const QString& text) {
    if (FDialogs.Ask)
        return FDialogs.Ask(text);
    // Cancel or closing the box counts as false.
    return QMessageBox::information(this, QString(), text, QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
}

void TfrmAbgleich::actEntreeExecute() {
    // The workaround text is visible exactly while the action is checked.
    mmoWorkaround->setVisible(actEntree->isChecked());
}

void TfrmAbgleich::cbbHeadListChange() {
    // Writes Config/Head every time the user picks a head.
    GlobalSettings().WriteString(QStringLiteral("Config"), QStringLiteral("Head"),
                                 cbbHeadList->currentText());
}

} // namespace lumocal
