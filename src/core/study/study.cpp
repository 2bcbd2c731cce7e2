/*
 * Plans a parameter study from the texts of table rows, then builds its loops, each a list of cell
 * values copied from a base loop with the varied cells replaced. Planning parses the rows, counts
 * loops and measures text, and stops at the first refusal, left in the plan's error; building
 * starts only from a plan without one. A request with a sampling method draws its values as points
 * over axes, while the others combine listed values by mode. Rows, axes or specs, and labels are
 * parallel lists joined by index. Merging into the table comes last: it builds the loops, fills in
 * loop numbers, then restores the cells that must stay untouched.
 */
#include "study/study.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

// The one check of a study against the Looper Table's limits, however its
// loops are made: from counts alone, before a loop is built. kept: loops that
// stay beside the study's; characters: of all values the table would hold.
QString studyLimitRefusal(qint64 tableRows, qint64 kept, qint64 loops, const QString &count,
                          long double characters)
{
    // Must come first: planStudy passes the largest qint64 for a count that overflowed, and adding
    // kept to that below would overflow too.
    if (loops > maxStudyLoops)
        return QStringLiteral("The study gives %1 loops; at most %2 can be generated.")
            .arg(count)
            .arg(maxStudyLoops);
    if (kept + loops > maxTableLoops)
        return QStringLiteral(
                   "The study gives %1 loops; with the %2 there the table would hold %3; at most %4.")
            .arg(count)
            .arg(kept)
            .arg(kept + loops)
            .arg(maxTableLoops);
    // The loop total is already capped here, which bounds one factor of this product.
    const qint64 cells = tableRows * (kept + loops);
    if (cells > maxStudyCells)
        return QStringLiteral("The study gives a table of %1 cells (%2 rows, %3 loops); at most %4 cells.")
            .arg(cells)
            .arg(tableRows)
            .arg(kept + loops)
            .arg(maxStudyCells);
    // Callers that know only the counts pass 0 and so skip this test. The total is clamped before
    // conversion because a floating value beyond the range of qint64 has no defined integer
    // result.
    if (characters > maxTableCharacters)
        return QStringLiteral("The study gives %1 characters of values (%2 loops); at most %3.")
            .arg(qint64(std::min<long double>(characters, std::numeric_limits<qint64>::max())))
            .arg(kept + loops)
            .arg(maxTableCharacters);
    // An empty text means no refusal; callers store it directly as the plan's error.
    return {};
}

// Each point holds one offset per axis, and axis j belongs to table row plan.rows[j]. A negative
// limit gives the whole study.
QList<QStringList> sampledLoops(const StudyPlan &plan, qint64 limit)
{
    QList<QStringList> loops;
    const QList<QList<qint64>> points = samplePoints(plan.sampling, plan.axes, limit);
    loops.reserve(points.size());
    for (const QList<qint64> &point : points) {
        QStringList loop = plan.base;
        for (qsizetype j = 0; j < plan.rows.size(); ++j)
            loop[plan.rows.at(j)] = plan.axes.at(j).valueAt(point.at(j));
        for (qsizetype j = 0; j < plan.fixedRows.size(); ++j)
            loop[plan.fixedRows.at(j)] = plan.fixedValues.at(j);
        loops.append(loop);
    }
    return loops;
}

// Checks run from cheap to costly: the count alone, then the row texts, then the text size, and
// last whether the method can draw over these axes.
StudyPlan planSampledStudy(const QList<StudyRowSpec> &rows, const SampleDesign &design,
                           const QStringList &base, int tableRows, qint64 keptLoops, qint64 keptCharacters)
{
    StudyPlan plan;
    plan.sampling = design;
    plan.base = base;
    // Counts points for now; a Saltelli study replaces it with loops once the number of varied
    // rows is known.
    plan.loopCount = design.count;
    // Nothing is parsed for a study that could never be built.
    plan.error = studyLimitRefusal(tableRows, keptLoops, design.count, QString::number(design.count), 0);
    if (!plan.error.isEmpty())
        return plan;
    QList<StudyRowSpec> ordered = rows;
    // The order of the axes decides which dimension of a point a row gets, so sorting by row makes
    // the draw independent of the order the caller lists different rows in.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const StudyRowSpec &a, const StudyRowSpec &b) { return a.row < b.row; });
    QStringList labels;
    QStringList texts;
    for (const StudyRowSpec &row : ordered) {
        // A blank row is not varied and keeps its base value.
        if (row.text.trimmed().isEmpty())
            continue;
        QString why;
        const auto axis = parseSampleAxis(row.text, &why);
        if (!axis) {
            plan.error = QStringLiteral("Row %1, \"%2\": %3.").arg(row.label, row.text.trimmed(), why);
            return plan;
        }
        // These indices are later used on the base and on each loop without another check.
        if (row.row < 0 || row.row >= base.size()) {
            plan.error = QStringLiteral("Row %1 is not in the table.").arg(row.label);
            return plan;
        }
        // A single category leaves nothing to draw. Kept apart, the row takes no dimension, so it
        // changes neither the points of the others nor the size of a Saltelli group.
        if (axis->kind() == SampleAxis::Kind::Categories && axis->categories().size() == 1) {
            plan.fixedRows.append(row.row);
            plan.fixedValues.append(axis->categories().constFirst());
            continue;
        }
        plan.rows.append(row.row);
        plan.axes.append(*axis);
        labels.append(row.label);
        texts.append(row.text);
    }
    if (plan.rows.isEmpty()) {
        plan.error =
            QStringLiteral("No row has values to sample: give one an interval LO:HI, log:LO:HI or a list.");
        return plan;
    }
    // A Saltelli study is counted in points of its base sequence, each a
    // group of k + 2 loops.
    if (design.method == SampleMethod::Saltelli) {
        // With 3 varied rows a group has 5 loops, so 100 points become 500 loops. Dividing the
        // limit instead of multiplying the count makes the same comparison with no product that
        // could overflow.
        const qint64 group = plan.rows.size() + 2;
        if (design.count > maxStudyLoops / group) {
            plan.error = QStringLiteral("The study gives %1 x %2 loops; at most %3 can be generated.")
                             .arg(design.count)
                             .arg(group)
                             .arg(maxStudyLoops);
            return plan;
        }
        // From here on the count is in loops, which is what samplePoints and sampleRefusal
        // receive.
        plan.sampling.count = design.count * group;
        plan.loopCount = plan.sampling.count;
    }
    // Every loop is the base with the varied rows at their longest, at most.
    long double perLoop = 0;
    for (const QString &value : base)
        perLoop += value.size();
    // The base text of a varied row is replaced, so only the difference counts, and it may be
    // negative. If the base has 10 characters, 2 of them in a row whose longest value has 6, a
    // loop needs at most 14.
    for (qsizetype j = 0; j < plan.rows.size(); ++j)
        perLoop += plan.axes.at(j).longestText() - base.at(plan.rows.at(j)).size();
    for (qsizetype j = 0; j < plan.fixedRows.size(); ++j)
        perLoop += plan.fixedValues.at(j).size() - base.at(plan.fixedRows.at(j)).size();
    // Repeats the limits with the final loop count, which Saltelli may have raised, and now with
    // the text size.
    plan.error = studyLimitRefusal(tableRows, keptLoops, plan.loopCount, QString::number(plan.loopCount),
                                   keptCharacters + perLoop * plan.loopCount);
    if (!plan.error.isEmpty())
        return plan;
    if (const auto refusal = sampleRefusal(plan.sampling, plan.axes, labels, texts))
        plan.error = *refusal;
    // Parallel to plan.rows; studyExtensionRefusal names the row at fault from them.
    plan.labels = labels;
    return plan;
}

} // namespace

// Plans a study of listed values. The loop count follows from the lengths of the lists and the
// mode, and the text size from totals per list, so no loop is built to find out that a study is
// too large.
StudyPlan planStudy(const QList<StudyRowSpec> &rows, StudyMode mode, const QStringList &base, int tableRows,
                    qint64 keptLoops, qint64 keptCharacters)
{
    StudyPlan plan;
    plan.mode = mode;
    plan.base = base;
    QList<StudyRowSpec> ordered = rows;
    // Row order also fixes the order of the loops: studyLoops lets the last varied row of a grid
    // change fastest.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const StudyRowSpec &a, const StudyRowSpec &b) { return a.row < b.row; });
    QStringList lengths;
    for (const StudyRowSpec &row : ordered) {
        QString why;
        const auto valueSpec = parseValueSpec(row.text, &why);
        if (!valueSpec) {
            plan.error = QStringLiteral("Row %1, \"%2\": %3.").arg(row.label, row.text.trimmed(), why);
            return plan;
        }
        if (valueSpec->isEmpty())
            continue;
        if (row.row < 0 || row.row >= base.size()) {
            plan.error = QStringLiteral("Row %1 is not in the table.").arg(row.label);
            return plan;
        }
        // A single value applies to the whole study and does not count as a list. In a zip, lists
        // of 3, 3 and 1 values therefore give 3 loops rather than a length mismatch.
        if (valueSpec->count() == 1) {
            plan.fixedRows.append(row.row);
            plan.fixedValues.append(valueSpec->value(0));
            continue;
        }
        plan.rows.append(row.row);
        plan.specs.append(*valueSpec);
        lengths.append(QStringLiteral("%1 (row %2)").arg(valueSpec->count()).arg(row.label));
    }

    constexpr qint64 most = std::numeric_limits<qint64>::max();
    qint64 loops = 1;
    bool overflow = false;
    switch (mode) {
    case StudyMode::Grid:
        // The product of the lengths: 3 and 4 values give 12 loops. Once a step overflows, the
        // remaining ones are skipped and the wrapped product is discarded below. With no lists the
        // count stays 1.
        for (const ValueSpec &valueSpec : plan.specs)
            overflow = overflow || __builtin_mul_overflow(loops, valueSpec.count(), &loops);
        break;
    case StudyMode::Zip:
        // The first list sets the length that the others must match; with no lists the study is
        // one loop.
        if (!plan.specs.isEmpty())
            loops = plan.specs.constFirst().count();
        for (const ValueSpec &valueSpec : plan.specs)
            if (valueSpec.count() != loops) {
                plan.error = QStringLiteral("The lists have different lengths: %1.").arg(lengths.join(u", "));
                return plan;
            }
        break;
    case StudyMode::OneAtATime:
        // Starts from 1 for the base loop. Lists of 3 and 4 values, one of the first equal to its
        // base value, give 1 + 2 + 4 = 7 loops.
        for (qsizetype j = 0; j < plan.specs.size(); ++j) {
            const ValueSpec &valueSpec = plan.specs.at(j);
            // Values equal to the base give the base loop again. They are
            // counted, not looked at one by one: a refusal comes at once.
            const qint64 fresh = valueSpec.count() - valueSpec.countOf(base.at(plan.rows.at(j)));
            overflow = overflow || __builtin_add_overflow(loops, fresh, &loops);
        }
        break;
    }
    // Replaces the wrapped number with the largest one, so that the limit check refuses it.
    if (overflow)
        loops = most;
    plan.loopCount = loops;
    const QString count = overflow ? QStringLiteral("more than %1").arg(most) : QString::number(loops);
    // A first pass on counts alone, before any text is totalled.
    if ((plan.error = studyLimitRefusal(tableRows, keptLoops, loops, count, 0)); !plan.error.isEmpty())
        return plan;
    // The values' text, known from the texts alone before a loop is built.
    long double characters = keptCharacters;
    qint64 baseCharacters = 0;
    for (const QString &value : base)
        baseCharacters += value.size();
    // Starts as if each loop were a plain copy of the base; the steps below add what the study
    // writes and take away what it replaces.
    characters += static_cast<long double>(loops) * baseCharacters;
    for (qsizetype j = 0; j < plan.specs.size(); ++j) {
        const ValueSpec &valueSpec = plan.specs.at(j);
        const long double baseValue = base.at(plan.rows.at(j)).size();
        // In a grid of 3 x 4 values, each of the 3 appears in 12 / 3 = 4 loops. In the other modes
        // a listed value is counted once.
        const long double timesEach =
            mode == StudyMode::Grid ? static_cast<long double>(loops) / valueSpec.count() : 1.0L;
        // One at a time, a row departs from its base only in the loops of its own list. Values
        // equal to the base have no loop, but they are added and subtracted here at the same
        // length and so cancel out.
        const long double replaced = mode == StudyMode::OneAtATime ? valueSpec.count() : loops;
        characters += timesEach * valueSpec.textSize() - replaced * baseValue;
    }
    for (qsizetype j = 0; j < plan.fixedRows.size(); ++j)
        characters += static_cast<long double>(loops) *
                      (plan.fixedValues.at(j).size() - base.at(plan.fixedRows.at(j)).size());
    plan.error = studyLimitRefusal(tableRows, keptLoops, loops, count, characters);
    return plan;
}

// A refused plan gives no loops. A negative limit means the whole study; otherwise at most the
// first ones are built, in the same order.
QList<QStringList> studyLoops(const StudyPlan &plan, qint64 limit)
{
    QList<QStringList> loops;
    if (!plan.ok())
        return loops;
    if (plan.sampled())
        return sampledLoops(plan, limit);
    const qint64 total = limit < 0 ? plan.loopCount : std::min(limit, plan.loopCount);
    loops.reserve(total);
    QStringList base = plan.base;
    // Written once into the copied base, so each loop made from it inherits the fixed values.
    for (qsizetype j = 0; j < plan.fixedRows.size(); ++j)
        base[plan.fixedRows.at(j)] = plan.fixedValues.at(j);
    if (plan.mode == StudyMode::OneAtATime) {
        loops.append(base);
        for (qsizetype j = 0; j < plan.specs.size() && loops.size() < total; ++j) {
            const int row = plan.rows.at(j);
            const ValueSpec &valueSpec = plan.specs.at(j);
            for (qint64 i = 0; i < valueSpec.count() && loops.size() < total; ++i) {
                const QString value = valueSpec.value(i);
                // Must skip exactly the values planStudy left out through countOf, or the number
                // of loops would differ from loopCount.
                if (value == plan.base.at(row))
                    continue;
                QStringList loop = base;
                loop[row] = value;
                loops.append(loop);
            }
        }
        return loops;
    }

    // Values are formatted once per row, not once per loop.
    QList<QStringList> values;
    QList<qint64> counts;
    for (const ValueSpec &valueSpec : plan.specs) {
        counts.append(valueSpec.count());
        // A grid reuses its values, so they are formatted up front. A zip list longer than the
        // loops wanted is left empty here and its values are formatted when picked.
        values.append(valueSpec.count() <= total || plan.mode == StudyMode::Grid ? valueSpec.values()
                                                                                 : QStringList());
    }
    for (qint64 index = 0; index < total; ++index) {
        QStringList loop = base;
        qint64 rest = index;
        // Grid picks are the digits of the index in mixed radix, last row first. With counts 3 and
        // 4, index 6 gives 6 % 4 = 2 for the second row, then 6 / 4 = 1 for the first. A zip picks
        // the index itself in each row.
        for (qsizetype j = plan.specs.size() - 1; j >= 0; --j) {
            qint64 pick = index;
            if (plan.mode == StudyMode::Grid) {
                pick = rest % counts.at(j);
                rest /= counts.at(j);
            }
            loop[plan.rows.at(j)] =
                pick < values.at(j).size() ? values.at(j).at(pick) : plan.specs.at(j).value(pick);
        }
        loops.append(loop);
    }
    return loops;
}

StudyPlan planStudy(const QList<StudyRowSpec> &rows, const StudyRequest &request, const QStringList &base,
                    int tableRows, qint64 keptLoops, qint64 keptCharacters)
{
    // The mode matters only without a sampling method; a sampled study never reads it.
    if (request.sampling.method == SampleMethod::None)
        return planStudy(rows, request.mode, base, tableRows, keptLoops, keptCharacters);
    return planSampledStudy(rows, request.sampling, base, tableRows, keptLoops, keptCharacters);
}

// Counts QString units, the same measure the planners use for the characters of a study.
qint64 loopsCharacters(const QList<QStringList> &loops)
{
    qint64 characters = 0;
    for (const QStringList &loop : loops)
        for (const QString &value : loop)
            characters += value.size();
    return characters;
}

namespace {

struct Difference
{
    qint64 loop = -1; // -1: none
    // An index into the plan's axes and rows, not a table row.
    int axis = 0;
    QString drawn; // what the study has there
};

// The first loop in [design.start, to) whose varied rows are not the
// design's points there.
Difference firstDifference(const StudyPlan &plan, const SampleDesign &design, const QList<SampleAxis> &axes,
                           const QList<QStringList> &kept, qint64 to)
{
    // Only the points up to `to` are drawn, but the design keeps its full count, since the size of
    // a Latin hypercube affects even its first point. The axes may be just the leading ones of the
    // plan.
    const QList<QList<qint64>> points = samplePoints(design, axes, to - design.start);
    for (qint64 i = 0; i < points.size(); ++i) {
        const QStringList &loop = kept.at(design.start + i);
        for (int j = 0; j < int(axes.size()); ++j) {
            const QString drawn = axes.at(j).valueAt(points.at(i).at(j));
            // A loop too short to have the row yields an empty text here instead of an access out
            // of range.
            if (loop.value(plan.rows.at(j)) != drawn)
                return {design.start + i, j, drawn};
        }
    }
    return {};
}

} // namespace

// Checks that the loops already in the table are the ones this plan would have drawn, so that
// going on from them continues one study. Returns the first mismatch as a message, or an empty
// text when they match or there is nothing to compare.
QString studyExtensionRefusal(const StudyPlan &plan, const QList<QStringList> &kept)
{
    if (!plan.ok() || !plan.sampled() || kept.isEmpty())
        return {};
    const qint64 count = kept.size();
    const SampleMethod method = plan.sampling.method;
    const quint64 seed = plan.sampling.seed;
    // Comparing a single axis rejects most wrong part sizes cheaply. A sampled plan without an
    // error has at least one axis.
    const QList<SampleAxis> firstAxis{plan.axes.constFirst()};
    // A Latin hypercube extended before was drawn in parts, each a hypercube
    // of its own size: the parts are found from the front, each the shortest
    // that matches. Each size tried costs a shuffle of that size; past this
    // much work the loops are taken as not the study's.
    qint64 work = qint64(1) << 27;
    qint64 from = 0;
    Difference found;
    while (true) {
        // Tries the remaining loops as one draw first. Say 30 loops were drawn as 10 and then 20:
        // 30 fails, part 10 matches, and the next round accepts the remaining 20, provided no
        // shorter size happens to match.
        found = firstDifference(plan, {method, count - from, seed, from}, plan.axes, kept, count);
        if (found.loop < 0)
            return {};
        if (method != SampleMethod::LatinHypercube)
            break;
        qint64 part = 1;
        // The work is shared by all parts: trying sizes 1, 2, 3 and so on uses it up after about
        // 16384 tries.
        for (; from + part < count && work > 0; ++part) {
            work -= part;
            const SampleDesign tried{method, part, seed, from};
            // One loop on one axis is compared first; only a size that passes is checked over its
            // whole part and the remaining axes.
            if (firstDifference(plan, tried, firstAxis, kept, from + 1).loop < 0 &&
                firstDifference(plan, tried, plan.axes, kept, from + part).loop < 0)
                break;
        }
        // No part fits before the end, or the work is spent. The message then uses the mismatch of
        // the last attempt on the whole remainder.
        if (from + part >= count || work <= 0)
            break;
        from += part;
    }
    const int row = plan.rows.at(found.axis);
    return QStringLiteral("Loop %1 is not this study's: row %2 holds \"%3\" where the study draws \"%4\". "
                          "Give the mode, seed and rows of the study the loops there came from.")
        .arg(found.loop + 1)
        .arg(plan.labels.value(found.axis, QString::number(row + 1)), kept.at(found.loop).value(row),
             found.drawn);
}

// Measures only as many leading points as coverageSample allows, but passes on the full count as
// the total.
QString studyCoverage(const StudyPlan &plan)
{
    if (!plan.ok() || !plan.sampled())
        return {};
    const qint64 sample = coverageSample(plan.sampling.count, int(plan.axes.size()));
    return coverageText(samplePoints(plan.sampling, plan.axes, sample), plan.axes, plan.sampling.count);
}

QList<QStringList> loopsWithStudy(const QList<QStringList> &current, const StudyPlan &plan, bool replace,
                                  const QSet<int> &untouched)
{
    if (current.isEmpty() || !plan.ok())
        return current;
    QList<QStringList> generated = studyLoops(plan);
    const qsizetype first = replace ? 0 : current.size();
    // Numbers are places in the finished table, from 1: loops appended after 5 others start at 6.
    // This precedes the copying of untouched cells, whose text must stay as it was.
    numberStudyLoops(generated, plan, first + 1);
    const QStringList &last = current.constLast();
    for (qsizetype k = 0; k < generated.size(); ++k) {
        QStringList &loop = generated[k];
        // A replaced loop takes its untouched cells from the old loop in the same place. Appended
        // loops, and those past the end of a shorter table, take them from the last one.
        const QStringList &old = first + k < current.size() ? current.at(first + k) : last;
        for (int row : untouched)
            if (row >= 0 && row < loop.size() && row < old.size())
                loop[row] = old.at(row);
    }
    if (replace)
        return generated;
    return current + generated;
}

// A whole number is read as a row counted from 1 and never as a name, so one out of range finds
// nothing.
QList<int> rowsNamed(const QStringList &labels, const QString &name)
{
    bool isNumber = false;
    const int number = name.toInt(&isNumber);
    if (isNumber)
        return number >= 1 && number <= labels.size() ? QList<int>{number - 1} : QList<int>{};
    QList<int> exact;
    QList<int> byName;
    const QString wanted = name.trimmed();
    for (int r = 0; r < labels.size(); ++r) {
        const QString &label = labels.at(r);
        if (label == name)
            exact.append(r);
        // The name is what follows the first dot: "2. Gain" is found by "Gain". An empty name is
        // excluded, or it would match a label ending in its dot. Exact labels take precedence, and
        // several rows may share a name.
        const qsizetype dot = label.indexOf(u'.');
        if (dot > 0 && label.mid(dot + 1).trimmed() == wanted && !wanted.isEmpty())
            byName.append(r);
    }
    return exact.isEmpty() ? byName : exact;
}

namespace {

// The length of "{loop}" or "{loop:0N}" at `at`, and N (0 for no padding);
// 0 when no such brace starts there.
qsizetype loopBraceAt(QStringView text, qsizetype at, int *width)
{
    static const QLatin1StringView open("{loop");
    if (!text.mid(at).startsWith(open))
        return 0;
    qsizetype i = at + open.size();
    *width = 0;
    if (i < text.size() && text.at(i) == u'}')
        return i + 1 - at;
    // The size test comes first because the two characters after the brace's word are read next.
    if (i + 2 >= text.size() || text.at(i) != u':' || text.at(i + 1) != u'0')
        return 0;
    i += 2;
    const qsizetype digits = i;
    // Takes at most two digits after the zero, so the width stays below 100. A third digit fails
    // the closing brace test below, and the text is then no loop number. "{loop:03}" gives width 3
    // and length 9.
    while (i < text.size() && text.at(i).isDigit() && i - digits < 2)
        ++i;
    if (i == digits || i >= text.size() || text.at(i) != u'}')
        return 0;
    *width = text.mid(digits, i - digits).toInt();
    return i + 1 - at;
}

} // namespace

// Fills in numbers only in the rows the study varies or fixes; braces in other cells of the base
// stay as written.
void numberStudyLoops(QList<QStringList> &loops, const StudyPlan &plan, qint64 firstNumber)
{
    QList<int> rows = plan.rows + plan.fixedRows;
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [&](int row) {
                                  // A row is kept as soon as one loop has a brace in it, and
                                  // dropped when none does, which spares the pass below from
                                  // rewriting plain cells.
                                  for (const QStringList &loop : loops)
                                      if (holdsLoopNumber(loop.value(row)))
                                          return false;
                                  return true;
                              }),
               rows.end());
    for (qsizetype k = 0; k < loops.size(); ++k)
        for (int row : rows)
            if (row < loops[k].size())
                loops[k][row] = withLoopNumbers(loops[k][row], firstNumber + k);
}

QString withLoopNumbers(const QString &text, qint64 loop)
{
    if (!text.contains(QLatin1StringView("{loop")))
        return text;
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        int width = 0;
        if (const qsizetype length = loopBraceAt(text, i, &width)) {
            // With loop 7, "run{loop:03}" becomes "run007". The width is a minimum, so loop 1234
            // is written in full.
            result += QStringLiteral("%1").arg(loop, width, 10, QLatin1Char('0'));
            i += length;
        } else {
            // A brace that loopBraceAt does not accept is copied through character by character,
            // unchanged.
            result += text.at(i++);
        }
    }
    return result;
}

// Relies on the same loopBraceAt as withLoopNumbers, so the two agree on what counts as a loop
// number. The search goes on after a malformed brace, so "{loop{loop}" is still found to hold one.
bool holdsLoopNumber(const QString &text)
{
    for (qsizetype i = text.indexOf(QLatin1StringView("{loop")); i >= 0;
         i = text.indexOf(QLatin1StringView("{loop"), i + 1)) {
        int width = 0;
        if (loopBraceAt(text, i, &width))
            return true;
    }
    return false;
}
