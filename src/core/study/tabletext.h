#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Tab-separated text as spreadsheets put it on the clipboard: one line per
// table row, a tab between cells. A cell holding a tab, a line break or a
// leading quote is quoted, with "" for a quote inside.
QString tsvText(const QList<QStringList> &lines);
// Reads such text (LF or CRLF; quoted cells may span lines). The line break
// that ends the text adds no empty line.
QList<QStringList> parseTsv(const QString &text);

// Looper Table loops after a block of text lines is pasted with its first
// cell at (row, loop). Lines go to the visible rows from `row` down, hidden
// rows are skipped and never changed; cells beyond the last loop add loops,
// each first a copy of the loop before it. Lines with no visible row left are
// counted in rowsLeftOut. A paste that would make the table larger than
// maxCells is refused with an error and changes nothing.
struct PasteResult
{
    QList<QStringList> loops;
    int rowsLeftOut = 0;
    QString error;
    // The rows that took lines, top to bottom, and the widest line's cells.
    QList<int> rows;
    int width = 0;
};
PasteResult pastedLoops(const QList<QStringList> &current, const QList<bool> &hidden,
                        const QList<QStringList> &block, int row, int loop, qsizetype maxCells);
