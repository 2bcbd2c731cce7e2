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
    FUZZ_CHECK(s.viewerLines().size() == s.lineCount());
    for (qsizetype i = 1; i < s.lineCount(); ++i)
        FUZZ_CHECK(s.fileLine(i - 1) < s.fileLine(i));
    int row = 0;
    for (qsizetype i = 0; i < s.variableCount(); ++i) {
        const Variable v = s.variable(i);
        FUZZ_CHECK(v.line >= 0 && v.line < s.lineCount());
        FUZZ_CHECK(v.key.startsWith(lineTag(s.fileLine(v.line)) + QStringLiteral(". ")));
        FUZZ_CHECK(v.firstRow == row);
        const auto [first, end] = s.variablesOfLine(v.line);
        FUZZ_CHECK(first <= i && i < end);
        if (i > 0)
            FUZZ_CHECK(s.variableKey(i - 1) < v.key);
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
    FUZZ_CHECK(saved.size() == s.lineCount());
    for (int i = 0; i < s.lineCount(); ++i) {
        const QString filled = s.filledLine(i, cell);
        if (!s.lineHasVariables(i)) {
            FUZZ_CHECK(filled == s.line(i));
            FUZZ_CHECK(saved.at(i) == s.line(i));
        }
    }
}
