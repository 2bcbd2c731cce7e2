/*
 * Builds the rows of the Looper Table from a parsed session, keeps one list of texts per loop
 * beside them, and carries the whole to and from CSV. buildTableRows makes the rows, loopTableFor
 * turns their values into the first loop, and fillLoops pours stored loops over that. The length
 * of the first loop is the row count fillLoops works with, so that loop has to exist before
 * anything is poured in. The labels written to CSV are compared again by fillLoopsFromCsv, which
 * changes the table only after its last check.
 */
#include "study/looper.h"

#include "session/markers.h"
#include "study/csv.h"

#include <algorithm>
#include <charconv>

QString variableNamePart(const QString &lineKey)
{
    // The pieces between dots after the first, empty ones left out.
    QString name;
    // The piece left out is the first one that is not empty, wherever it stands: "5.a..b" gives
    // "a.b" and ".5.a" gives "a".
    bool first = true;
    const qsizetype size = lineKey.size();
    for (qsizetype i = 0; i < size;) {
        qsizetype end = lineKey.indexOf(u'.', i);
        if (end < 0)
            end = size;
        if (end > i) {
            if (first) {
                first = false;
            } else {
                if (!name.isEmpty())
                    name += u'.';
                name += QStringView(lineKey).sliced(i, end - i);
            }
        }
        i = end + 1;
    }
    return name;
}

bool isCurveRowKey(const QString &rowKey)
{
    // Asked of every row: one search for what both names share.
    const QStringView key(rowKey);
    // Starting at 1 keeps at - 1 inside the key, and indexOf returns -1 once no hyphen is left,
    // which ends the loop. "X-Axis" and "Y-Axis" match anywhere in the key, in this exact case.
    for (qsizetype at = key.indexOf(u'-', 1); at > 0; at = key.indexOf(u'-', at + 1)) {
        const QChar axis = key.at(at - 1);
        if ((axis == u'X' || axis == u'Y') && key.sliced(at + 1).startsWith(u"Axis"))
            return true;
    }
    return false;
}

QList<TableRow> noCommandRows(const QStringList &commandWords)
{
    const QStringList texts{
        QStringLiteral("** Warning No command was found in the File"),
        QStringLiteral("** Can't find any %1 command(s) in file")
            .arg(commandWords.join(QStringLiteral(" or "))),
        QStringLiteral("** Still the session file can be executated as it is"),
    };
    QList<TableRow> rows;
    for (const QString &text : texts) {
        // rowKey stays empty; that is how tooltip tells a message row from a variable's row.
        TableRow row;
        row.value = text;
        rows.append(row);
    }
    return rows;
}

QString TableRow::tooltip() const
{
    if (rowKey.isEmpty())
        return {};
    const QString sourceLine =
        sessionLine >= 0 && sessionLine < session.lineCount() ? session.line(sessionLine) : QString();
    QString text = QStringLiteral("line ") + QString::number(fileLine) + QStringLiteral(". ");
    // Only this variable's own part gets "[Value k]": markers of another
    // command on the same line belong to that command's rows.
    qsizetype begin = 0;
    // Steps past one ";" per part: in "a;b;c" part 1 begins at 2 and ends at 3, so own is "b". A
    // line with too few parts leaves begin at -1 and is shown unchanged.
    for (int p = 0; p < part && begin >= 0; ++p) {
        begin = sourceLine.indexOf(u';', begin);
        if (begin >= 0)
            ++begin;
    }
    if (part < 0 || begin < 0) {
        text += sourceLine;
        return text;
    }
    qsizetype end = sourceLine.indexOf(u';', begin);
    if (end < 0)
        end = sourceLine.size();
    const QString own = sourceLine.sliced(begin, end - begin);
    text += QStringView(sourceLine).first(begin);
    text += replaceMarkersInTurn(own, markerCount, [](int k) {
        QString marker = QStringLiteral("[Value ");
        marker += QString::number(k);
        marker += u']';
        return marker;
    });
    text += QStringView(sourceLine).sliced(end);
    return text;
}

void setRowLabel(QString &label, qsizetype number, QStringView name, qsizetype rank)
{
    // 24 characters hold any 64-bit number with its sign, 20 at most. to_chars writes no
    // terminator, so the end pointers carry the lengths.
    char digits[2][24];
    const char *numberEnd = std::to_chars(digits[0], digits[0] + 24, number).ptr;
    const char *rankEnd = rank > 1 ? std::to_chars(digits[1], digits[1] + 24, rank).ptr : digits[1];
    const qsizetype numberSize = numberEnd - digits[0];
    const qsizetype rankSize = rankEnd - digits[1];
    // The size must match exactly what is written below: number 12, name "ab" and rank 3 take 2 +
    // 1 + 2 + 3 = 8 characters for "12.ab(3)". The name must not be a view into label, whose text
    // is overwritten here.
    label.resize(numberSize + 1 + name.size() + (rank > 1 ? rankSize + 2 : 0));
    QChar *out = label.data();
    for (const char *c = digits[0]; c != numberEnd; ++c)
        *out++ = QLatin1Char(*c);
    *out++ = u'.';
    std::copy(name.begin(), name.end(), out);
    out += name.size();
    if (rank > 1) {
        *out++ = u'(';
        for (const char *c = digits[1]; c != rankEnd; ++c)
            *out++ = QLatin1Char(*c);
        *out++ = u')';
    }
}

QString rowLabel(qsizetype number, QStringView name, qsizetype rank)
{
    QString label;
    setRowLabel(label, number, name, rank);
    return label;
}

QList<TableRow> buildTableRows(const Session &session, const QStringList &commandWords)
{
    QList<TableRow> rows;
    rows.reserve(session.rowCount());
    for (qsizetype i = 0; i < session.variableCount(); ++i) {
        const int count = session.valueCount(i);
        // A variable without values gets no row and uses up no row number.
        if (count == 0)
            continue;
        // One key per variable, shared by its rows.
        const QString key = session.variableKey(i);
        const QString name = variableNamePart(key);
        const int line = session.variableLine(i);
        const int fileLine = line >= 0 ? session.fileLine(line) : 0;
        for (int k = 1; k <= count; ++k) {
            TableRow &row = rows.emplaceBack();
            row.rowKey = key;
            row.session = session;
            row.sessionLine = line;
            row.fileLine = fileLine;
            row.part = session.variablePart(i);
            row.markerCount = count;
            // The new row is already in the list, so the size is its number from 1, running on
            // across variables. The rank k starts again at 1 for each variable.
            row.label = rowLabel(rows.size(), name, k);
            row.value = session.value(i, k - 1);
        }
    }
    if (rows.isEmpty())
        return noCommandRows(commandWords);
    return rows;
}

QString LoopTable::cell(int row, int loop) const
{
    // Loops may differ in length, so the row is checked against its own loop; a cell that does not
    // exist reads as empty.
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

QString tableSizeRefusal(qint64 rows, const QList<QStringList> &loops)
{
    const qint64 count = loops.size();
    if (count > maxTableLoops)
        return QStringLiteral("%1 loops; the Looper Table holds at most %2").arg(count).arg(maxTableLoops);
    // The loop count is checked first and is at most 100000 here, which keeps this product far
    // from overflow for any row count an int can hold.
    if (rows * count > maxTableCells)
        return QStringLiteral("%1 cells (%2 rows, %3 loops); the Looper Table holds at most %4")
            .arg(rows * count)
            .arg(rows)
            .arg(count)
            .arg(maxTableCells);
    // Texts past the last row are not counted, because fillLoops drops them as well.
    qint64 characters = 0;
    for (const QStringList &loop : loops)
        for (qsizetype j = 0; j < loop.size() && j < rows; ++j)
            characters += loop.at(j).size();
    if (characters > maxTableCharacters)
        return QStringLiteral("%1 characters of values; the Looper Table holds at most %2")
            .arg(characters)
            .arg(maxTableCharacters);
    return {};
}

void fillLoops(LoopTable &table, const QList<QStringList> &stored)
{
    QList<QStringList> &loops = table.loops;
    if (loops.isEmpty() || loops.constFirst().isEmpty())
        return;
    const qsizetype rows = loops.constFirst().size();
    // With 1000 rows, 10000 loops fit. The larger figure is taken so that loops the table already
    // has can still be filled when they are beyond the bound.
    const qsizetype loopLimit = std::max(loops.size(), maxLoopCells / rows);
    for (qsizetype k = 0; k < stored.size() && k < loopLimit; ++k) {
        // The copy matters for short stored loops: rows they hold no text for keep the value of
        // the loop before.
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
    QString text;
    writeLoopTableCsv(table, [&text](const QString &chunk) { text += chunk; });
    return text;
}

void writeLoopTableCsv(const LoopTable &table, const std::function<void(const QString &chunk)> &sink)
{
    // Records go out in pieces of about this many characters: a table of a
    // million rows never stands in memory as one text.
    constexpr qsizetype chunkSize = 64 * 1024;
    QString chunk;
    chunk.reserve(chunkSize + 1024);
    chunk += QStringLiteral("Variable");
    for (int k = 0; k < table.loopCount(); ++k) {
        chunk += QStringLiteral(",Loop ");
        chunk += QString::number(k + 1);
    }
    chunk += u'\n';
    for (int r = 0; r < table.rowCount(); ++r) {
        appendCsvField(chunk, table.rows.at(r).label);
        for (int k = 0; k < table.loopCount(); ++k) {
            chunk += u',';
            appendCsvField(chunk, table.cell(r, k));
        }
        chunk += u'\n';
        // Checked only after a whole record, so a piece never ends inside one and may run past
        // chunkSize. The same string is used for the next piece; a sink that keeps just a
        // reference would see its text change.
        if (chunk.size() >= chunkSize) {
            sink(chunk);
            chunk.resize(0);
        }
    }
    // A table without rows sends its header from here.
    if (!chunk.isEmpty())
        sink(chunk);
}

QString fillLoopsFromCsv(LoopTable &table, const QString &csvText)
{
    const CsvResult csv = parseCsv(csvText);
    if (!csv.error.isEmpty())
        return csv.error;
    if (csv.records.isEmpty())
        return QStringLiteral("no header record");
    // The header only sets the number of fields, the label and one per loop; its texts are not
    // compared.
    const qsizetype fields = csv.records.constFirst().size();
    // Values poured into the wrong rows would run without a word: the file
    // must describe this very table, or nothing of it is taken.
    const qsizetype rows = csv.records.size() - 1;
    if (rows != table.rowCount())
        return QStringLiteral("%1 value record(s), the Looper Table has %2 row(s)")
            .arg(rows)
            .arg(table.rowCount());
    if (fields - 1 > maxTableLoops)
        return QStringLiteral("%1 loops; the Looper Table holds at most %2")
            .arg(fields - 1)
            .arg(maxTableLoops);
    // Refused before the lists below reserve room for every cell. The empty loops passed on serve
    // only to give the message its loop count.
    if (qint64(fields - 1) * rows > maxTableCells)
        return tableSizeRefusal(rows, QList<QStringList>(fields - 1));
    QList<QStringList> loops(fields - 1);
    for (QStringList &loop : loops)
        loop.reserve(rows);
    // All widths are checked in a pass of their own, so the next pass can index each record up to
    // fields.
    for (qsizetype i = 1; i < csv.records.size(); ++i) {
        const QStringList &record = csv.records.at(i);
        if (record.size() != fields)
            return QStringLiteral("line %1 has %2 fields, the header has %3")
                .arg(csv.lines.at(i))
                .arg(record.size())
                .arg(fields);
    }
    for (qsizetype i = 1; i < csv.records.size(); ++i) {
        const QStringList &record = csv.records.at(i);
        // Record 0 is the header, so record i belongs to table row i - 1, and field k goes to loop
        // k - 1.
        const QString &label = table.rows.at(i - 1).label;
        if (!record.constFirst().isEmpty() && record.constFirst() != label)
            return QStringLiteral("line %1 is labelled \"%2\", row %3 of the Looper Table is \"%4\"")
                .arg(csv.lines.at(i))
                .arg(record.constFirst())
                .arg(i)
                .arg(label);
        for (qsizetype k = 1; k < fields; ++k)
            loops[k - 1].append(record.at(k));
    }
    // Fewer records would leave the last rows with the values they had.
    const qsizetype records = csv.records.size() - 1;
    if (records < table.rowCount())
        return QStringLiteral("%1 records for the %2 rows of the table").arg(records).arg(table.rowCount());
    // The character total can be judged only now that the texts are gathered; loops and cells were
    // checked before.
    if (const QString refusal = tableSizeRefusal(table.rowCount(), loops); !refusal.isEmpty())
        return refusal;
    // The first change to the table. Loops it has beyond those in the file keep their texts.
    fillLoops(table, loops);
    return {};
}
