#pragma once

#include <QList>
#include <QStringList>

class QTableWidget;

// The Looper Table widget seen as loops: nothing else reads its cells back or
// makes a loop column.

// Every loop, left to right; every row counts, hidden or not, and a cell
// without item is empty text.
QList<QStringList> loopsOf(const QTableWidget &table);

// A new last loop, a copy of the one before with its tooltips. False when the
// table has no cells to copy.
bool appendLoop(QTableWidget &table);

// Stored loops into the widget by the rule of fillLoops; loops it needs are
// made by appendLoop. Returns how many loops were added.
int fillLoops(QTableWidget &table, const QList<QStringList> &stored);

// Makes the widget hold exactly these loops, as undo and redo need it: loops
// at the right are removed or added (a new loop's cells take the tooltips of
// the loop before, as appendLoop makes them, but with one column count change
// for all of them); only texts that differ are set.
void setLoops(QTableWidget &table, const QList<QStringList> &loops);

// The cell editor takes one line: whatever is typed or pasted goes into the
// cell without its line breaks.
void keepCellsOneLine(QTableWidget &table);
