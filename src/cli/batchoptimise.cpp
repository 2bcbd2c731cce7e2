/*
 * Searches for the loop with the lowest or highest value of a response, either by printing
 * proposed loops or by running them in rounds. writeProposals does the first in one pass over an
 * existing run folder and starts nothing. For the second, prepareOptimisation checks the options
 * and picks the initial design, and runOptimisation starts the run, records the plan in its folder
 * and enters optimise(). That loop runs the jobs to their end, reads their states back from the
 * folder, asks for the next step and appends its loops. resumeOptimisation rebuilds plan and
 * set-up from the folder and enters the same loop.
 */
#include "batchoptimise.h"

#include "batchfindings.h"
#include "batchjobs.h"
#include "files/regularfile.h"
#include "results/jobtable.h"
#include "results/optimisation.h"
#include "runs/jobs.h"
#include "runs/localjobs.h"
#include "runs/runstore.h"
#include "setup.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cmath>

namespace {

const QCommandLineOption &minimizeOption()
{
    static const QCommandLineOption option(QStringLiteral("minimize"),
                                           QStringLiteral("Look for the loop with the lowest value of the "
                                                          "response NAME (a --response)."),
                                           QStringLiteral("NAME"));
    return option;
}

const QCommandLineOption &maximizeOption()
{
    static const QCommandLineOption option(
        QStringLiteral("maximize"),
        QStringLiteral("Look for the loop with the highest value of the response NAME (a --response)."),
        QStringLiteral("NAME"));
    return option;
}

const QCommandLineOption &proposeOption()
{
    static const QCommandLineOption option(
        QStringLiteral("propose"),
        QStringLiteral("With a run folder as FILE, --minimize or --maximize and the --vary rows' intervals "
                       "or lists: print the run's loops and N proposed ones as --list CSV (for --loops); "
                       "nothing runs."),
        QStringLiteral("N"));
    return option;
}

const QCommandLineOption &budgetOption()
{
    static const QCommandLineOption option(
        QStringLiteral("budget"),
        QStringLiteral("With --minimize or --maximize and --run-jobs: N loops in all, the initial design "
                       "(a sampled mode, by default --lhs 2k+2 for k rows) included; the rounds of proposed "
                       "loops run as jobs of one run folder, --resume goes on with them."),
        QStringLiteral("N"));
    return option;
}

const QCommandLineOption &batchOption()
{
    static const QCommandLineOption option(
        QStringLiteral("batch"),
        QStringLiteral("With --budget: B loops proposed per round (default: the seats)."),
        QStringLiteral("B"));
    return option;
}

int fail(ExitStatus status, const QString &message)
{
    QTextStream err(stderr);
    err << "quenlor-batch: " << shownText(message) << '\n';
    // The hint helps with a mistyped command line; after a failed run it would mislead.
    if (status == ExitUsage)
        err << "Try 'quenlor-batch --help'.\n";
    return int(status);
}

// "loop 17 (1. x1=3.142, 2. x2=2.275): y = 0.397887"
QString bestText(const BestLoop &best, const QString &response)
{
    // Labels and names may come from a run folder of anyone's: shown, never sent to the terminal.
    return QStringLiteral("loop %1 (%2): %3 = %4")
        .arg(best.loop)
        .arg(shownText(best.values.join(QStringLiteral(", "))), shownText(response),
             QString::number(best.value, 'g', 12));
}

// The rounds of an optimisation whose jobs `jobs` was just started on (or
// could not be, as `started` says), until the budget is spent or nothing
// more can be run.
int optimise(LocalJobs &jobs, const QString &started, const OptimisationPlan &plan, Setup setup,
             QList<int> lastRound)
{
    // Counts the rounds added by this process, so a resumed optimisation starts again at round 1.
    int round = 0;
    QString error = started;
    for (;;) {
        // Prints the reason itself when `error` is set, which is why the return below adds no
        // message. From the second pass on, the error is the one appendLoops gave.
        runToEnd(jobs, error);
        if (!error.isEmpty())
            return ExitFailure;
        const QString folder = jobs.folder();
        const QString resume = QStringLiteral("go on with quenlor-batch --resume %1 --exe EXE")
                                   .arg(QDir::toNativeSeparators(folder));
        // Tested before the job states are read: a cancelled run leaves jobs that did not run, and
        // they would otherwise be reported as a fault of their own.
        if (jobs.progress().cancelling)
            return fail(ExitFailure, QStringLiteral("the optimisation was cancelled; ") + resume);
        // The run folder is the record that counts, read afresh in each pass; --resume starts from
        // the same one.
        const JobsRead read = readJobs(folder);
        if (!read.error.isEmpty())
            return fail(ExitFailure, read.error);
        // A job neither done nor failed did not get its turn: no round goes past it.
        const auto open = std::count_if(read.jobs.cbegin(), read.jobs.cend(), [](const JobStatus &status) {
            return status.state == JobState::NotRun || status.state == JobState::Running;
        });
        // With 3 of 8 jobs open the message reads "3 of the run's jobs did not run", followed by
        // the reason if there is one and by how to resume.
        if (open > 0) {
            const QString why = jobs.progress().error;
            return fail(ExitFailure,
                        QStringLiteral("%1 of the run's jobs did not run%2; %3")
                            .arg(open)
                            .arg(why.isEmpty() ? QString() : QStringLiteral(" (") + why + u')', resume));
        }
        const OptimisationStep step = nextOptimisationStep(plan, setup, read.jobs, folder, lastRound);
        // Worked out before the step is looked at, because the final report and the line of the
        // next round both show it.
        const BestLoop best = bestLoop(plan, setup, read.jobs, folder);
        if (step.kind != OptimisationStep::Kind::Run) {
            // Loop numbers start at 1, so 0 means that no loop has a usable value yet. The result
            // goes to standard output and messages go to standard error, so a script can read the
            // one without the other.
            if (best.loop > 0) {
                QTextStream out(stdout);
                out.setEncoding(QStringConverter::Utf8);
                out << "best " << bestText(best, plan.response) << '\n';
            }
            // The search cannot go on although the best loop was printed, so the status still says
            // failure.
            if (step.kind == OptimisationStep::Kind::Stop)
                return fail(ExitFailure, step.message);
            // Open jobs were ruled out above, so a job that is not Done here has failed. One such
            // job makes the whole optimisation end with ExitFailure, even with a best loop found.
            const auto failed = std::count_if(read.jobs.cbegin(), read.jobs.cend(),
                                              [](const JobStatus &s) { return s.state != JobState::Done; });
            if (failed > 0)
                return fail(ExitFailure,
                            QStringLiteral("the budget of %1 loops is spent, but %2 of their jobs "
                                           "failed: their logs are in %3")
                                .arg(plan.budget)
                                .arg(failed)
                                .arg(QDir::toNativeSeparators(folder + QStringLiteral("/logs"))));
            return ExitOk;
        }
        ++round;
        QTextStream err(stderr);
        // step.loops holds the loops already run as well as the new ones: 12 loops against 10 jobs
        // are 2 more.
        err << "quenlor-batch: round " << round << ": " << step.loops.size() - read.jobs.size()
            << " more loops";
        if (best.loop > 0)
            err << "; best so far " << bestText(best, plan.response);
        err << '\n';
        if (!step.message.isEmpty())
            err << "quenlor-batch: " << step.message << '\n';
        err.flush();
        lastRound.clear();
        // Jobs and loops are counted alike from 1, one job per loop: after 10 jobs, a step with 12
        // loops makes the last round 11 and 12.
        for (qsizetype loop = read.jobs.size() + 1; loop <= step.loops.size(); ++loop)
            lastRound.append(int(loop));
        // The table is replaced as a whole, earlier loops included, and the same set-up then
        // serves the next pass.
        setup.table.loops = step.loops;
        // Not tested here: the next pass hands it to runToEnd, which either reports it or waits
        // for the new jobs.
        error = jobs.appendLoops(setup);
    }
}

// The options the jobs of an optimisation run with: failed jobs keep their
// end, and the folder stays ours from one round to the next.
std::optional<LocalJobsOptions> optimisationJobOptions(const QCommandLineParser &parser,
                                                       const QString &settingsDir, QString &error)
{
    LocalJobsOptions options =
        localJobsOptions(parser, settingsDir, parser.value(QStringLiteral("exe")), error);
    // Covers a bad --seats or --chunk; nullopt goes with a filled `error`, so callers can test
    // either.
    if (!error.isEmpty())
        return std::nullopt;
    if (options.executable.isEmpty() && qEnvironmentVariableIsEmpty("QUENLOR_ANIMATOR")) {
        error = QStringLiteral("an optimisation needs --exe (or QUENLOR_ANIMATOR)");
        return std::nullopt;
    }
    // nextOptimisationStep is to see a failed job as it ended; running it again would repeat loops
    // of earlier rounds.
    options.rerunFailed = false;
    options.holdFolder = true;
    return options;
}

} // namespace

void addOptimiseOptions(QCommandLineParser &parser)
{
    parser.addOptions({minimizeOption(), maximizeOption(), proposeOption(), budgetOption(), batchOption()});
}

// True for an optimisation as well, so it answers whether any option of this group is in use, not
// just --propose.
bool wantsProposals(const QCommandLineParser &parser)
{
    return parser.isSet(proposeOption()) || wantsOptimisation(parser);
}

// --propose wins: together with --budget this is false, and writeProposals refuses the mix.
// --budget or --batch alone counts as an optimisation, so that prepareOptimisation can name what
// is missing.
bool wantsOptimisation(const QCommandLineParser &parser)
{
    return !parser.isSet(proposeOption()) &&
           (parser.isSet(minimizeOption()) || parser.isSet(maximizeOption()) ||
            parser.isSet(budgetOption()) || parser.isSet(batchOption()));
}

int writeProposals(const QCommandLineParser &parser, Setup &setup, const QString &runFolder)
{
    if (!parser.isSet(proposeOption()))
        return fail(ExitUsage, QStringLiteral("--minimize and --maximize go with --propose"));
    if (runFolder.isEmpty())
        return fail(ExitUsage, QStringLiteral("--propose takes a run folder as FILE"));
    if (parser.isSet(budgetOption()) || parser.isSet(batchOption()))
        return fail(ExitUsage, QStringLiteral("--budget and --batch run an optimisation: they go with "
                                              "--run-jobs, not --propose"));
    bool ok = false;
    const qint64 count = parser.value(proposeOption()).toLongLong(&ok);
    // Zero, negative numbers, text and anything above maxStudyLoops share one message.
    if (!ok || count < 1 || count > maxStudyLoops)
        return fail(ExitUsage, QStringLiteral("--propose takes a number of loops from 1, not \"%1\"")
                                   .arg(parser.value(proposeOption())));
    const bool maximise = parser.isSet(maximizeOption());
    // Equal flags mean both or neither were given: true == true and false == false are refused,
    // and just one of them passes.
    if (maximise == parser.isSet(minimizeOption()))
        return fail(ExitUsage, QStringLiteral("--propose needs one of --minimize NAME and --maximize NAME"));
    const QString name = parser.value(maximise ? maximizeOption() : minimizeOption());
    // Must come before the lookup of the name, because a response given with --response enters the
    // set-up here.
    if (auto error = applyResponses(parser, setup))
        return fail(error->status, error->message);
    const int response = responseIndex(setup, name);
    if (response < 0)
        return fail(
            ExitUsage,
            QStringLiteral("no response is named \"%1\": give --response %1=SOURCE[:RULE]").arg(name));
    // A run has one job per directory and loop, so with a second directory a loop would no longer
    // have a single value to learn from.
    if (setup.directories.size() > 1)
        return fail(ExitUsage,
                    QStringLiteral("--propose works on a run of one run directory; this one has %1")
                        .arg(setup.directories.size()));

    // Kept in the order of the table's rows, so that a position in this list is also a row of the
    // table.
    QStringList labels;
    for (const TableRow &row : setup.table.rows)
        labels.append(row.label);
    QList<StudyRowSpec> specs;
    if (auto error = studyRows(parser.values(QStringLiteral("vary")), labels, specs))
        return fail(error->status, error->message);
    const OptimisedRowsRead rows = optimisedRowsOf(specs);
    if (!rows.error.isEmpty())
        return fail(ExitUsage, QStringLiteral("--vary ") + rows.error);
    const OptimisedRows &optimised = rows.rows;
    // Without --vary there is no row to move, and so no space to propose points in.
    if (optimised.rows.isEmpty())
        return fail(ExitUsage, QStringLiteral("--propose needs the rows it moves: --vary ROW=LO:HI, "
                                              "ROW=log:LO:HI or ROW=\"a, b, c\""));

    const JobsRead read = readJobs(runFolder);
    if (!read.error.isEmpty())
        return fail(ExitFailure, read.error);
    const JobTable table =
        buildJobTable(runPlanOf(setup), labels, setup.responses, read.jobs, runFolder, runFolder);
    // The best loop so far, for whoever decides whether to go on.
    OptimisationPlan plan;
    plan.response = name;
    plan.maximise = maximise;
    plan.rows = specs;
    // Sent to standard error, since standard output carries the CSV and must hold nothing else.
    if (const BestLoop best = bestLoop(plan, setup, read.jobs, runFolder); best.loop > 0)
        QTextStream(stderr) << "quenlor-batch: best so far: " << bestText(best, name) << '\n';

    ProposalRequest request;
    request.axes = optimised.axes;
    // Pairs the values found in the job table with the loops that gave them, for the rows being
    // moved.
    request.history = historyOf(table, response, setup.table.loops, optimised);
    request.maximise = maximise;
    request.count = count;
    // Without --seed the request keeps the seed it was made with.
    if (parser.isSet(QStringLiteral("seed")))
        request.seed = parser.value(QStringLiteral("seed")).toULongLong();
    const Proposals proposals = proposeLoops(request);
    // No points at all is a failure. Points together with a message still get written, and the
    // message goes out as a warning below.
    if (proposals.points.isEmpty())
        return fail(ExitFailure, proposals.error);
    if (!proposals.error.isEmpty())
        QTextStream(stderr) << "quenlor-batch: " << proposals.error << '\n';

    // A copy, so the set-up keeps its own loops; the run's loops stay in the output, where --loops
    // can read them together with the proposed ones.
    LoopTable out = setup.table;
    out.loops = loopsWithProposals(setup.table.loops, optimised, proposals.points);
    QFile file;
    // Opened as a plain byte stream, so the UTF-8 made below goes out as it is, without a text
    // stream's encoding.
    if (!file.open(stdout, QIODevice::WriteOnly))
        return fail(ExitFailure, QStringLiteral("cannot write to standard output"));
    bool written = true;
    writeLoopTableCsv(out, [&file, &written](const QString &chunk) {
        const QByteArray bytes = chunk.toUtf8();
        // Once a write falls short `written` stays false, and the && skips the writes of later
        // chunks.
        written = written && file.write(bytes) == bytes.size();
    });
    // Buffered bytes may fail as late as the flush, for instance on a full disk, so it is tested
    // along with the writes.
    if (!file.flush() || !written)
        return fail(ExitFailure, QStringLiteral("cannot write to standard output"));
    return ExitOk;
}

std::optional<BatchError> prepareOptimisation(const QCommandLineParser &parser, const Setup &setup,
                                              StudyRequest &request)
{
    // The same test as in writeProposals: equal flags mean that both or neither of the two were
    // given.
    const bool maximise = parser.isSet(maximizeOption());
    if (maximise == parser.isSet(minimizeOption()))
        return BatchError{ExitUsage, QStringLiteral("an optimisation needs one of --minimize NAME and "
                                                    "--maximize NAME")};
    if (!parser.isSet(budgetOption()))
        return BatchError{ExitUsage,
                          QStringLiteral("--%1 needs --budget N (loops in all, the initial design "
                                         "included), or --propose N RUNFOLDER")
                              .arg(maximise ? QStringLiteral("maximize") : QStringLiteral("minimize"))};
    // These designs lay out fixed combinations, so asking for one is refused here instead of being
    // replaced by the default without a word.
    for (const char *grid : {"grid", "zip", "one-at-a-time"})
        if (parser.isSet(QLatin1String(grid)))
            return BatchError{
                ExitUsage, QStringLiteral("an optimisation starts from a sampled design, not --%1: give "
                                          "--random, --lhs, --sobol, --halton or --saltelli (default --lhs "
                                          "2k+2 for k rows)")
                               .arg(QLatin1String(grid))};
    QStringList labels;
    for (const TableRow &row : setup.table.rows)
        labels.append(row.label);
    QList<StudyRowSpec> specs;
    if (auto error = studyRows(parser.values(QStringLiteral("vary")), labels, specs))
        return error;
    // The rows are worked out here just to check them and count them; runOptimisation reads --vary
    // again for the plan.
    const OptimisedRowsRead rows = optimisedRowsOf(specs);
    if (!rows.error.isEmpty())
        return BatchError{ExitUsage, QStringLiteral("--vary ") + rows.error};
    if (rows.rows.rows.isEmpty())
        return BatchError{ExitUsage, QStringLiteral("an optimisation needs the rows it moves: --vary "
                                                    "ROW=LO:HI, ROW=log:LO:HI or ROW=\"a, b, c\"")};
    // A sampled design the user chose is left alone. Otherwise the size follows the number of rows
    // moved, not the rows of the table: 3 of them give 2*3+2 = 8 loops.
    if (request.sampling.method == SampleMethod::None) {
        request.sampling.method = SampleMethod::LatinHypercube;
        request.sampling.count = defaultInitialLoops(rows.rows.rows.size());
    }
    return std::nullopt;
}

int runOptimisation(const QCommandLineParser &parser, const Setup &setup, const QString &settingsDir,
                    quint64 seed)
{
    // Refused before anything is created, as are the other usage errors further down; the run
    // folder first appears with startNew.
    if (parser.isSet(QStringLiteral("submit")))
        return fail(ExitUsage,
                    QStringLiteral("--submit cannot run an optimisation: its rounds are added to the "
                                   "run folder as they come, which a cluster run cannot take; use "
                                   "--run-jobs, or --propose N RUNFOLDER between cluster runs"));
    if (!wantsRunJobs(parser))
        return fail(ExitUsage, QStringLiteral("an optimisation runs its loops with --run-jobs (or prints the "
                                              "next ones with --propose N RUNFOLDER)"));
    OptimisationPlan plan;
    // Counts on prepareOptimisation having made sure that exactly one of the two is given; with
    // neither, the name read next would be empty.
    plan.maximise = parser.isSet(maximizeOption());
    plan.response = parser.value(plan.maximise ? maximizeOption() : minimizeOption());
    plan.seed = seed;
    bool ok = false;
    plan.budget = parser.value(budgetOption()).toLongLong(&ok);
    if (!ok || plan.budget < 1)
        return fail(ExitUsage, QStringLiteral("--budget takes a number of loops from 1, not \"%1\"")
                                   .arg(parser.value(budgetOption())));
    QString error;
    auto options = optimisationJobOptions(parser, settingsDir, error);
    if (!options)
        return fail(ExitUsage, error);
    OptimiseSettings given;
    given.response = plan.response;
    given.maximise = plan.maximise;
    given.budget = plan.budget;
    // Without --batch the field keeps its default, and checkOptimiseSettings settles the number
    // from the seats it is passed.
    if (parser.isSet(batchOption())) {
        given.batch = parser.value(batchOption()).toLongLong(&ok);
        if (!ok || given.batch < 1)
            return fail(ExitUsage, QStringLiteral("--batch takes a number of loops from 1, not \"%1\"")
                                       .arg(parser.value(batchOption())));
    }
    given.design = setup.study.method;
    given.designCount = setup.study.count;
    given.seed = seed;
    // The loops of the initial design are already in setup.table, so they are counted there and
    // not sampled again.
    given.designInTable = true;
    QStringList labels;
    for (const TableRow &row : setup.table.rows)
        labels.append(row.label);
    if (auto rows = studyRows(parser.values(QStringLiteral("vary")), labels, given.rows))
        return fail(rows->status, rows->message);
    const OptimiseCheck check = checkOptimiseSettings(given, setup, options->seats);
    // A negative response index means the name is unknown, which gets its own hint about
    // --response; other errors are reworded for the command line.
    if (!check.error.isEmpty())
        return fail(ExitUsage,
                    check.response < 0
                        ? QStringLiteral("no response is named \"%1\": give --response %1=SOURCE[:RULE]")
                              .arg(plan.response)
                        : commandLineMessage(check.error));
    // Taken from the check and not from `given`, since that is where a missing --batch has been
    // filled in.
    plan.batch = check.batch;
    plan.rows = given.rows;
    const qint64 initial = setup.table.loops.size();

    LocalJobs jobs(*options);
    const QString started = jobs.startNew(setup, parser.value(QStringLiteral("jobs-dir")), setup.reset);
    // Recorded before the first job starts: a run killed at any time can be resumed.
    if (started.isEmpty())
        if (const auto why = updateRunInfo(jobs.folder(), [&plan](RunInfo &info) {
                info.extra.insert(optimisationKey, optimisationToJson(plan));
            })) {
            // Without its plan the run could not be resumed as an optimisation. cancel() keeps new
            // jobs from starting, and runToEnd waits for those under way, so that `jobs` is not
            // destroyed while they run.
            jobs.cancel();
            runToEnd(jobs, QString());
            return fail(ExitFailure, *why);
        }
    QList<int> round;
    // The whole initial design is the first round: 8 loops in the table give 1 to 8.
    for (int loop = 1; loop <= initial; ++loop)
        round.append(loop);
    // A failed start comes this way too: optimise() hands `started` to runToEnd, which prints it.
    return optimise(jobs, started, plan, setup, round);
}

std::optional<int> resumeOptimisation(const QCommandLineParser &parser, const QString &folder,
                                      const QString &settingsDir)
{
    const RunInfoRead read = readRunInfo(folder);
    // A folder whose record cannot be read gets nullopt as well, and the plain resume that follows
    // in the caller has to deal with it.
    if (!read.info || !read.info->extra.contains(optimisationKey))
        return std::nullopt;
    const QString settingsPath = parser.isSet(QStringLiteral("settings"))
                                     ? parser.value(QStringLiteral("settings"))
                                     : commandSettingsPath(QCoreApplication::applicationDirPath());
    Setup setup;
    // The set-up comes from the run folder, not from the command line, so the resumed rounds work
    // on the table the run was started with.
    const QString setupPath = QDir(folder).filePath(runSetupFileName);
    if (auto error = openError(setupPath, openSetup(setupPath, readCommandSettings(settingsPath), setup)))
        return fail(error->status, error->message);
    // The row count lets the stored plan be checked against the table it is to move.
    const auto plan = optimisationFromJson(read.info->extra.value(optimisationKey).toObject(),
                                           int(setup.table.rows.size()));
    // Not nullopt: the caller would then resume the folder as a plain run and leave the
    // optimisation behind.
    if (!plan)
        return fail(ExitFailure, QStringLiteral("%1: its optimisation is damaged; it cannot go on")
                                     .arg(QDir(folder).filePath(runInfoFileName)));
    QString error;
    auto options = optimisationJobOptions(parser, settingsDir, error);
    if (!options)
        return fail(ExitUsage, error);
    // The jobs resume runs are the round that was cut short.
    QList<int> round;
    // Read before jobs.resume(), which sets these jobs going and so changes the states the round
    // is picked from. Failed jobs are left out, as they are not run again. If the run stopped
    // between two rounds the list is empty.
    const JobsRead listed = readJobs(folder);
    for (const JobStatus &status : listed.jobs)
        if (status.state == JobState::NotRun || status.state == JobState::Running)
            round.append(status.job.index);
    LocalJobs jobs(*options);
    const QString started = jobs.resume(folder);
    // Budget, batch and seed are those of the stored plan, while seats and chunk come from the
    // present command line or the settings.
    return optimise(jobs, started, *plan, setup, round);
}
