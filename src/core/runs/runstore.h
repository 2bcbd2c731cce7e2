#pragma once

#include "runs/jobs.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct Setup;

// The runs store keeps a record of every run of jobs: one folder per run under
// <settings folder>/runs/, holding the split (jobs.tsv, job files, status/,
// logs/), setup.qxml (the whole set-up, session included) and run.json (when,
// where and with what it ran). A run may also live in a folder of the user's
// choice; it is the same record there.

// One start of the jobs of a run folder: the first run or a later rerun.
struct RunAttempt
{
    QString started; // ISO 8601 UTC, "2026-12-16T09:53:51Z"
    QString ended;   // empty while it runs, or when it was killed
    QString state;   // how it ended: "done", "failed", "cancelled" or "killed"; empty with no end
    QString error;   // why a start failed, when it did
    QList<int> jobs; // a rerun's jobs; empty for the first start (all of them)
    QString host;
    QString user;
    int seats = 0;
    int chunk = 1;
    QStringList commandLine; // quenlor-batch's arguments; empty from the window
};

// The job counts the process running a start (or fetching a cluster study's
// statuses) last wrote into run.json, so that a list of runs need not read
// every status. Believed only for the start they name, and only while status/
// is as it was when they were counted, or while the process that keeps them
// still runs that start.
struct RecordedCounts
{
    int done = 0;
    int failed = 0;
    int running = 0;
    int attempt = 0; // 0: the first start; n: the n-th rerun
    QString attemptStarted;
    qint64 statusTime = -1; // status/'s last change, ms since the epoch; -1: no status/
    qint64 pid = 0;         // the process keeping them while its start runs; 0: none
    QString pidStart;
    QString host;
};

// What run.json holds. Keys this program does not know (written by other
// tools or later versions) are kept in `extra` and written back as they were.
struct RunInfo
{
    RunAttempt first;
    QList<RunAttempt> reruns; // oldest first
    QString version;          // Quenlor's
    QString executable;       // Animator's, as the jobs start it
    QString sessionPath;
    QString sessionSha256; // hex; empty when the file could not be read
    QString sessionName;   // shown in the list of runs
    int jobs = 0;
    std::optional<RecordedCounts> counts;
    QJsonObject extra;
};

inline const QString runInfoFileName = QStringLiteral("run.json");
inline const QString runSetupFileName = QStringLiteral("setup.qxml");

// <settings folder>/runs
QString runsStoreDir(const QString &settingsDir);

// The folder name of a run: "2026-12-16_095351_name", the session's name
// with anything a job script or a file system might trip on made "_".
QString runFolderName(const QDateTime &localTime, const QString &sessionName);

struct NewRunFolder
{
    QString folder; // absolute; empty on failure
    QString error;
};

// Makes a new, empty folder for a run in the store; a name that is taken
// gets "-2", "-3", ... Another process making the same name at the same time
// gets the next one.
NewRunFolder createRunFolder(const QString &storeDir, const QString &sessionName,
                             const QDateTime &localTime = QDateTime::currentDateTime());

// The SHA-256 of a file in hex, read in pieces; empty when it cannot be read.
QString fileSha256(const QString &path);

// A new record for a run of this set-up started now by this user on this host.
RunInfo newRunInfo(const Setup &setup, const QString &executable);
QString utcNow();

// setup.qxml: the set-up in the plain state-file form with its session's
// lines (type Content). nullopt on success, else "cannot write PATH: why".
std::optional<QString> writeRunSetup(const QString &folder, const Setup &setup);

struct RunInfoRead
{
    std::optional<RunInfo> info;
    QString error; // names the file at fault
};

// Reads run.json: a regular file, at most a small cap, of this program's form.
RunInfoRead readRunInfo(const QString &folder);

// Writes run.json whole. Keys already in the file that `info` does not know of
// are kept, so a record another tool added to stays whole.
std::optional<QString> writeRunInfo(const QString &folder, const RunInfo &info);

// Reads, changes and writes run.json while no other process of this user
// does the same to this folder. nullopt on success, else why not.
std::optional<QString> updateRunInfo(const QString &folder, const std::function<void(RunInfo &)> &change);

struct RunCounts
{
    int jobs = 0;
    int done = 0;
    int failed = 0;
    int running = 0;
    int notRun = 0;
};
RunCounts countJobs(const QList<JobStatus> &jobs);
// Moves one job from `from` to `to` in the counts.
void moveJob(RunCounts &counts, JobState from, JobState to);

// When the run's status/ last changed, in ms since the epoch; -1 without one.
qint64 statusFolderTime(const QString &folder);
// Puts `counts` in `info` for its latest start, counted when status/ had last
// changed at `statusTime`. `kept`: this process runs that start and writes
// them again as its jobs end.
void setRecordedCounts(RunInfo &info, const RunCounts &counts, qint64 statusTime, bool kept);
// The same in run.json; nothing is written when it holds these already.
std::optional<QString> recordCounts(const QString &folder, const RunCounts &counts, qint64 statusTime,
                                    bool kept = false);
// The counts run.json holds when they can be believed (see RecordedCounts).
std::optional<RunCounts> trustedCounts(const QString &folder, const RunInfo &info);

// One run of the store as the list of runs shows it.
struct RunEntry
{
    QString folder; // absolute
    RunInfo info;
    RunCounts counts;
    QString error; // names the file at fault; the rest is then empty
};

// The runs of the store, newest first. A folder without run.json is not a
// run and is left out; one with a damaged run.json or job list is listed
// with its error. The counts come from run.json where they can be believed,
// else from the statuses.
QList<RunEntry> listRuns(const QString &storeDir);
// One run of the store as listRuns has it.
RunEntry readRunEntry(const QString &folder);

// The run's time from its first start to the last end it recorded, in
// seconds; -1 when no end is known.
qint64 runDurationSeconds(const RunInfo &info);
// The seats of the latest start.
int runSeats(const RunInfo &info);

// Removes a run's folder, only what a run writes in it (for a study submitted
// to a cluster also its batch script, output list and the fetched files of
// its results mirror); anything else found there stays, and then so does the
// folder. Links are removed, never followed. The copy on a cluster is left
// alone. nullopt when all of it went.
std::optional<QString> deleteRun(const QString &folder);
