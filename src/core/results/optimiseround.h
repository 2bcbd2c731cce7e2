#pragma once

#include "results/optimisation.h"
#include "session/commandsettings.h"
#include "setup.h"
#include "study/study.h"

#include <QList>
#include <QString>
#include <QStringList>

// The round the window takes: the next loops from a run's jobs, or the
// initial design when nothing has run yet.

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
