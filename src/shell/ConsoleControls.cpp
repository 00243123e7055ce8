/*
 * Builds console controls at fixed pixel positions: edit fields, buttons, check boxes and combo
 * boxes, each named and placed by the caller, some with captions. AddCaption places a label from
 * the control's current geometry, so a control must be placed before its caption is added. Action
 * buttons and action check boxes follow a TAction, which decides their text, enabled and checked
 * state.
 */
#include "ConsoleControls.h"

#include <QComboBox>
#include <QLabel>

#include "Action.h"

namespace lumocal {

namespace {
constexpr int kCaptionHeight = 14;
constexpr int kCaptionGap = 4;
} // namespace

QLabel* AddCaption(QWidget* control, const QString& caption, TCaptionSide side)
{
    // The label is a sibling of the control, so both use the parent's coordinates; the buddy lets
    // a mnemonic in the caption focus the control.
    auto* label = new QLabel(caption, control->parentWidget());
    label->setBuddy(control);
    const QRect at = control->geometry();
    if (side == TCaptionSide::Above) {
        // A 14-pixel band ending one pixel above the control and 40 pixels wider than it; a
        // control at (10, 50), 100 wide, gets a label at (10, 35), 140 by 14.
        label->setGeometry(at.x(), at.y() - kCaptionHeight - 1, at.width() + 40, kCaptionHeight);
    } else {
        // As wide as the text needs, ending 4 pixels left of the control and as tall as it.
        const int width = label->sizeHint().width();
        label->setGeometry(at.x() - width - kCaptionGap, at.y(), width, at.height());
    }
    return label;
}

TLabeledEdit::TLabeledEdit(const QString& name, const QString& caption, QWidget* parent, QRect geometry,
                           TCaptionSide side)
    : QLineEdit(parent)
{
    setObjectName(name);
    setGeometry(geometry);
    // The geometry is set before this call, as AddCaption places the caption from it.
    FCaption = AddCaption(this, caption, side);
}

void TLabeledEdit::mousePressEvent(QMouseEvent* event)
{
    QLineEdit::mousePressEvent(event);
    // Emitted after the base class has handled the press, so the caret has already moved.
    emit clicked();
}

QToolButton* AddActionButton(const QString& name, TAction* action, QWidget* parent, QRect geometry)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The default action gives the button the action's text, enabled and checked state, and a
    // click triggers it.
    button->setDefaultAction(action);
    button->setGeometry(geometry);
    return button;
}

QToolButton* AddClickButton(const QString& name, const QString& caption, QWidget* parent, QRect geometry,
                            std::function<void()> clicked)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(caption);
    button->setGeometry(geometry);
    // parent is the connection's context, so clicked stops running once parent is destroyed.
    QObject::connect(button, &QToolButton::clicked, parent, std::move(clicked));
    return button;
}

QCheckBox* AddActionCheckBox(const QString& name, TAction* action, QWidget* parent, QRect geometry)
{
    auto* box = new QCheckBox(action->text(), parent);
    box->setObjectName(name);
    box->setGeometry(geometry);
    const auto follow = [box, action] {
        box->setText(action->text());
        box->setEnabled(action->isEnabled());
        // Keeps setChecked from emitting the box's own signals, such as toggled, while it copies
        // the action's state.
        const QSignalBlocker quiet(box);
        box->setChecked(action->isChecked());
    };
    follow();
    QObject::connect(action, &QAction::changed, box, follow);
    QObject::connect(action, &QAction::toggled, box, follow);
    // The click has already ticked the box; the action decides, then the box follows it.
    QObject::connect(box, &QCheckBox::clicked, action, [action, follow] {
        // A checkable action flips and the box takes its new state; an action whose state does not
        // change puts the box back as it was before the click.
        action->trigger();
        follow();
    });
    return box;
}

QComboBox* AddComboBox(const QString& name, QWidget* parent, QRect geometry, const QString& caption)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setGeometry(geometry);
    // An empty caption adds no label.
    if (!caption.isEmpty())
        AddCaption(combo, caption);
    return combo;
}

} // namespace lumocal
