#pragma once

#include "looper.h"

#include <QList>
#include <QStringList>

// The Looper Table without a window: row labels and, per loop, one text per row.
struct LoopTable
{
    QList<TableRow> rows;
    QList<QStringList> loops;

    int rowCount() const { return int(rows.size()); }
    int loopCount() const { return int(loops.size()); }
    QString cell(int row, int loop) const;
};

// One loop holding the values found in the file, as after a parse.
LoopTable loopTableFor(const QList<TableRow> &rows);

// Stored loops into the table: loops are added as copies of the last one when
// needed, texts past the last row are ignored, loops beyond the stored ones stay.
void fillLoops(LoopTable &table, const QList<QStringList> &stored);
