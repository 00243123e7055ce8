/*
 * Implements the colour list's drag and drop. Only drags that start in this list are accepted. A
 * press and a drop pass their positions to the frame's handlers. After a drop, the action is set
 * to ignored so the view leaves the item where the frame put it.
 */
#include "ColorCheckList.h"

#include <QDropEvent>
#include <QMouseEvent>

namespace lumocal {

TColorCheckList::TColorCheckList(QWidget* owner) : QListWidget(owner) {
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
}

// The handler sees the press before the base class starts a selection or a drag.
void TColorCheckList::mousePressEvent(QMouseEvent* event) {
    if (OnMouseDown)
        OnMouseDown(event->position().toPoint());
    QListWidget::mousePressEvent(event);
}

void TColorCheckList::AcceptFromSelf(QDragMoveEvent* event) {
    if (event->source() == this)
        event->acceptProposedAction();
    else
        event->ignore();
}

void TColorCheckList::dragEnterEvent(QDragEnterEvent* event) {
    AcceptFromSelf(event);
}

void TColorCheckList::dragMoveEvent(QDragMoveEvent* event) {
    AcceptFromSelf(event);
}

void TColorCheckList::dropEvent(QDropEvent* event) {
    if (event->source() != this) {
        event->ignore();
        return;
    }
    if (OnDragDrop)
        OnDragDrop(event->position().toPoint());
    // The frame has moved the item; the view must not move or remove it again.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
}

} // namespace lumocal
