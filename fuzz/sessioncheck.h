#pragma once

#include "fuzzcheck.h"
#include "session/session.h"
#include "session/sessionwriter.h"
#include "study/looper.h"

// What every reader of a parse relies on: each variable sits on a line that
// exists, carries that line's tag, and owns the table rows that follow the
// rows of the variable before it.
inline void checkSession(const Session &s, const QStringList &commandWords)
{
    FUZZ_CHECK(s.lines.size() == s.fileLines.size());
    FUZZ_CHECK(s.viewerLines.size() == s.lines.size());
    for (qsizetype i = 1; i < s.fileLines.size(); ++i)
        FUZZ_CHECK(s.fileLines.at(i - 1) < s.fileLines.at(i));
    int row = 0;
    for (qsizetype i = 0; i < s.variables.size(); ++i) {
        const Variable &v = s.variables.at(i);
        FUZZ_CHECK(v.line >= 0 && v.line < s.lines.size());
        FUZZ_CHECK(v.key.startsWith(lineTag(s.fileLines.at(v.line)) + QStringLiteral(". ")));
        FUZZ_CHECK(v.firstRow == row);
        FUZZ_CHECK(s.variablesOfLine.value(v.line).contains(int(i)));
        if (i > 0)
            FUZZ_CHECK(s.variables.at(i - 1).key < v.key);
        row += int(v.values.size());
    }
    FUZZ_CHECK(s.rowCount() == row);

    const QList<TableRow> rows = buildTableRows(s, commandWords);
    FUZZ_CHECK(rows.size() == (row > 0 ? row : 3));
    QStringList cells;
    for (const TableRow &r : rows)
        cells.append(r.value);
    auto cell = [&cells](int r) { return r >= 0 && r < cells.size() ? cells.at(r) : QString(); };

    const QStringList saved = sessionFileLines(s);
    FUZZ_CHECK(saved.size() == s.lines.size());
    for (int i = 0; i < s.lines.size(); ++i) {
        const QString filled = s.filledLine(i, cell);
        if (!s.variablesOfLine.contains(i)) {
            FUZZ_CHECK(filled == s.lines.at(i));
            FUZZ_CHECK(saved.at(i) == s.lines.at(i));
        }
    }
}
