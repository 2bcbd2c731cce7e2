#pragma once

#include "study/sampling.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The optimiser's proposals: Bayesian optimisation over the rows a study
// varies. A Gaussian process (Matérn 5/2, one length per row, fitted by
// maximum likelihood) models the response over the rows' positions in
// [0, 1] (log intervals in their logarithm, categories in their order); the
// next loops are where the logarithm of the expected improvement is highest,
// and a batch is made by believing the model's prediction at each point
// already chosen, so its points differ.

// What the loops so far tell: positions on the axes (SampleAxis::position).
struct OptimiseHistory
{
    QList<QList<double>> done;    // jobs that gave a value
    QList<double> values;         // the response of each of them
    QList<QList<double>> failed;  // jobs that gave no value: never proposed again
    QList<QList<double>> pending; // loops still to run or running
};

struct ProposalRequest
{
    QList<SampleAxis> axes;
    OptimiseHistory history;
    bool maximise = false;
    qint64 count = 1;
    quint64 seed = 1;
};

struct Proposals
{
    // Each proposed loop as the offsets of its values on the axes.
    QList<QList<qint64>> points;
    // Why fewer points than asked for came, or why none could.
    QString error;
};

Proposals proposeLoops(const ProposalRequest &request);

// A loop's values (one per axis, as written in the table) as positions, or
// nothing when a value is not one the axis can hold.
std::optional<QList<double>> loopPositions(const QList<SampleAxis> &axes, const QStringList &values);

// The best value found after each evaluation, in the order given; failed
// evaluations (nothing) keep the best before them.
QList<std::optional<double>> bestSoFar(const QList<std::optional<double>> &values, bool maximise);

struct JobTable;

// The optimiser's view of a study: which table rows it moves, over which axes.
struct OptimisedRows
{
    QList<int> rows; // rows of the Looper Table
    QList<SampleAxis> axes;
    // Rows set in every proposed loop, no dimension: a single value or one
    // holding {loop}, made that loop's number.
    QList<int> setRows;
    QStringList setTexts;
};

// What a run's jobs tell about response `response` of `table`: a job done with
// a value is an evaluation, a job failed or done without one is a failure, any
// other is pending. A loop whose values lie off the axes is left out.
OptimiseHistory historyOf(const JobTable &table, int response, const QList<QStringList> &loops,
                          const OptimisedRows &optimised);

// The loops with each proposed point after them: a copy of the last loop with
// the optimised rows set to the proposed values and the set rows to theirs.
QList<QStringList> loopsWithProposals(const QList<QStringList> &loops, const OptimisedRows &optimised,
                                      const QList<QList<qint64>> &points);
