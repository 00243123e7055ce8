#pragma once
#include <functional>

#include <QColor>
#include <QStyledItemDelegate>

class QTableWidget;

namespace lumocal {

// A cell's text; empty when the cell holds nothing.
QString CellText(const QTableWidget& grid, int row, int col);
void SetCellText(QTableWidget& grid, int row, int col, const QString& text);
// Makes row the grid's current row and selects it whole.
void SelectWholeRow(QTableWidget& grid, int row);

// Paints a cell filled with the colour the handler gives, its text in the window text
// colour 2 pixels in, inside a 1-pixel frame; an invalid colour paints the default look.
class TCellPainter : public QStyledItemDelegate {
public:
    using TColourOf = std::function<QColor(int row, int col)>;
    TCellPainter(TColourOf colourOf, QObject* owner);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    TColourOf FColourOf;
};

} // namespace lumocal
