#pragma once

#include "platform/processes.h"
#include "runs/jobs.h"
#include "runs/runstore.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AdvisoryLock;
class QProcess;
class QTimer;
struct Setup;

// The settings of Run Jobs, kept in the settings folder (never in a state file).
struct LocalJobsSettings
{
    int seats = 0;             // Animator seats; 0: the number of cores
    int freeMemoryPercent = 5; // no job starts while less of the machine's memory is free
    int loopsPerStart = 1;     // jobs one Animator start runs in turn
};
// The most seats and loops per start taken, from the settings file and the
// command line alike: each seat and each loop of a start costs memory up front.
inline constexpr int maxSeats = 4096;
inline constexpr int maxLoopsPerStart = 100000;
// A guard above this would keep most jobs from ever starting.
inline constexpr int maxFreeMemoryPercent = 90;
// RunJobs.ini of the settings folder; defaults where it is missing, not a
// regular file of its own (a link, a pipe, a folder) or too large, and for
// each value out of its range.
LocalJobsSettings readLocalJobsSettings(const QString &settingsDir);
std::optional<QString> writeLocalJobsSettings(const QString &settingsDir, const LocalJobsSettings &settings);
int defaultSeats();
// The seats a setting stands for: the number of cores for 0.
int effectiveSeats(int setting);

// The machine's memory in bytes; -1 where it cannot be told.
qint64 totalMemoryBytes();
qint64 availableMemoryBytes();
// The free memory below which no job starts, in bytes of a machine of
// `totalBytes`; 0: no guard (none set, or the machine's size unknown).
qint64 freeMemoryFloor(const LocalJobsSettings &settings, qint64 totalBytes = totalMemoryBytes());

struct LocalJobsOptions
{
    QString settingsDir;        // where the seats are locked
    QString executable;         // Animator; empty: the one run.json names
    int seats = 1;              // at least 1
    int loopsPerStart = 1;      // at least 1
    qint64 freeMemoryFloor = 0; // bytes; 0: no guard
    QStringList commandLine;    // recorded in run.json
    // false: a failed job has had its turn and stays failed (an optimisation's rounds)
    bool rerunFailed = true;
    // true: the run folder stays locked from one start to the next, until this is gone
    bool holdFolder = false;
};

struct LocalJobsProgress
{
    int jobs = 0; // of this start: the jobs not done when it began
    int done = 0;
    int failed = 0;
    int running = 0;
    int waiting = 0; // not started yet
    qint64 secondsLeft = -1;
    bool cancelling = false;
    bool stopping = false;
    bool waitingForMemory = false;
    QList<qint64> waitingFor; // Animators an earlier run left running, by pid
    QString error;            // the first file that could not be written, or a seat not to be had
};

// Why the jobs of a run submitted to a cluster do not run again here.
QString clusterRerunRefusal(const QString &folder);

// "12/40 done, 1 failed, 2 running, about 3 min left".
QString progressText(const LocalJobsProgress &progress);

// Runs the jobs of a split folder on this machine, at most `seats` Animator
// processes at once across every Quenlor process of the user. Event driven:
// it needs a running event loop and never blocks it.
class LocalJobs final
{
public:
    explicit LocalJobs(const LocalJobsOptions &options);
    ~LocalJobs();
    LocalJobs(const LocalJobs &) = delete;
    LocalJobs &operator=(const LocalJobs &) = delete;

    // A new run of `setup` in `folder`, or in a new folder of the runs store
    // when `folder` is empty: writes the split, setup.qxml and run.json and
    // starts. The error names what is at fault; empty once started.
    QString startNew(const Setup &setup, const QString &folder, bool resetBeforeLoop);
    // Runs the jobs of `folder` not done, recorded in its run.json as a rerun.
    QString resume(const QString &folder);
    // Once a start of this folder has ended, with the folder held: the loops of
    // `setup` past the run's jobs become new jobs of the same run, recorded in
    // its run.json as a rerun of them, and run.
    QString appendLoops(const Setup &setup);

    // The first call starts no new job; the second stops the running ones.
    void cancel();
    bool isRunning() const { return m_running; }
    QString folder() const { return m_folder; }
    LocalJobsProgress progress() const;
    // The jobs of this start not started yet.
    QSet<int> waitingJobs() const;
    // 0 when every job of the folder is done with status 0, else 1.
    int exitStatus() const { return m_exitStatus; }

    std::function<void(const LocalJobsProgress &)> onProgress;
    std::function<void(int exitStatus)> onFinished;
    // Called before jobs are started, so that a cancel still on its way (a
    // Ctrl-C taken by a signal handler) is taken first.
    std::function<void()> beforeStarting;

private:
    struct Start;
    QString lockFolder();
    // Why chunks of jobs cannot run in `folder`; empty when they can.
    QString chunkRefusal(const QString &folder) const;
    QString begin();
    bool runsAgain(const JobStatus &status) const;
    void schedule();
    bool takeSeat(int &seat);
    void releaseIdleSeats();
    bool memoryLow();
    void recordEnd(const QString &state);
    // The folder's counts as this start moves a job on; written to run.json
    // at most once a second while it runs, and with its end.
    void noteState(int index, JobState state);
    void keepCounts(bool now);
    void launch(const QList<Job> &chunk, int seat);
    void ended(Start *start, int exitCode, bool crashed);
    void pollMarkers();
    bool takeLeftoverEnd(const JobStatus &status);
    bool writeStatus(int index, const QString &first, const QString &started, const QString &ended,
                     qint64 pid = 0, const QString &mark = {});
    void noteError(const std::optional<QString> &error);
    void signalGroup(QProcess *process, bool kill);
    void stopAll();
    void finish();
    void report(bool now = false);

    LocalJobsOptions m_options;
    QString m_folder;
    std::unique_ptr<AdvisoryLock> m_folderLock;
    std::vector<std::unique_ptr<AdvisoryLock>> m_seats; // index: seat number
    QString m_error;                                    // a seat not to be had: no new job starts
    QString m_writeError;                               // the first file that could not be written
    bool m_markJobs = false;      // each job's session ends in the line that marks it done
    std::vector<bool> m_seatBusy; // a job of ours runs on it
    QElapsedTimer m_memoryRead;
    QElapsedTimer m_reported;
    qint64 m_freeMemory = -1;
    QList<Job> m_pending;
    QHash<int, qint64> m_orphans; // job index -> pid of an Animator left by a run that was killed
    QHash<int, QString> m_orphanMarks;
    QList<Start *> m_started;
    QList<qint64> m_durationsMs;
    RunCounts m_counts;
    QHash<int, JobState> m_states; // every job of the folder
    QElapsedTimer m_countsWritten;
    bool m_countsChanged = false;
    std::unique_ptr<QTimer> m_timer;
    QElapsedTimer m_clock;
    int m_jobs = 0;
    int m_done = 0;
    int m_failed = 0;
    int m_cancels = 0;
    bool m_running = false;
    bool m_recordsEnd = true; // false: a resume with nothing to run leaves the record as it was
    bool m_memoryLow = false;
    int m_exitStatus = 1;
};
