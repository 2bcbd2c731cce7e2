#pragma once

#include "runs/runengine.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A split folder hands a run to a cluster: one session file per (directory,
// loop), jobs.tsv listing them, run_one.sh running one of them, submit.sbatch
// for a Slurm job array and submit.txt with the command lines that start them.
// Each job leaves its log in logs/INDEX.log and its status in status/INDEX.

struct Job
{
    int index = 0; // 1-based, the line of jobs.tsv after its header
    QString directory;
    int loop = 0; // 1-based Looper Table column
    QString file; // session file name inside the folder
};

enum class JobState { NotRun, Running, Done, Failed };

struct JobStatus
{
    Job job;
    JobState state = JobState::NotRun;
    int exitCode = 0; // Done and Failed only
    QString started;
    QString ended;
    qint64 pid = 0; // Running: the process that runs it, believed only with its start mark
    QString pidStart;
};

// A status file: its first line "running" or the exit code, then "started",
// "ended", "pid" and "pidstart" lines, each read only when there; run_one.sh
// writes the same.
QByteArray jobStatusText(const QString &first, const QString &started, const QString &ended = {},
                         qint64 pid = 0, const QString &pidStart = {});
// Replaces status/INDEX of `folder` whole, never through a link; the old
// status stays when the new one cannot be written. The error: "cannot write
// PATH: no space left on device".
std::optional<QString> writeJobStatus(const QString &folder, int index, const QByteArray &text);
// The same for any file of the run's own that is replaced whole.
std::optional<QString> replaceRunFile(const QString &path, const QByteArray &bytes);
// Why the run's logs/ or status/ cannot take its files (a link, not a
// folder), naming it; empty when both are folders of the run's own or absent.
QString linkedRunFolder(const QString &outDir);

// The words quenlor-batch and the window both use when a run directory cannot
// be carried by the directory line.
QString unsafeDirectoryText(const QString &directory);

// Why this set-up cannot be split into jobs, or an empty string. An empty
// executable is taken when QUENLOR_ANIMATOR is set, since run_one.sh then
// finds Animator there.
QString setupRefusal(const RunPlan &plan, const QString &executable);
// Why `outDir` cannot take a split: neither empty nor an earlier split, not a
// folder, or a name the job scripts cannot carry.
QString folderRefusal(const QString &outDir);
// Both, the set-up first.
QString splitRefusal(const RunPlan &plan, const QString &executable, const QString &outDir);

struct SplitResult
{
    QString error;  // empty on success
    QString folder; // absolute
    int jobs = 0;
};

// Checks with splitRefusal, clears an earlier split in `outDir` and writes
// this one. `options` gives the executable and the reset choice; a job never
// pauses and never reports a start.
SplitResult writeSplit(const RunPlan &plan, const RunOptions &options, const QString &outDir);

// Adds the loops of `plan` past those the split in `outDir` holds as new jobs
// after its own, leaving its jobs, their statuses and logs as they are. For a
// split of one run directory or none; the caller holds the folder's lock.
SplitResult appendToSplit(const RunPlan &plan, const RunOptions &options, const QString &outDir);

struct JobsRead
{
    QList<JobStatus> jobs;
    QString error; // names the file at fault; empty when the folder reads
};

// The jobs of a split folder with the status each job left. Reads only.
JobsRead readJobs(const QString &outDir);

// The status one job left now; NotRun where it left none or none that reads.
JobStatus readJobStatus(const QString &outDir, const Job &job);

// "done", "failed (exit 3)", "running" or "not run".
QString jobStateText(const JobStatus &status);
// "4 jobs: 2 done, 1 failed, 0 running, 1 not run".
QString jobsSummary(const QList<JobStatus> &jobs);
bool allDone(const QList<JobStatus> &jobs);
// Indexes of jobs not done, as Slurm array ranges: "3,7-9".
QString pendingRanges(const QList<JobStatus> &jobs);
QString arrayRanges(const QList<int> &ascending);

// The command lines that start every job of `outDir`: Slurm, then GNU parallel.
QString slurmCommand(const QString &outDir);
QString parallelCommand(const QString &outDir, int jobs);

// A relative executable with a folder part made absolute: jobs start in
// their run directories. A bare name is left to PATH.
QString jobExecutable(const QString &executable);
