/*
 * Builds and runs the stimulator test box, whose buttons send reset, background-light, flash and
 * full-colour commands and append each answer to the box's memo. BuildActions creates the actions
 * and BuildControls then binds buttons to them, so actions must exist first. Each action runs
 * through RunCommand and is enabled only while Busy() is false and its own condition holds. The
 * light-list action refills the colour boxes from the stimulator's LEDs, and picking a colour
 * refills the matching intensity box from the engine's function-test table. Full-colour enable and
 * disable change the stimulator configuration and show or hide a red warning.
 */
#include "GanzfeldTestPanel.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "Action.h"
#include "ConsoleControls.h"
#include "ConsoleMemo.h"
#include "DecimalFormat.h"
#include "K720Abgleich.h"
#include "K720Colors.h"
#include "K720CommUnit.h"

namespace lumocal {

namespace {

constexpr int kFullColorBit = 512;
const QStringList kLightLetters{"W", "G", "O", "K", "B", "R", "N"};

// Backspace, "." and the digits pass; every other typed character is dropped.
// Keys that type nothing (arrows, Delete, Tab) are not key presses of the field.
class TNumberKeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true swallows the event. Returning false lets the field handle it.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only key presses are filtered; every other event goes to the base class.
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // A key that types no text is let through unchanged.
        if (text.isEmpty())
            return false;
        const QChar key = text.front();
        const bool passes = key == QLatin1Char('\b') || key == QLatin1Char('.') ||
                            (key >= QLatin1Char('0') && key <= QLatin1Char('9'));
        // Typing "7" or "." passes, while "a" or "-" is swallowed. With a maximum length of 4, a
        // field holds at most something like "12.5".
        return !passes;
    }
};

// Gives "1" to count; NumberedItems(10) gives "1" … "10".
QStringList NumberedItems(int count)
{
    QStringList items;
    for (int i = 1; i <= count; ++i)
        items << QString::number(i);
    return items;
}

// An editable box whose edit text shows "Intensity" as a prompt until cbbCChange clears it and
// fills it.
QComboBox* AddIntensityBox(const QString& name, QWidget* parent, QRect geometry)
{
    QComboBox* box = AddComboBox(name, parent, geometry);
    box->setEditable(true);
    box->setEditText(QStringLiteral("Intensity"));
    return box;
}

// Fields share one filter object owned by the panel, so the filter outlives both fields.
QLineEdit* AddNumberField(const QString& name, QWidget* parent, QRect geometry, QObject* filter)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setGeometry(geometry);
    field->setMaxLength(4);
    field->installEventFilter(filter);
    return field;
}

} // namespace

const QStringList& TGanzfeldTestPanel::FullColorPresetItems()
{
    // Positions line up with FullColorPreset's table; "---" is a separator.
    static const QStringList items{"0", "17", "---", "W: 1400", "B: 215", "R: 375", "G: 675", "O: 675", "K: 87"};
    return items;
}

int TGanzfeldTestPanel::FullColorPreset(int position)
{
    static constexpr int presets[] = {0, 17, 0, 1400, 215, 375, 675, 675, 87};
    // The separator position 2, the unselected index -1 and any out-of-range position all give 0.
    // Position 5 ("R: 375") gives 375.
    return position >= 0 && position < int(std::size(presets)) ? presets[position] : 0;
}

TGanzfeldTestPanel::TGanzfeldTestPanel(QWidget* parent)
    : QGroupBox(QStringLiteral("Ganzfeld Functions for Testing"), parent)
{
    // The object name identifies this box, for example as the prefix of TConsoleMemo's echo.
    setObjectName(QStringLiteral("gbGanzfeld"));
    setFixedWidth(kWidth);
    // Actions are built before controls because the buttons are bound to them.
    BuildActions();
    BuildControls();
}

void TGanzfeldTestPanel::BuildControls()
{
    for (const auto& [caption, x] : {std::pair{"Send", 121}, std::pair{"Color", 236}, std::pair{"Intensity", 292}})
        (new QLabel(QString::fromLatin1(caption), this))->setGeometry(x, 22, 60, 14);
    AddActionButton(QStringLiteral("btnJXZ1"), actJXZ, this, {16, 24, 95, 25});
    AddActionButton(QStringLiteral("btnactCnPrefixWizard"), actJXM, this, {121, 40, 110, 25});
    AddActionButton(QStringLiteral("btnManJXL"), actJXL, this, {120, 75, 111, 25});
    AddActionButton(QStringLiteral("btnManJXI"), actJXI, this, {120, 104, 111, 25});

    cbbMCol = AddComboBox(QStringLiteral("cbbMCol"), this, {236, 42, 50, 21});
    cbbMInt = AddComboBox(QStringLiteral("cbbMInt"), this, {292, 42, 85, 21});
    cbbManCol = AddComboBox(QStringLiteral("cbbManCol"), this, {236, 77, 50, 21});
    cbbManInt = AddIntensityBox(QStringLiteral("cbbManInt"), this, {292, 77, 85, 21});
    cbbManLC = AddComboBox(QStringLiteral("cbbManLC"), this, {236, 106, 50, 21});
    cbbManInt2 = AddIntensityBox(QStringLiteral("cbbManInt2"), this, {292, 106, 85, 21});
    // Until the light-list action runs, these boxes only hold the placeholders "1" to "10". Such
    // items are not light letters, so cbbCChange only sets "0".
    for (QComboBox* color : {cbbMCol, cbbManCol, cbbManLC}) {
        color->addItems(NumberedItems(10));
        color->setCurrentIndex(-1);
    }
    cbbMInt->addItems(FullColorPresetItems());
    cbbMInt->setCurrentIndex(-1);
    // Only a choice the operator makes triggers activated, so the intensity refill never runs from
    // code that changes the index.
    connect(cbbManCol, &QComboBox::activated, this, [this] { cbbCChange(cbbManCol, cbbManInt); });
    connect(cbbManLC, &QComboBox::activated, this, [this] { cbbCChange(cbbManLC, cbbManInt2); });

    auto* keyFilter = new TNumberKeyFilter(this);
    edt3 = AddNumberField(QStringLiteral("edt3"), this, {383, 42, 40, 21}, keyFilter);
    edt1 = AddNumberField(QStringLiteral("edt1"), this, {383, 106, 40, 21}, keyFilter);

    chkClearbefore = new QCheckBox(QStringLiteral("Send JXZ before"), this);
    chkClearbefore->setObjectName(QStringLiteral("chkClearbefore"));
    chkClearbefore->setGeometry(16, 56, 104, 17);
    chkClearbefore->setChecked(true);
    // The full-colour buttons sit below the fixed-geometry rows.
    AddActionButton(QStringLiteral("btnFullColorEnable"), actFullColorEnable, this, {16, 134, 130, 25});
    AddActionButton(QStringLiteral("btnFullColorDisable"), actFullColorDisable, this, {152, 134, 130, 25});

    lblFCwarning = new QLabel(QStringLiteral("FullColor Enabled!"), this);
    lblFCwarning->setObjectName(QStringLiteral("lblFCwarning"));
    QFont warningFont(QStringLiteral("Tahoma"));
    warningFont.setPixelSize(21);
    warningFont.setBold(true);
    lblFCwarning->setFont(warningFont);
    lblFCwarning->setStyleSheet(QStringLiteral("color: #FF0000"));
    lblFCwarning->setGeometry(16, 162, 260, 26);
    lblFCwarning->hide();

    // The stretch above the memo pushes it to the bottom of the box, beneath the controls placed
    // by absolute geometry.
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    mmoGF = new TConsoleMemo(QStringLiteral("mmoGF"), this);
    column->addWidget(mmoGF);
}

TAction* TGanzfeldTestPanel::NewAction(const QString& name, const QString& caption, std::function<void()> execute,
                                       std::function<bool()> allowed)
{
    auto* action = new TAction(name, caption, this);
    // Registered in FActions so that UpdateAll after each command re-evaluates its enabled state.
    FActions->Add(action);
    action->SetOnUpdate([this, allowed = std::move(allowed)](TAction& a) {
        // An action with no condition only needs the link to be idle. actJXL additionally needs
        // RowReady on its row.
        a.setEnabled(!Busy() && (!allowed || allowed()));
    });
    // The command runs inside RunCommand, so Busy() stays true until every Send of the action is
    // done.
    action->SetOnExecute([this, execute = std::move(execute)](TAction&) { RunCommand(execute); });
    return action;
}

void TGanzfeldTestPanel::BuildActions()
{
    FActions = new TActionList(this);
    // Kept out of FActions: it has no busy gate and is only run from outside through
    // LightListAction().
    actLightList = new TAction(QStringLiteral("actLightList"), QStringLiteral("actLightList"), this);
    actLightList->SetOnExecute([this](TAction&) { actLightListExecute(); });

    actJXZ = NewAction(QStringLiteral("actJXZ"), QStringLiteral("JXZ (reset)"), [this] { Send(QStringLiteral("Z")); });
    actJXL = NewAction(
        QStringLiteral("actJXL"), QStringLiteral("JXL="),
        [this] { Send(RowCommand(QStringLiteral("L"), cbbManCol, cbbManInt)); },
        [this] { return RowReady(cbbManCol, cbbManInt); });
    actJXI = NewAction(QStringLiteral("actJXI"), QStringLiteral("JXI="), [this] { actJXIExecute(); },
                       [this] { return RowReady(cbbManLC, cbbManInt2); });
    actJXM = NewAction(QStringLiteral("actJXM"), QStringLiteral("JXM={C},{Intens}"), [this] { actJXMExecute(); });
    actFullColorEnable = NewAction(QStringLiteral("actFullColorEnable"), QStringLiteral("actFullColorEnable"),
                                   [this] { FullColorEnable(); });
    actFullColorDisable = NewAction(QStringLiteral("actFullColorDisable"), QStringLiteral("actFullColorDisable"),
                                    [this] { FullColorDisable(); }, [this] { return FFullColorDisableAllowed; });
}

bool TGanzfeldTestPanel::Busy() const
{
    // With no stimulator attached, every action is disabled, which keeps the handlers from
    // dereferencing a null link.
    return FCommandRunning || FK720Comm == nullptr || FK720Comm->CommandOutstanding() ||
           !MayRunBesideEngine(FEngine) || (FExternalBusy && FExternalBusy());
}

// The panel's own flag covers the gaps between the commands of one action, where no
// command is outstanding but the action has not finished.
void TGanzfeldTestPanel::RunCommand(const std::function<void()>& command)
{
    FCommandRunning = true;
    command();
    FCommandRunning = false;
    // Refreshes every action's enabled state once the flag is cleared, so buttons come back
    // without waiting for an idle update.
    FActions->UpdateAll();
}

std::optional<TColorList> TGanzfeldTestPanel::ChosenColor() const
{
    const int position = cbbMCol->currentIndex();
    if (position < 0 || position >= kColorCount)
        return std::nullopt;
    // The cast uses the row's position in the box, not its letter. Position 0 is whatever letter
    // the light list put first.
    return static_cast<TColorList>(position);
}

void TGanzfeldTestPanel::actLightListExecute()
{
    if (FK720Comm == nullptr)
        return;
    FmyBackLight.clear();
    for (const QString& letter : kLightLetters) {
        const bool green = letter == QLatin1String("G");
        const bool amberRoyal = letter == QLatin1String("O") || letter == QLatin1String("K");
        // Green is dropped without green LEDs, and O and K without the other LEDs. A stimulator
        // lacking both gives W, B, R, N.
        if ((green && !FK720Comm->GetHasGreenLeds()) || (amberRoyal && !FK720Comm->GetHasORLeds()))
            continue;
        FmyBackLight << letter;
    }
    for (QComboBox* color : {cbbMCol, cbbManCol, cbbManLC}) {
        // Signals are blocked so that clearing and refilling emits no change notifications while
        // the boxes are rebuilt.
        const QSignalBlocker quiet(color);
        color->clear();
        color->addItems(FmyBackLight);
        color->setCurrentIndex(-1);
    }
    for (QComboBox* intensity : {cbbManInt, cbbManInt2}) {
        const QSignalBlocker quiet(intensity);
        // Old intensity entries belonged to the previous colour list and are dropped; a new colour
        // choice refills them.
        intensity->clear();
    }
}

void TGanzfeldTestPanel::cbbCChange(QComboBox* Sender, QComboBox* Target)
{
    const QSignalBlocker quiet(Target);
    Target->clear();
    const QString letter = Sender->currentText();
    // A placeholder item such as "3" is not a light letter: the target shows "0" and gets no
    // entries.
    if (!kLightLetters.contains(letter)) {
        Target->setEditText(QStringLiteral("0"));
        return;
    }
    const TColorList color = Color2ColorList(letter); // "N" is no colour: logged, White
    if (FEngine == nullptr)
        return;
    // The table is built on first use, so the first colour choice may take longer.
    if (FEngine->FktTestResults().empty())
        FEngine->MakeFktTestResults();
    // The background row (cbbManInt) lists background tests and the flash row lists the other test
    // type.
    const TFktTestType wanted = Target == cbbManInt ? ftTLBG : ftTLF;
    int kept = 0;
    for (const TK722FktTest& entry : FEngine->FktTestResults()) {
        if (entry.testtype != wanted || !entry.color[color].isEnabled)
            continue;
        // The item data is a 1-based count of matching entries, not the table position. The third
        // matching entry carries 3, which RowCommand sends as the step.
        Target->addItem(FormatGeneral(entry.luminance, 4), ++kept);
    }
    // Selects the first entry, or nothing when no test matched.
    Target->setCurrentIndex(Target->count() > 0 ? 0 : -1);
}

bool TGanzfeldTestPanel::RowReady(QComboBox* color, QComboBox* intensity) const
{
    // "N" needs no intensity. Any other colour needs a selected intensity entry, which an empty
    // list never has.
    return color->currentIndex() >= 0 &&
           (color->currentText() == QLatin1String("N") || intensity->currentIndex() >= 0);
}

// "L=N", or "L={color},{step}" with the number attached to the chosen intensity.
QString TGanzfeldTestPanel::RowCommand(const QString& letter, QComboBox* color, QComboBox* intensity) const
{
    if (color->currentText() == QLatin1String("N"))
        return letter + QStringLiteral("=N");
    // BuildCmd fills the placeholders. With colour "B" and the entry whose data is 2, the
    // placeholders get "B" and "2".
    return TK720Comm::BuildCmd(letter + QStringLiteral("={color},{step}"), QStringLiteral("{color}"),
                               color->currentText(), QStringLiteral("{step}"),
                               QString::number(intensity->currentData().toInt()));
}

void TGanzfeldTestPanel::actJXIExecute()
{
    QString text = RowCommand(QStringLiteral("I"), cbbManLC, cbbManInt2);
    // A time is appended only to a real colour and only when edt1 holds text. "N" always stays
    // "I=N".
    if (cbbManLC->currentText() != QLatin1String("N") && !edt1->text().isEmpty())
        text = TK720Comm::BuildCmd(text + QStringLiteral(",{time}"), QStringLiteral("{time}"), edt1->text());
    Send(text);
}

void TGanzfeldTestPanel::actJXMExecute()
{
    // Enabling full colour already sends one reset. The checkbox adds a second one before the
    // colour command.
    FullColorEnable();
    if (chkClearbefore->isChecked())
        Send(QStringLiteral("Z"));
    const QString color = cbbMCol->currentText();
    // Choosing "N" sends a reset instead of a colour command.
    Send(color == QLatin1String("N") ? QStringLiteral("Z")
                                     : TK720Comm::BuildCmd(QStringLiteral("M={color},{lum}"), QStringLiteral("{color}"),
                                                           color, QStringLiteral("{lum}"), FullColorLuminance()));
}

// The number typed into edt3, or the preset of the position chosen in cbbMInt.
QString TGanzfeldTestPanel::FullColorLuminance() const
{
    bool isInteger = false;
    const int typed = edt3->text().toInt(&isInteger);
    // A typed whole number wins. An empty field or "12.5" fails toInt, so the preset of cbbMInt's
    // position is used, for example "375" at "R: 375".
    return QString::number(isInteger ? typed : FullColorPreset(cbbMInt->currentIndex()));
}

void TGanzfeldTestPanel::FullColorEnable()
{
    // Disable is allowed afterwards when the stimulator lacked full colour before this enable.
    if (!FK720Comm->GetHasFullColor())
        FFullColorDisableAllowed = true;
    // The same bit value is passed positive to enable and negated to disable.
    FK720Comm->ChangeConfiguration(kFullColorBit);
    lblFCwarning->show();
    Send(QStringLiteral("Z"));
}

void TGanzfeldTestPanel::FullColorDisable()
{
    FK720Comm->ChangeConfiguration(-kFullColorBit);
    lblFCwarning->hide();
    FFullColorDisableAllowed = false;
    Send(QStringLiteral("Z"));
}

// The memo gets SendCmd's returned text, one memo line per line break.
void TGanzfeldTestPanel::Send(const QString& text) { mmoGF->Add(FK720Comm->SendCmd(text)); }

} // namespace lumocal
