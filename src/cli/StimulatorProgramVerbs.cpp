// lumocal-cli verb for the light programs of the connected stimulator.
#include "DecimalFormat.h"
#include "FktTestTables.h"
#include "K720CommUnit.h"
#include "StimulatorVerbs.h"

namespace lumocal::cli {

namespace {

const QString kProgramsUsage = QStringLiteral("stimulator programs");

QString TestTypeId(TFktTestType type)
{
    static const char* const kIds[] = {"ftTLF", "ftTLBG", "ftTOnOff", "ftLfcStep"};
    return QString::fromLatin1(kIds[type]);
}

// index, kind, name, short name, luminance, group, then the state of W, G, O, K, B, R.
QString ProgramLine(int index, const TK722FktTest& program)
{
    QStringList fields{QString::number(index), TestTypeId(program.testtype), program.name, program.short_,
                       FormatDecimal9(program.luminance), QString::number(program.group)};
    for (const auto& record : program.color)
        fields << StepStateNames[record.state];
    return fields.join(QLatin1Char('\t'));
}

int Programs(TCliContext& context)
{
    if (!context.Words.isEmpty())
        return Usage(context, kProgramsUsage);
    return WithStimulator(context, [&](TK720Comm& comm) {
        const TK722FktTestArray programs = BuildFktTestResults(comm);
        for (size_t i = 0; i < programs.size(); ++i)
            context.Out << ProgramLine(static_cast<int>(i), programs[i]) << '\n';
        return int(kExitOk);
    });
}

} // namespace

QList<TVerbEntry> StimulatorProgramVerbs()
{
    return {{{QStringLiteral("stimulator"), QStringLiteral("programs")}, kProgramsUsage, Programs}};
}

} // namespace lumocal::cli
