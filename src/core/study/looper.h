#pragma once

#include "session/session.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// One Looper Table row as built from a parse.
struct TableRow
{
    QString label;  // vertical header text
    QString value;  // cell text of "Loop 1"
    QString rowKey; // line key of the row's variable; empty for message rows
    // Where the tooltip comes from: the session (shared, not copied), the
    // row's session line and file line number, the ";" part holding the
    // markers (-1: none) and how many markers that part has. A table of many
    // rows builds the text only for the rows someone points at.
    Session session;
    int sessionLine = -1;
    int fileLine = 0;
    int part = -1;
    int markerCount = 0;

    // Source line with "[Value k]" in place of its markers; empty for message rows.
    QString tooltip() const;
};

// Rows of a parse. A parse without a single value yields the three
// no-command rows, so the session can still be run, saved and stored.
QList<TableRow> buildTableRows(const Session &session, const QStringList &commandWords);
QList<TableRow> noCommandRows(const QStringList &commandWords);

// Row label: the row's number from 1, a dot and the variable's name, then
// "(rank)" for its values after the first. Made in one allocation: there is one per row.
QString rowLabel(qsizetype number, QStringView name, qsizetype rank);
// The same into `label`, whose room is used again where it suffices.
void setRowLabel(QString &label, qsizetype number, QStringView name, qsizetype rank);

// Variable name part of a line key: its pieces after the line tag.
QString variableNamePart(const QString &lineKey);

// Curve rows can be shown or hidden as a group.
bool isCurveRowKey(const QString &rowKey);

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

// Stored loops poured into the table, loop by loop (each loop is its row
// texts, top to bottom). A stored loop beyond the current ones starts as a
// copy of the loop before it, the way the add-loop button makes one; stored
// texts past the last row are dropped, and current loops that nothing was
// stored for keep their texts. A table without cells takes nothing.
// Loops are added only while the table stays within maxLoopCells cells.
void fillLoops(LoopTable &table, const QList<QStringList> &stored);

// The table as CSV: a header of "Variable" and the loop names, then each
// row's label and cells.
QString loopTableCsv(const LoopTable &table);
// The same text handed out in pieces, one after the other.
void writeLoopTableCsv(const LoopTable &table, const std::function<void(const QString &chunk)> &sink);
// Loops from CSV of that layout, poured in by fillLoops; the header names
// how many. The file must hold one record per row, each labelled as its row
// or not at all. An empty text when it went in, else what is wrong with the
// CSV; the table is then as it was.
QString fillLoopsFromCsv(LoopTable &table, const QString &csvText);

// The most the Looper Table holds, however it is filled (by hand, a study, a
// loops file or a state file): loops, cells, and characters of all its values
// together (each character takes two bytes in memory). What is over is refused
// with its figure, never cut.
inline constexpr qint64 maxTableLoops = 100000;
inline constexpr qint64 maxTableCells = 10000000;
inline constexpr qint64 maxTableCharacters = qint64(128) << 20;
// The same bound for stored loops poured in by fillLoops, which never cuts
// a table its callers have checked.
inline constexpr qsizetype maxLoopCells = maxTableCells;

// Why a table of `rows` rows and these loops may not be held, with the
// figure over its limit; empty when it may.
QString tableSizeRefusal(qint64 rows, const QList<QStringList> &loops);
