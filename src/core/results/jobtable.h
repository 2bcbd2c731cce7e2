#pragma once

#include "results/responses.h"
#include "runs/jobs.h"
#include "runs/runengine.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The table of a study's jobs: one line per job (run directory and loop),
// the values of the rows that differ between loops, and the responses each
// job wrote. The window shows it, quenlor-batch writes it as CSV, charts and
// sensitivity read it.

struct JobRow
{
    QString directory;              // the run directory as listed; empty when the plan has none
    int loop = 0;                   // 1-based loop number
    QString folder;                 // what the responses' relative names are relative to
    QStringList varied;             // one per JobTable::variedRows
    QList<ResponseValue> responses; // one per JobTable::responses
    QStringList files;              // the file each response was read from, one per response
    JobState state = JobState::NotRun;
};

struct JobTable
{
    QList<int> variedRows;    // Looper Table rows whose values differ between loops
    QStringList variedLabels; // as --list prints them
    QList<Response> responses;
    QList<JobRow> jobs; // directories outer, loops inner
};

// Where a response's file is: `directory`'s relative name of the job in
// `folder`. The source names a row (by rowsNamed) or is a relative path
// holding {loop} or {loop:0N}. Nothing and why when the source is neither.
struct ResponseSource
{
    int row = -1; // the row whose value names the file; -1: `path`
    QString path; // with {loop} still in it
};
std::optional<ResponseSource> resolveResponseSource(const Response &response, const QStringList &labels,
                                                    QString *error = nullptr);

// The file of one job for a resolved source: its value in that loop (or the
// path with the loop's number put in) under the job's folder.
QString responseFile(const ResponseSource &source, const QStringList &loopValues, int loop,
                     const QString &folder);

// Why the responses cannot be read for this plan (an unknown row, two of one
// name), naming the response at fault; nothing when they can.
std::optional<QString> responsesRefusal(const QList<Response> &responses, const QStringList &labels);

// The jobs of the plan with their varied values; each job's state from
// `states` (by directory and loop; NotRun when absent). The responses are
// read only for jobs that are done or failed, so a table of a plan that never
// ran reads nothing. Relative names land under each run directory, or under
// resultsDir when the plan has none. With `runFolder`, the run's folder, a
// study it sent to a cluster is read where its fetches put the files (its
// results mirror), its states named by the cluster's directories; a file not
// there gives "not fetched yet".
JobTable buildJobTable(const RunPlan &plan, const QStringList &labels, const QList<Response> &responses,
                       const QList<JobStatus> &states = {}, const QString &resultsDir = QString(),
                       const QString &runFolder = QString());

// The first `most` jobs that are done or failed, in the plan's order, with
// their responses read: enough to try responses on without reading a whole study.
JobTable finishedJobsTable(const RunPlan &plan, const QStringList &labels, const QList<Response> &responses,
                           const QList<JobStatus> &states, const QString &resultsDir, int most,
                           const QString &runFolder = QString());

// The curves a column response's files hold, for the table's first `most`
// jobs (a reason for jobs not run); none for other rules.
QList<ResponseCurve> readResponseCurves(const JobTable &table, int response, int most);

// Where the relative names of jobs without a run directory land: the folder
// the user chose, else the run's own folder (where its jobs ran), else `fallback`.
QString resultsFolderOf(const QString &chosen, const QString &runFolder, const QString &fallback);

// "done", "failed", "running" or "not run".
QString jobStateWord(JobState state);

// The CSV --table writes: "directory,loop," then the varied rows' labels, the
// responses' names and "status"; an empty cell for a response with no value.
QByteArray jobTableCsv(const JobTable &table);
