/*
 * Checks an optimisation's settings, converts its plan to and from JSON, and decides after each
 * round what the run does next. The check works out the initial design, the batch and the split
 * between moved and set rows. Later steps build a job table from the set-up and the jobs' states,
 * take the finite values of done jobs and hand the history to the optimiser, whose points are
 * added behind the loops already there. Nothing is kept between calls: each step is worked out
 * again from the plan, the set-up, the jobs and the run folder. Loop numbers count from 1, while
 * list positions count from 0.
 */
#include "results/optimisation.h"

#include "results/jobtable.h"
#include "setup.h"

#include <QDir>
#include <QJsonArray>

#include <algorithm>
#include <cmath>

// Three moved rows give 8 loops. The widening comes before the multiplication, so the product is
// formed in 64 bits.
qint64 defaultInitialLoops(qsizetype movedRows)
{
    return 2 * qint64(movedRows) + 2;
}

// A seat count of 0 or less still gives a batch of one, since a round without loops would get
// nowhere.
qint64 defaultBatch(int seats)
{
    return std::max(1, seats);
}

// On an error the rows gathered so far come back with it, so callers look at `error` before using
// them. `rows` and `axes` run parallel, as do `setRows` and `setTexts`.
OptimisedRowsRead optimisedRowsOf(const QList<StudyRowSpec> &specs)
{
    OptimisedRowsRead read;
    for (const StudyRowSpec &given : specs) {
        QString why;
        const auto axis = parseSampleAxis(given.text, &why);
        if (!axis) {
            read.error = QStringLiteral("%1: \"%2\" is not an interval LO:HI, log:LO:HI or a list (%3)")
                             .arg(given.label, given.text, why);
            return read;
        }
        // Only a list can count as a single value here; an interval stays a moved row unless its
        // text holds the loop number.
        const bool single = axis->kind() == SampleAxis::Kind::Categories && axis->printable() == 1;
        // A single value is stored as the axis gives it, but a text with the loop number is kept
        // as typed, so that it can differ from loop to loop.
        if (holdsLoopNumber(given.text) || single) {
            read.rows.setRows.append(given.row);
            read.rows.setTexts.append(single ? axis->valueAt(0) : given.text);
            continue;
        }
        read.rows.rows.append(given.row);
        read.rows.axes.append(*axis);
    }
    return read;
}

// The comparison is exact, case included, and the first match wins.
int responseIndex(const Setup &setup, const QString &name)
{
    for (qsizetype r = 0; r < setup.responses.size(); ++r)
        if (setup.responses.at(r).name == name)
            return int(r);
    return -1;
}

namespace {

// Methods not named here are refused by checkOptimiseSettings, so a sampling method added later
// has to be listed before it can draw a design.
bool drawsDesign(SampleMethod method)
{
    return method == SampleMethod::Random || method == SampleMethod::LatinHypercube ||
           method == SampleMethod::Sobol || method == SampleMethod::Halton ||
           method == SampleMethod::Saltelli;
}

// The initial design as a sampled study of `count` points over the given
// rows, after the table's loops unless the table holds the design already.
StudyPlan designPlan(const OptimiseSettings &settings, const LoopTable &table, qint64 count)
{
    // A problem with the rows or the count comes back inside the plan, so callers test ok(). An
    // empty table passes an empty list as its first loop instead of failing.
    StudyRequest request;
    request.sampling = {settings.design, count, settings.seed, 0};
    const bool after = !settings.designInTable;
    return planStudy(settings.rows, request, table.loops.value(0), table.rowCount(),
                     after ? table.loopCount() : 0, after ? loopsCharacters(table.loops) : 0);
}

} // namespace

OptimiseCheck checkOptimiseSettings(const OptimiseSettings &settings, const Setup &setup, int seats)
{
    OptimiseCheck check;
    // Returns a copy of what has been filled in so far, so the order of the checks matters:
    // refusals after the response is found still carry its index, and later ones carry the design
    // too.
    auto refuse = [&check](const QString &why) {
        check.error = why;
        return check;
    };
    if (setup.responses.isEmpty())
        return refuse(QStringLiteral("No response is defined: the optimiser looks for the best value of a "
                                     "number each job writes."));
    const int response = responseIndex(setup, settings.response);
    if (response < 0) {
        QStringList names;
        for (const Response &defined : setup.responses)
            names.append(defined.name);
        return refuse(QStringLiteral("No response is named \"%1\"; the set-up has %2.")
                          .arg(settings.response, names.join(QStringLiteral(", "))));
    }
    check.response = response;
    if (setup.directories.size() > 1)
        return refuse(QStringLiteral("The optimiser works on one run directory at most; this set-up has %1.")
                          .arg(setup.directories.size()));
    if (!drawsDesign(settings.design))
        return refuse(QStringLiteral("The initial design is drawn at random, as a Latin hypercube, from "
                                     "the Sobol or Halton sequence or by Saltelli's scheme."));
    if (settings.budget < 1 || settings.budget > maxStudyLoops)
        return refuse(QStringLiteral("The budget is a number of loops from 1 to %1, not %2.")
                          .arg(maxStudyLoops)
                          .arg(settings.budget));
    // Zero is allowed for both and asks for the default worked out below; only negative counts are
    // refused.
    if (settings.designCount < 0 || settings.batch < 0)
        return refuse(QStringLiteral("The initial design and the batch are numbers of loops."));

    // The rows decide the default design, so they are read first with any count.
    check.design = designPlan(settings, setup.table, settings.designCount > 0 ? settings.designCount : 1);
    // The trial plan with one point shows how many rows move; with 3 of them the design is planned
    // again with 8 points. A trial that failed is not repeated, so its error is the one reported
    // below.
    if (check.design.ok() && settings.designCount == 0)
        check.design = designPlan(settings, setup.table, defaultInitialLoops(check.design.rows.size()));
    if (!check.design.ok())
        return refuse(check.design.error);
    // When the table is the design, its own loops are counted and the planned count is ignored. An
    // empty table then gives 0 and is refused next.
    check.designCount = settings.designInTable ? setup.table.loopCount() : check.design.loopCount;
    if (check.designCount < 1)
        return refuse(QStringLiteral("The initial design needs a loop."));
    // Equal figures pass: a budget of 8 with a design of 8 runs the design and leaves no loops for
    // proposals.
    if (settings.budget < check.designCount)
        return refuse(QStringLiteral("The budget of %1 loops is smaller than the initial design of %2 loops.")
                          .arg(settings.budget)
                          .arg(check.designCount));
    if (settings.batch > settings.budget)
        return refuse(QStringLiteral("A batch of %1 loops is larger than the budget of %2 loops.")
                          .arg(settings.batch)
                          .arg(settings.budget));
    // Without a batch given, as many loops as run at once, within the budget.
    check.batch = settings.batch > 0 ? settings.batch : std::min(defaultBatch(seats), settings.budget);
    check.rows.rows = check.design.rows;
    check.rows.axes = check.design.axes;
    check.rows.setRows = check.design.fixedRows;
    check.rows.setTexts = check.design.fixedValues;
    return check;
}

QJsonObject optimisationToJson(const OptimisationPlan &plan)
{
    QJsonArray rows;
    // Row numbers are written counting from 1 and lowered again in optimisationFromJson, so the
    // two must change together.
    for (const StudyRowSpec &row : plan.rows)
        rows.append(QJsonObject{{QStringLiteral("row"), row.row + 1},
                                {QStringLiteral("label"), row.label},
                                {QStringLiteral("values"), row.text}});
    return QJsonObject{{QStringLiteral("response"), plan.response},
                       {QStringLiteral("direction"),
                        plan.maximise ? QStringLiteral("maximize") : QStringLiteral("minimize")},
                       {QStringLiteral("budget"), plan.budget},
                       {QStringLiteral("batch"), plan.batch},
                       // A seed may exceed what a JSON number holds exactly.
                       {QStringLiteral("seed"), QString::number(plan.seed)},
                       {QStringLiteral("rows"), rows}};
}

// Absent or mistyped entries turn into values the tests below refuse: an empty text, -1 for a
// count, or row -1. A half-read plan is never returned.
std::optional<OptimisationPlan> optimisationFromJson(const QJsonObject &object, int tableRows)
{
    OptimisationPlan plan;
    plan.response = object.value(QStringLiteral("response")).toString();
    const QString direction = object.value(QStringLiteral("direction")).toString();
    plan.maximise = direction == QLatin1String("maximize");
    plan.budget = object.value(QStringLiteral("budget")).toInteger(-1);
    plan.batch = object.value(QStringLiteral("batch")).toInteger(-1);
    bool seeded = false;
    // The seed must be a string, as optimisationToJson writes it; a JSON number reads as an empty
    // text here and fails the conversion.
    plan.seed = object.value(QStringLiteral("seed")).toString().toULongLong(&seeded);
    // Both directions are checked by name, so an unknown word is refused instead of being taken
    // for minimising.
    if (plan.response.isEmpty() || (!plan.maximise && direction != QLatin1String("minimize")) || !seeded ||
        plan.budget < 1 || plan.budget > maxStudyLoops || plan.batch < 1 || plan.batch > plan.budget)
        return std::nullopt;
    const QJsonArray rows = object.value(QStringLiteral("rows")).toArray();
    if (rows.isEmpty() || rows.size() > tableRows)
        return std::nullopt;
    for (const QJsonValue &value : rows) {
        const QJsonObject row = value.toObject();
        StudyRowSpec moved;
        moved.row = int(row.value(QStringLiteral("row")).toInteger(0)) - 1;
        moved.label = row.value(QStringLiteral("label")).toString();
        moved.text = row.value(QStringLiteral("values")).toString();
        if (moved.row < 0 || moved.row >= tableRows || moved.text.isEmpty())
            return std::nullopt;
        plan.rows.append(moved);
    }
    return plan;
}

namespace {

// The run folder serves twice: as the place for relative names when there is no run directory, and
// as the folder whose cluster mirror is looked up. Each call reads the response files again.
JobTable tableOf(const Setup &setup, const QList<JobStatus> &jobs, const QString &runFolder)
{
    return buildJobTable(runPlanOf(setup), rowLabelsOf(setup), setup.responses, jobs, runFolder, runFolder);
}

// A failed job may have left a number behind, but it does not count. Non-finite values are dropped
// because every ordering test against NaN is false, so a NaN taken first by bestLoop would never
// be replaced.
std::optional<double> valueOf(const JobRow &job, int response)
{
    const auto value = job.responses.value(response).value;
    if (job.state != JobState::Done || !value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

} // namespace

BestLoop bestLoop(const OptimisationPlan &plan, const Setup &setup, const QList<JobStatus> &jobs,
                  const QString &runFolder)
{
    BestLoop best;
    const int response = responseIndex(setup, plan.response);
    if (response < 0)
        return best;
    for (const JobRow &job : tableOf(setup, jobs, runFolder).jobs) {
        const auto value = valueOf(job, response);
        // Loop 0 marks that nothing has been found, so the initial value of 0 never competes. The
        // strict comparison keeps the earlier loop on a tie: minimising 3, 1, 1 gives loop 2.
        if (value && (best.loop == 0 || (plan.maximise ? *value > best.value : *value < best.value))) {
            best.loop = job.loop;
            best.value = *value;
        }
    }
    if (best.loop == 0)
        return best;
    const QStringList labels = rowLabelsOf(setup);
    // Lists the moved rows only; rows set in every loop are left out. The loop number is lowered
    // by one to index the table.
    for (const int row : optimisedRowsOf(plan.rows).rows.rows)
        best.values.append(labels.value(row) + u'=' + setup.table.loops.value(best.loop - 1).value(row));
    return best;
}

// The order of the tests matters: the plan must be readable, then loops and jobs must agree in
// number, then the last round must have given a value, and only then is the budget looked at. The
// step starts as Stop, so an early return needs only its message.
OptimisationStep nextOptimisationStep(const OptimisationPlan &plan, const Setup &setup,
                                      const QList<JobStatus> &jobs, const QString &runFolder,
                                      const QList<int> &lastRound)
{
    OptimisationStep step;
    const OptimisedRowsRead rows = optimisedRowsOf(plan.rows);
    const int response = responseIndex(setup, plan.response);
    if (!rows.error.isEmpty() || response < 0) {
        step.message = rows.error.isEmpty() ? QStringLiteral("no response is named \"%1\"").arg(plan.response)
                                            : rows.error;
        return step;
    }
    const qsizetype loops = setup.table.loops.size();
    if (loops < jobs.size()) {
        step.message = QStringLiteral("the run lists %1 jobs but its set-up holds %2 loops; it is damaged")
                           .arg(jobs.size())
                           .arg(loops);
        return step;
    }
    // A round whose loops were recorded but whose jobs were not: they go first.
    if (loops > jobs.size()) {
        // The table goes back unchanged and nothing is proposed, so asking again before those jobs
        // are listed gives the same loops.
        step.kind = OptimisationStep::Kind::Run;
        step.loops = setup.table.loops;
        return step;
    }
    const JobTable table = tableOf(setup, jobs, runFolder);
    if (!lastRound.isEmpty()) {
        // `lastRound` holds loop numbers counting from 1, like JobRow's `loop`. A job that is done
        // but has no finite value counts the same as a failed one.
        const bool anyValue = std::any_of(table.jobs.cbegin(), table.jobs.cend(), [&](const JobRow &job) {
            return lastRound.contains(job.loop) && valueOf(job, response);
        });
        if (!anyValue) {
            // The caller's list is constant and may be in any order, so a sorted copy is made for
            // writing the numbers as ranges.
            QList<int> round = lastRound;
            std::sort(round.begin(), round.end());
            step.message =
                QStringLiteral("no job of the last round (%1 %2) gave a value of %3; the optimisation stops: "
                               "see their logs in %4")
                    .arg(round.size() == 1 ? QStringLiteral("job") : QStringLiteral("jobs"),
                         arrayRanges(round), plan.response,
                         QDir::toNativeSeparators(runFolder + QStringLiteral("/logs")));
            return step;
        }
    }
    // As this comes after the test of the last round, a final round without a value ends as Stop
    // with its message, not as Spent.
    if (jobs.size() >= plan.budget) {
        step.kind = OptimisationStep::Kind::Spent;
        return step;
    }
    ProposalRequest request;
    request.axes = rows.rows.axes;
    request.history = historyOf(table, response, setup.table.loops, rows.rows);
    request.maximise = plan.maximise;
    // The last round shrinks to what is left: a budget of 20 with 18 jobs run and a batch of 4
    // asks for 2 loops. The test above makes sure that at least one is left.
    request.count = std::min<qint64>(plan.batch, plan.budget - jobs.size());
    // The seed is the same in every round; what changes from round to round is the history and
    // perhaps the count.
    request.seed = plan.seed;
    const Proposals proposals = proposeLoops(request);
    // Without points the step stays a Stop, with the optimiser's reason as its message. With some
    // points, the same text goes along with a Run.
    if (proposals.points.isEmpty()) {
        step.message = proposals.error;
        return step;
    }
    step.kind = OptimisationStep::Kind::Run;
    step.message = proposals.error;
    // Loops already run keep their places at the front, so their numbers still match the jobs
    // recorded for them.
    step.loops = loopsWithProposals(setup.table.loops, rows.rows, proposals.points);
    return step;
}
