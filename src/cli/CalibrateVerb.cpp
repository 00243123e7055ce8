// lumocal-cli calibrate: the workbench's calibration run without the window.
#include <optional>
#include <set>

#include <QCommandLineParser>
#include <QEventLoop>

#include "CalibrateSave.h"
#include "CalibrateVerb.h"
#include "CalibrationList.h"
#include "CliStop.h"
#include "DecimalFormat.h"
#include "FktTestTables.h"
#include "IL1700.h"
#include "ILT5000.h"
#include "K720CommUnit.h"
#include "LumoLightmeter.h"
#include "RunRecorder.h"
#include "WorkbenchModel.h"
#include "WorkbenchSave.h"

namespace lumocal::cli {

namespace {

// The same text is printed on a bad command line and registered as the verb's usage in
// CalibrateVerbs.
const QString kUsage =
    QStringLiteral("calibrate --colours W,B,... [--no-test] [--il1700] [--save --head NAME [--entree]]");

// "W,B,..." as colours, each once; nothing for an empty list or a letter that is no colour.
std::optional<QList<TColorList>> ParseColours(const QString& text)
{
    // Order is kept as given: "B, W" yields B then W, because each part is trimmed before
    // comparing. "W,W" or "W,X" yield nullopt.
    QList<TColorList> colours;
    for (const QString& part : text.split(QLatin1Char(','))) {
        std::optional<TColorList> found;
        for (int c = 0; c < kColorCount; ++c)
            if (ColorLetter(static_cast<TColorList>(c)) == part.trimmed())
                found = static_cast<TColorList>(c);
        if (!found || colours.contains(*found))
            return std::nullopt;
        colours << *found;
    }
    return colours;
}

// Every number this verb prints goes through FormatDecimal9, so factors and wanted luminances
// share one format.
QString Number(double value) { return FormatDecimal9(value); }

// One run of the process list, on the UI thread: prints the reports and results.
class TCalibrationRun {
public:
    // Only references are held, so the context, engine and recorder must outlive the run.
    TCalibrationRun(TCliContext& context, TLumoCalibThread& engine, TRunRecorder& recorder)
        : FContext(context), FEngine(engine), FRecorder(recorder)
    {
    }

    // Runs the enabled processes until the engine's last operation has returned;
    // false when one failed or the run was stopped.
    bool Run()
    {
        // The callbacks and the stop handler are installed before the process list resumes, so no
        // notice or signal during the run is missed.
        FEngine.Setcallback([this](int32_t step) { OnNotify(step); });
        FEngine.SetOnRunOver([this] { FLoop.quit(); });
        SetStopHandler([this] { Stop(); });
        FEngine.SetmyProcessID(0);
        // When the list does not resume, the loop never runs and the run counts as failed.
        if (FEngine.ResumeProcessList())
            FLoop.exec();
        else
            FFailed = true;
        // Cleared after the loop, so a later signal takes the normal stop path and late engine
        // notices no longer reach this object.
        SetStopHandler({});
        FEngine.Setcallback({}); // the engine may still hand over while it stops
        FEngine.SetOnRunOver({});
        // A stop outranks a failure: a stopped run in which a process also failed is recorded as
        // Stopped.
        FRecorder.End(FStopped ? TRunEnd::Stopped : FFailed ? TRunEnd::Failed : TRunEnd::Measured);
        return !FFailed && !FStopped;
    }
    bool Stopped() const { return FStopped; }

private:
    // Both flags tell the engine to halt. The loop is quit here only when MayRunBesideEngine
    // allows it; otherwise Run keeps waiting for the run-over notice.
    void Stop()
    {
        FStopped = true;
        FEngine.SetProcessing(false);
        FEngine.SetbreakFlag(true);
        if (MayRunBesideEngine(&FEngine))
            FLoop.quit(); // otherwise the engine's run-over notice quits
    }

    void OnNotify(int32_t step)
    {
        // Indexes outside the process list, including negative ones, are ignored.
        if (step < 0 || static_cast<size_t>(step) >= FEngine.myProcess().size())
            return;
        const TProcess& p = FEngine.myProcess()[static_cast<size_t>(step)];
        // Only ptLProg and ptTLProg entries produce output; other process types are skipped.
        if (p.procType != ptLProg && p.procType != ptTLProg)
            return;
        if (p.status == csFinished || p.status == csFailed) {
            // FEnded makes each finished or failed step apply its result once, even when the
            // engine notifies about it again.
            if (FEnded.insert(step).second)
                ApplyResult(FEngine.myProcessEntry(static_cast<uint16_t>(step)));
        } else if (const auto report = FRecorder.ProgramEnded(FEngine.FktTestResults(), p)) {
            PrintProgram(p, *report);
        }
    }

    void PrintProgram(const TProcess& p, const TProgramReport& report)
    {
        // Fields are tab-separated and flushed with Qt::endl, so each line appears as the program
        // ends.
        FContext.Out << ProgramFields(report).join(QLatin1Char('\t')) << Qt::endl;
        // Failed and interrupted programs are also reported on standard error with the process
        // name, the step and the wanted luminance.
        if (report.State == ssFailed || report.State == ssInterrupted)
            ErrorPrinter(FContext)(QStringLiteral("%1: program %2 (%3 cd/m²) %4")
                                       .arg(p.name, QString::number(report.Step), Number(report.Want),
                                            report.State == ssFailed ? QStringLiteral("failed")
                                                                     : QStringLiteral("interrupted")));
    }

    // As the workbench does: a calculation sets the colour's factor on the meter, so
    // the test pass uses it.
    void ApplyResult(TProcess& p)
    {
        // Sticky: once any process has failed, the run stays failed.
        FFailed = FFailed || p.status == csFailed;
        const QString letter = ColorLetter(p.color);
        const TProcessResult result = ApplyProcessResult(FEngine, p);
        FRecorder.ProcessResult(p, result);
        // The factor and the tolerance verdict are each printed only when ApplyProcessResult
        // supplies them.
        if (result.Factor)
            FContext.Out << "factor " << letter << ' ' << Number(*result.Factor) << Qt::endl;
        if (result.InTolerance)
            FContext.Out << "test " << letter << ' ' << (*result.InTolerance ? "True" : "False") << Qt::endl;
    }

    TCliContext& FContext;
    TLumoCalibThread& FEngine;
    TRunRecorder& FRecorder;
    QEventLoop FLoop;
    std::set<int32_t> FEnded;
    bool FFailed = false;
    bool FStopped = false;
};

// Only the luminance meter's messages go to standard error; the IL1700 gets no message callback
// here.
std::shared_ptr<ILightmeter> MeterUnderCalibration(TCliContext& context, bool il1700)
{
    if (il1700)
        return MakeLightmeter<TIL1700>(TIL1700::kStationInterval);
    auto meter = MakeLightmeter<TLumoLightmeter>(TLumoLightmeter::kStationInterval);
    meter->SetOnMessage(ErrorPrinter(context));
    return meter;
}

// The stimulator and both meters connected as the station connects them; the reason
// when one is missing.
std::optional<QString> Connect(TCliContext& context, TLumoCalibThread& engine, bool il1700)
{
    // The parts are checked in station order, and the first one missing returns its reason, so
    // later parts are not initialised.
    TK720Comm& comm = *engine.GetK720Comm();
    comm.OpenK720();
    if (!comm.Active())
        return QStringLiteral("no stimulator found");
    comm.SetAutoSendValue(true);
    auto reference = MakeLightmeter<TILT5000>(TILT5000::kStationInterval);
    reference->Init();
    if (!reference->GetConnected())
        return QStringLiteral("no radiometer found");
    auto meter = MeterUnderCalibration(context, il1700);
    meter->Init();
    if (!meter->GetConnected())
        return il1700 ? QStringLiteral("no IL1700 found") : QStringLiteral("no luminance meter found");
    reference->SetRunning(false);
    meter->SetRunning(false);
    engine.SetRefLightmeter(reference);
    engine.SetCalLightmeter(meter);
    // The calibration mode follows the meter chosen, cIL for the IL1700 and cLumo otherwise.
    engine.SetCalibrate(il1700 ? cIL : cLumo);
    return std::nullopt;
}

// Colours the stimulator lacks stay invalid; they are reported and fail the run.
bool ReportMissingColours(TCliContext& context, const QList<TColorList>& colours, uint32_t configuration)
{
    // Every colour is checked rather than stopping at the first, so all missing ones are reported.
    bool allThere = true;
    for (const TColorList color : colours)
        if (!StimulatorHasColour(configuration, color)) {
            context.Err << "lumocal-cli: the stimulator has no " << ColorLetter(color) << " LEDs\n";
            allThere = false;
        }
    return allThere;
}

int Calibrate(TCliContext& context)
{
    const QCommandLineParser& options = *context.Options;
    const std::optional<QList<TColorList>> colours = ParseColours(options.value(QStringLiteral("colours")));
    const bool save = options.isSet(QStringLiteral("save"));
    // Example: "--head X" without "--save", or "--entree" without "--save", prints the usage. So
    // does an unparsable colour list or any leftover word.
    if (!context.Words.isEmpty() || !colours || save != options.isSet(QStringLiteral("head")) ||
        (!save && options.isSet(QStringLiteral("entree"))))
        return Usage(context, kUsage);
    const bool il1700 = options.isSet(QStringLiteral("il1700"));
    std::unique_ptr<TRunJournal> journal;
    // The journal is opened before the engine is created, so a journal error ends the verb before
    // any instrument is touched.
    try {
        journal = std::make_unique<TRunJournal>(TRunJournal::ConfiguredDir());
    } catch (const TJournalError& error) {
        return Fail(context, QString::fromUtf8(error.what()));
    }
    auto engine = CreateEngine<TLumoCalibThread>(true);
    engine->SetOnMessage(ErrorPrinter(context));
    // Connecting, running and saving happen in one stoppable step, the form RunStoppable asks for
    // when a verb uses a meter.
    const int result = RunStoppable([&] {
        if (const auto missing = Connect(context, *engine, il1700))
            return Fail(context, *missing);
        engine->init();
        engine->MakeLumoResults();
        QList<TCalibrationColour> items;
        for (const TColorList color : *colours)
            items << TCalibrationColour{color, true};
        // The stimulator's configuration is read once and used both to build the processes and to
        // report colours it lacks.
        const uint32_t configuration = engine->GetK720Comm()->Configuration();
        // With --no-test the processes compute factors only.
        BuildCalibrationProcesses(*engine, items, configuration, !options.isSet(QStringLiteral("no-test")));
        const bool allThere = ReportMissingColours(context, *colours, configuration);
        TRunRecorder recorder(*journal);
        TRunStart start;
        start.Station = ConfiguredTestStation();
        start.Head = options.value(QStringLiteral("head"));
        // An empty id from Begin means the run was not recorded, and nothing is measured.
        if (recorder.Begin(*engine, start).isEmpty())
            return Fail(context, QStringLiteral("the run could not be recorded in the journal ") + journal->FilePath());
        context.Out << "run " << recorder.Id() << Qt::endl;
        TCalibrationRun run(context, *engine, recorder);
        // Missing colours fail the run even when every process succeeded.
        const bool ran = run.Run() && allThere;
        // A run that failed or was stopped is not saved: its factors are not the meter's.
        if (!ran) {
            if (save)
                context.Err << "lumocal-cli: the run did not finish; nothing is saved\n";
            return int(kExitFailed);
        }
        if (!save)
            return int(kExitOk);
        return SaveCalibration(context, *engine, options.value(QStringLiteral("head")),
                               options.isSet(QStringLiteral("entree")));
    });
    TK720Comm* comm = engine->GetK720Comm();
    engine.reset(); // its thread ends before the stimulator closes
    // Outside the stopped loop, so the reset waits for its answers again.
    if (comm->Active())
        comm->CloseK720();
    return result;
}

} // namespace

QList<TVerbEntry> CalibrateVerbs()
{
    // The only verb here; its path is the single word "calibrate".
    return {{{QStringLiteral("calibrate")}, kUsage, Calibrate}};
}

} // namespace lumocal::cli
