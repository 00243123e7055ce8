#pragma once
#include <functional>

#include <QListWidget>

namespace lumocal {

// The workbench's colour list: checkable items that are reordered by dragging one
// onto another. The frame decides what a press, a drop and a toggled check do.
class TColorCheckList : public QListWidget {
    Q_OBJECT
public:
    explicit TColorCheckList(QWidget* owner);

    std::function<void(QPoint)> OnMouseDown;
    std::function<void(QPoint)> OnDragDrop;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Only a drag from this list itself.
    void AcceptFromSelf(QDragMoveEvent* event);
};

} // namespace lumocal
