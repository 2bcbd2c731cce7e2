/*
 * Converts table cells to and from tab-separated text and works out what a pasted block does to
 * the loops. The writer quotes just the cells that would otherwise be misread, and the parser
 * undoes that quoting, falling back to plain text where quotes are malformed. Pasting works on a
 * copy of the loops and checks the size before it adds or changes a cell.
 */
#include "study/tabletext.h"

#include <algorithm>

namespace {

QString tsvField(const QString &field)
{
    // A quote further inside a cell needs no quoting, since the parser gives quotes a meaning at
    // the start of a cell only: 5" stays as it is, while "a" becomes """a""".
    if (!field.contains(u'\t') && !field.contains(u'\n') && !field.contains(u'\r') && !field.startsWith(u'"'))
        return field;
    QString quoted = field;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

} // namespace

QString tsvText(const QList<QStringList> &lines)
{
    QString text;
    for (const QStringList &line : lines) {
        for (qsizetype i = 0; i < line.size(); ++i) {
            if (i > 0)
                text += u'\t';
            text += tsvField(line.at(i));
        }
        text += u'\n';
    }
    return text;
}

QList<QStringList> parseTsv(const QString &text)
{
    QList<QStringList> lines;
    QStringList line;
    QString field;
    const qsizetype n = text.size();
    qsizetype i = 0;
    // Stays true until a character of the cell is taken, which also tells an unfinished last line
    // from a text that ended in a line break.
    bool atFieldStart = true;
    while (i < n) {
        const QChar c = text.at(i);
        if (atFieldStart && c == u'"') {
            // A quoted cell: up to the quote that is not doubled.
            qsizetype j = i + 1;
            QString quoted;
            bool closed = false;
            while (j < n) {
                if (text.at(j) == u'"') {
                    if (j + 1 < n && text.at(j + 1) == u'"') {
                        quoted += u'"';
                        j += 2;
                        continue;
                    }
                    closed = true;
                    break;
                }
                quoted += text.at(j++);
            }
            // The closing quote must be followed by a separator or the end. With "a"b the test
            // fails, i has not moved, and the cell is read again as plain text with its quotes.
            if (closed && (j + 1 >= n || text.at(j + 1) == u'\t' || text.at(j + 1) == u'\n' ||
                           text.at(j + 1) == u'\r')) {
                field = quoted;
                i = j + 1;
                atFieldStart = false;
                continue;
            }
            // Not a well-formed quoted cell: the quote is plain text.
        }
        atFieldStart = false;
        if (c == u'\t') {
            line.append(field);
            field.clear();
            atFieldStart = true;
        } else if (c == u'\n' || c == u'\r') {
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
            line.append(field);
            lines.append(line);
            line.clear();
            field.clear();
            atFieldStart = true;
        } else {
            field += c;
        }
        ++i;
    }
    // "a" and a tab leaves a started line, so an empty second cell is added; after "a" and a line
    // break nothing is pending.
    if (!atFieldStart || !line.isEmpty() || !field.isEmpty()) {
        line.append(field);
        lines.append(line);
    }
    return lines;
}

PasteResult pastedLoops(const QList<QStringList> &current, const QList<bool> &hidden,
                        const QList<QStringList> &block, int row, int loop, qsizetype maxCells)
{
    PasteResult result;
    result.loops = current;
    if (current.isEmpty() || block.isEmpty() || loop < 0 || row < 0)
        return result;
    const qsizetype rows = current.constFirst().size();
    QList<int> targets;
    // Rows beyond the end of `hidden` count as visible. targets.at(i) is the row that takes line i
    // of the block.
    for (int r = row; r < rows && targets.size() < block.size(); ++r)
        if (r >= hidden.size() || !hidden.at(r))
            targets.append(r);
    result.rowsLeftOut = int(block.size() - targets.size());

    qsizetype width = 0;
    // Lines without a target row are not measured, so they cannot add loops.
    for (qsizetype i = 0; i < targets.size(); ++i)
        width = std::max(width, block.at(i).size());
    const qsizetype loopsNeeded = std::max<qsizetype>(current.size(), loop + width);
    // Dividing the limit avoids overflow in loops times rows. With 5 rows and 25 cells allowed,
    // pasting 4 cells at loop 2 needs 6 loops, more than 25 / 5, and is refused.
    if (rows > 0 && loopsNeeded > maxCells / rows) {
        result.error =
            QStringLiteral("The pasted text needs %1 loops of %2 rows; the table holds at most %3 cells.")
                .arg(loopsNeeded)
                .arg(rows)
                .arg(maxCells);
        result.loops = current;
        return result;
    }
    // New loops must exist before the cells are written below; rows the block does not reach keep
    // the last loop's text in them.
    while (result.loops.size() < loopsNeeded)
        result.loops.append(result.loops.constLast());
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const QStringList &fields = block.at(i);
        for (qsizetype j = 0; j < fields.size(); ++j)
            result.loops[loop + j][targets.at(i)] = fields.at(j);
    }
    result.rows = targets;
    result.width = int(width);
    return result;
}
