/*
 * Builds the station's main window (the workbench frame on top, a fixed-height console of
 * stimulator panel and two meter boxes below, menus and actions) and drives the start-up
 * connection loop. The first show starts tmrConnect. Each tick stops the timer, runs the init
 * action and then the three device connect actions, and restarts the timer at the retry interval
 * while any device was still waiting; otherwise it emits connectionFinished(true). Each device's
 * failures are counted up to kMaxConnectAttempts, and an exception in a tick ends the loop with a
 * message and connectionFinished(false).
 */
#include "fmMain.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QMenuBar>
#include <QTimer>
#include <QVBoxLayout>

#include <QMessageBox>

#include "Action.h"
#include "ConsoleMemo.h"
#include "Delay.h"
#include "GanzfeldTestPanel.h"
#include "ILT5000.h"
#include "ILT5000Box.h"
#include "K720CommUnit.h"
#include "Log.h"
#include "LumoAbgleich.h"
#include "LumoMonitorBox.h"
#include "StimulatorReport.h"
#include "fmAbgleich.h"

namespace lumocal {

// tmrConnect must exist before BuildActions, which connects its timeout, and BuildLayout must run
// before FormCreate, which puts the workbench frame into pnl1's layout.
TfrmMain::TfrmMain(TEngineAccessor engine, QWidget* parent) : QMainWindow(parent), FEngineAccessor(std::move(engine))
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("frmMain"));
    // Tahoma is a narrow sans; where it is missing a condensed one keeps the captions
    // inside the console's fixed places.
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), {QStringLiteral("DejaVu Sans Condensed"),
                                                          QStringLiteral("Liberation Sans Narrow"),
                                                          QStringLiteral("Liberation Sans")});
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    tmrConnect = new QTimer(this);
    tmrConnect->setObjectName(QStringLiteral("tmrConnect"));
    // Only the first tick uses this interval; actConnectionTimerExecute switches to kRetryTickMs
    // afterwards.
    tmrConnect->setInterval(kFirstTickMs);
    BuildLayout();
    BuildActions();
    BuildMenu();
    FormCreate();
}

TfrmMain::~TfrmMain()
{
    // The boxes and timer are child widgets deleted after this body, so CloseDevices still finds
    // them.
    CloseDevices();
}

void TfrmMain::FormCreate()
{
    FInited = false;
    // Every number the station shows, reads or stores uses a point.
    QLocale::setDefault(QLocale::c());
    FGFConCnt = FILTConCnt = FLumoConCnt = 0;
    // The frame gets its engine only later, in InitDevices.
    FFrameAbgleich = new TfrmAbgleich(pnl1);
    pnl1->layout()->addWidget(FFrameAbgleich);
}

void TfrmMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // showEvent comes again after hide and show, so the flag limits the connection loop to the
    // first show.
    if (FShownOnce)
        return;
    FShownOnce = true;
    tmrConnect->start();
}

void TfrmMain::BuildLayout()
{
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    pnl1 = new QWidget(central);
    pnl1->setObjectName(QStringLiteral("pnl1"));
    (new QVBoxLayout(pnl1))->setContentsMargins(0, 0, 0, 0);
    pnl4 = new QWidget(central);
    pnl4->setObjectName(QStringLiteral("pnl4"));
    pnl4->setFixedHeight(350);
    BuildConsole(pnl4);
    // The workbench takes all spare height; the console keeps its fixed height.
    layout->addWidget(pnl1, 1);
    layout->addWidget(pnl4, 0);
    setCentralWidget(central);
}

void TfrmMain::BuildConsole(QWidget* panel)
{
    auto* consoleRow = new QHBoxLayout(panel);
    consoleRow->setContentsMargins(0, 0, 0, 0);
    FGanzfeldPanel = new TGanzfeldTestPanel(panel);
    // The panel counts as busy while a connection tick runs.
    FGanzfeldPanel->SetBusyWhile([this] { return FTickRunning; });
    FLumoBox = new TLumoMonitorBox(panel);
    FILTBox = new TILT5000Box(panel);
    for (TMeterBox* box : std::initializer_list<TMeterBox*>{FLumoBox, FILTBox})
        box->SetRunGate([this] { return MayRunBesideEngine(FEngine); });
    for (QWidget* box : std::initializer_list<QWidget*>{FGanzfeldPanel, FLumoBox, FILTBox})
        consoleRow->addWidget(box);
    consoleRow->addStretch(1);
    mmoGF = FGanzfeldPanel->Memo();
    mmoLM = FLumoBox->Memo();
    mmoILT = FILTBox->Memo();
    // Both boxes ask the same panel at each call, so a newly chosen colour applies to their next
    // reading.
    const auto chosenColor = [ganzfeld = FGanzfeldPanel] { return ganzfeld->ChosenColor(); };
    FLumoBox->SetColorSource(chosenColor);
    FILTBox->SetColorSource(chosenColor);
    connect(FLumoBox, &TLumoMonitorBox::liveValueClicked, FILTBox, &TILT5000Box::lbledtIvalClick);
    // Messages go through Message, which moves them to the UI thread.
    connect(FLumoBox, &TLumoMonitorBox::operatorMessage, this, &TfrmMain::Message);
}

TAction* TfrmMain::NewAction(const QString& name, const QString& caption)
{
    auto* action = new TAction(name, caption, this);
    FActions->Add(action);
    return action;
}

void TfrmMain::BuildActions()
{
    FActions = new TActionList(this);
    actInit = NewAction(QStringLiteral("actInit"), QStringLiteral("actInit"));
    // Enabled only until InitDevices sets FInited, so initialisation happens once.
    actInit->SetOnUpdate([this](TAction& a) { a.setEnabled(!FInited); });
    actInit->SetOnExecute([this](TAction&) { InitDevices(); });

    actGFInit = NewAction(QStringLiteral("actGFInit"), QStringLiteral("actGFInit"));
    actGFInit->SetOnUpdate([this](TAction& a) {
        // With kMaxConnectAttempts 5, failures 1 to 4 leave the counter below 5; after the fifth
        // the action stays disabled.
        a.setEnabled(FK720Comm != nullptr && !FK720Comm->Active() && FGFConCnt < kMaxConnectAttempts);
    });
    actGFInit->SetOnExecute([this](TAction&) {
        if (!ConnectGanzfeld())
            CountFailure(mmoGF, FGFConCnt, QStringLiteral("GF"));
    });

    actILTInit = NewAction(QStringLiteral("actILTInit"), QStringLiteral("actILTInit"));
    actILTInit->SetOnUpdate([this](TAction& a) {
        a.setEnabled(FILT != nullptr && !FILT->GetConnected() && FILTConCnt < kMaxConnectAttempts);
        LogDebugFmt("actILTInit.Enabled %s (Try: %d)", a.isEnabled() ? "True" : "False", FILTConCnt);
    });
    actILTInit->SetOnExecute([this](TAction&) {
        if (!ConnectILT())
            CountFailure(mmoILT, FILTConCnt, QStringLiteral("ILT5000"));
    });
    actLumoInit = NewAction(QStringLiteral("actLumoInit"), QStringLiteral("actLumoInit"));
    actLumoInit->SetOnUpdate([this](TAction& a) {
        // FEngine is null until InitDevices, so the action stays disabled before then.
        const auto meter = FEngine != nullptr ? FEngine->GetCalLightmeter() : nullptr;
        a.setEnabled(meter != nullptr && !meter->GetConnected() && FLumoConCnt < kMaxConnectAttempts);
    });
    actLumoInit->SetOnExecute([this](TAction&) {
        if (!ConnectLumo())
            CountFailure(mmoLM, FLumoConCnt, QStringLiteral("Lumo"));
    });

    actConnectionTimer = NewAction(QStringLiteral("actConnectionTimer"), QStringLiteral("actConnectionTimer"));
    actConnectionTimer->SetOnExecute([this](TAction&) { actConnectionTimerExecute(); });
    connect(tmrConnect, &QTimer::timeout, this, &TfrmMain::actConnectionTimerExecute);

    actGanzfeld = NewAction(QStringLiteral("actGanzfeld"), QStringLiteral("actGanzfeld"));
    actGanzfeld->setCheckable(true);
    actGanzfeld->SetOnUpdate([this](TAction& a) {
        a.setChecked(FK720Comm != nullptr && FK720Comm->Active());
        // Closing or searching mid-identification would pull the port from under it.
        a.setEnabled(FK720Comm != nullptr && !FTickRunning && !FK720Comm->CommandOutstanding() &&
                     MayRunBesideEngine(FEngine));
    });
    actGanzfeld->SetOnExecute([this](TAction&) { actGanzfeldExecute(); });

    actDevHideShow = NewAction(QStringLiteral("actDevHideShow"), QStringLiteral("Show/Hide"));
    actDevHideShow->SetAutoCheck(true);
    actDevHideShow->setChecked(true);
    actDevHideShow->SetOnExecute([this](TAction& a) { pnl4->setVisible(a.isChecked()); });
}

void TfrmMain::BuildMenu()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&Datei"));
    // Empty entries become separators; the other items are added without handlers.
    for (const char* item : {"&Neu", "Ö&ffnen...", "&Speichern", "Speichern &unter...", "", "&Drucken...",
                             "Drucker&einrichtung...", "", "&Beenden"}) {
        if (*item == '\0')
            file->addSeparator();
        else
            file->addAction(QString::fromUtf8(item));
    }
    QMenu* devices = menuBar()->addMenu(QStringLiteral("&Geräte"));
    devices->addAction(actGanzfeld);
    devices->addSeparator();
    devices->addAction(actDevHideShow);
    devices->addAction(QStringLiteral("IL1700"))->setVisible(false);
}

void TfrmMain::actConnectionTimerExecute()
{
    // Stopping first keeps a long tick from being entered again by a later timeout; the timer
    // restarts only when the tick ends.
    tmrConnect->stop();
    FTickRunning = true;
    bool waiting = false;
    try {
        waiting = RunConnectionAttempts();
    } catch (const std::exception& e) {
        // TickFailed clears FTickRunning; the timer stays stopped, so no tick follows.
        TickFailed(QString::fromUtf8(e.what()));
        return;
    } catch (...) {
        TickFailed(QStringLiteral("unknown error"));
        return;
    }
    FTickRunning = false;
    // Because the timer restarts after the tick ends, the 5 s gap counts from the end of each
    // tick, not from its start.
    tmrConnect->setInterval(kRetryTickMs);
    if (waiting)
        tmrConnect->start();
    else
        emit connectionFinished(true);
}

// True when a device was still waiting as the tick began. The rules are read as each
// attempt starts: an update during an attempt's waits sees a port half-way through
// identification and would end the retries.
bool TfrmMain::RunConnectionAttempts()
{
    // actInit runs first so the three device actions find the comm unit, meter and engine that
    // InitDevices made.
    actInit->Execute();
    // Each result is stored before the || so all three attempts run in every tick; a chained ||
    // would skip the later ones.
    const bool stimulator = actGFInit->Execute();
    const bool radiometer = actILTInit->Execute();
    const bool meter = actLumoInit->Execute();
    return stimulator || radiometer || meter;
}

// No further attempts follow (the operator restarts the station), so the reason is
// shown, not only logged.
void TfrmMain::TickFailed(const QString& reason)
{
    LogError(QStringLiteral("Connection tick failed: ") + reason);
    // Clears the busy flag that the panel and the actGanzfeld update check.
    FTickRunning = false;
    Message(reason);
    emit connectionFinished(false);
}

void TfrmMain::SetDialogs(TSaveDialogs dialogs)
{
    // A copy stays here for Message; the frame gets its own.
    FDialogs = dialogs;
    FFrameAbgleich->SetDialogs(std::move(dialogs));
}

// Texts may come from the engine's thread; the box opens on the UI thread.
void TfrmMain::Message(const QString& text)
{
    // invokeMethod with a functor queues the call on this window's thread when made from another;
    // text is captured by value.
    if (!IsUiThread()) {
        QMetaObject::invokeMethod(this, [this, text] { Message(text); });
        return;
    }
    // Set dialogs replace the message box.
    if (FDialogs.Message)
        FDialogs.Message(text);
    else
        QMessageBox::information(this, QString(), text);
}

void TfrmMain::CountFailure(TConsoleMemo* memo, uint32_t& counter, const QString& device)
{
    // counter is the member itself, so the action's update sees the new count. Example: on the
    // fourth failure 4 < 5 gives "Retry in 5s", and on the fifth 5 gives "Connection attempts used
    // up"; the 5 s is written in the text, not read from kRetryTickMs.
    ++counter;
    const QString outcome = counter < kMaxConnectAttempts ? QStringLiteral("Retry in 5s")
                                                          : QStringLiteral("Connection attempts used up");
    memo->Add(QStringLiteral("%1 Not Connected! %2\r\n").arg(device, outcome));
}

bool TfrmMain::ConnectGanzfeld()
{
    // Each attempt clears the memo, so it shows only the latest attempt.
    mmoGF->Clear();
    // A link already opened, for example through actGanzfeld, is reused rather than opened again.
    if (!FK720Comm->Active()) {
        mmoGF->Add(QStringLiteral("Try to connect to Ganzfeld ..."));
        FK720Comm->OpenK720();
    }
    if (!FK720Comm->Active())
        return false;
    for (const QString& line : ConnectionReport(*FK720Comm))
        mmoGF->Add(line);
    // Puts the caret at the start so the report is shown from its first line.
    mmoGF->CaretToStart();
    FFrameAbgleich->init(); // now with the stimulator's colours
    FGanzfeldPanel->LightListAction()->Execute();
    FK720Comm->SetAutoSendValue(true);
    return true;
}

void TfrmMain::actGanzfeldExecute()
{
    // FK720Comm is null until InitDevices has run.
    if (FK720Comm == nullptr)
        return;
    // Toggles the link: closes it when active, otherwise opens it on its stored port.
    if (FK720Comm->Active())
        FK720Comm->CloseK720();
    else
        FK720Comm->Open(FK720Comm->GetComPort());
}

} // namespace lumocal
