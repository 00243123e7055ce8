#pragma once
#include <functional>
#include <optional>

#include <QGroupBox>
#include <QStringList>

#include "LightmeterTypedefs.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace lumocal {

class TAction;
class TActionList;
class TConsoleMemo;
class TK720Comm;
class TK720Thread;

// The console box "Ganzfeld Functions for Testing": the stimulator driven by hand
// (reset, background light, flash, full-colour light, full-colour capability), each
// answer appended to the stimulator memo. Its actions are disabled while the
// stimulator link is busy or a calibration run is active, so a click never starts
// a second command inside another command's wait.
class TGanzfeldTestPanel : public QGroupBox {
    Q_OBJECT
public:
    static constexpr int kWidth = 449;
    // cbbMInt's items and the luminance each stands for.
    static const QStringList& FullColorPresetItems();
    static int FullColorPreset(int position);

    explicit TGanzfeldTestPanel(QWidget* parent);

    TConsoleMemo* Memo() const { return mmoGF; }
    void SetStimulator(TK720Comm* comm) { FK720Comm = comm; }
    // The engine whose function-test table fills the intensity boxes.
    void SetEngine(TK720Thread* engine) { FEngine = engine; }
    // Another reason the link is busy (the connection start-up's identification).
    void SetBusyWhile(std::function<bool()> busy) { FExternalBusy = std::move(busy); }
    // Rebuilds the light list from the stimulator's capabilities; run once it connects.
    TAction* LightListAction() const { return actLightList; }
    // The colour of the full-colour row (positions 0 to 5), if any: the meter boxes'
    // chosen colour.
    std::optional<TColorList> ChosenColor() const;
    bool Busy() const;

private:
    void BuildControls();
    void BuildActions();
    TAction* NewAction(const QString& name, const QString& caption, std::function<void()> execute,
                       std::function<bool()> allowed = {});
    void RunCommand(const std::function<void()>& command);
    void actLightListExecute();
    void cbbCChange(QComboBox* Sender, QComboBox* Target);
    bool RowReady(QComboBox* color, QComboBox* intensity) const;
    QString RowCommand(const QString& letter, QComboBox* color, QComboBox* intensity) const;
    void actJXIExecute();
    void actJXMExecute();
    QString FullColorLuminance() const;
    void FullColorEnable();
    void FullColorDisable();
    void Send(const QString& text);

    TK720Comm* FK720Comm = nullptr;
    TK720Thread* FEngine = nullptr;
    std::function<bool()> FExternalBusy;
    bool FCommandRunning = false;
    bool FFullColorDisableAllowed = true;
    QStringList FmyBackLight; // the light list; FmyLedLight is the same list

    TActionList* FActions = nullptr;
    TAction* actLightList = nullptr;
    TAction* actJXZ = nullptr;
    TAction* actJXL = nullptr;
    TAction* actJXI = nullptr;
    TAction* actJXM = nullptr;
    TAction* actFullColorEnable = nullptr;
    TAction* actFullColorDisable = nullptr;
    QComboBox* cbbMCol = nullptr;
    QComboBox* cbbMInt = nullptr;
    QComboBox* cbbManCol = nullptr;
    QComboBox* cbbManInt = nullptr;
    QComboBox* cbbManLC = nullptr;
    QComboBox* cbbManInt2 = nullptr;
    QLineEdit* edt1 = nullptr;
    QLineEdit* edt3 = nullptr;
    QCheckBox* chkClearbefore = nullptr;
    QLabel* lblFCwarning = nullptr;
    TConsoleMemo* mmoGF = nullptr;
};

} // namespace lumocal
