// The workbench's database lists and Save.
#include <QComboBox>
#include <QLineEdit>

#include "Action.h"
#include "DbConnection.h"
#if __has_include("LumoLightmeter.h") // TEMP until the luminance meter lands
#include "LumoLightmeter.h"
#define HAVE_LUMO 1
#endif
#include "ProductionDB.h"
#include "fmAbgleich.h"

namespace lumocal {

void TfrmAbgleich::FillCombo(QComboBox& combo, const TDbList& list)
{
    combo.clear();
    for (const TDbItem& item : list.Items)
        combo.addItem(item.Text, item.Id);
    combo.setCurrentIndex(list.Selected);
}

std::optional<TDbItem> TfrmAbgleich::SelectedItem(const QComboBox& combo)
{
    if (combo.currentIndex() < 0)
        return std::nullopt;
    return TDbItem{combo.currentText(), combo.currentData().toLongLong()};
}

void TfrmAbgleich::LoadHeadList() { FillCombo(*cbbHeadList, conDB->LoadHeadList()); }

void TfrmAbgleich::GetSerialFromDB()
{
    TDbList serials;
    QString state;
    lbledtState->clear();
    conDB->GetSerialFromDB(DbMeter(false), serials, state);
    FillCombo(*cbbSerial, serials);
    lbledtState->setText(state);
}

TDbMeter TfrmAbgleich::DbMeter(bool withChipData) const
{
    TDbMeter meter;
    meter.IL1700 = FEngine && FEngine->GetCalibrate() == cIL;
    const std::shared_ptr<ILightmeter> cal = FEngine ? FEngine->GetCalLightmeter() : nullptr;
    if (!cal)
        return meter;
    for (int c = 0; c < kColorCount; ++c)
        meter.Factors[static_cast<size_t>(c)] = cal->getColorFactor(static_cast<TColorList>(c));
#ifdef HAVE_LUMO
    const auto lumo = std::dynamic_pointer_cast<TLumoLightmeter>(cal);
    if (meter.IL1700 || !lumo)
        return meter;
    meter.Serial = lumo->GetSerial();
    if (withChipData) {
        meter.Ident = lumo->GetIDN();
        meter.FactorHex = lumo->getFTDI(true);
    }
#else
    (void)withChipData;
#endif
    return meter;
}

TSaveInput TfrmAbgleich::SaveInput() const
{
    TSaveInput input;
    input.Serial = SelectedItem(*cbbSerial);
    input.Head = SelectedItem(*cbbHeadList);
    input.TestStation = lbledtTestStation->text();
    input.Entree = actEntree->isChecked();
    if (FEngine) {
        input.Processes = FEngine->myProcess();
        input.FktTests = FEngine->FktTestResults();
    }
    input.Meter = DbMeter(true);
    return input;
}

TSaveMeterOps TfrmAbgleich::SaveMeter() const
{
    const std::shared_ptr<ILightmeter> cal = FEngine ? FEngine->GetCalLightmeter() : nullptr;
#ifdef HAVE_LUMO
    const auto lumo = std::dynamic_pointer_cast<TLumoLightmeter>(cal);
    return {[lumo] { return lumo && lumo->setFTDI(); },
#else
    return {[] { return false; },
#endif
            [cal] {
                if (cal)
                    cal->Init();
            }};
}

TSaveResult TfrmAbgleich::actSaveExecute()
{
    const TSaveDialogs dialogs{[this](const QString& text) { Message(text); },
                               [this](const QString& text) { return Ask(text); }};
    try {
        return SaveRun(*conDB, SaveInput(), SaveMeter(), dialogs);
    } catch (const TDbOpenError& error) {
        // The opening error ends Save; the operator sees it as the station's error report.
        Message(QString::fromUtf8(error.what()));
        return {};
    }
}

} // namespace lumocal
