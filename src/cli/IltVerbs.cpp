#include "IltVerbs.h"

#include <cmath>
#include <functional>

#include "CliStop.h"
#include "ILT5000.h"
#include "LightValueFormat.h"
#include "LightmeterTypedefs.h"

namespace lumocal::cli {

namespace {

const QString kReadUsage =
    QStringLiteral("ilt read [default|current|lightlevel|transmission|integrate]");
const QString kCorrectedUsage = QStringLiteral("ilt corrected W|G|O|K|B|R");

// Runs body on a radiometer found and initialised as the station does; its port
// closes when the meter goes, outside the stopped loop, so its thread ends normally.
int WithRadiometer(TCliContext& context, const std::function<int(TILT5000&)>& body)
{
    const auto meter = MakeLightmeter<TILT5000>(TILT5000::kStationInterval);
    return RunStoppable([&] {
        meter->Init();
        if (!meter->GetConnected())
            return Fail(context, QStringLiteral("no radiometer found"));
        return StopSignal() == 0 ? body(*meter) : int(kExitFailed);
    });
}

// The reading as the station shows it; not a number is a failure.
int PrintReading(TCliContext& context, double value)
{
    context.Out << FormatLightValue(value) << '\n';
    return std::isnan(value) ? Fail(context, QStringLiteral("the radiometer gave no reading"))
                             : int(kExitOk);
}

int Info(TCliContext& context)
{
    if (!context.Words.isEmpty())
        return Usage(context, QStringLiteral("ilt info"));
    return WithRadiometer(context, [&](TILT5000& meter) {
        // The lines of the station's ILT5000 memo once the meter has connected.
        context.Out << "ILT5000 Connected!\n\nPort " << meter.GetComPort() << "\n\n";
        for (int c = 0; c < kColorCount; ++c)
            context.Out << FormatLightValue(meter.getColorFactor(static_cast<TColorList>(c)))
                        << '\n';
        for (const QString& line : meter.GetInfo())
            context.Out << line << '\n';
        return int(kExitOk);
    });
}

int Read(TCliContext& context)
{
    // The measurement types' display names, in TDataDisplay order, in lower case.
    QStringList types = DataDisplayNames();
    for (QString& type : types)
        type = type.toLower();
    const qsizetype type = context.Words.isEmpty() ? 0 : types.indexOf(context.Words.first());
    if (context.Words.size() > 1 || type < 0)
        return Usage(context, kReadUsage);
    return WithRadiometer(context, [&](TILT5000& meter) {
        meter.SetDataDisplay(static_cast<int>(type));
        return PrintReading(context, meter.GetMeasuredValue());
    });
}

int Corrected(TCliContext& context)
{
    int color = -1;
    for (int c = 0; c < kColorCount && context.Words.size() == 1; ++c)
        if (ColorLetter(static_cast<TColorList>(c)) == context.Words.first())
            color = c;
    if (color < 0)
        return Usage(context, kCorrectedUsage);
    return WithRadiometer(context, [&](TILT5000& meter) {
        return PrintReading(context, meter.GetCorrectedValue(static_cast<TColorList>(color)));
    });
}

} // namespace

QList<TVerbEntry> IltVerbs()
{
    return {
        {{QStringLiteral("ilt"), QStringLiteral("info")}, QStringLiteral("ilt info"), Info},
        {{QStringLiteral("ilt"), QStringLiteral("read")}, kReadUsage, Read},
        {{QStringLiteral("ilt"), QStringLiteral("corrected")}, kCorrectedUsage, Corrected},
    };
}

} // namespace lumocal::cli
