/*
 * Builds the data behind the results charts: points, curves, cells or bars with their axes, title
 * and note; nothing is drawn here. The builders that take a table walk `shown`, a list of indexes
 * into table.jobs that must be in range. The axis that places jobs is made before they are placed:
 * responseChart and directoryChart hand theirs to pointsChart, while heatChart sorts jobs into
 * cells through two HeatAxis objects. Points and curves keep the job's index, by which pointTip
 * can describe it. sensitivityChart instead filters a finished report and passes its bars to
 * barChart.
 */
#include "results/jobcharts.h"

#include "results/optimiser.h"
#include "results/resultslayout.h"

#include <QDir>
#include <QHash>
#include <QSet>

#include <cmath>
#include <limits>

namespace {

// A heat map axis keeps each value as its own column up to this many.
constexpr int heatCategories = 12;
// A row with 13 or more number values is cut into this many ranges, so its axis can have fewer
// columns than one that keeps every value.
constexpr int heatBins = 10;
// Curves beyond these are left out (and said so): the chart stays readable and quick.
constexpr int mostLegend = 10;

// A non-finite number counts as no value, which keeps infinities and NaN out of the axis ranges
// and means built from it. An index outside the job's responses yields a default ResponseValue
// rather than a failed access.
std::optional<double> responseOf(const JobRow &job, int response)
{
    const ResponseValue &value = job.responses.value(response);
    if (value.value && std::isfinite(*value.value))
        return value.value;
    return std::nullopt;
}

QString responseName(const JobTable &table, int response)
{
    return table.responses.value(response).name;
}

// directoryChart uses this text both as the category and as the key to look it up, so both must
// come from here to match.
QString directoryName(const JobRow &job)
{
    return job.directory.isEmpty() ? QStringLiteral(".") : QDir::toNativeSeparators(job.directory);
}

// A y axis over the values there are; a chart with none still has one.
ChartAxis responseAxis(const QString &title, const QList<double> &values)
{
    if (values.isEmpty())
        return numberAxis(title, 0, 1, ScaleKind::Linear);
    QStringList texts;
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (double value : values) {
        low = std::min(low, value);
        high = std::max(high, value);
    }
    // Responses are as they come; only values spread over decades go on a log scale.
    const bool decades = low > 0 && high >= low * 1000;
    // 0.5 to 600 is a ratio of 1200 and goes on a log scale; 1 to 900 stays linear, as does any
    // range that reaches zero or below.
    return numberAxis(title, low, high, decades ? ScaleKind::Log : ScaleKind::Linear);
}

QString withoutValueNote(qsizetype count, const QString &name)
{
    if (count == 0)
        return {};
    return count == 1 ? QStringLiteral("1 job has no value of %1").arg(name)
                      : QStringLiteral("%1 jobs have no value of %2").arg(count).arg(name);
}

// Points for jobs placed by `xOf`, and the spread where several share an x.
Chart pointsChart(const JobTable &table, int response, const QList<int> &shown, ChartAxis x,
                  const std::function<std::optional<double>(const JobRow &)> &xOf)
{
    Chart chart;
    chart.kind = Chart::Kind::Points;
    // The parameter is the callee's own copy, so moving it leaves intact the caller's axis, which
    // `xOf` still reads in the loop below.
    chart.x = std::move(x);
    QList<double> values;
    qsizetype without = 0;
    QHash<double, QList<double>> byX;
    for (int j : shown) {
        const JobRow &job = table.jobs.at(j);
        // A job with no place along x is dropped before its value is looked at, so the note does
        // not count it.
        const auto at = xOf(job);
        if (!at)
            continue;
        const auto value = responseOf(job, response);
        const bool failed = job.state == JobState::Failed;
        // A failed job without a value still gets a point, with NaN for y, so its place along x is
        // kept. It stays out of `values` and `byX`, because a NaN there would spoil the axis and
        // the mean. A failed job that has a value is treated like the others, only flagged.
        if (!value) {
            ++without;
            if (failed)
                chart.points.append({*at, std::numeric_limits<double>::quiet_NaN(), j, true});
            continue;
        }
        values.append(*value);
        // Grouping is by exact equality of x, which works because equal texts give equal axis
        // values.
        byX[*at].append(*value);
        chart.points.append({*at, *value, j, failed});
    }
    const QString name = responseName(table, response);
    chart.y = responseAxis(name, values);
    chart.title = name + QStringLiteral(" against ") + chart.x.title;
    for (auto it = byX.cbegin(); it != byX.cend(); ++it) {
        if (it->size() < 2)
            continue;
        // Low and high start from the first value and the loop widens them: values 2, 4 and 9 give
        // low 2, high 9 and mean 5.
        ChartSpread spread{it.key(), it->first(), it->first(), 0, int(it->size())};
        double sum = 0;
        for (double value : *it) {
            spread.low = std::min(spread.low, value);
            spread.high = std::max(spread.high, value);
            sum += value;
        }
        spread.mean = sum / it->size();
        chart.spreads.append(spread);
    }
    // QHash iterates in no fixed order, so sorting makes the same table give the same list.
    std::sort(chart.spreads.begin(), chart.spreads.end(),
              [](const ChartSpread &a, const ChartSpread &b) { return a.x < b.x; });
    chart.note = withoutValueNote(without, name);
    return chart;
}

// A heat map axis: each value a column, or ranges of equal width (in the
// logarithm for a log row) when there are many.
struct HeatAxis
{
    // Holds categories in both cases, either the values themselves or one label per range, so a
    // cell's column or row is an index into it.
    ChartAxis axis;
    // Categories here means one cell per value, even when the values are numbers; Linear or Log
    // means cellOf computes a range.
    ScaleKind scale = ScaleKind::Categories;
    // For a Log scale, low and high hold base-ten logarithms, not the values.
    double low = 0;
    double high = 0;
    // Gives the cell index for a text, or -1 when it has none. On a linear row from 0 to 50, 23
    // gives t = 0.46 and cell 4. The top value 50 gives t = 1 and would be cell 10, so the clamp
    // puts it in the last one, 9.
    int cellOf(const QString &text) const
    {
        if (scale == ScaleKind::Categories)
            return axis.categoryIndex.value(text, -1);
        const auto number = chartNumber(text);
        if (!number || (scale == ScaleKind::Log && *number <= 0))
            return -1;
        const double v = scale == ScaleKind::Log ? std::log10(*number) : *number;
        const double t = high > low ? (v - low) / (high - low) : 0;
        return std::clamp(int(t * heatBins), 0, heatBins - 1);
    }
};

HeatAxis heatAxis(const QString &title, const QStringList &values)
{
    HeatAxis heat;
    const QStringList distinct = orderedValues(values);
    heat.scale = scaleOf(distinct);
    if (heat.scale == ScaleKind::Categories || distinct.size() <= heatCategories) {
        // Overrides the number scale scaleOf may have found, so that cellOf looks the text up
        // instead of computing a range.
        heat.scale = ScaleKind::Categories;
        heat.axis = categoryAxis(title, distinct);
        return heat;
    }
    heat.low = std::numeric_limits<double>::infinity();
    heat.high = -heat.low;
    for (const QString &text : distinct) {
        const double number = *chartNumber(text);
        // Log is chosen only when all the numbers are above zero, so the logarithm is defined for
        // each.
        const double v = heat.scale == ScaleKind::Log ? std::log10(number) : number;
        heat.low = std::min(heat.low, v);
        heat.high = std::max(heat.high, v);
    }
    QStringList labels;
    const double width = (heat.high - heat.low) / heatBins;
    for (int i = 0; i < heatBins; ++i) {
        double middle = heat.low + (i + 0.5) * width;
        double step = width;
        if (heat.scale == ScaleKind::Log) {
            middle = std::pow(10.0, middle);
            // The width is in decades, so the range's size in plain units depends on where it
            // lies. For 1 to 100000 the width is 0.5, the first middle is 10^0.25 = 1.78 and the
            // step about 3.8.
            step = middle * (std::pow(10.0, width) - 1);
        }
        // A tenth of the step gives one more digit than the step alone: ranges of width 5 starting
        // at 0 have the middle 2.5, which would otherwise be printed as a whole number.
        labels.append(tickLabel(middle, step / 10));
    }
    // Label i belongs to range i, the number cellOf computes, so the order of the labels must not
    // change.
    heat.axis = categoryAxis(title, labels);
    return heat;
}

} // namespace

Chart responseChart(const JobTable &table, int response, int varied, const QList<int> &shown)
{
    QStringList values;
    values.reserve(shown.size());
    for (int j : shown)
        values.append(table.jobs.at(j).varied.value(varied));
    // Built from the shown jobs alone, so hiding jobs can change the range, the categories and
    // even the kind of scale.
    const ChartAxis x = valueAxis(table.variedLabels.value(varied), values);
    return pointsChart(table, response, shown, x,
                       [&x, varied](const JobRow &job) { return axisValue(x, job.varied.value(varied)); });
}

Chart directoryChart(const JobTable &table, int response, const QList<int> &shown)
{
    QStringList directories;
    for (int j : shown)
        directories.append(directoryName(table.jobs.at(j)));
    // Duplicates must go before categoryAxis, which gives each entry a slot of its own.
    // Directories keep the order in which the shown jobs first name them.
    QStringList distinct;
    QSet<QString> seen;
    for (const QString &directory : std::as_const(directories))
        if (!seen.contains(directory)) {
            seen.insert(directory);
            distinct.append(directory);
        }
    const ChartAxis x = categoryAxis(QStringLiteral("Run directory"), distinct);
    return pointsChart(table, response, shown, x,
                       [&x](const JobRow &job) { return axisValue(x, directoryName(job)); });
}

Chart heatChart(const JobTable &table, int response, int variedX, int variedY, const QList<int> &shown)
{
    QStringList xValues;
    QStringList yValues;
    for (int j : shown) {
        xValues.append(table.jobs.at(j).varied.value(variedX));
        yValues.append(table.jobs.at(j).varied.value(variedY));
    }
    const HeatAxis x = heatAxis(table.variedLabels.value(variedX), xValues);
    const HeatAxis y = heatAxis(table.variedLabels.value(variedY), yValues);
    Chart chart;
    chart.kind = Chart::Kind::Heat;
    chart.x = x.axis;
    chart.y = y.axis;
    chart.heatTitle = responseName(table, response);
    chart.title =
        chart.heatTitle + QStringLiteral(" over ") + chart.x.title + QStringLiteral(" and ") + chart.y.title;
    QHash<qint64, std::pair<double, int>> sums;
    qsizetype without = 0;
    for (int j : shown) {
        const JobRow &job = table.jobs.at(j);
        const auto value = responseOf(job, response);
        const int column = x.cellOf(job.varied.value(variedX));
        const int row = y.cellOf(job.varied.value(variedY));
        // Counted before the cell is checked, so the note covers jobs without a value whether or
        // not they have a place on the map.
        if (!value) {
            ++without;
            continue;
        }
        if (column < 0 || row < 0)
            continue;
        // Packs both indexes into one key, the row in the upper 32 bits: row 2, column 3 is 2 *
        // 2^32 + 3. The check above matters here, since a column of -1 would set the row's bits
        // too. A new key starts with sum 0 and count 0.
        auto &sum = sums[qint64(row) << 32 | column];
        sum.first += *value;
        ++sum.second;
    }
    chart.heatLow = std::numeric_limits<double>::infinity();
    chart.heatHigh = -chart.heatLow;
    for (auto it = sums.cbegin(); it != sums.cend(); ++it) {
        const HeatCell cell{int(it.key() & 0xffffffff), int(it.key() >> 32), it->first / it->second,
                            it->second};
        chart.heatLow = std::min(chart.heatLow, cell.value);
        chart.heatHigh = std::max(chart.heatHigh, cell.value);
        chart.cells.append(cell);
    }
    // Without cells the ends would stay infinite, so the colour scale falls back to 0 to 1.
    if (chart.cells.isEmpty()) {
        chart.heatLow = 0;
        chart.heatHigh = 1;
    }
    // Fixes the order row by row, since the hash gives its cells in no set order.
    std::sort(chart.cells.begin(), chart.cells.end(), [](const HeatCell &a, const HeatCell &b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    chart.note = withoutValueNote(without, chart.heatTitle);
    return chart;
}

// Entry i of `curves` belongs to the job shown.at(i), so both lists must be in the same order; the
// loop ends with the shorter one. A negative `colourBy` means no row colours the curves, which
// then keep the default colour and get no legend.
Chart curvesChart(const JobTable &table, int response, const QList<ResponseCurve> &curves, int colourBy,
                  const QList<int> &shown)
{
    Chart chart;
    chart.kind = Chart::Kind::Curves;
    const QString name = responseName(table, response);
    // Binding to a member of the returned copy keeps that whole copy alive until the end of the
    // function.
    const ResponseRule &rule = table.responses.value(response).rule;
    chart.title = QStringLiteral("Curves of ") + name;
    QStringList colourValues;
    for (int j : shown)
        colourValues.append(table.jobs.at(j).varied.value(colourBy));
    const ChartAxis colourAxis =
        colourBy >= 0 ? valueAxis(table.variedLabels.value(colourBy), colourValues) : ChartAxis{};
    double xLow = std::numeric_limits<double>::infinity();
    double xHigh = -xLow;
    double yLow = xLow;
    double yHigh = -xLow;
    qsizetype without = 0;
    for (int i = 0; i < shown.size() && i < curves.size(); ++i) {
        const ResponseCurve &read = curves.at(i);
        if (!read.reason.isEmpty() || read.x.isEmpty()) {
            ++without;
            continue;
        }
        // Goes on rather than stops, so that `without` still counts the later jobs and the note's
        // total is right. Curves skipped here do not stretch the axes.
        if (chart.curves.size() >= mostCurves)
            continue;
        ChartCurve curve;
        curve.job = shown.at(i);
        for (int k = 0; k < read.x.size() && k < read.y.size(); ++k) {
            const double px = read.x.at(k);
            const double py = read.y.at(k);
            // Only the bad point is dropped; the curve goes on with its next finite one.
            if (!std::isfinite(px) || !std::isfinite(py))
                continue;
            curve.points.append({px, py});
            xLow = std::min(xLow, px);
            xHigh = std::max(xHigh, px);
            yLow = std::min(yLow, py);
            yHigh = std::max(yHigh, py);
        }
        if (colourBy >= 0) {
            // Categories take a colour by index, numbers by their position along the colour axis.
            // A job whose value has no place there gets the first group's colour or the low end of
            // the scale.
            const auto at = axisValue(colourAxis, colourValues.at(i));
            const double t = at ? colourAxis.position(*at) : 0;
            curve.colour =
                colourAxis.kind == ScaleKind::Categories ? groupColour(int(at.value_or(0))) : scaleColour(t);
        }
        chart.curves.append(std::move(curve));
    }
    // The four limits change together, so an infinite xLow means no finite point was read and all
    // of them need a fallback.
    if (!std::isfinite(xLow)) {
        xLow = yLow = 0;
        xHigh = yHigh = 1;
    }
    chart.x = numberAxis(rule.kind == ResponseRule::Kind::Column ? QStringLiteral("first column")
                                                                 : QStringLiteral("x"),
                         xLow, xHigh, ScaleKind::Linear);
    chart.y = numberAxis(rule.column.isEmpty() ? name : rule.column, yLow, yHigh, ScaleKind::Linear);
    if (colourBy >= 0) {
        if (colourAxis.kind == ScaleKind::Categories) {
            for (int i = 0; i < colourAxis.categories.size() && i < mostLegend; ++i)
                chart.legend.append({colourAxis.categories.at(i), groupColour(i)});
        } else {
            // Ticks are added from the highest down. Each takes its colour through the same
            // position and scaleColour as the curves, so legend and curves agree.
            const qsizetype ticks = colourAxis.ticks.size();
            for (qsizetype i = ticks - 1; i >= 0; --i)
                chart.legend.append({colourAxis.title + QStringLiteral(" ") + colourAxis.ticks.at(i).label,
                                     scaleColour(colourAxis.position(colourAxis.ticks.at(i).value))});
        }
    }
    QStringList notes;
    // The total leaves out jobs without a curve, which the second note reports on its own.
    if (shown.size() - without > mostCurves)
        notes.append(QStringLiteral("the first %1 of %2 curves").arg(mostCurves).arg(shown.size() - without));
    if (without > 0)
        notes.append(withoutValueNote(without, name));
    chart.note = notes.join(QStringLiteral("; "));
    return chart;
}

Chart bestSoFarChart(const JobTable &table, int response, bool maximise, const QList<int> &shown)
{
    // Sorted by job index, which serves as the order of evaluation, whatever order the caller
    // shows the jobs in.
    QList<int> order = shown;
    std::sort(order.begin(), order.end());
    Chart chart;
    chart.kind = Chart::Kind::Points;
    const QString name = responseName(table, response);
    chart.title = (maximise ? QStringLiteral("Highest ") : QStringLiteral("Lowest ")) + name +
                  QStringLiteral(" so far");
    QList<std::optional<double>> values;
    QList<int> jobs;
    for (int j : std::as_const(order)) {
        const JobRow &job = table.jobs.at(j);
        // Jobs still to run or running are no evaluation yet.
        if (job.state != JobState::Done && job.state != JobState::Failed)
            continue;
        values.append(responseOf(job, response));
        jobs.append(j);
    }
    // Read index for index beside `values` and `jobs`, so the three must stay aligned.
    const QList<std::optional<double>> best = bestSoFar(values, maximise);
    ChartCurve line;
    line.colour = 0xffe07b18;
    QList<double> seen;
    int bestPoint = -1;
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        // Numbers the ended jobs from 1, not by their index in the table. A job that ended without
        // a value still uses up a number.
        const double x = double(i + 1);
        const bool failed = table.jobs.at(jobs.at(i)).state == JobState::Failed;
        if (values.at(i)) {
            seen.append(*values.at(i));
            chart.points.append({x, *values.at(i), jobs.at(i), failed});
            // The first job to reach the best value is the one found.
            if (best.at(i) && (i == 0 || best.at(i - 1) != best.at(i)))
                bestPoint = int(chart.points.size() - 1);
        } else if (failed) {
            chart.points.append({x, std::numeric_limits<double>::quiet_NaN(), jobs.at(i), true});
        }
        // If the best values are 5, 5, 3, the line runs (1,5), (2,5), (3,5), (3,3): flat, then
        // straight down at the third evaluation. The marked point moves from the first job to the
        // third.
        if (best.at(i)) {
            // A step: the best holds until the evaluation that betters it.
            if (!line.points.isEmpty() && line.points.constLast().y() != *best.at(i))
                line.points.append({x, line.points.constLast().y()});
            line.points.append({x, *best.at(i)});
        }
    }
    // Marked only after the loop, because `bestPoint` moves with each improvement and just the
    // last one may carry the mark.
    if (bestPoint >= 0)
        chart.points[bestPoint].best = true;
    if (!line.points.isEmpty())
        chart.curves.append(line);
    // The upper end is at least 2, so a single evaluation does not leave a span of nothing.
    chart.x = numberAxis(QStringLiteral("Evaluation"), 1, std::max<double>(2, double(jobs.size())),
                         ScaleKind::Linear);
    chart.y = responseAxis(name, seen);
    if (bestPoint >= 0) {
        const JobRow &job = table.jobs.at(chart.points.at(bestPoint).job);
        // The last three texts are filled in by one call, so a percent sign and digit inside a
        // directory or response name is not taken for a place to fill.
        chart.note =
            QStringLiteral("Best: loop %1%2, %3 = %4")
                .arg(job.loop)
                .arg(job.directory.isEmpty() ? QString() : QStringLiteral(" in ") + directoryName(job), name,
                     QString::number(chart.points.at(bestPoint).y, 'g', 8));
    } else {
        chart.note = jobs.isEmpty() ? QStringLiteral("No job has ended yet")
                                    : QStringLiteral("No job has given a value of %1 yet").arg(name);
    }
    return chart;
}

Chart barChart(const QString &title, const QList<ChartBar> &bars)
{
    Chart chart;
    chart.kind = Chart::Kind::Bars;
    chart.title = title;
    QStringList labels;
    // Both ends start at 0, so the axis always includes the line the bars are measured from.
    double low = 0;
    double high = 0;
    for (const ChartBar &bar : bars) {
        if (!labels.contains(bar.label))
            labels.append(bar.label);
        if (!chart.measures.contains(bar.measure))
            chart.measures.append(bar.measure);
        // A bounded bar also stretches the axis to its interval: 0.4 with bounds -0.1 and 0.9
        // needs -0.1 to 0.9. For an unbounded bar the value is repeated and its low and high are
        // ignored. Non-finite numbers do not count towards the range, though the bar itself is
        // kept.
        for (double value :
             {bar.value, bar.bounded ? bar.low : bar.value, bar.bounded ? bar.high : bar.value})
            if (std::isfinite(value)) {
                low = std::min(low, value);
                high = std::max(high, value);
            }
    }
    chart.x = categoryAxis(QStringLiteral("Row"), labels);
    // With no bars, or only zeros, high equals low and the axis becomes 0 to 1.
    chart.y = numberAxis(QString(), low, high > low ? high : low + 1, ScaleKind::Linear);
    chart.bars = bars;
    return chart;
}

Chart sensitivityChart(const SensitivityReport &report, const QString &response, const QString &directory)
{
    QList<ChartBar> bars;
    QString method;
    for (const SensitivityLine &line : report.lines) {
        if (line.response != response || line.directory != directory)
            continue;
        const IndexEstimate &estimate = line.estimate;
        // A missing bound is filled with the estimate itself, and the bar counts as bounded only
        // when the report has both.
        bars.append({line.row, line.measure, estimate.value, estimate.low.value_or(estimate.value),
                     estimate.high.value_or(estimate.value), estimate.low && estimate.high});
        method = line.method;
    }
    Chart chart = barChart(QStringLiteral("Which row matters for ") + response +
                               (directory.isEmpty() ? QString() : QStringLiteral(" in ") + directory),
                           bars);
    // Replaces the title barChart gave with the method of the last matching line; it is empty when
    // no line matched.
    chart.x.title = method;
    chart.note = halvingNote(report);
    return chart;
}

// `job` indexes table.jobs and must be in range, so a point's default of -1 must not be passed.
QString pointTip(const JobTable &table, int job)
{
    const JobRow &row = table.jobs.at(job);
    QStringList lines;
    lines.append((row.directory.isEmpty() ? QString() : directoryName(row) + QStringLiteral(", ")) +
                 QStringLiteral("Loop %1").arg(row.loop));
    for (int v = 0; v < table.variedLabels.size(); ++v)
        lines.append(table.variedLabels.at(v) + QStringLiteral(": ") + row.varied.value(v));
    for (int r = 0; r < table.responses.size(); ++r) {
        const ResponseValue &value = row.responses.value(r);
        // Reads the value directly rather than through responseOf, so a number the charts leave
        // out as non-finite is still printed here. Without a number, the reason is given if there
        // is one.
        lines.append(table.responses.at(r).name + QStringLiteral(": ") +
                     (value.value              ? QString::number(*value.value, 'g', 8)
                      : value.reason.isEmpty() ? QStringLiteral("none")
                                               : QStringLiteral("none (") + value.reason + u')'));
    }
    lines.append(jobStateWord(row.state));
    return lines.join(u'\n');
}
