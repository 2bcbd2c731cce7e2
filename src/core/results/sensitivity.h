#pragma once

#include "results/jobtable.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Which parameter matters: sensitivity indices of each response to each row
// a study varies, estimated from the jobs' numbers. Every run directory is a
// model of its own.

// A value with its 95% interval; the interval is empty where no resampling
// gives one.
struct IndexEstimate
{
    double value = 0;
    std::optional<double> low;
    std::optional<double> high;
};

// How a study's loops are laid out, told from their values.
enum class SensitivityDesign { Saltelli, OneAtATime, GivenData };

// First-order and total indices from groups of k + 2 outputs (A, B, then A
// with input j from B), as a Saltelli study lays its loops out: S1 by
// Saltelli et al. (2010), ST by Jansen (1999), each over the variance of the
// A and B outputs, with percentile bounds from `resamples` bootstrap draws of
// the groups.
struct SaltelliIndices
{
    QList<IndexEstimate> first;
    QList<IndexEstimate> total;
};
SaltelliIndices saltelliIndices(const QList<double> &outputs, int k, int resamples = 1000, quint64 seed = 1);

// First-order indices from any points (x[i][j]: input j of point i) by the
// correlation ratio over bins of equal count along each input (or its
// categories), corrected for the bins' own noise (epsilon squared), with
// bootstrap bounds. `categorical[j]` groups input j by its value.
QList<IndexEstimate> givenDataFirstOrder(const QList<QList<double>> &x, const QList<double> &y,
                                         const QList<bool> &categorical, int resamples = 200,
                                         quint64 seed = 1);
// The bins givenDataFirstOrder uses for n points.
int givenDataBins(qsizetype n);

// Elementary effects of a one-at-a-time study about a base point: the change
// of the output over the change of the input (or the change of the output
// for an input without numbers), their mean absolute value and their spread.
struct ElementaryEffects
{
    double muStar = 0;
    std::optional<double> sigma; // from two effects on
    int effects = 0;
};

// One line of --sensitivity's CSV.
struct SensitivityLine
{
    QString directory;
    QString response;
    QString row;
    QString measure; // S1, ST, mu_star, sigma
    IndexEstimate estimate;
    QString method;
};

struct SensitivityReport
{
    QList<SensitivityLine> lines;
    // Why a directory and response gave no indices ("no job of ... has a value").
    QStringList notes;
    // Loops to add (--extend) so the widest interval would be half as wide,
    // since an interval narrows as one over the root of the points; 0 when
    // no interval was estimated.
    qint64 loopsToHalveWidest = 0;
    qint64 pointsToHalveWidest = 0; // for a Saltelli study: base points (--extend N)
};

// The rows the study varied as inputs: the table's varied rows, less those
// holding a different text in every loop that is no number (a file name per
// loop is no parameter).
QList<int> sensitivityInputs(const JobTable &table);
SensitivityDesign designOf(const JobTable &table, const QList<int> &inputs, const QString &directory);

SensitivityReport sensitivityOf(const JobTable &table);
// "N more loops (--extend M) would halve the widest interval", or empty when
// no interval was estimated: quenlor-batch and the window say the same.
QString halvingNote(const SensitivityReport &report);

QByteArray sensitivityCsv(const SensitivityReport &report);
