#include "looptablewidget.h"

#include "looper.h"

#include <QTableWidget>

QList<QStringList> loopsOf(const QTableWidget &table)
{
    QList<QStringList> loops;
    loops.reserve(table.columnCount());
    for (int column = 0; column < table.columnCount(); ++column) {
        QStringList cells;
        cells.reserve(table.rowCount());
        for (int row = 0; row < table.rowCount(); ++row) {
            const QTableWidgetItem *item = table.item(row, column);
            cells.append(item ? item->text() : QString());
        }
        loops.append(cells);
    }
    return loops;
}

bool appendLoop(QTableWidget &table)
{
    const int n = table.columnCount();
    if (table.rowCount() == 0 || n == 0)
        return false;
    auto *header = new QTableWidgetItem(QStringLiteral("Loop %1").arg(n + 1));
    table.setColumnCount(n + 1);
    for (int r = 0; r < table.rowCount(); ++r) {
        auto *item = new QTableWidgetItem;
        if (const QTableWidgetItem *last = table.item(r, n - 1)) {
            item->setText(last->text());
            item->setToolTip(last->toolTip());
        }
        item->setTextAlignment(Qt::AlignCenter);
        table.setItem(r, n, item);
    }
    table.setHorizontalHeaderItem(n, header);
    return true;
}

int fillLoops(QTableWidget &table, const QList<QStringList> &stored)
{
    LoopTable loops;
    loops.loops = loopsOf(table);
    fillLoops(loops, stored);
    const QList<QStringList> &filled = loops.loops;
    const int before = table.columnCount();
    // New loops come from the add button's rule, so they carry the tooltips.
    while (table.columnCount() < filled.size())
        if (!appendLoop(table))
            return table.columnCount() - before;
    for (int c = 0; c < filled.size(); ++c) {
        for (int r = 0; r < filled.at(c).size() && r < table.rowCount(); ++r) {
            QTableWidgetItem *item = table.item(r, c);
            if (!item)
                table.setItem(r, c, new QTableWidgetItem(filled.at(c).at(r)));
            else if (item->text() != filled.at(c).at(r))
                item->setText(filled.at(c).at(r));
        }
    }
    return table.columnCount() - before;
}
