// The main window's instruments: their creation with the engine at start-up, the
// meters' connect-and-report routines, and their end.
#include <cstdio>
#include <cstdlib>

#include <QTabWidget>
#include <QTimer>

#include "ConsoleControls.h"
#include "ConsoleMemo.h"
#include "GanzfeldTestPanel.h"
#include "IL1700.h"
#include "ILT5000.h"
#include "ILT5000Box.h"
#include "K720CommUnit.h"
#include "LightValueFormat.h"
#include "Log.h"
#include "LumoLightmeter.h"
#include "LumoMonitorBox.h"
#include "ProgramEngine.h"
#include "Tick.h"
#include "XmlSettings.h"
#include "fmAbgleich.h"
#include "fmMain.h"

namespace lumocal {

namespace {

constexpr unsigned kEngineStopLimitMs = 10000;
const QString kLineBreak = QStringLiteral("\r\n");
constexpr TColorList kReferenceFactorOrder[] = {clW, clG, clO, clK, clB, clR};
} // namespace

void TfrmMain::InitDevices()
{
    FK720Comm = new TK720Comm(this);
    FGanzfeldPanel->SetStimulator(FK720Comm);
    TLumoCalibThread& engine = FEngineAccessor ? FEngineAccessor() : ProgramEngine<TLumoCalibThread>();
    FEngine = &engine;
    FEngineOwnComm = engine.GetK720Comm();
    engine.SetK720Comm(FK720Comm);
    engine.SetOnMessage([this](const QString& text) { Message(text); });
    InitMeters(engine);
    engine.init();
    FGanzfeldPanel->SetEngine(&engine);
    FFrameAbgleich->SetEngine(&engine);
    FFrameAbgleich->init();
    FInited = true;
}

void TfrmMain::InitMeters(TLumoCalibThread& engine)
{
    FILT = MakeLightmeter<TILT5000>(TILT5000::kStationInterval);
    if (FReferenceFactors)
        for (int c = 0; c < kColorCount; ++c)
            FILT->setColorFactor(static_cast<TColorList>(c), (*FReferenceFactors)[static_cast<size_t>(c)]);
    engine.SetRefLightmeter(FILT);
    FILTBox->SetMeter(FILT);

    const bool lumo = GlobalSettings().RWBool(QStringLiteral("Calibrate"), QStringLiteral("LUMO"), true);
    std::shared_ptr<ILightmeter> meter;
    if (lumo)
        meter = MakeLightmeter<TLumoLightmeter>(TLumoLightmeter::kStationInterval);
    else
        meter = MakeLightmeter<TIL1700>(TIL1700::kStationInterval);
    engine.SetCalibrate(lumo ? cLumo : cIL);
    engine.SetCalLightmeter(meter);
    FLumoBox->SetMeter(meter, engine.GetCalibrate());
    FLumoBox->SetOnReload([this] { ConnectLumo(); });
}

bool TfrmMain::ConnectILT()
{
    mmoILT->Clear();
    FILTBox->Pages()->setCurrentIndex(0);
    mmoILT->Add(QStringLiteral("Try to connect to ILT ..."));
    FILT->Init();
    if (!FILT->GetConnected())
        return false;
    FILT->SetOnNewValue(FILTBox->NewValueHandler());
    FILTBox->SetRawCurrent(GlobalSettings()
                               .RWSection(QStringLiteral("Lightmeter"))
                               .RWSubSection(QStringLiteral("ILT5000"))
                               .RWBool(QStringLiteral("RawCurrent"), false));
    mmoILT->Add(QStringLiteral("ILT5000 Connected!") + kLineBreak);
    mmoILT->Add(QStringLiteral("Port ") + FILT->GetComPort() + kLineBreak);
    FILTBox->FillMeterLists();
    for (const TColorList color : kReferenceFactorOrder)
        mmoILT->Add(FormatLightValue(FILT->getColorFactor(color)));
    for (const QString& line : FILT->GetInfo())
        mmoILT->Add(line);
    FILT->SetRunning(true);
    return true;
}

bool TfrmMain::ConnectLumo()
{
    mmoLM->Clear();
    mmoLM->Add(QStringLiteral("Try to connect to Lightmeter ..."));
    FLumoBox->Pages()->setCurrentIndex(0);
    const std::shared_ptr<ILightmeter> meter = FEngine->GetCalLightmeter();
    meter->Init();
    if (!meter->GetConnected())
        return false;
    meter->SetOnNewValue(FLumoBox->NewValueHandler());
    meter->SetOnFactorChange(FLumoBox->FactorChangeHandler());
    mmoLM->Add(QStringLiteral("Port ") + meter->GetComPort() + kLineBreak);
    ReportLumo();
    FLumoBox->ReportFactors();
    FFrameAbgleich->GetSerialFromDB(); // the meter's serial is known now
    meter->SetRunning(true);
    return true;
}

// The page captions and what the meter tells of itself: its type, and for the
// luminance meter its identity, serial and the factor data in its USB chip.
void TfrmMain::ReportLumo()
{
    QTabWidget& pages = *FLumoBox->Pages();
    const auto lumo = std::dynamic_pointer_cast<TLumoLightmeter>(FEngine->GetCalLightmeter());
    if (FEngine->GetCalibrate() == cIL || !lumo) {
        pages.setTabText(0, QStringLiteral("IL1700 Measure"));
        pages.setTabText(1, QStringLiteral("IL1700 Settings"));
        mmoLM->Add(QStringLiteral("IL1700 Connected!") + kLineBreak);
        return;
    }
    pages.setTabText(0, QStringLiteral("Lumo Measure"));
    pages.setTabText(1, QStringLiteral("Lumo Settings"));
    mmoLM->Add(QStringLiteral("Lumo-Monitor Connected!") + kLineBreak);
    mmoLM->Add(QStringLiteral("Connected with ") + lumo->GetIDN());
    const QString serial = lumo->GetSerial();
    mmoLM->Add(QStringLiteral("Serial: ") + serial);
    FLumoBox->SerialField()->setText(serial);
    mmoLM->Add(QStringLiteral("FTDI ") + lumo->getFTDI() + kLineBreak);
}

void TfrmMain::CloseDevices()
{
    tmrConnect->stop();
    if (FEngine != nullptr) {
        // The window goes at the program's end: a run ends with the engine's thread,
        // and the engine lets go of the instruments the window owns. A stop reaches
        // the meters at once; an operation still running after the limit is stuck in
        // a call no stop reaches, and the window's instruments cannot be pulled from
        // under it: the program ends here, with the reason in the log.
        const uint64_t stopping = GetTickCount();
        if (!FEngine->Stop(kEngineStopLimitMs) && MsSince(stopping) >= kEngineStopLimitMs) {
            LogError(QStringLiteral("The calibration engine did not stop within %1 s; the station ends without it")
                         .arg(kEngineStopLimitMs / 1000));
            std::fflush(nullptr);
            std::_Exit(1);
        }
        FEngine->SetRefLightmeter(nullptr);
        FEngine->SetCalLightmeter(nullptr);
        FEngine->SetK720Comm(FEngineOwnComm);
        FEngine->SetOnMessage({});
        FEngine = nullptr;
    }
    // The meters close here, while the window is whole: closing a link may run the
    // event loop, whose idle updates reach the window's actions.
    FILTBox->SetMeter(nullptr);
    FLumoBox->SetMeter(nullptr, cLumo);
    FILT.reset();
    if (FK720Comm != nullptr && FK720Comm->Active())
        FK720Comm->CloseK720();
}

} // namespace lumocal
