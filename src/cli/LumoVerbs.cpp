/*
 * Runs the luminance meter verbs. Each handler checks its words first, then WithLumo builds the
 * meter, sends its operator messages to the error printer, initialises it inside RunStoppable and
 * passes it to the body unless a stop has already arrived. info prints the station's connection
 * memo and read prints one measurement. factors reads the colour factors kept in the description
 * of the meter's USB bridge, or rewrites them. The meter is released when WithLumo returns, which
 * is after the stoppable loop has ended.
 */
#include "LumoVerbs.h"

#include <functional>

#include <QCommandLineParser>

#include "CliStop.h"
#include "LightValueFormat.h"
#include "LumoLightmeter.h"

namespace lumocal::cli {

namespace {

const QString kFactorsUsage = QStringLiteral("lumo factors [--write W=1.0,G=0.95,...]");
// A letter's position is its TColorList value: ParseFactorList maps 'G' to colour 1, and
// PrintFactors prints colour c under kLetters[c].
const QString kLetters = QStringLiteral("WGOKBR");
// "JXC" as the bridge's description shows it in hex.
const QString kBlockSignatureHex = QStringLiteral("4A 58 43 ");

// The station's memo labels, in the memo's order.
struct TFactorLine {
    const char* Label;
    TColorList Color;
};
// The memo lists the colours in an order that differs from TColorList: W, B, R, K, O, G.
constexpr TFactorLine kMemoFactors[] = {{"   White: ", clW}, {"   Blue: ", clB},      {"   Red: ", clR},
                                        {"   Royalblue: ", clK}, {"   Orange: ", clO}, {"   Green: ", clG}};

// Runs body on the meter found and initialised as the station does; operator messages
// are printed. Its port closes when the meter goes, outside the stopped loop.
int WithLumo(TCliContext& context, const std::function<int(TLumoLightmeter&)>& body)
{
    const auto meter = MakeLightmeter<TLumoLightmeter>(TLumoLightmeter::kStationInterval);
    // Set before Init, so messages raised while the meter is searched for and initialised are
    // printed too.
    meter->SetOnMessage(ErrorPrinter(context));
    return RunStoppable([&] {
        meter->Init();
        if (!meter->GetConnected())
            return Fail(context, QStringLiteral("no luminance meter found"));
        return StopSignal() == 0 ? body(*meter) : int(kExitFailed);
    });
}

int Info(TCliContext& context)
{
    if (!context.Words.isEmpty())
        return Usage(context, QStringLiteral("lumo info"));
    return WithLumo(context, [&](TLumoLightmeter& meter) {
        context.Out << "Port " << meter.GetComPort() << "\n\n";
        context.Out << "Lumo-Monitor Connected!\n\n";
        context.Out << "Connected with " << meter.GetIDN() << '\n';
        context.Out << "Serial: " << meter.GetSerial() << '\n';
        context.Out << "FTDI " << meter.getFTDI() << "\n\n";
        context.Out << "Correction factors:\n";
        for (const TFactorLine& line : kMemoFactors)
            context.Out << line.Label << QString::number(meter.getColorFactor(line.Color), 'g', 15) << '\n';
        return int(kExitOk);
    });
}

int Read(TCliContext& context)
{
    if (!context.Words.isEmpty())
        return Usage(context, QStringLiteral("lumo read"));
    return WithLumo(context, [&](TLumoLightmeter& meter) {
        const double value = meter.GetMeasuredValue();
        context.Out << FormatLumoValue(value) << '\n';
        // The value is printed even when it is negative, and a negative value is what marks the
        // reading as unstable.
        return value < 0 ? Fail(context, QStringLiteral("the luminance meter gave no stable reading"))
                         : int(kExitOk);
    });
}

// One line per colour in TColorList order, such as "G=0.9500" for a factor of 0.95.
void PrintFactors(TCliContext& context, TLumoLightmeter& meter)
{
    for (int c = 0; c < kColorCount; ++c)
        context.Out << kLetters[c] << '=' << QString::number(meter.getColorFactor(static_cast<TColorList>(c)), 'f', 4)
                    << '\n';
}

// "W=1.0,G=0.95": the named factors; false for anything else.
bool ParseFactorList(const QString& text, QList<QPair<TColorList, double>>* factors)
{
    // Each comma-separated item must be one letter, "=", and a number. "W=1.0,G=0.95" gives (W,
    // 1.0) and (G, 0.95). "W=1,X=2" fails at X, and an empty text fails because it splits into one
    // empty item. A repeated letter is appended twice, and the later value is the one set last. On
    // failure the pairs already appended are dropped, because the caller only prints usage.
    for (const QString& item : text.split(QLatin1Char(','))) {
        const QStringList pair = item.split(QLatin1Char('='));
        bool ok = false;
        const double value = pair.size() == 2 ? pair[1].toDouble(&ok) : 0.0;
        // Only a one-character name is looked up, so "WG=1" fails rather than matching a
        // substring; lower-case letters do not appear in kLetters.
        const qsizetype color = pair.size() == 2 && pair[0].size() == 1 ? kLetters.indexOf(pair[0]) : -1;
        if (!ok || color < 0)
            return false;
        factors->append({static_cast<TColorList>(color), value});
    }
    return true;
}

int Factors(TCliContext& context)
{
    // The list is parsed before the meter is opened, so bad input never reaches the device.
    const bool write = context.Options->isSet(QStringLiteral("write"));
    QList<QPair<TColorList, double>> changes;
    if (!context.Words.isEmpty() ||
        (write && !ParseFactorList(context.Options->value(QStringLiteral("write")), &changes)))
        return Usage(context, kFactorsUsage);
    return WithLumo(context, [&](TLumoLightmeter& meter) {
        // The description is checked against the literal not-found text that getFTDI returns, and
        // the factor block must be present, before any factor is trusted or written.
        const QString description = meter.getFTDI(true);
        if (description == QLatin1String("Nix gefunden") || !meter.hasFTDIData())
            return Fail(context, QStringLiteral("the meter's USB bridge was not found"));
        // Without a block the meter keeps its defaults, which are no factors of this meter.
        if (!description.startsWith(kBlockSignatureHex))
            return Fail(context, QStringLiteral("the meter's USB bridge holds no factor block (its description: %1)")
                                     .arg(description));
        if (write) {
            // The factors are first changed in the meter's memory; setFTDI then writes all of them
            // to the bridge in one step.
            for (const auto& [color, value] : changes)
                meter.setColorFactor(color, value);
            if (!meter.setFTDI())
                return Fail(context, QStringLiteral("the factors were not written"));
        }
        // Prints the meter's factors, after a write as well as on a plain read.
        PrintFactors(context, meter);
        return int(kExitOk);
    });
}

} // namespace

// One entry per verb: the words that select it, its usage text and its handler.
QList<TVerbEntry> LumoVerbs()
{
    return {
        {{QStringLiteral("lumo"), QStringLiteral("info")}, QStringLiteral("lumo info"), Info},
        {{QStringLiteral("lumo"), QStringLiteral("read")}, QStringLiteral("lumo read"), Read},
        {{QStringLiteral("lumo"), QStringLiteral("factors")}, kFactorsUsage, Factors},
    };
}

} // namespace lumocal::cli
