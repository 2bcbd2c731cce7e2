/*
 * Sorts jobs into a sparse grid whose two sides come from a row's value, the run directory or the
 * job number. jobGrid reads one text per job and side through jobKeyValue, builds a KeyHeadings
 * from each list and then asks headingOf where the same texts belong, so building and asking must
 * work on identical texts. KeyHeadings keeps either a heading per value or upper bounds for ranges
 * of numbers. No state outlives a call: the result is a plain JobGrid, with an error text in place
 * of cells when it would be too large.
 */
#include "results/resultslayout.h"

#include "results/responses.h"

#include <QDir>

#include <algorithm>
#include <cmath>

namespace {

// A number that can be placed among others; "nan" and "inf" parse but cannot.
bool finiteNumber(const QString &text, double *number)
{
    const std::optional<double> found = responseNumber(text);
    if (found)
        *number = *found;
    return found.has_value();
}

} // namespace

// Keys from 0 up index the job's row values; the two negative constants choose directory or
// number. A row the job has no value for gives an empty text, since value() does not fail on an
// index out of range.
QString jobKeyValue(const OutputJob &job, int key, const QStringList &directories)
{
    if (key == byJob)
        return QString::number(job.number);
    if (key == byDirectory) {
        const QString directory = job.directory < 0 ? QString() : directories.value(job.directory);
        return directory.isEmpty() ? QStringLiteral(".") : directory;
    }
    return job.values.value(key);
}

QStringList orderedValues(const QStringList &values)
{
    QStringList distinct;
    QHash<QString, bool> seen;
    for (const QString &value : values)
        if (!seen.contains(value)) {
            seen.insert(value, true);
            distinct.append(value);
        }
    // Runs parallel to distinct, so one index serves both below. "10", "2", "nan", "2" become the
    // distinct "10", "2", "nan" and come out as "2", "10", "nan".
    QList<double> numbers;
    for (const QString &value : distinct) {
        if (const std::optional<double> number = responseNumber(value)) {
            numbers.append(*number);
            continue;
        }
        // "nan" and "inf" are numbers here too, placed after the others.
        bool ok = false;
        numbers.append(value.trimmed().toDouble(&ok));
        // One word is enough to give up sorting: "10", "2", "auto" stay in the order they came.
        if (!ok)
            return distinct;
    }
    // Positions are sorted rather than numbers, so the texts survive as written. "1.0" and "1"
    // compare equal and, the sort being stable, keep the order they came in.
    QList<int> order(distinct.size());
    for (int i = 0; i < order.size(); ++i)
        order[i] = i;
    // A strict order with "nan" in it: those that are not a number go last.
    std::stable_sort(order.begin(), order.end(), [&numbers](int a, int b) {
        const double x = numbers.at(a);
        const double y = numbers.at(b);
        return !std::isnan(x) && (std::isnan(y) || x < y);
    });
    QStringList sorted;
    for (int i : order)
        sorted.append(distinct.at(i));
    return sorted;
}

KeyHeadings::KeyHeadings(const QStringList &values)
{
    const QStringList ordered = orderedValues(values);
    QList<std::pair<double, QString>> numbers;
    QStringList others;
    for (const QString &value : ordered) {
        double number = 0;
        if (finiteNumber(value, &number))
            numbers.append({number, value});
        else
            others.append(value);
    }
    // Few values, or words among them: a heading each, in the reader's order.
    if (numbers.size() <= mostSingleHeadings || numbers.size() < others.size()) {
        m_headings = ordered;
        for (int i = 0; i < m_headings.size(); ++i)
            m_single.insert(m_headings.at(i), i);
        return;
    }
    m_ranges = true;
    const qsizetype n = numbers.size();
    for (int g = 0; g < rangeHeadings; ++g) {
        // Integer division spreads the remainder: 25 numbers in 10 groups take positions 0 to 1,
        // then 2 to 4, then 5 to 6. A group starts right after the one before it, so no position
        // is skipped or taken twice.
        const qsizetype first = g * n / rangeHeadings;
        const qsizetype last = (g + 1) * n / rangeHeadings - 1;
        if (last < first)
            continue;
        // Equal texts of one number ("1.0", "1") stay in one range.
        if (!m_highest.isEmpty() && numbers.at(last).first <= m_highest.constLast())
            continue;
        m_headings.append(first == last
                              ? numbers.at(first).second
                              : numbers.at(first).second + QStringLiteral(" to ") + numbers.at(last).second);
        m_highest.append(numbers.at(last).first);
    }
    for (const QString &other : std::as_const(others)) {
        m_single.insert(other, int(m_headings.size()));
        m_headings.append(other);
    }
}

int KeyHeadings::headingOf(const QString &value) const
{
    const auto single = m_single.constFind(value);
    if (single != m_single.cend())
        return *single;
    double number = 0;
    if (!m_ranges || !finiteNumber(value, &number))
        return -1;
    // The first bound not below the number is its range: with bounds 2, 5 and 9, the number 5
    // gives 1, 6 gives 2, and 10 lies past the last and gives -1.
    const auto at = std::lower_bound(m_highest.cbegin(), m_highest.cend(), number);
    return at == m_highest.cend() ? -1 : int(at - m_highest.cbegin());
}

JobGrid jobGrid(const QList<OutputJob> &jobs, const QStringList &directories, int rowKey, int columnKey,
                const QList<int> &shown)
{
    JobGrid grid;
    QStringList rowValues;
    QStringList columnValues;
    rowValues.reserve(shown.size());
    columnValues.reserve(shown.size());
    for (int j : shown) {
        rowValues.append(jobKeyValue(jobs.at(j), rowKey, directories));
        columnValues.append(jobKeyValue(jobs.at(j), columnKey, directories));
    }
    // Jobs and run directories are told apart one by one, never in ranges.
    const auto headingsOf = [](int key, const QStringList &values) {
        return key >= 0 ? KeyHeadings(values) : KeyHeadings(orderedValues(values));
    };
    const KeyHeadings rows = headingsOf(rowKey, rowValues);
    const KeyHeadings columns = headingsOf(columnKey, columnValues);
    // Counted before anything is laid out. 2000 rows by 600 columns make 1200000 cells and are
    // refused with empty headings; exactly maxGridCells still passes.
    const qint64 size = qint64(rows.headings().size()) * columns.headings().size();
    if (size > maxGridCells) {
        grid.error = QStringLiteral("%1 rows by %2 columns make %3 cells; at most %4 can be laid out")
                         .arg(rows.headings().size())
                         .arg(columns.headings().size())
                         .arg(size)
                         .arg(maxGridCells);
        return grid;
    }
    grid.rows = rows.headings();
    grid.columns = columns.headings();
    grid.rowRanges = rows.ranges();
    grid.columnRanges = columns.ranges();
    // Only the cells that hold jobs: a sampled study has a job in few of them.
    QHash<qint64, qsizetype> cellAt;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const int r = rows.headingOf(rowValues.at(i));
        const int c = columns.headingOf(columnValues.at(i));
        // One number per cell, row by row: with 5 columns, row 2 and column 3 give 13.
        const qint64 key = qint64(r) * columns.headings().size() + c;
        auto found = cellAt.constFind(key);
        if (found == cellAt.cend()) {
            found = cellAt.insert(key, grid.cells.size());
            grid.cells.append({r, c, {}});
        }
        grid.cells[*found].jobs.append(shown.at(i));
    }
    // Sorting moves the cells, so the positions in cellAt no longer hold after it. Code that walks
    // the cells row by row relies on this order.
    std::sort(grid.cells.begin(), grid.cells.end(), [](const GridCell &a, const GridCell &b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    return grid;
}

QString jobCaption(const OutputJob &job, const QStringList &directories)
{
    QString caption = QStringLiteral("Job %1, loop %2").arg(job.number).arg(job.loop + 1);
    const QString directory = job.directory < 0 ? QString() : directories.value(job.directory);
    if (!directory.isEmpty())
        caption += QStringLiteral(", ") + QDir::toNativeSeparators(directory);
    return caption;
}
