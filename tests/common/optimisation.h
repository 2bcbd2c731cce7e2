/*
 * Supplies two closed-form functions and a loop that minimises one of them without running a
 * simulator. bestAfter takes points as offsets along the axes, turns them into the texts a loop
 * would hold, and evaluates the function on the numbers those texts read back as. Each result
 * joins a history that is handed whole to proposeLoops for the next round, and the smallest value
 * found is the answer.
 */
#pragma once

// Known test functions and a whole optimisation over them, as the command
// line runs it; shared by the optimiser's test and its benchmark.

#include "results/optimiser.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <functional>

namespace optimisation {

using Function = std::function<double(const QList<double> &)>;

// Reads only the first two numbers. At x1 = pi, x2 = 2.275 the squared term is 2.275 - 1.275 + 5 -
// 6 = 0 and the cosine is -1, which leaves 10 * t, about 0.3979.
inline double branin(const QList<double> &v)
{
    const double x1 = v.at(0), x2 = v.at(1);
    const double pi = 3.14159265358979323846;
    const double b = 5.1 / (4 * pi * pi), c = 5 / pi, t = 1 / (8 * pi);
    return std::pow(x2 - b * x1 * x1 + c * x1 - 6, 2) + 10 * (1 - t) * std::cos(x1) + 10;
}

// Needs six numbers. Each exponential is at most 1, so the result is negative and cannot go below
// -(1.0 + 1.2 + 3.0 + 3.2) = -8.4.
inline double hartmann6(const QList<double> &x)
{
    static const double alpha[4] = {1.0, 1.2, 3.0, 3.2};
    static const double a[4][6] = {{10, 3, 17, 3.5, 1.7, 8},
                                   {0.05, 10, 17, 0.1, 8, 14},
                                   {3, 3.5, 1.7, 10, 17, 8},
                                   {17, 8, 0.05, 10, 0.1, 14}};
    static const double p[4][6] = {{0.1312, 0.1696, 0.5569, 0.0124, 0.8283, 0.5886},
                                   {0.2329, 0.4135, 0.8307, 0.3736, 0.1004, 0.9991},
                                   {0.2348, 0.1451, 0.3522, 0.2883, 0.3047, 0.6650},
                                   {0.4047, 0.8828, 0.8732, 0.5743, 0.1091, 0.0381}};
    double sum = 0;
    for (int i = 0; i < 4; ++i) {
        double e = 0;
        for (int j = 0; j < 6; ++j)
            e += a[i][j] * std::pow(x.at(j) - p[i][j], 2);
        sum += alpha[i] * std::exp(-e);
    }
    return -sum;
}

// Each text must be one parseSampleAxis accepts, because its result is dereferenced without a
// check.
inline QList<SampleAxis> axesOf(const QStringList &texts)
{
    QList<SampleAxis> axes;
    for (const QString &t : texts)
        axes.append(*parseSampleAxis(t));
    return axes;
}

// Offsets pair with axes by position, so there must be at least one for each axis.
inline QStringList valuesOf(const QList<SampleAxis> &axes, const QList<qint64> &offsets)
{
    QStringList values;
    for (qsizetype j = 0; j < axes.size(); ++j)
        values.append(axes.at(j).valueAt(offsets.at(j)));
    return values;
}

// One optimisation as the command line runs it: an initial Latin hypercube,
// then rounds of `batch` proposals, each loop evaluated from its written values.
// Not a number when a round came short or repeated a loop.
inline double bestAfter(const QList<SampleAxis> &axes, const Function &f, quint64 seed, int initial,
                        int budget, int batch)
{
    OptimiseHistory history;
    QSet<QStringList> seen;
    bool repeated = false;
    auto evaluate = [&](const QList<qint64> &offsets) {
        const QStringList values = valuesOf(axes, offsets);
        // Looked up before the insert; afterwards every loop would count as a repeat.
        if (seen.contains(values))
            repeated = true;
        seen.insert(values);
        QList<double> numbers;
        for (const QString &v : values)
            numbers.append(v.toDouble());
        // Positions are read back from the texts, and done and values grow together, so one index
        // names the same loop in both.
        history.done.append(*loopPositions(axes, values));
        history.values.append(f(numbers));
    };
    SampleDesign design;
    design.method = SampleMethod::LatinHypercube;
    design.count = initial;
    design.seed = seed;
    for (const auto &point : samplePoints(design, axes))
        evaluate(point);
    while (history.done.size() < budget) {
        ProposalRequest request;
        request.axes = axes;
        request.history = history;
        // The last round is cut to what the budget leaves: 10 initial loops, a budget of 30 and
        // batches of 8 give rounds of 8, 8 and 4.
        request.count = std::min<qint64>(batch, budget - history.done.size());
        request.seed = seed;
        const Proposals proposals = proposeLoops(request);
        if (proposals.points.size() != request.count || repeated)
            return std::nan("");
        for (const auto &point : proposals.points)
            evaluate(point);
    }
    return *std::min_element(history.values.cbegin(), history.values.cend());
}

} // namespace optimisation
