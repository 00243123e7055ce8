/*
 * Picks the background of process-grid and step-grid cells from their row's texts. The base colour
 * comes from the process type or the colour letter, in two shades that alternate by row parity. A
 * failure or out-of-tolerance state overrides it, and so does the highlight for the current or
 * selected row.
 */
#include "GridColours.h"

namespace lumocal {

namespace {

// For example, row 4 takes the even shade and row 5 the odd one, which stripes the grid.
QColor ByParity(int row, QRgb even, QRgb odd) {
    return QColor::fromRgb(row % 2 == 0 ? even : odd);
}

QColor ProcessTypeColour(const QString& type, int row) {
    static const QStringList calculate{"DAC", "LFC", "FLFC", "LProg"};
    static const QStringList test{"TLFC", "TFLFC", "TLProg"};
    if (calculate.contains(type))
        return ByParity(row, 0xE3E1FF, 0xEAE1FF);
    if (test.contains(type))
        return ByParity(row, 0xEEFFC8, 0xF6FFE1);
    return ByParity(row, 0xE5E5E5, 0xF2F2F2);
}

QColor LetterColour(const QString& letter, int row) {
    if (letter == QLatin1String("G"))
        return ByParity(row, 0xC0FFB1, 0xD5FFCB);
    if (letter == QLatin1String("O"))
        return ByParity(row, 0xFFD8B1, 0xFFE5CB);
    if (letter == QLatin1String("K"))
        return ByParity(row, 0xB7B2FA, 0xC8C4FB);
    if (letter == QLatin1String("B"))
        return ByParity(row, 0xB0B0FF, 0xC4C4FF);
    if (letter == QLatin1String("R"))
        return ByParity(row, 0xFFE3E3, 0xFFC4C4);
    return ByParity(row, 0xE5E5E5, 0xF2F2F2);
}

} // namespace

QColor ProcessCellColour(const TProcessCell& cell, int currentProcess) {
    // Rows 0 and 1 keep the grid's default look.
    if (cell.Row < 2)
        return {};
    QColor colour = ProcessTypeColour(cell.TypeName, cell.Row);
    if (cell.State == QLatin1String("Failed"))
        colour = QColor::fromRgb(0xFFC4C4);
    if (cell.Id.isEmpty())
        return colour;
    // Only columns 3 and 4 mark the running process, while a selected row is highlighted in every
    // column.
    const bool stateOrMsg = cell.Col == 3 || cell.Col == 4;
    if ((stateOrMsg && cell.Id == QString::number(currentProcess)) || cell.Selected)
        return kCurrentColour;
    return colour;
}

QColor StepCellColour(const TStepCell& cell, const QColor& buttonFace) {
    if (cell.Row == 0)
        return buttonFace;
    if (cell.Row == 1)
        return kCurrentColour;
    // A row without a step text shows only the selection highlight, or the default look.
    QColor colour = cell.Selected ? kCurrentColour : QColor();
    if (cell.Step.isEmpty())
        return colour;
    colour = LetterColour(cell.Letter, cell.Row);
    if (cell.State == QLatin1String("Out of Tolerance"))
        colour = QColor::fromRgb(0xFFB0B0);
    return colour;
}

} // namespace lumocal
