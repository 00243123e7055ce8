/*
 * Helpers to read and write QTableWidget cells by position, and a delegate that paints each cell
 * in a colour a handler picks by row and column. When the handler returns an invalid colour, the
 * delegate falls back to the style's default painting.
 */
#include "GridCells.h"

#include <QPainter>
#include <QTableWidget>

namespace lumocal {

QString CellText(const QTableWidget& grid, int row, int col) {
    const QTableWidgetItem* item = grid.item(row, col);
    return item ? item->text() : QString();
}

// A cell without an item gets a new one, and setItem hands its ownership to the grid.
void SetCellText(QTableWidget& grid, int row, int col, const QString& text) {
    if (QTableWidgetItem* item = grid.item(row, col))
        item->setText(text);
    else
        grid.setItem(row, col, new QTableWidgetItem(text));
}

void SelectWholeRow(QTableWidget& grid, int row) {
    grid.setCurrentCell(row, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

TCellPainter::TCellPainter(TColourOf colourOf, QObject* owner)
    : QStyledItemDelegate(owner), FColourOf(std::move(colourOf)) {}

void TCellPainter::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    const QColor colour = FColourOf(index.row(), index.column());
    if (!colour.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QRect cell = option.rect;
    painter->save();
    painter->fillRect(cell, colour);
    painter->setPen(option.palette.color(QPalette::Mid));
    // The frame is drawn one pixel in from the right and bottom edges so that it stays inside
    // option.rect.
    painter->drawRect(cell.adjusted(0, 0, -1, -1));
    painter->setPen(option.palette.color(QPalette::WindowText));
    painter->drawText(cell.adjusted(2, 2, -1, -1), Qt::AlignLeft | Qt::AlignTop,
                      index.data(Qt::DisplayRole).toString());
    painter->restore();
}

} // namespace lumocal
