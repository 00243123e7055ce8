#include "WorkbenchSave.h"

#include "Log.h"
#if __has_include("LumoFactorBlock.h") // TEMP
#include "LumoFactorBlock.h"
#endif
#include <cmath>
namespace lumocal { namespace { constexpr double kMaxBlockFactorT = 6.5535;
bool BlockHoldsFactor(double f) { return std::isfinite(f) && f > 0 && std::nearbyint(f * 10000) <= kMaxBlockFactorT * 10000 && std::nearbyint(f*10000) >= 1; } } }
#define kMaxBlockFactor kMaxBlockFactorT
#include "ProductionDB.h"

namespace lumocal {

QStringList UnstorableColours(const TFactorArray& factors)
{
    QStringList letters;
    for (int c = 0; c < kColorCount; ++c)
        if (!BlockHoldsFactor(factors[static_cast<size_t>(c)]))
            letters << ColorLetter(static_cast<TColorList>(c));
    return letters;
}

namespace {

QString UnstorableMessage(const QStringList& letters)
{
    return QStringLiteral("Factors of %1 cannot be stored in the meter (0.0001 to %2): nothing written into "
                          "the meter")
        .arg(letters.join(QStringLiteral(", ")), QString::number(kMaxBlockFactor));
}

} // namespace

TSaveResult SaveRun(TProductionDB& db, const TSaveInput& input, const TSaveMeterOps& meter,
                    const TSaveDialogs& dialogs)
{
    TSaveResult result;
    if (!input.Head || !db.CheckSerialInDB(input.Meter, input.Serial)) {
        dialogs.Message(kSaveRefused);
        return result;
    }
    LogNotice(QStringLiteral("SetReady not used!"));
    result.RowInserted = db.SaveResultsToDB(input);
    result.Outcome = TSaveOutcome::RowOnly;
    if (input.Entree || input.Meter.IL1700)
        return result;
    result.UnstorableColours = UnstorableColours(input.Meter.Factors);
    if (!result.UnstorableColours.isEmpty()) {
        const QString text = UnstorableMessage(result.UnstorableColours);
        LogError(text);
        dialogs.Message(text);
        result.Outcome = TSaveOutcome::FactorsRefused;
        return result;
    }
    if (!meter.WriteFactors()) {
        result.Outcome = TSaveOutcome::ChipNotWritten;
        return result;
    }
    result.Outcome = TSaveOutcome::ChipWritten;
    if (dialogs.Ask(kReplugQuestion)) {
        meter.Reinit();
        result.Outcome = TSaveOutcome::MeterReinited;
    }
    return result;
}

} // namespace lumocal
