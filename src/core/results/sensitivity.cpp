/*
 * Estimates how strongly each varied row drives each response, and writes the result as CSV or as
 * a note on how many more loops would narrow it. sensitivityOf handles each run directory
 * separately: it picks the rows that count as inputs, recognises the design from the order and
 * texts of the directory's jobs, and runs the matching estimator. Two of the three estimators add
 * percentile bounds by resampling; the one-at-a-time branch reports plain effects without bounds.
 * The widest interval over all directories and responses is remembered, and the counts in the
 * halving note are derived from it.
 */
#include "results/sensitivity.h"

#include "study/csv.h"
#include "study/sampling.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>

namespace {

// Varied texts are parsed by the same function as response texts, so both follow one idea of what
// a number is.
std::optional<double> numberOf(const QString &text)
{
    return responseNumber(text);
}

// Sample variance, with n - 1 as divisor. Fewer than two values give 0, which callers take as "no
// spread" before they divide by it.
double variance(const QList<double> &values)
{
    const qsizetype n = values.size();
    if (n < 2)
        return 0;
    const double mean = std::accumulate(values.begin(), values.end(), 0.0) / double(n);
    double sum = 0;
    for (double v : values)
        sum += (v - mean) * (v - mean);
    return sum / double(n - 1);
}

// The 2.5% and 97.5% points of the draws.
std::pair<double, double> bounds(QList<double> draws)
{
    // Works on its own copy, so the caller's draws keep their order. The list must not be empty;
    // callers make sure of that by asking for bounds only with more than one resample.
    std::sort(draws.begin(), draws.end());
    const auto at = [&](double q) {
        // Interpolates between neighbouring draws: with 101 draws the 2.5% point sits at position
        // 2.5, halfway between the sorted draws 2 and 3. The cap on the upper index keeps the last
        // position inside the list.
        const double position = q * double(draws.size() - 1);
        const qsizetype below = qsizetype(std::floor(position));
        const qsizetype above = std::min<qsizetype>(below + 1, draws.size() - 1);
        return draws.at(below) + (position - double(below)) * (draws.at(above) - draws.at(below));
    };
    return {at(0.025), at(0.975)};
}

// Bins of equal count along the sorted input, or one bin per category; the
// correlation ratio corrected for the bins' own noise.
double binnedFirstOrder(const QList<double> &x, const QList<double> &y, const QList<qsizetype> &picks,
                        bool categorical)
{
    // The picks are indices into x and y and may repeat, as they do in a resample, so n counts
    // picks and not distinct points.
    const qsizetype n = picks.size();
    if (n < 4)
        return 0;
    // Holds positions within the picks, not point numbers, hence the double lookup below. The sort
    // leaves the order of equal inputs open, which does not change the bins because equal inputs
    // share one.
    QList<qsizetype> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](qsizetype a, qsizetype b) { return x.at(picks.at(a)) < x.at(picks.at(b)); });
    double mean = 0;
    for (qsizetype i : picks)
        mean += y.at(i);
    mean /= double(n);
    double total = 0;
    for (qsizetype i : picks)
        total += (y.at(i) - mean) * (y.at(i) - mean);
    // A constant response has no variance to explain, and the ratio at the end would divide by
    // zero.
    if (total <= 0)
        return 0;
    double within = 0;
    qsizetype bins = 0;
    const int wanted = givenDataBins(n);
    qsizetype start = 0;
    while (start < n) {
        // Each bin takes at least one point, so the loop advances even when a long run of ties has
        // already passed the next boundary.
        qsizetype end = start + 1;
        if (categorical) {
            while (end < n && x.at(picks.at(order.at(end))) == x.at(picks.at(order.at(start))))
                ++end;
        } else {
            // Boundaries come from the whole count, so rounding does not build up: 10 points in 3
            // bins end at 3, 6 and 10. If ties stretch the first bin to 7, the second boundary of
            // 6 is already behind and that bin ends at 8 instead.
            end = std::max(end, qsizetype((bins + 1) * n / wanted));
            // Equal inputs stay in one bin.
            while (end < n && x.at(picks.at(order.at(end))) == x.at(picks.at(order.at(end - 1))))
                ++end;
        }
        double binMean = 0;
        for (qsizetype i = start; i < end; ++i)
            binMean += y.at(picks.at(order.at(i)));
        binMean /= double(end - start);
        for (qsizetype i = start; i < end; ++i) {
            const double d = y.at(picks.at(order.at(i))) - binMean;
            within += d * d;
        }
        ++bins;
        start = end;
    }
    // With a point per bin nothing is left to measure the noise within bins, and n - bins would be
    // a zero divisor. Categories that are all different end here.
    if (bins >= n)
        return 0;
    // Both sums are divided by their degrees of freedom, so an input without influence scatters
    // around 0 and can fall below it. Sorted outputs 1, 1, 3, 3 in two bins give 1; outputs 1, 3,
    // 1, 3 give 1 - (4/2)/(4/3) = -0.5.
    return 1.0 - (within / double(n - bins)) / (total / double(n - 1));
}

} // namespace

// The outputs are a flat list of groups of k + 2: the first base point, the second, then for each
// input the first point with that one input taken from the second. Position alone tells them
// apart, so a missing value must take its whole group out before the call. An incomplete group at
// the end is ignored, and with fewer than two groups no estimates are appended.
SaltelliIndices saltelliIndices(const QList<double> &outputs, int k, int resamples, quint64 seed)
{
    SaltelliIndices result;
    const int group = k + 2;
    const qsizetype n = k > 0 ? outputs.size() / group : 0;
    if (n < 2)
        return result;
    // Computes all indices from the chosen groups, once for the real estimate and once per
    // resample, so that both go through the same formula.
    const auto estimate = [&](const QList<qsizetype> &picks, QList<double> &first, QList<double> &total) {
        QList<double> ab;
        ab.reserve(2 * picks.size());
        for (qsizetype g : picks) {
            ab.append(outputs.at(g * group));
            ab.append(outputs.at(g * group + 1));
        }
        // Pools only the two base points of each group; the mixed points share inputs with them
        // and would distort the variance.
        const double v = variance(ab);
        first.resize(k);
        total.resize(k);
        for (int j = 0; j < k; ++j) {
            double s = 0;
            double t = 0;
            for (qsizetype g : picks) {
                const double a = outputs.at(g * group);
                const double b = outputs.at(g * group + 1);
                const double m = outputs.at(g * group + 2 + j);
                // The first-order sum multiplies the second point's output by the change caused by
                // taking input j from it; the total sum squares that same change. Groups (1, 3, 3)
                // and (3, 1, 1) with k = 1 have variance 4/3 and sums 4 and 8, so both indices
                // come out as 1.5: small samples can exceed 1.
                s += b * (m - a);
                t += (a - m) * (a - m);
            }
            // A response without spread gets indices of 0 instead of a division by zero.
            first[j] = v > 0 ? s / double(picks.size()) / v : 0;
            total[j] = v > 0 ? t / (2.0 * double(picks.size())) / v : 0;
        }
    };
    QList<qsizetype> all(n);
    std::iota(all.begin(), all.end(), 0);
    QList<double> first;
    QList<double> total;
    estimate(all, first, total);
    QList<QList<double>> firstDraws(k);
    QList<QList<double>> totalDraws(k);
    StudyRandom random(seed, 0x5a17e111);
    QList<qsizetype> picks(n);
    for (int r = 0; r < resamples; ++r) {
        // Whole groups are drawn with replacement, never single outputs, because the formulas need
        // the points of a group together. One draw serves every input.
        for (qsizetype &p : picks)
            p = qsizetype(random.below(quint64(n)));
        QList<double> f;
        QList<double> t;
        estimate(picks, f, t);
        for (int j = 0; j < k; ++j) {
            firstDraws[j].append(f.at(j));
            totalDraws[j].append(t.at(j));
        }
    }
    for (int j = 0; j < k; ++j) {
        IndexEstimate s1{first.at(j), {}, {}};
        IndexEstimate st{total.at(j), {}, {}};
        // One draw or none says nothing about spread, so the bounds stay empty; this also keeps
        // bounds() from being given an empty list.
        if (resamples > 1) {
            const auto [lo1, hi1] = bounds(firstDraws.at(j));
            const auto [loT, hiT] = bounds(totalDraws.at(j));
            s1.low = lo1;
            s1.high = hi1;
            st.low = loT;
            st.high = hiT;
        }
        result.first.append(s1);
        result.total.append(st);
    }
    return result;
}

// Held between 2 and 200: 10 points get 3 bins, 100 get 10, and the growth stops at around 40000
// points.
int givenDataBins(qsizetype n)
{
    // About the root of the points, so that both the number of bins and the
    // points in each grow with the study.
    return int(std::clamp<qsizetype>(qsizetype(std::lround(std::sqrt(double(n)))), 2, 200));
}

// x is indexed [point][input] and needs a row for each value of y, as wide as its first row. A
// flag missing from `categorical` counts as numeric.
QList<IndexEstimate> givenDataFirstOrder(const QList<QList<double>> &x, const QList<double> &y,
                                         const QList<bool> &categorical, int resamples, quint64 seed)
{
    QList<IndexEstimate> result;
    const qsizetype n = y.size();
    const qsizetype k = x.isEmpty() ? 0 : x.constFirst().size();
    // Turned into one list per input, since the binning sorts and groups a single input at a time.
    QList<QList<double>> columns(k);
    for (qsizetype j = 0; j < k; ++j)
        for (qsizetype i = 0; i < n; ++i)
            columns[j].append(x.at(i).at(j));
    QList<qsizetype> all(n);
    std::iota(all.begin(), all.end(), 0);
    // One generator runs on through all inputs, so each input gets its own resamples, and the
    // bounds of a later input depend on how many came before it.
    StudyRandom random(seed, 0x61febead);
    for (qsizetype j = 0; j < k; ++j) {
        IndexEstimate estimate{binnedFirstOrder(columns.at(j), y, all, categorical.value(j)), {}, {}};
        // Below four points the estimate is a fixed 0, and resampling it would only yield a false
        // interval of no width.
        if (resamples > 1 && n >= 4) {
            QList<double> draws;
            QList<qsizetype> picks(n);
            for (int r = 0; r < resamples; ++r) {
                for (qsizetype &p : picks)
                    p = qsizetype(random.below(quint64(n)));
                draws.append(binnedFirstOrder(columns.at(j), y, picks, categorical.value(j)));
            }
            const auto [low, high] = bounds(draws);
            estimate.low = low;
            estimate.high = high;
        }
        result.append(estimate);
    }
    return result;
}

// Returns indices into table.variedRows, not the rows themselves; the other functions here use
// them to look up both the varied texts and the labels.
QList<int> sensitivityInputs(const JobTable &table)
{
    QList<int> inputs;
    // Each run directory repeats the loops: one is enough to judge a row.
    qsizetype firstDirectory = 0;
    // Counts the leading jobs that share the first job's directory, so the jobs must be listed
    // directory by directory. The size test comes first because an empty table has no first job.
    while (firstDirectory < table.jobs.size() &&
           table.jobs.at(firstDirectory).directory == table.jobs.constFirst().directory)
        ++firstDirectory;
    for (int c = 0; c < table.variedRows.size(); ++c) {
        bool numeric = true;
        for (qsizetype j = 0; j < firstDirectory && numeric; ++j)
            numeric = numberOf(table.jobs.at(j).varied.value(c)).has_value();
        // Words are an input when some repeat; a word per loop (a file name) is not.
        bool distinct = true;
        // Values red, blue, red stay an input because red repeats; three different file names do
        // not, since each would form a category of one point.
        if (!numeric) {
            QSet<QString> seen;
            for (qsizetype j = 0; j < firstDirectory && distinct; ++j) {
                const QString &value = table.jobs.at(j).varied.value(c);
                distinct = !seen.contains(value);
                seen.insert(value);
            }
        }
        // With fewer than two jobs repetition cannot be judged, so every row is kept.
        if (numeric || !distinct || table.jobs.size() < 2)
            inputs.append(c);
    }
    return inputs;
}

namespace {

// The pointers lead into table.jobs and hold only while the table is alive and its job list
// unchanged. Table order is kept, and both design tests rely on it.
QList<const JobRow *> jobsIn(const JobTable &table, const QString &directory)
{
    QList<const JobRow *> jobs;
    for (const JobRow &row : table.jobs)
        if (row.directory == directory)
            jobs.append(&row);
    return jobs;
}

// Compares texts, not numbers, so "1" and "1.0" count as different. With two inputs a group reads
// (1, 5), (2, 6), (2, 5), (1, 6): two base points, then the first with one input at a time taken
// from the second. At least two groups and no leftover job are required, because the estimator
// reads by position.
bool isSaltelli(const QList<const JobRow *> &jobs, const QList<int> &inputs)
{
    const qsizetype k = inputs.size();
    const qsizetype group = k + 2;
    if (k < 1 || jobs.size() < 2 * group || jobs.size() % group != 0)
        return false;
    for (qsizetype g = 0; g < jobs.size(); g += group) {
        const QStringList &a = jobs.at(g)->varied;
        const QStringList &b = jobs.at(g + 1)->varied;
        for (qsizetype j = 0; j < k; ++j) {
            const QStringList &m = jobs.at(g + 2 + j)->varied;
            for (qsizetype i = 0; i < k; ++i) {
                const int c = inputs.at(i);
                if (m.value(c) != (i == j ? b.value(c) : a.value(c)))
                    return false;
            }
        }
    }
    return true;
}

// The first loop is the base, and each later one must differ from it in exactly one input. A
// repeat of the base differs in none and so rules the design out.
bool isOneAtATime(const QList<const JobRow *> &jobs, const QList<int> &inputs)
{
    if (inputs.size() < 2 || jobs.size() < 2)
        return false;
    const QStringList &base = jobs.constFirst()->varied;
    for (qsizetype l = 1; l < jobs.size(); ++l) {
        int differing = 0;
        for (int c : inputs)
            differing += jobs.at(l)->varied.value(c) != base.value(c) ? 1 : 0;
        if (differing != 1)
            return false;
    }
    return true;
}

} // namespace

// Judged from all jobs of the directory, with or without values, so a failed job does not change
// the method. Loops that fit neither pattern are treated as given data, which asks nothing of
// their order.
SensitivityDesign designOf(const JobTable &table, const QList<int> &inputs, const QString &directory)
{
    const QList<const JobRow *> jobs = jobsIn(table, directory);
    if (isSaltelli(jobs, inputs))
        return SensitivityDesign::Saltelli;
    if (isOneAtATime(jobs, inputs))
        return SensitivityDesign::OneAtATime;
    return SensitivityDesign::GivenData;
}

SensitivityReport sensitivityOf(const JobTable &table)
{
    SensitivityReport report;
    const QList<int> inputs = sensitivityInputs(table);
    QStringList directories;
    for (const JobRow &row : table.jobs)
        if (!directories.contains(row.directory))
            directories.append(row.directory);
    // These four are shared by all directories and responses and always change together: they
    // describe the one interval that the halving counts are worked out from.
    double widest = 0;
    qint64 pointsBehindWidest = 0;
    bool widestSaltelli = false;
    int widestGroup = 1;
    const auto where = [](const QString &directory) {
        return directory.isEmpty() ? QString() : QStringLiteral(" in ") + directory;
    };
    const auto add = [&](const QString &directory, const QString &response, int input, const QString &measure,
                         const IndexEstimate &estimate, const QString &method) {
        report.lines.append(
            {directory, response, table.variedLabels.value(input), measure, estimate, method});
    };
    for (const QString &directory : directories) {
        const QList<const JobRow *> jobs = jobsIn(table, directory);
        const SensitivityDesign design = designOf(table, inputs, directory);
        for (qsizetype r = 0; r < table.responses.size(); ++r) {
            const QString &response = table.responses.at(r).name;
            // Empty when the job has no value for this response; each branch below decides what
            // such a gap costs.
            const auto valueOf = [r](const JobRow *job) { return job->responses.value(r).value; };
            if (inputs.isEmpty()) {
                report.notes.append(
                    QStringLiteral("%1%2: the study varies no row").arg(response, where(directory)));
                continue;
            }
            if (design == SensitivityDesign::Saltelli) {
                const int k = int(inputs.size());
                const int group = k + 2;
                QList<double> outputs;
                qsizetype skipped = 0;
                // A single missing value drops the whole group, since closing the gap would shift
                // every later output into the wrong role. The groups that remain are still
                // complete and in order.
                for (qsizetype g = 0; g + group <= jobs.size(); g += group) {
                    QList<double> values;
                    for (int i = 0; i < group; ++i)
                        if (const auto v = valueOf(jobs.at(g + i)))
                            values.append(*v);
                    if (values.size() == group)
                        outputs += values;
                    else
                        ++skipped;
                }
                // Only whole groups were added, so this division is exact.
                const qsizetype groups = outputs.size() / group;
                if (groups < 2) {
                    report.notes.append(QStringLiteral("%1%2: fewer than two whole groups of %3 loops have "
                                                       "a value")
                                            .arg(response, where(directory))
                                            .arg(group));
                    continue;
                }
                if (skipped > 0)
                    report.notes.append(
                        QStringLiteral("%1%2: %3 of %4 groups left out, a job without a value "
                                       "in each")
                            .arg(response, where(directory))
                            .arg(skipped)
                            .arg(skipped + groups));
                const SaltelliIndices indices = saltelliIndices(outputs, k);
                for (int j = 0; j < k; ++j) {
                    add(directory, response, inputs.at(j), QStringLiteral("S1"), indices.first.at(j),
                        QStringLiteral("saltelli-2010"));
                    add(directory, response, inputs.at(j), QStringLiteral("ST"), indices.total.at(j),
                        QStringLiteral("jansen-1999"));
                    // First-order and total intervals compete alike. Only a strictly wider one
                    // replaces the current, so the first of equals stays.
                    for (const IndexEstimate &e : {indices.first.at(j), indices.total.at(j)})
                        if (e.low && e.high && *e.high - *e.low > widest) {
                            widest = *e.high - *e.low;
                            pointsBehindWidest = groups;
                            widestSaltelli = true;
                            widestGroup = group;
                        }
                }
            } else if (design == SensitivityDesign::OneAtATime) {
                // Every effect is measured from the first loop, so without its value nothing can
                // be computed for this response.
                const std::optional<double> base = valueOf(jobs.constFirst());
                if (!base) {
                    report.notes.append(
                        QStringLiteral("%1%2: the base loop has no value").arg(response, where(directory)));
                    continue;
                }
                for (int c : inputs) {
                    QList<double> effects;
                    const QString baseText = jobs.constFirst()->varied.value(c);
                    for (qsizetype l = 1; l < jobs.size(); ++l) {
                        const QString text = jobs.at(l)->varied.value(c);
                        const auto y = valueOf(jobs.at(l));
                        // The design lets only one input differ from the base per loop, so a
                        // changed text here means that the others stand still and the change in
                        // output belongs to this input.
                        if (text == baseText || !y)
                            continue;
                        const auto from = numberOf(baseText);
                        const auto to = numberOf(text);
                        // Numbers give a slope: from 2 to 4 with the output going from 10 to 16 is
                        // 3. If either text is a word there is no step to divide by, and the plain
                        // difference is taken.
                        effects.append(from && to ? (*y - *base) / (*to - *from) : *y - *base);
                    }
                    // An input whose changed loops all lack a value gets no line, as a 0 would
                    // read as "no influence".
                    if (effects.isEmpty())
                        continue;
                    // Absolute values keep opposite effects from cancelling: 3 and -1 give a
                    // mu_star of 2, while sigma, taken from the signed effects, is the root of 8,
                    // about 2.83.
                    double muStar = 0;
                    for (double e : effects)
                        muStar += std::fabs(e);
                    muStar /= double(effects.size());
                    add(directory, response, c, QStringLiteral("mu_star"), {muStar, {}, {}},
                        QStringLiteral("elementary-effects"));
                    // One effect has no spread to report; variance would return 0, which reads as
                    // a perfectly steady effect.
                    if (effects.size() >= 2)
                        add(directory, response, c, QStringLiteral("sigma"),
                            {std::sqrt(variance(effects)), {}, {}}, QStringLiteral("elementary-effects"));
                }
            } else {
                QList<QList<double>> x;
                QList<double> y;
                QList<bool> categorical;
                // Inputs without numbers are grouped by their text.
                QList<QHash<QString, double>> codes(inputs.size());
                for (int c : inputs) {
                    // Tests every job of the directory, including those without a value, so one
                    // word makes the whole row categorical. The unchecked dereference of numberOf
                    // further down relies on this.
                    bool numeric = true;
                    for (const JobRow *job : jobs)
                        numeric = numeric && numberOf(job->varied.value(c)).has_value();
                    categorical.append(!numeric);
                }
                for (const JobRow *job : jobs) {
                    const auto v = valueOf(job);
                    if (!v)
                        continue;
                    QList<double> point;
                    for (qsizetype i = 0; i < inputs.size(); ++i) {
                        const QString text = job->varied.value(inputs.at(i));
                        if (categorical.at(i)) {
                            // Codes count up in order of first appearance: red, blue, red becomes
                            // 0, 1, 0. Their size means nothing, as the binning only asks whether
                            // two categories are equal.
                            if (!codes[i].contains(text))
                                codes[i].insert(text, double(codes[i].size()));
                            point.append(codes[i].value(text));
                        } else {
                            point.append(*numberOf(text));
                        }
                    }
                    x.append(point);
                    y.append(*v);
                }
                // The same limit as in binnedFirstOrder, which would return 0 for fewer points;
                // the note keeps that from looking like a result.
                if (y.size() < 4) {
                    report.notes.append(QStringLiteral("%1%2: %3 jobs have a value; at least 4 are needed")
                                            .arg(response, where(directory))
                                            .arg(y.size()));
                    continue;
                }
                const QList<IndexEstimate> first = givenDataFirstOrder(x, y, categorical);
                const QString method =
                    QStringLiteral("correlation-ratio-%1-bins").arg(givenDataBins(y.size()));
                for (qsizetype i = 0; i < inputs.size(); ++i) {
                    add(directory, response, inputs.at(i), QStringLiteral("S1"), first.at(i),
                        categorical.at(i) ? QStringLiteral("correlation-ratio-categories") : method);
                    const IndexEstimate &e = first.at(i);
                    if (e.low && e.high && *e.high - *e.low > widest) {
                        widest = *e.high - *e.low;
                        pointsBehindWidest = y.size();
                        widestSaltelli = false;
                        widestGroup = 1;
                    }
                }
            }
        }
    }
    // Half the width takes four times the points.
    if (widest > 0) {
        // Four times the points means three times as many on top. For 100 groups of 4 loops that
        // is 300 more points and 1200 more loops; with given data a point is one loop and both
        // counts agree. Without any interval the counts are not set here.
        report.pointsToHalveWidest = 3 * pointsBehindWidest;
        report.loopsToHalveWidest = 3 * pointsBehindWidest * widestGroup;
        if (!widestSaltelli)
            report.pointsToHalveWidest = report.loopsToHalveWidest;
    }
    return report;
}

QByteArray sensitivityCsv(const SensitivityReport &report)
{
    // The column names must stay in the order of the fields in the record below.
    QString text = QStringLiteral("directory,response,row,measure,value,low,high,method\n");
    for (const SensitivityLine &line : report.lines)
        text += csvRecord(
            {line.directory, line.response, line.row, line.measure, responseNumberText(line.estimate.value),
             line.estimate.low ? responseNumberText(*line.estimate.low) : QString(),
             line.estimate.high ? responseNumberText(*line.estimate.high) : QString(), line.method});
    return text.toUtf8();
}

// Empty when there was no interval to halve. The two numbers use different units: loops to run,
// and points for --extend, such as 1200 and 300 for groups of 4.
QString halvingNote(const SensitivityReport &report)
{
    if (report.loopsToHalveWidest <= 0)
        return {};
    return QStringLiteral("%1 more loops (--extend %2) would halve the widest interval")
        .arg(report.loopsToHalveWidest)
        .arg(report.pointsToHalveWidest);
}
