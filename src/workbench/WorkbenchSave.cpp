/*
 * Prepares and performs the saving of a run. It collects the processes, the light-program results
 * and the meter's identity and factors. SaveRun then refuses when a process failed or the head or
 * serial is unknown, and otherwise writes the database row. For a meter that can hold them, it
 * writes the factors into the chip and may reinitialise the meter after the operator's answer.
 */
#include "WorkbenchSave.h"

#include "Log.h"
#include "LumoAbgleich.h"
#include "LumoFactorBlock.h"
#include "LumoLightmeter.h"
#include "ProductionDB.h"
#include "XmlSettings.h"

namespace lumocal {

QStringList UnstorableColours(const TFactorArray& factors) {
    QStringList letters;
    // Each colour whose factor BlockHoldsFactor rejects adds its letter, in colour index order.
    for (int c = 0; c < kColorCount; ++c)
        if (!BlockHoldsFactor(factors[static_cast<size_t>(c)]))
            letters << ColorLetter(static_cast<TColorList>(c));
    return letters;
}

TFactorArray FactorsOf(ILightmeter& meter) {
    TFactorArray factors{};
    for (int c = 0; c < kColorCount; ++c)
        factors[static_cast<size_t>(c)] = meter.getColorFactor(static_cast<TColorList>(c));
    return factors;
}

TDbMeter DescribeCalMeter(const TLumoCalibThread* engine, bool withChipData) {
    TDbMeter meter;
    // IL1700 is set only when an engine calibrates with cIL. Without an engine or a calibration
    // meter, the description keeps its defaults apart from that flag.
    meter.IL1700 = engine && engine->GetCalibrate() == cIL;
    const std::shared_ptr<ILightmeter> cal = engine ? engine->GetCalLightmeter() : nullptr;
    if (!cal)
        return meter;
    meter.Factors = FactorsOf(*cal);
    const auto lumo = std::dynamic_pointer_cast<TLumoLightmeter>(cal);
    // An IL1700 run, or a meter of another type, keeps only the factors; serial and chip data come
    // from a TLumoLightmeter alone.
    if (meter.IL1700 || !lumo)
        return meter;
    meter.Serial = lumo->GetSerial();
    if (withChipData) {
        meter.Ident = lumo->GetIDN();
        meter.FactorHex = lumo->getFTDI(true);
        // Reading the chip loads its factors into the meter: the run's factors come back,
        // or Save would write the chip's old ones into it again.
        for (int c = 0; c < kColorCount; ++c)
            lumo->setColorFactor(static_cast<TColorList>(c), meter.Factors[static_cast<size_t>(c)]);
    }
    return meter;
}

void AddRunResults(TSaveInput& input, const TLumoCalibThread* engine) {
    if (engine) {
        // Without an engine, only the meter description is filled, and it stays at its defaults.
        input.Processes = engine->ProcessSnapshot();
        input.FktTests = engine->FktTestResults();
    }
    input.Meter = DescribeCalMeter(engine, true);
}

QString ConfiguredTestStation() {
    return GlobalSettings().RWString(QStringLiteral("Config"), QStringLiteral("TestStation"),
                                     QStringLiteral("LM: 280-28"));
}

TSaveMeterOps CalMeterOps(const TLumoCalibThread* engine) {
    const std::shared_ptr<ILightmeter> cal = engine ? engine->GetCalLightmeter() : nullptr;
    const auto lumo = std::dynamic_pointer_cast<TLumoLightmeter>(cal);
    // The lambdas hold their own shared pointers to the meter. Writing returns false when the
    // meter is not a TLumoLightmeter.
    return {[lumo] { return lumo && lumo->setFTDI(); },
            [cal] {
                if (cal)
                    cal->Init();
            }};
}

namespace {

QString UnstorableMessage(const QStringList& letters) {
    return QStringLiteral(
               "Factors of %1 cannot be stored in the meter (0.0001 to %2): nothing written into "
               "the meter")
        .arg(letters.join(QStringLiteral(", ")), QString::number(kMaxBlockFactor));
}

// Names of the calculate and test processes whose last run failed.
QStringList FailedProcesses(const TProcArray& processes) {
    QStringList names;
    for (const TProcess& p : processes)
        if ((p.procType == ptLProg || p.procType == ptTLProg) && p.status == csFailed)
            names << p.name;
    return names;
}

} // namespace

TSaveResult SaveRun(TProductionDB& db, const TSaveInput& input, const TSaveMeterOps& meter,
                    const TSaveDialogs& dialogs) {
    TSaveResult result;
    // A failed process left its colour without a measured result: nothing of it is
    // stored as a calibration.
    if (const QStringList failed = FailedProcesses(input.Processes); !failed.isEmpty()) {
        const QString text = QStringLiteral("Not saved: %1 failed; Start runs it again.")
                                 .arg(failed.join(QStringLiteral(", ")));
        LogError(text);
        dialogs.Message(text);
        return result;
    }
    // Without a head, or with a serial the database does not accept for this meter, nothing is
    // written.
    if (!input.Head || !db.CheckSerialInDB(input.Meter, input.Serial)) {
        dialogs.Message(kSaveRefused);
        return result;
    }
    LogNotice(QStringLiteral("SetReady not used!"));
    // The row goes in before any chip step, so every later outcome, FactorsRefused and
    // ChipNotWritten included, already has its database row.
    result.RowInserted = db.SaveResultsToDB(input);
    result.Outcome = TSaveOutcome::RowOnly;
    // An Entree save or an IL1700 meter stops at the row, and no factors reach a chip.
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
    // A Cancel, or any false answer, leaves the outcome at ChipWritten without reinitialising the
    // meter.
    if (dialogs.Ask(kReplugQuestion)) {
        meter.Reinit();
        result.Outcome = TSaveOutcome::MeterReinited;
    }
    return result;
}

} // namespace lumocal
