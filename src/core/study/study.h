#pragma once

#include "study/looper.h"
#include "study/sampling.h"
#include "study/valuespec.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

enum class StudyMode { Grid, Zip, OneAtATime };

// A study fills the Looper Table: it has the table's limits.
inline constexpr qint64 maxStudyLoops = maxTableLoops;
inline constexpr qint64 maxStudyCells = maxTableCells;

// One row the user gave values for.
struct StudyRowSpec
{
    int row = 0;   // row of the table, from 0
    QString label; // what messages call it
    QString text;  // the values as typed
};

// A checked study: the parsed rows and how many loops they make.
struct StudyPlan
{
    StudyMode mode = StudyMode::Grid;
    QList<int> rows; // rows with values, in table order
    QList<ValueSpec> specs;
    QStringList base; // loop 1 of the table
    qint64 loopCount = 0;
    QString error; // empty when the study can be built
    bool ok() const { return error.isEmpty(); }
    // A sampled study: its design and one axis per row of `rows`.
    SampleDesign sampling;
    QList<SampleAxis> axes;
    QStringList labels; // of `rows`, as messages call them
    bool sampled() const { return sampling.method != SampleMethod::None; }
    // Rows of a sampled study given one value (a constant, or a name holding
    // {loop}): set in every loop, no dimension of the design.
    QList<int> fixedRows;
    QStringList fixedValues;
};

// The way a study combines its rows, or the points it samples.
struct StudyRequest
{
    StudyMode mode = StudyMode::Grid;
    SampleDesign sampling; // method None: the rows combine by `mode`
};

// Parses every row's text and counts the loops. Rows with an empty text keep
// their base value. tableRows and keptLoops (the loops that stay when the
// study is appended, holding keptCharacters of values) decide the size limit
// of the table, in loops, cells and characters.
StudyPlan planStudy(const QList<StudyRowSpec> &rows, StudyMode mode, const QStringList &base, int tableRows,
                    qint64 keptLoops, qint64 keptCharacters = 0);

// The same, sampled when the request names a sampling method: the rows' texts
// are intervals LO:HI, log:LO:HI or categories. An extended study sets the
// design's start to the loops there, so its sequence goes on from them.
StudyPlan planStudy(const QList<StudyRowSpec> &rows, const StudyRequest &request, const QStringList &base,
                    int tableRows, qint64 keptLoops, qint64 keptCharacters = 0);

// Characters of all the values the loops hold.
qint64 loopsCharacters(const QList<QStringList> &loops);

// Why the loops there are not the start of the sampled study the plan goes on
// with (its design's start is their count): the first loop whose varied rows
// differ from what the study draws there. Empty when they are its loops.
QString studyExtensionRefusal(const StudyPlan &plan, const QList<QStringList> &kept);

// The coverage figure of a sampled study's loops; empty for other studies.
// Measured on the first coverageSample points only: it costs their square.
QString studyCoverage(const StudyPlan &plan);

// Loop `index` of the study: base values with the varied rows filled in.
QStringList studyLoop(const StudyPlan &plan, qint64 index);
// The first `limit` loops (all of them for a negative limit).
QList<QStringList> studyLoops(const StudyPlan &plan, qint64 limit = -1);

// The table's loops after the study: its loops replace all of them or are
// appended; {loop} in the study's values is each loop's number there. Rows in `untouched` (hidden in the
// window) keep what they held and, in loops beyond the old ones, the text of the old last loop.
QList<QStringList> loopsWithStudy(const QList<QStringList> &current, const StudyPlan &plan, bool replace,
                                  const QSet<int> &untouched = {});

// A study's value with "{loop}" made the loop's number (from 1) and
// "{loop:0N}" the same padded with zeros to N digits; other braces stay.
QString withLoopNumbers(const QString &text, qint64 loop);
bool holdsLoopNumber(const QString &text);
// Puts the loop numbers into the study's values of `loops`, the first of
// them loop `firstNumber` of the table.
void numberStudyLoops(QList<QStringList> &loops, const StudyPlan &plan, qint64 firstNumber);

// Rows a name given on a command line stands for: the row's number from 1,
// its label, or its label without the leading number ("thick" for "2.thick").
QList<int> rowsNamed(const QStringList &labels, const QString &name);
