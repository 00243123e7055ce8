/*
 * Saves a finished calibration run. SaveCalibration opens the database through WithDatabase and
 * looks up the head by its exact text. It then builds a TSaveInput from the serial the database
 * selects for the engine's meter, the configured test station, the entree flag and the engine's
 * run results. SaveRun writes with the engine's meter operations; its dialog callbacks print
 * errors, and every question they receive is answered no. PrintSaved reports the inserted row and,
 * after a chip write, the factors read back from the meter.
 */
#include "CalibrateSave.h"

#include "DbVerbs.h"
#include "DecimalFormat.h"
#include "LumoAbgleich.h"
#include "ProductionDB.h"
#include "WorkbenchSave.h"

namespace lumocal::cli {

namespace {

// Linear search by exact, case-sensitive text; the first match wins when two heads share a name,
// and nullopt when none matches.
std::optional<TDbItem> HeadNamed(const TDbList& heads, const QString& name) {
    for (const TDbItem& head : heads.Items)
        if (head.Text == name)
            return head;
    return std::nullopt;
}

TSaveInput SaveInputOf(TProductionDB& db, TLumoCalibThread& engine, const TDbItem& head,
                       bool entree) {
    TSaveInput input;
    input.Head = head;
    TDbList serials;
    QString state;
    // The state text the lookup fills in is not used here. Serial is whichever item the list marks
    // as selected and may be absent, which PrintSaved allows for.
    db.GetSerialFromDB(DescribeCalMeter(&engine, false), serials, state);
    input.Serial = serials.SelectedItem();
    input.TestStation = ConfiguredTestStation();
    input.Entree = entree;
    AddRunResults(input, &engine);
    return input;
}

// What the row holds, and the factors the meter holds after the chip write.
void PrintSaved(TCliContext& context, const TSaveInput& input, const TSaveResult& result,
                const TFactorArray& written)
{
    // Without a selected serial the line still prints, with PID 0 and an empty serial.
    if (result.RowInserted)
        context.Out << "saved PID " << (input.Serial ? input.Serial->Id : 0) << " HID "
                    << input.Head->Id << " serial "
                    << (input.Serial ? input.Serial->Text : QString()) << '\n';
    // For any outcome other than ChipWritten, only the row line, if any, is printed.
    if (result.Outcome != TSaveOutcome::ChipWritten)
        return;
    context.Out << "factors written into the meter:";
    for (int c = 0; c < kColorCount; ++c)
        context.Out << ' ' << ColorLetter(static_cast<TColorList>(c)) << ' '
                    << FormatDecimal9(written[static_cast<size_t>(c)]);
    context.Out << '\n';
}

} // namespace

int SaveCalibration(TCliContext& context, TLumoCalibThread& engine, const QString& headName,
                    bool entree) {
    return WithDatabase(context, [&](TProductionDB& db) {
        const std::optional<TDbItem> head = HeadNamed(db.LoadHeadList(), headName);
        if (!head)
            return Fail(context, QStringLiteral("no active head named ") + headName);
        const TSaveInput input = SaveInputOf(db, engine, *head, entree);
        // The tool ends after Save: the operator replugs the meter, nothing to initialise.
        const TSaveDialogs dialogs{
            ErrorPrinter(context),
            [&](const QString& text) {
                context.Out << text << '\n';
                // Returning false answers each question no; the text is only shown on standard
                // output.
                return false;
            }};
        const TSaveResult result = SaveRun(db, input, CalMeterOps(&engine), dialogs);
        // The meter is described again after SaveRun instead of reusing the description taken in
        // SaveInputOf, so the factors printed are those read after the write.
        PrintSaved(context, input, result, DescribeCalMeter(&engine, false).Factors);
        const bool chipDone =
            result.Outcome == TSaveOutcome::ChipWritten || result.Outcome == TSaveOutcome::RowOnly;
        // Both conditions must hold: a row inserted with any outcome but ChipWritten or RowOnly
        // fails, and so does a chip write whose row did not go in.
        return result.RowInserted && chipDone ? int(kExitOk) : int(kExitFailed);
    });
}

} // namespace lumocal::cli
