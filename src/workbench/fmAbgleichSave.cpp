// The workbench's database lists and Save.
#include <QComboBox>
#include <QLineEdit>

#include "Action.h"
#include "DbConnection.h"
#include "Log.h"
#include "ProductionDB.h"
#include "fmAbgleich.h"

namespace lumocal {

// Clears the combo, then adds each item showing Text and carrying Id as its data, so SelectedItem
// can later read the Id back; list.Selected then picks the entry, and -1 leaves none selected.
void TfrmAbgleich::FillCombo(QComboBox& combo, const TDbList& list) {
    combo.clear();
    for (const TDbItem& item : list.Items)
        combo.addItem(item.Text, item.Id);
    combo.setCurrentIndex(list.Selected);
}

// Returns nullopt when no entry is selected (index below 0); otherwise it rebuilds the item from
// the shown text and the Id that FillCombo stored as the entry's data.
std::optional<TDbItem> TfrmAbgleich::SelectedItem(const QComboBox& combo) {
    if (combo.currentIndex() < 0)
        return std::nullopt;
    return TDbItem{combo.currentText(), combo.currentData().toLongLong()};
}

void TfrmAbgleich::LoadHeadList() {
    FillCombo(*cbbHeadList, conDB->LoadHeadList());
}

// Only TDbError is caught: it is logged, shown to the user when tell is set, and turned into
// false; any other exception passes through to the caller.
bool TfrmAbgleich::WithDatabase(const std::function<void()>& work, bool tell) {
    try {
        work();
        return true;
    } catch (const TDbError& error) {
        const QString text = error.Summary();
        LogError(text);
        if (tell)
            Message(text);
        return false;
    }
}

void TfrmAbgleich::GetSerialFromDB() {
    WithDatabase([this] { ReadSerials(); });
}

void TfrmAbgleich::ReadSerials() {
    TDbList serials;
    QString state;
    // The state field is cleared before the query, so a failing query leaves it empty instead of
    // showing an earlier meter's state; the serial combo keeps its old entries in that case.
    lbledtState->clear();
    conDB->GetSerialFromDB(DescribeCalMeter(FEngine, false), serials, state);
    FillCombo(*cbbSerial, serials);
    lbledtState->setText(state);
}

TSaveInput TfrmAbgleich::SaveInput() const {
    TSaveInput input;
    input.Serial = SelectedItem(*cbbSerial);
    input.Head = SelectedItem(*cbbHeadList);
    input.TestStation = lbledtTestStation->text();
    input.Entree = actEntree->isChecked();
    AddRunResults(input, FEngine);
    return input;
}

TSaveResult TfrmAbgleich::actSaveExecute() {
    const TSaveDialogs dialogs{[this](const QString& text) { Message(text); },
                               [this](const QString& text) { return Ask(text); }};
    TSaveResult result;
    // While the engine is running, the default TSaveResult is returned without touching the
    // database.
    if (!MayRunBesideEngine(FEngine)) {
        LogError(QStringLiteral("Save refused: a run is in progress"));
        return result;
    }
    // SaveInput is read inside the guarded work, so the form's current selections are taken at
    // save time and a TDbError from SaveRun ends up logged and shown.
    WithDatabase([&] { result = SaveRun(*conDB, SaveInput(), CalMeterOps(FEngine), dialogs); });
    return result;
}

} // namespace lumocal
