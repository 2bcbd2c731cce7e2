/*
 * Turns a session's variables into table rows, one per value, and keeps for each loop a list of
 * texts over those rows. buildTableRows makes the rows, loopTableFor starts a table whose single
 * loop holds their values, and fillLoops lays stored texts over it. CSV text has loops as columns,
 * and reading it back ends in fillLoops, under the same limit on cells. Rows and texts are tied by
 * index alone, so their order must agree in the table, the loops and the CSV records.
 */
#include "looper.h"

#include "csv.h"
#include "markers.h"

#include <algorithm>

QString variableNamePart(const QString &lineKey)
{
    // Empty pieces are dropped before the first one is removed: "L3.C1.W" gives "C1.W", "L3..C1"
    // gives "C1", and a key of one piece gives an empty name.
    QStringList pieces = lineKey.split(u'.', Qt::SkipEmptyParts);
    if (!pieces.isEmpty())
        pieces.removeFirst();
    return pieces.join(u'.');
}

bool isCurveRowKey(const QString &rowKey)
{
    return rowKey.contains(u"Y-Axis") || rowKey.contains(u"X-Axis");
}

QList<TableRow> noCommandRows(const QStringList &commandWords)
{
    return {
        {QString(), QStringLiteral("** Warning No command was found in the File"), QString(), QString()},
        {QString(),
         QStringLiteral("** Can't find any %1 command(s) in file")
             .arg(commandWords.join(QStringLiteral(" or "))),
         QString(), QString()},
        {QString(), QStringLiteral("** Still the session file can be executated as it is"), QString(),
         QString()},
    };
}

QList<TableRow> buildTableRows(const Session &session, const QStringList &commandWords)
{
    QList<TableRow> rows;
    rows.reserve(session.rowCount());
    auto valueText = [](int k) { return QStringLiteral("[Value %1]").arg(k); };
    int splitLine = -1;
    QStringList parts;
    for (const Variable &v : session.variables) {
        if (v.values.isEmpty())
            continue;
        // Only this variable's own part gets "[Value k]": markers of another
        // command on the same line belong to that command's rows.
        QString line = v.line >= 0 ? session.lines.at(v.line) : QString();
        if (v.part >= 0) {
            // Consecutive variables of one line share a single split; `parts` is rebuilt only when
            // the line changes.
            if (splitLine != v.line) {
                parts = line.split(u';');
                splitLine = v.line;
            }
            if (v.part < parts.size()) {
                const QString own = parts.at(v.part);
                parts[v.part] = replaceMarkersInTurn(own, int(v.values.size()), valueText);
                line = parts.join(u';');
                // The original text goes back, so the next variable on this line sees its
                // neighbours' markers unreplaced.
                parts[v.part] = own;
            }
        }
        const int fileLine = v.line >= 0 ? session.fileLines.at(v.line) : 0;
        const QString tooltip = QStringLiteral("line %1. ").arg(fileLine) + line;
        const QString name = variableNamePart(v.key);
        for (qsizetype k = 1; k <= v.values.size(); ++k) {
            const int number = int(rows.size()) + 1;
            // A two-value variable starting at row 5 gives "5.name" and "6.name(2)". The texts go
            // in through one arg() call, so a "%1" inside a name is not filled in by a later one.
            const QString label =
                k == 1 ? QStringLiteral("%2.%1").arg(name, QString::number(number))
                       : QStringLiteral("%3.%1(%2)").arg(name, QString::number(k), QString::number(number));
            rows.append({label, v.values.at(k - 1), tooltip, v.key});
        }
    }
    if (rows.isEmpty())
        return noCommandRows(commandWords);
    return rows;
}

QString LoopTable::cell(int row, int loop) const
{
    // The row is checked against the loop asked for, as loops are separate lists; outside them the
    // cell reads as empty.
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
    QList<QStringList> &loops = table.loops;
    if (loops.isEmpty() || loops.constFirst().isEmpty())
        return;
    const qsizetype rows = loops.constFirst().size();
    // Loops already in the table can always be filled; new ones are added only while rows times
    // loops stays within maxLoopCells. The division is safe from zero because an empty first loop
    // returned above.
    const qsizetype loopLimit = std::max(loops.size(), maxLoopCells / rows);
    for (qsizetype k = 0; k < stored.size() && k < loopLimit; ++k) {
        // The copy is taken after the previous loop was filled, so a stored loop with too few
        // texts keeps that loop's values in its remaining rows.
        if (k >= loops.size())
            loops.append(loops.constLast());
        QStringList &loop = loops[k];
        loop.resize(rows);
        const QStringList &texts = stored.at(k);
        for (qsizetype j = 0; j < texts.size() && j < rows; ++j)
            loop[j] = texts.at(j);
    }
}

QString loopTableCsv(const LoopTable &table)
{
    QStringList header{QStringLiteral("Variable")};
    for (int k = 0; k < table.loopCount(); ++k)
        header.append(QStringLiteral("Loop %1").arg(k + 1));
    QString text = csvRecord(header);
    for (int r = 0; r < table.rowCount(); ++r) {
        QStringList record{table.rows.at(r).label};
        for (int k = 0; k < table.loopCount(); ++k)
            record.append(table.cell(r, k));
        text += csvRecord(record);
    }
    return text;
}

QString fillLoopsFromCsv(LoopTable &table, const QString &csvText)
{
    const CsvResult csv = parseCsv(csvText);
    if (!csv.error.isEmpty())
        return csv.error;
    if (csv.records.isEmpty())
        return QStringLiteral("no header record");
    // The first field of a record is the row label, which is skipped and not compared with the
    // table; a header of three fields therefore gives two loops.
    const qsizetype fields = csv.records.constFirst().size();
    QList<QStringList> loops(fields - 1);
    for (qsizetype i = 1; i < csv.records.size(); ++i) {
        const QStringList &record = csv.records.at(i);
        if (record.size() != fields)
            return QStringLiteral("line %1 has %2 fields, the header has %3")
                .arg(csv.lines.at(i))
                .arg(record.size())
                .arg(fields);
        for (qsizetype k = 1; k < fields; ++k)
            loops[k - 1].append(record.at(k));
    }
    // Fewer records would leave the last rows with the values they had.
    const qsizetype records = csv.records.size() - 1;
    if (records < table.rowCount())
        return QStringLiteral("%1 records for the %2 rows of the table").arg(records).arg(table.rowCount());
    // The table is first changed here, so text refused above leaves it as it was. Records past the
    // last row are ignored by fillLoops.
    fillLoops(table, loops);
    return {};
}
