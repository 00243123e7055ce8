#pragma once
#include <functional>

#include <QAction>
#include <QPointer>

namespace lumocal {

// A user command: an enabled flag set by an update handler, and an execute
// handler that runs only when the action is enabled after its update ran.
// An auto-check action flips its checked state before its execute handler.
class TAction : public QAction {
    Q_OBJECT
public:
    explicit TAction(const QString& name, const QString& caption, QObject* owner);

    void SetOnUpdate(std::function<void(TAction&)> handler) { FOnUpdate = std::move(handler); }
    void SetOnExecute(std::function<void(TAction&)> handler) { FOnExecute = std::move(handler); }
    void SetAutoCheck(bool on);
    bool AutoCheck() const { return FAutoCheck; }

    // Runs the update handler; true when the action is then enabled.
    bool Update();
    // Update, then (when enabled) the auto-check flip and the execute handler.
    // True when the execute handler ran.
    bool Execute();

private:
    void OnTriggered();

    std::function<void(TAction&)> FOnUpdate;
    std::function<void(TAction&)> FOnExecute;
    bool FAutoCheck = false;
};

// Runs the update handlers of its actions whenever the UI thread's event loop
// is about to go idle, so menus and buttons show current states.
class TActionList : public QObject {
    Q_OBJECT
public:
    explicit TActionList(QObject* owner);
    void Add(TAction* action);
    void UpdateAll();

private:
    QList<QPointer<TAction>> FActions;
    bool FUpdating = false;
};

} // namespace lumocal
