#pragma once

#include "results/optimiser.h"
#include "runs/jobs.h"
#include "study/study.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct Setup;

// An optimisation run: rounds of jobs in one run folder, each round the loops
// the optimiser proposes from the jobs before it, until the budget is spent.
// The window and quenlor-batch set it up, check it and take its steps here.

// An optimisation as run.json records it.
struct OptimisationPlan
{
    QString response; // the name of one of the set-up's responses
    bool maximise = false;
    qint64 budget = 0; // loops in all, the initial design included
    qint64 batch = 1;  // loops proposed per round
    quint64 seed = 1;
    QList<StudyRowSpec> rows; // the rows moved (intervals, lists) or set ({loop})
};

// An LHS of 2k + 2 points for k rows the optimiser moves.
qint64 defaultInitialLoops(qsizetype movedRows);
// As many loops per round as jobs run at once.
qint64 defaultBatch(int seats);

// The rows as the optimiser sees them, or why a row is not an interval or a
// list. A row holding {loop}, or a list of one value, is set in every loop.
struct OptimisedRowsRead
{
    OptimisedRows rows;
    QString error;
};
OptimisedRowsRead optimisedRowsOf(const QList<StudyRowSpec> &specs);

// The response's index in the set-up's responses; -1 when none has the name.
int responseIndex(const Setup &setup, const QString &name);

// An optimisation as the user sets it up in the window or on the command line.
struct OptimiseSettings
{
    QString response; // one of the set-up's responses, by name
    bool maximise = false;
    qint64 budget = 0; // loops in all, the initial design included
    qint64 batch = 0;  // loops per round; 0: as many as there are seats
    SampleMethod design = SampleMethod::LatinHypercube;
    qint64 designCount = 0; // 0: 2k + 2 for k moved rows
    quint64 seed = 1;
    // The rows moved (an interval LO:HI, log:LO:HI or a list) or set in
    // every new loop (one value, or a name holding {loop}); empty texts are
    // left out.
    QList<StudyRowSpec> rows;
    // quenlor-batch draws the initial design as the table's study: every loop
    // of the table runs in the first round and counts as the design.
    bool designInTable = false;
};

// The settings with their defaults worked out, or why they cannot be used.
struct OptimiseCheck
{
    QString error;     // empty when the optimisation may go on
    int response = -1; // stays -1 when the response is what was refused
    OptimisedRows rows;
    qint64 batch = 0;
    qint64 designCount = 0;
    // The initial design as a sampled study of the table's rows.
    StudyPlan design;
};

// The one check of an optimisation's set-up, for the window and
// quenlor-batch alike. Refuses a response that is not defined, a set-up of
// several run directories, a row that is neither an interval nor a list, no
// row moved, a design the rows cannot hold, a budget smaller than the initial
// design and a batch larger than the budget, each naming the figure or the
// row. `seats` is the batch when none is given.
OptimiseCheck checkOptimiseSettings(const OptimiseSettings &settings, const Setup &setup, int seats);

// run.json's "optimisation" object, and back; nothing when the object is
// not one this program wrote for a table of `tableRows` rows.
QJsonObject optimisationToJson(const OptimisationPlan &plan);
std::optional<OptimisationPlan> optimisationFromJson(const QJsonObject &object, int tableRows);
inline const QString optimisationKey = QStringLiteral("optimisation");

// The best job of the run, by the response, among those done with a value.
struct BestLoop
{
    int loop = 0; // from 1; 0: no job gave a value
    double value = 0;
    QStringList values; // "1. x1=3.142", one per moved row
};
BestLoop bestLoop(const OptimisationPlan &plan, const Setup &setup, const QList<JobStatus> &jobs,
                  const QString &runFolder);

// What to do after a round: run more loops, stop with the budget spent, or
// stop since nothing more can be proposed.
struct OptimisationStep
{
    enum class Kind { Run, Spent, Stop };
    Kind kind = Kind::Stop;
    QList<QStringList> loops; // Run: the set-up's loops with the new ones after them
    QString message;          // Stop: why; Run: a short word when fewer loops came than asked
};

// The next round of a run whose jobs (every loop run once, in one directory
// or none) ended as `jobs`: never a loop run before, and a failed loop's point
// never again. `lastRound` lists the jobs of the round just run: when every
// one of them failed, the optimisation stops.
OptimisationStep nextOptimisationStep(const OptimisationPlan &plan, const Setup &setup,
                                      const QList<JobStatus> &jobs, const QString &runFolder,
                                      const QList<int> &lastRound);
