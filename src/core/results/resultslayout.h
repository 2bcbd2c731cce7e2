#pragma once

#include "results/outputs.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// A study's jobs laid out by its parameters: the grid's rows and columns are
// the values of a Looper Table row each, or the run directories, or the jobs
// themselves. The Results window and the page decide it here alike.
inline constexpr int byDirectory = -1;
inline constexpr int byJob = -2;

// What a job shows for a key: its row's value, its run directory, or its number.
QString jobKeyValue(const OutputJob &job, int key, const QStringList &directories);

// Distinct values in the order a reader expects: by number when every one is
// a number (those that are not a number, like "nan", last), otherwise as
// they first come.
QStringList orderedValues(const QStringList &values);

// A row with more distinct numbers than this is shown in ranges of them,
// about this many.
inline constexpr int mostSingleHeadings = 12;
inline constexpr int rangeHeadings = 10;

// The headings of one side of the grid: a value each, or for a row of many
// distinct numbers (a sampled study's), ranges "LO to HI" of them, each
// holding about as many of the values; anything there that is not a finite
// number keeps a heading of its own after the ranges.
class KeyHeadings
{
public:
    explicit KeyHeadings(const QStringList &values = {});
    const QStringList &headings() const { return m_headings; }
    bool ranges() const { return m_ranges; }
    // The heading a value falls under; -1 for a value the headings never saw.
    int headingOf(const QString &value) const;

private:
    QStringList m_headings;
    bool m_ranges = false;
    QHash<QString, int> m_single; // value to heading, where values have their own
    QList<double> m_highest;      // ranges: the highest value of each, ascending
};

// The most headings a grid may have across times down: its empty cells cost
// the window and a browser as much as full ones.
inline constexpr qint64 maxGridCells = 1000000;

struct GridCell
{
    int row = 0;
    int column = 0;
    QList<int> jobs; // indices into the jobs, in job order
};

struct JobGrid
{
    QStringList rows;
    QStringList columns;
    bool rowRanges = false; // the headings are ranges of values
    bool columnRanges = false;
    QList<GridCell> cells; // only those holding jobs, by row, then column
    QString error;         // the grid is too large, with its figure; nothing laid out
};

// The jobs in `shown` (indices into jobs) laid out by rowKey and columnKey.
JobGrid jobGrid(const QList<OutputJob> &jobs, const QStringList &directories, int rowKey, int columnKey,
                const QList<int> &shown);

// What tells a job from the others sharing its cell: its number, loop and
// run directory.
QString jobCaption(const OutputJob &job, const QStringList &directories);
