#pragma once

#include "results/chart.h"
#include "results/jobtable.h"
#include "results/outputs.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// How a job of a split folder ended, when it did not end well.
struct JobMark
{
    enum Kind { Failed, NotRun, Running };
    Kind kind = NotRun;
    QString detail; // e.g. "exit 3"; may be empty
};

// "failed (exit 3)", "not run" or "running": the page and the window say the same.
QString jobMarkText(const JobMark &mark);

// The marks of a split folder's jobs, as readJobs finds them, matched to
// `jobs` by run directory and loop: a job the folder does not list, or that
// left no status, did not run. An empty error when the folder reads.
struct SplitMarks
{
    QHash<int, JobMark> marks; // by job number
    QString error;
};
SplitMarks splitJobMarks(const QString &outDir, const QList<OutputJob> &jobs, const QStringList &directories);

// Everything the page shows; the jobs' files already looked up on disk.
struct ResultsReport
{
    QString title;           // usually the session or state file's name
    QList<OutputJob> jobs;   // as outputJobs gives them
    QStringList directories; // one page row each; none: one row for resultsDir
    QString resultsDir;
    QStringList rowLabels;     // Looper Table row labels
    QList<QStringList> loops;  // loops[k][row]
    QStringList warnings;      // collision warnings, shown as they are
    QHash<int, JobMark> marks; // by job number
    // Laid out by parameters: the keys (a row, byDirectory or byJob) of the
    // page's rows and columns; empty for run directories by loops.
    QList<int> by;
    // The numbers the jobs wrote, when responses are asked for: the page
    // shows them as a table and charts.
    JobTable numbers;
    // The curves of column responses ([response][job], the first jobs only).
    QList<QList<ResponseCurve>> numberCurves;
};

struct ResultsCount
{
    qsizetype jobs = 0;
    qsizetype found = 0;
    qsizetype missing = 0;
};

ResultsCount countResults(const QList<OutputJob> &jobs);

// Rows whose value is not the same in every loop: what tells loops apart.
QList<int> differingRows(const QList<QStringList> &loops);

// A relative link from pageDir to path, each piece percent-encoded, so the
// page keeps working when its folder moves together with the results.
QString relativeLink(const QString &pageDir, const QString &path);

// One self-contained page: rows are run directories, columns are loops, and
// every text from the set-up is escaped. Nothing in it needs a script or the
// network; pictures are links, so it stays small for large studies.
QString resultsPage(const ResultsReport &report, const QString &pageDir);

// Why the page cannot be laid out by its `by` rows, with the figure; empty when it can.
QString layoutRefusal(const ResultsReport &report);

// What a report is made of besides the plan.
struct ResultsRequest
{
    QString resultsDir;    // where relative names land without run directories
    QString title;         // the set-up file's name
    QStringList rowLabels; // Looper Table row labels
    QString jobsDir;       // a split folder whose failed and unfinished jobs are marked; may be empty
    QList<Response> responses;
};

struct ResultsReportOutcome
{
    ResultsReport report;
    QString error; // the split folder could not be read; empty when all went well
};

// The jobs of the plan with their files looked up on disk, the overwrite
// warnings, for a split folder the jobs' marks and, with responses, their
// numbers: what the page and the Results window both show.
ResultsReportOutcome resultsReportOf(const RunPlan &plan, const ResultsRequest &request);

// The numbers the plan's jobs wrote for the request's responses, with the
// curves of column responses ([response][job], the first jobs only): what
// the page and the Numbers view both show.
struct StudyNumbers
{
    JobTable table;
    QList<QList<ResponseCurve>> curves;
};
StudyNumbers studyNumbersOf(const RunPlan &plan, const ResultsRequest &request);

// The jobs' states from a split folder, or, without one, every job taken as
// done so that the files on disk decide.
QList<JobStatus> jobStatesOf(const RunPlan &plan, const QString &jobsDir);

// The charts of the page and of the window: for each response (or only
// `response`), one against each row the study varied as an input
// (sensitivityInputs), one against the run directory when there are
// several, and a heat map over two of those rows (by default
// the first two; indices into table.variedRows).
QList<Chart> numbersCharts(const JobTable &table, const QList<int> &shown, int response = -1, int heatX = -1,
                           int heatY = -1);

// The page written whole or not at all, its folder made when missing; the
// reason when it could not be written.
std::optional<QString> writeResultsPage(const QString &path, const ResultsReport &report);
