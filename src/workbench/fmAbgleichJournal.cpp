// The workbench's run journal: each Start begins a run record, the reports fill it.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "Log.h"
#include "fmAbgleich.h"

namespace lumocal {

// A journal that cannot be opened is told once; runs then go unrecorded.
void TfrmAbgleich::OpenJournal() {
    if (FJournal)
        return;
    try {
        FJournal = std::make_unique<TRunJournal>(TRunJournal::ConfiguredDir());
        FRecorder = std::make_unique<TRunRecorder>(*FJournal);
    } catch (const TJournalError& error) {
        const QString text = QString::fromUtf8(error.what()) +
                             QStringLiteral(": runs are not recorded until the station starts again");
        LogError(text);
        Message(text);
    }
}

void TfrmAbgleich::BeginRunRecord() {
    if (!FRecorder || !FEngine)
        return;
    TRunStart start;
    start.Station = lbledtTestStation->text();
    if (const std::optional<TDbItem> head = SelectedItem(*cbbHeadList)) {
        start.Head = head->Text;
        start.HeadId = head->Id;
    }
    if (const std::optional<TDbItem> serial = SelectedItem(*cbbSerial)) {
        start.Serial = serial->Text;
        start.Pid = serial->Id;
    }
    const QString id = FRecorder->Begin(*FEngine, start);
    FPanelRun->setText(id.isEmpty() ? QStringLiteral("Run not recorded") : QStringLiteral("Run ") + id);
}

void TfrmAbgleich::EndRunRecord(TRunEnd end) {
    if (FRecorder)
        FRecorder->End(end);
}

} // namespace lumocal
