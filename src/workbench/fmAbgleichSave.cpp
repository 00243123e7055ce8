// The workbench's database lists and Save.
#include <QComboBox>
#include <QLineEdit>

#include "Action.h"
#include "DbConnection.h"
#include "ProductionDB.h"
#include "fmAbgleich.h"

namespace lumocal {

void TfrmAbgleich::FillCombo(QComboBox& combo, const TDbList& list) {
    combo.clear();
    for (const TDbItem& item : list.Items)
        combo.addItem(item.Text, item.Id);
    combo.setCurrentIndex(list.Selected);
}

std::optional<TDbItem> TfrmAbgleich::SelectedItem(const QComboBox& combo) {
    if (combo.currentIndex() < 0)
        return std::nullopt;
    return TDbItem{combo.currentText(), combo.currentData().toLongLong()};
}

void TfrmAbgleich::LoadHeadList() {
    FillCombo(*cbbHeadList, conDB->LoadHeadList());
}

void TfrmAbgleich::GetSerialFromDB() {
    TDbList serials;
    QString state;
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
    try {
        return SaveRun(*conDB, SaveInput(), CalMeterOps(FEngine), dialogs);
    } catch (const TDbOpenError& error) {
        // The opening error ends Save; the operator sees it as the station's error report.
        Message(QString::fromUtf8(error.what()));
        return {};
    }
}

} // namespace lumocal
