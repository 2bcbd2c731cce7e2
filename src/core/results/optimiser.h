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
