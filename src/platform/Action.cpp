/*
 * Wraps QAction so that an update handler decides whether the action is enabled before each
 * execution, and an auto-check toggle happens only when execution goes ahead. TActionList runs the
 * update of every listed action each time its thread's event loop is about to block, guarded
 * against re-entry.
 */
#include "Action.h"

#include <QAbstractEventDispatcher>
#include <QThread>

namespace lumocal {

TAction::TAction(const QString& name, const QString& caption, QObject* owner)
    : QAction(caption, owner)
{
    setObjectName(name);
    connect(this, &QAction::triggered, this, &TAction::OnTriggered);
}

void TAction::SetAutoCheck(bool on)
{
    FAutoCheck = on;
    setCheckable(true);
}

bool TAction::Update()
{
    if (FOnUpdate)
        FOnUpdate(*this);
    return isEnabled();
}

bool TAction::Execute()
{
    if (!Update())
        return false;
    // The state flips only after the update has allowed the action, and before the execute handler
    // runs, so that handler sees the new state.
    if (FAutoCheck)
        setChecked(!isChecked());
    if (FOnExecute)
        FOnExecute(*this);
    return true;
}

void TAction::OnTriggered()
{
    // A checkable QAction has already toggled itself; undo that so that Execute
    // decides, after the update handler, whether and when the state flips.
    if (isCheckable()) {
        const QSignalBlocker block(this);
        setChecked(!isChecked());
    }
    Execute();
}

TActionList::TActionList(QObject* owner) : QObject(owner)
{
    if (auto* dispatcher = QAbstractEventDispatcher::instance(thread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TActionList::UpdateAll);
}

void TActionList::Add(TAction* action) { FActions.append(action); }

void TActionList::UpdateAll()
{
    // An update handler that spins the event loop would otherwise start a nested pass.
    if (FUpdating)
        return;
    FUpdating = true;
    for (const auto& action : FActions)
        if (action)
            action->Update();
    FUpdating = false;
}

} // namespace lumocal
