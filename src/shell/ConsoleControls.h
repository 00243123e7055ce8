#pragma once
#include <functional>

#include <QCheckBox>
#include <QLineEdit>
#include <QToolButton>

class QComboBox;
class QLabel;

namespace lumocal {

class TAction;

// Where a control's caption sits beside it.
enum class TCaptionSide { Above, Left };

// A caption label for control, above it or to its left, at a fixed place.
QLabel* AddCaption(QWidget* control, const QString& caption, TCaptionSide side = TCaptionSide::Above);

// An edit field with its caption; tells when it is clicked.
class TLabeledEdit : public QLineEdit {
    Q_OBJECT
public:
    TLabeledEdit(const QString& name, const QString& caption, QWidget* parent, QRect geometry,
                 TCaptionSide side = TCaptionSide::Above);
    QLabel* Caption() const { return FCaption; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QLabel* FCaption;
};

// A button that shows and triggers action: caption, enabled and checked state follow it.
QToolButton* AddActionButton(const QString& name, TAction* action, QWidget* parent, QRect geometry);

// A plain button that runs clicked.
QToolButton* AddClickButton(const QString& name, const QString& caption, QWidget* parent, QRect geometry,
                            std::function<void()> clicked);

// A check box bound to action the same way.
QCheckBox* AddActionCheckBox(const QString& name, TAction* action, QWidget* parent, QRect geometry);

// A combo box at a fixed place, its caption above it when one is given.
QComboBox* AddComboBox(const QString& name, QWidget* parent, QRect geometry, const QString& caption = {});

} // namespace lumocal
