/*
 * Reads numbers out of the files that jobs wrote and reports them as a table of jobs, a
 * sensitivity table or both. The options are registered first; applyResponses then merges the
 * --response texts into the set-up, and writeFindings needs at least one response there. It takes
 * the jobs from a run's record, or assumes one per directory and loop, builds the job table and
 * writes the CSV asked for. Messages go to standard error, which keeps CSV on standard output
 * clear of them.
 */
#include "batchfindings.h"

#include "files/regularfile.h"
#include "files/savefile.h"
#include "results/jobtable.h"
#include "results/sensitivity.h"
#include "runs/jobs.h"
#include "runs/runstore.h"
#include "setup.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace {

// Built on first use and kept, so that registering the option and looking it up later go through
// the same object.
const QCommandLineOption &responseOption()
{
    static const QCommandLineOption option(
        QStringLiteral("response"),
        QStringLiteral("A number each job writes: NAME, then SOURCE, a row whose value names the job's file "
                       "or a relative path that may hold {loop}, then RULE: last (the default), first, max, "
                       "min, mean, col=C:REDUCE (REDUCE last, first, max, min, mean, integral, argmax or "
                       "at=X) or regex=PATTERN (repeatable)."),
        QStringLiteral("NAME=SOURCE[:RULE]"));
    return option;
}

const QCommandLineOption &tableOption()
{
    static const QCommandLineOption option(
        QStringLiteral("table"),
        QStringLiteral("Write the table of jobs as CSV (- for standard output): directory, loop, the rows "
                       "that differ between loops, the responses, status; FILE may be a run folder."),
        QStringLiteral("FILE"));
    return option;
}

const QCommandLineOption &sensitivityOption()
{
    static const QCommandLineOption option(
        QStringLiteral("sensitivity"),
        QStringLiteral("Write which row matters for each response as CSV (- for standard output): S1 and ST "
                       "of a Saltelli study, mu_star and sigma of one at a time, S1 from the points of any "
                       "other."),
        QStringLiteral("FILE"));
    return option;
}

// Reasons of jobs that ran yet gave no number: the first few, then a count.
constexpr int shownReasons = 20;

} // namespace

void addFindingOptions(QCommandLineParser &parser)
{
    parser.addOptions({responseOption(), tableOption(), sensitivityOption()});
}

bool wantsFindings(const QCommandLineParser &parser)
{
    return parser.isSet(tableOption()) || parser.isSet(sensitivityOption());
}

// A folder alone is not enough: it must hold the run's set-up as a regular file.
bool isRunFolder(const QString &path)
{
    return QFileInfo(path).isDir() && QFileInfo(QDir(path).filePath(runSetupFileName)).isFile();
}

std::optional<BatchError> applyResponses(const QCommandLineParser &parser, Setup &setup)
{
    for (const QString &text : parser.values(responseOption())) {
        QString why;
        const std::optional<Response> response = parseResponse(text, &why);
        if (!response)
            return BatchError{ExitUsage, QStringLiteral("--response %1: %2").arg(shownText(text), why)};
        // A response of the same name is replaced where it stands, whether it came from the set-up
        // or an earlier --response. The last one given wins and the order of the others stays.
        const auto same = std::find_if(setup.responses.begin(), setup.responses.end(),
                                       [&](const Response &r) { return r.name == response->name; });
        if (same != setup.responses.end())
            *same = *response;
        else
            setup.responses.append(*response);
    }
    // Checked once over the merged list, so responses already in the set-up can be refused as
    // well. By then setup.responses has been changed, even when this returns an error.
    if (const auto refusal = responsesRefusal(setup.responses, rowLabelsOf(setup)))
        return BatchError{ExitUsage, QStringLiteral("--response: ") + *refusal};
    return std::nullopt;
}

// Returns an exit status. Missing values do not stop the writing: the files are still made from
// what was found, and the status tells that something is lacking.
int writeFindings(const QCommandLineParser &parser, const Setup &setup, const QString &runFolder)
{
    QTextStream err(stderr);
    // Prints the message and hands back the status, so a caller can report and return in one
    // statement; a usage error adds the hint about --help.
    const auto fail = [&err](ExitStatus status, const QString &message) {
        err << "quenlor-batch: " << shownText(message) << '\n';
        if (status == ExitUsage)
            err << "Try 'quenlor-batch --help'.\n";
        return int(status);
    };
    if (setup.responses.isEmpty())
        return fail(ExitUsage, QStringLiteral("no response to read: give --response NAME=SOURCE[:RULE]"));
    QList<JobStatus> states;
    // The record tells which jobs there are and how each ended; if it cannot be read, nothing is
    // written.
    if (!runFolder.isEmpty()) {
        const JobsRead read = readJobs(runFolder);
        if (!read.error.isEmpty())
            return fail(ExitFailure, read.error);
        states = read.jobs;
    } else {
        // Without a run's record, what is on disk is all there is: every job
        // is read, and one without any of its files has not run.
        const QStringList directories =
            setup.directories.isEmpty() ? QStringList{QString()} : setup.directories;
        // Two directories and three loops make six jobs, with loops numbered from 1. An empty
        // directory name stands in when the set-up lists none, so its loops are still read.
        for (const QString &directory : directories)
            for (int l = 0; l < setup.table.loops.size(); ++l) {
                JobStatus status;
                status.job.directory = directory;
                status.job.loop = l + 1;
                // Done is assumed for now, so that the job's files are looked for; rows that turn
                // out to have none become NotRun below.
                status.state = JobState::Done;
                states.append(status);
            }
    }
    const QString resultsDir =
        resultsFolderOf(parser.value(QStringLiteral("results-dir")), runFolder, QDir::currentPath());
    const JobTable table =
        buildJobTable(runPlanOf(setup), rowLabelsOf(setup), setup.responses, states, resultsDir, runFolder);

    JobTable shown = table;
    // Applies just without a run folder, since a recorded state must stand. One response with
    // another reason, or with a value, is enough to keep the row Done.
    if (runFolder.isEmpty())
        for (JobRow &row : shown.jobs)
            if (std::all_of(row.responses.begin(), row.responses.end(),
                            [](const ResponseValue &v) { return v.reason == QLatin1String("missing"); }))
                row.state = JobState::NotRun;
    int missing = 0;
    for (const JobRow &row : shown.jobs) {
        // A job in another state is not expected to have numbers, so it neither prints a reason
        // nor counts as missing.
        if (row.state != JobState::Done)
            continue;
        for (qsizetype r = 0; r < row.responses.size(); ++r) {
            if (row.responses.at(r).value)
                continue;
            // The count goes on past the limit while the printing stops: 25 missing values give 20
            // lines here and "5 more" after the loop.
            if (missing++ < shownReasons)
                err << "quenlor-batch: " << shown.responses.at(r).name << ", loop " << row.loop
                    << (row.directory.isEmpty() ? QString()
                                                : QStringLiteral(" in ") + shownText(row.directory))
                    << ": " << shownText(row.responses.at(r).reason) << " ("
                    << shownText(QDir::toNativeSeparators(row.files.value(r))) << ")\n";
        }
    }
    if (missing > shownReasons)
        err << "quenlor-batch: " << missing - shownReasons << " more values are missing\n";

    // Reports its own failure through fail and returns false, so the callers below just return
    // ExitFailure.
    const auto write = [&](const QString &target, const QByteArray &bytes) -> bool {
        if (target == QLatin1String("-")) {
            QFile out;
            // The flush belongs to the test: buffered bytes may fail to go out after write has
            // accepted them all.
            if (!out.open(stdout, QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.flush()) {
                fail(ExitFailure, QStringLiteral("cannot write to standard output"));
                return false;
            }
            return true;
        }
        // The returned optional holds the reason for a failure, so a value here means the file was
        // not written.
        if (const auto why = saveWholeFile(target, bytes, SaveFile::Links::Refuse)) {
            fail(ExitFailure, QStringLiteral("cannot write %1: %2").arg(target, *why));
            return false;
        }
        return true;
    };
    // The table goes first, and if it fails the sensitivity is not attempted. With "-" for both,
    // the two CSV texts follow one another on standard output.
    if (parser.isSet(tableOption()) && !write(parser.value(tableOption()), jobTableCsv(shown)))
        return ExitFailure;
    if (parser.isSet(sensitivityOption())) {
        // Works from shown, not table, so jobs marked NotRun above are seen as such here too.
        const SensitivityReport report = sensitivityOf(shown);
        for (const QString &note : report.notes)
            err << "quenlor-batch: " << shownText(note) << '\n';
        if (const QString halving = halvingNote(report); !halving.isEmpty())
            err << "quenlor-batch: " << halving << '\n';
        if (!write(parser.value(sensitivityOption()), sensitivityCsv(report)))
            return ExitFailure;
    }
    // One missing value among the jobs that are Done is enough for status 1, even though the files
    // above were written.
    return missing > 0 ? ExitFailure : ExitOk;
}
