#pragma once

#include "results/chart.h"
#include "results/jobtable.h"
#include "results/sensitivity.h"

#include <QList>
#include <QString>

// The charts of a table of jobs. `shown` lists the jobs drawn (indices into
// table.jobs), so the window's filters and the page pick alike; a point's
// `job` is such an index.

// A response against a varied row: one point per job, failed jobs marked,
// and where several jobs share a value, their spread and mean.
Chart responseChart(const JobTable &table, int response, int varied, const QList<int> &shown);
// A response against the run directory, one category each.
Chart directoryChart(const JobTable &table, int response, const QList<int> &shown);
// The mean of a response over two varied rows; rows with many values are
// gathered into ranges.
Chart heatChart(const JobTable &table, int response, int variedX, int variedY, const QList<int> &shown);
// A chart of curves draws at most this many; no more are read for one.
inline constexpr int mostCurves = 400;
// The curves of a column source, one per job of `shown` (curves parallel to
// it), coloured by a varied row (-1: one colour).
Chart curvesChart(const JobTable &table, int response, const QList<ResponseCurve> &curves, int colourBy,
                  const QList<int> &shown);
// An optimisation's progress: the best value of a response so far (the
// lowest, or the highest when maximising) against the evaluation number,
// over the jobs that ended in table order; each job's own value a point, the
// best job marked.
Chart bestSoFarChart(const JobTable &table, int response, bool maximise, const QList<int> &shown);
// Indices of each row with their bounds, one colour per measure.
Chart barChart(const QString &title, const QList<ChartBar> &bars);
// The indices of one response in one run directory as bars with their
// bounds, the loops that would halve the widest interval said below.
Chart sensitivityChart(const SensitivityReport &report, const QString &response, const QString &directory);

// What hovering a point says: the job, its varied values and its responses.
QString pointTip(const JobTable &table, int job);
