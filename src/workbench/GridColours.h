#pragma once
#include <QColor>
#include <QString>

namespace lumocal {

// The workbench grids' cell colours; an invalid colour keeps the grid's default look.

inline const QColor kCurrentColour{0x97, 0xFF, 0x7F};

// A cell of the process grid, from its row's texts.
struct TProcessCell {
    int Row = 0;
    int Col = 0;
    QString Id;       // column 0
    QString TypeName; // column 1
    QString State;    // column 3
    bool Selected = false;
};
QColor ProcessCellColour(const TProcessCell& cell, int currentProcess);

// A cell of the step grid, from its row's texts.
struct TStepCell {
    int Row = 0;
    QString Step;   // column 1
    QString Letter; // column 3
    QString State;  // column 11
    bool Selected = false;
};
QColor StepCellColour(const TStepCell& cell, const QColor& buttonFace);

} // namespace lumocal
