/*
 * Provides "il1700 read" and "il1700 button", which talk to the IL1700 meter and the calibration
 * box. Both verbs route the box's operator texts to standard error first. Each does its instrument
 * work inside one RunStoppable step, so a stop signal ends it. Read initialises the meter, waits
 * for a reading within kReadingLimitMs and prints the measured value. Button presses a box button
 * numbered 1 to 4 and prints whether the box reports integrating.
 */
#include "IL1700Verbs.h"

#include "CliStop.h"
#include "IL1700.h"

namespace lumocal::cli {

namespace {

// The failure text in Read states this limit as 5 s, so the two must change together.
constexpr unsigned kReadingLimitMs = 5000;
const QString kButtonUsage = QStringLiteral("il1700 button 1|2|3|4");

// The box's texts for the operator go to standard error.
void PrintOperatorMessages(TCliContext& context)
{
    TAbgleichBoxDLL::SetOnMessage(ErrorPrinter(context));
}

int Read(TCliContext& context)
{
    if (!context.Words.isEmpty())
        return Usage(context, QStringLiteral("il1700 read"));
    PrintOperatorMessages(context);
    const auto meter = MakeLightmeter<TIL1700>(TIL1700::kStationInterval);
    return RunStoppable([&] {
        meter->Init();
        if (!meter->GetConnected())
            return Fail(context, QStringLiteral("no IL1700 at its port ") + meter->GetComPort());
        TIL1700USBCPort& link = meter->Link();
        // Failure names the 5 s limit; the port is named only when the meter does not connect.
        if (!link.WaitForLine(link.LineCount(), kReadingLimitMs))
            return Fail(context, QStringLiteral("no reading from the IL1700 within 5 s"));
        context.Out << meter->GetMeasuredStringValue() << '\n';
        return int(kExitOk);
    });
}

int Button(TCliContext& context)
{
    bool ok = false;
    // Anything but one integer word from 1 to 4 is a usage error, for example "button 5" or
    // "button 2 3".
    const int button = context.Words.size() == 1 ? context.Words.first().toInt(&ok) : 0;
    if (!ok || button < 1 || button > 4)
        return Usage(context, kButtonUsage);
    PrintOperatorMessages(context);
    // Made inside the stoppable step: a stop during the box's slow start presses nothing.
    return RunStoppable([&] {
        TAbgleichBoxDLL box;
        // Checked after the box is constructed, so a stop during its start returns before any
        // button is pressed.
        if (StopSignal() != 0)
            return int(kExitFailed);
        if (!box.GetDeviceHandle())
            return Fail(context, QStringLiteral("the calibration box is not connected"));
        if (!box.NEVAsetIL1700Button(button))
            return Fail(context, QStringLiteral("the calibration box refused button %1").arg(button));
        // The box's integrating state is read after the press and printed as one of two words.
        context.Out << (box.getIntState() ? "integrating\n" : "not integrating\n");
        return int(kExitOk);
    });
}

} // namespace

QList<TVerbEntry> IL1700Verbs()
{
    return {
        {{QStringLiteral("il1700"), QStringLiteral("read")}, QStringLiteral("il1700 read"), Read},
        {{QStringLiteral("il1700"), QStringLiteral("button")}, kButtonUsage, Button},
    };
}

} // namespace lumocal::cli
