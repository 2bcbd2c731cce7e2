/*
 * Builds a one-loop table from rows, reads its cells with an empty text for indexes out of range,
 * and hands stored loops to filledLoops unless the table has no rows.
 */
#include "looptable.h"

QString LoopTable::cell(int row, int loop) const
{
    if (loop < 0 || loop >= loops.size() || row < 0 || row >= loops.at(loop).size())
        return {};
    return loops.at(loop).at(row);
}

LoopTable loopTableFor(const QList<TableRow> &rows)
{
    LoopTable table;
    table.rows = rows;
    QStringList first;
    first.reserve(rows.size());
    for (const TableRow &row : rows)
        first.append(row.value);
    table.loops.append(first);
    return table;
}

void fillLoops(LoopTable &table, const QList<QStringList> &stored)
{
    if (table.rows.isEmpty())
        return;
    table.loops = filledLoops(table.loops, stored);
}
