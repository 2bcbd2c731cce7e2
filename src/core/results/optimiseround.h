#pragma once

#include "results/optimiser.h"
#include "session/commandsettings.h"
#include "setup.h"
#include "study/study.h"

#include <QList>
#include <QString>
#include <QStringList>

// An optimisation as the user sets it up, checked once for the window and
// quenlor-batch alike, and the round the window takes: the next loops from a
// run's jobs, or the initial design when nothing has run yet.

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
};

// The settings with their defaults worked out, or why they cannot be used.
struct OptimiseCheck
{
    QString error; // empty when the optimisation may go on
    int response = -1;
    OptimisedRows rows;
    qint64 batch = 0;
    qint64 designCount = 0;
    // The initial design as a sampled study of the table's rows.
    StudyPlan design;
};

// Refuses a response that is not defined, a row that is neither an interval
// nor a list, a design the rows cannot hold, a budget smaller than the
// initial design and a batch larger than the budget, each naming the figure
// or the row. `seats` is the batch when none is given.
OptimiseCheck checkOptimiseSettings(const OptimiseSettings &settings, const Setup &setup, int seats);

// Where the jobs that tell come from.
enum class OptimiseFrom {
    NewestRun, // the newest run in the store of this session with these rows
    Folder,    // a run folder the user chose
    Nothing,   // none: the initial design
};

struct OptimiseRoundRequest
{
    OptimiseSettings settings;
    Setup setup;                     // the table the new loops go after, and its responses
    CommandSettings commandSettings; // to read a run's set-up
    OptimiseFrom from = OptimiseFrom::NewestRun;
    QString folder;   // OptimiseFrom::Folder
    QString storeDir; // OptimiseFrom::NewestRun
    int seats = 1;
};

struct OptimiseRound
{
    QList<QStringList> loops; // the table's loops with the new ones after them
    qint64 added = 0;
    bool initialDesign = false;
    QString runFolder; // the run whose jobs it went by; empty when none
    QString best;      // the best loop so far and its value; empty when none
    QString note;      // fewer loops came than the batch, and why
    QString error;     // nothing was added, and why
};

// One round: reads the run (files from outside, so off the window's thread),
// counts its jobs and the table's loops not run yet against the budget, and
// proposes the batch, or draws the initial design while no job has given a
// value. Loops the table holds and no job ran count as pending.
OptimiseRound optimiseRound(const OptimiseRoundRequest &request);

// The newest run of the store whose session has this name and whose table
// these rows; empty when there is none.
QString newestRunOf(const QString &storeDir, const QString &sessionName, const QStringList &labels,
                    const CommandSettings &commandSettings);
