#pragma once

#include "runs/jobs.h"
#include "runs/remote.h"
#include "runs/runengine.h"
#include "setup.h"

#include <QEventLoop>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QProcess;
class QTimer;
struct RunInfo;

// A study on a cluster: the split folder stays here as its record, a copy
// runs there, and statuses, logs and the jobs' pictures come back into it.

// What the run's folder keeps about where it went.
struct RemoteRecord
{
    ClusterProfile profile;
    QString remoteFolder; // <remote base>/<run name>
    QStringList jobIds;   // every array submitted, oldest first
    QStringList queued;   // the arrays the last look found queued or running
    SlurmLimits limits;
};

// Reads the record from the run folder; none for a folder run here.
std::optional<RemoteRecord> readRemoteRecord(const QString &folder);
// Whether the folder's jobs went to a cluster, so reruns and cancels go there.
bool submittedToCluster(const QString &folder);
// The cluster profile's name a run record names; empty for a run here.
QString clusterOfRun(const RunInfo &info);
std::optional<QString> writeRemoteRecord(const QString &folder, const RemoteRecord &record);

// Why `folder` may not take a new run: arrays of the study it records may
// still be queued, and would be forgotten. Empty when it may.
QString queuedRefusal(const QString &folder);

// A run folder may come from someone else, so what its record names that
// would run a program (ssh config, destination, the remote folder whose
// batch script is submitted) is never used on the record's word alone: the
// cluster is reached with the user's own profile of the name the record
// gives, and the remote folder must be a study in that profile's base.
struct ClusterAccess
{
    std::optional<ClusterProfile> profile; // the user's own, to reach the study with
    QString error;                         // why the study cannot be reached
    // Set when no profile of the user's has the record's name: what the
    // record names, to be used only once the user has seen `question` and
    // said yes (or has given a profile of their own).
    std::optional<ClusterProfile> named;
    QString question;
};
ClusterAccess clusterAccess(const QString &folder, const QList<ClusterProfile> &own);
// Why `record`'s remote folder is none of `profile`'s studies; empty when it is.
QString recordRefusal(const RemoteRecord &record, const ClusterProfile &profile);
// A submission that went wrong, or was stopped, ends its latest start with
// the error, so the run is not taken for one still going.
void recordFailure(const QString &folder, const QString &error);
// Lets deleting a run from the store take what a cluster study wrote in its
// folder too.
void installClusterRunParts();
// Where fetched pictures and movies are kept: <folder>/results/<remote path>.
QString resultsMirror(const QString &folder);

// cluster-outputs.tsv: which file each job writes, named as the cluster sees
// it, written at submission for the fetches to come.
struct ClusterOutput
{
    int job = 0;
    QString path; // absolute
};
QString clusterOutputsPath(const QString &folder);
QList<ClusterOutput> readClusterOutputs(const QString &folder);

// The plan with each run directory put in its remote place; the error names
// the first directory the path map does not cover.
struct MappedPlan
{
    RunPlan plan;
    QString error;
};
MappedPlan mappedPlan(const RunPlan &plan, const QList<PathMapEntry> &map);

// How a report finds the results of `plan` when `jobsFolder` was submitted
// to a cluster: the files in the folder's mirror, the jobs under the names
// the cluster ran them with. Unchanged for a folder run here.
struct MirrorView
{
    RunPlan filesPlan;          // run directories put where the mirror keeps them
    QString resultsDir;         // where names relative to no run directory are
    QStringList jobDirectories; // the run directories as jobs.tsv names them
    bool mirrored = false;      // the folder went to a cluster: its files are what was fetched
};
MirrorView mirrorViewOf(const QString &jobsFolder, const RunPlan &plan, const QString &resultsDir);

// The commands of one profile through one master connection, one program at
// a time, each driven by its process's own signals: nothing here waits, so
// the window stays live and a step can be stopped at once. `done` is called
// later from the event loop, never from inside the call that started it, and
// never once the session is gone.
class RemoteSession final : public QObject
{
public:
    RemoteSession(const ClusterProfile &profile, const SshSetup &setup,
                  const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                  QObject *parent = nullptr);
    ~RemoteSession() override;

    struct Result
    {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
        QString error; // empty when the program ran and ended with 0
        bool timedOut = false;
        bool cancelled = false;
    };
    using Done = std::function<void(const Result &)>;

    // Each starts the master connection first unless one is up.
    void ssh(const QStringList &remote, const Done &done, int timeoutSeconds = 120);
    void rsync(const QStringList &args, const Done &done, int timeoutSeconds = 1800);
    // Kills the program running, and ends this step and every later one as cancelled.
    void cancel();
    bool cancelled() const { return m_cancelled; }
    const ClusterProfile &profile() const { return m_profile; }
    const SshSetup &setup() const { return m_setup; }

private:
    struct Program
    {
        QString program;
        QStringList args;
        int timeoutSeconds = 0;
        QString what;
        QString errorFile; // set: stderr goes there and stdout nowhere (a master left in the background)
    };
    void run(const Program &program, const Done &done);
    void whenConnected(const Done &next);
    void ended(bool failedToStart);
    void post(const Done &done, const Result &result);
    void letGo();

    ClusterProfile m_profile;
    SshSetup m_setup;
    QProcessEnvironment m_environment;
    bool m_connected = false;
    bool m_cancelled = false;
    // The program running, and what its end is told to.
    QProcess *m_process = nullptr;
    QTimer *m_timer = nullptr;
    Program m_running;
    Done m_done;
    std::optional<CappedOutput> m_out;
    std::optional<CappedOutput> m_err;
    bool m_timedOut = false;
};

// Runs an asynchronous step in an event loop of its own until it ends: for
// quenlor-batch and the tests, which wait anyway.
template <typename Outcome, typename Step> Outcome awaited(Step step)
{
    Outcome outcome{};
    QEventLoop loop;
    bool over = false;
    step([&](const Outcome &result) {
        outcome = result;
        over = true;
        loop.quit();
    });
    if (!over)
        loop.exec();
    return outcome;
}

// One line a person can act on, from what ssh said.
QString sshFailureText(const ClusterProfile &profile, const QByteArray &err, int exitCode);

struct SubmitOutcome
{
    QString error;
    QString folder;
    int jobs = 0;
    int sbatchCalls = 0;
    bool cancelled = false;
};
using SubmitDone = std::function<void(const SubmitOutcome &)>;

struct SubmitRequest
{
    ClusterProfile profile;
    QString folder;      // the run's folder here; empty: a new one in the runs store
    QString settingsDir; // holds the runs store
    QString executable;  // Animator chosen here, for a profile that names none
    QStringList commandLine;
};

// Writes the split with its directories mapped, setup.qxml and run.json,
// copies it to the cluster and submits it in as few arrays as the cluster's
// limits allow. A directory the path map cannot translate is refused before
// anything is written or copied.
SubmitOutcome submitStudy(const Setup &setup, const SubmitRequest &request, const SshSetup &sshSetup,
                          const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

// The two halves of submitStudy: what is written here (no remote program),
// then the copy and the submission through `session`, made with the request's profile.
struct PreparedSubmission
{
    SubmitOutcome outcome; // its error set when nothing is to be sent
    RemoteRecord record;
};
PreparedSubmission prepareSubmission(const Setup &setup, const SubmitRequest &request);
void startSubmission(RemoteSession &session, const PreparedSubmission &prepared, const SubmitDone &done);

struct RoundOutcome
{
    QString error;
    QList<JobStatus> jobs;
    QStringList queued; // array job ids of this study still in the queue
    int fetched = 0;    // files the mirror holds for ended jobs
    bool cancelled = false;
    bool finished() const;
};

// Statuses and logs back, the outputs of ended jobs into the mirror, and one
// look at the queue.
// The study's cluster is reached with `profile`, as clusterAccess found it.
RoundOutcome fetchRound(const QString &folder, const ClusterProfile &profile, const SshSetup &setup,
                        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
void startRound(RemoteSession &session, const QString &folder,
                const std::function<void(const RoundOutcome &)> &done);

// Rounds until no job of the study is queued or running; `onRound` sees each
// and may stop the watch by returning false.
RoundOutcome watchStudy(const QString &folder, const ClusterProfile &profile, const SshSetup &setup,
                        int pollSeconds, const std::function<bool(const RoundOutcome &)> &onRound,
                        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

// scancel on every array of the study; `cancelledArrays`, when given, receives the
// arrays that were still queued or running and so were cancelled.
std::optional<QString>
cancelStudy(const QString &folder, const ClusterProfile &profile, const SshSetup &setup,
            const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
            QStringList *cancelledArrays = nullptr);
struct CancelOutcome
{
    QString error; // empty when cancelled
    QStringList cancelledArrays;
};
void startCancel(RemoteSession &session, const QString &folder,
                 const std::function<void(const CancelOutcome &)> &done);

// Submits again the jobs not done, split as the first submission was. Refused
// while jobs of the study are still queued, so none runs twice at once.
SubmitOutcome
resubmitStudy(const QString &folder, const ClusterProfile &profile, const SshSetup &setup,
              const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
void startResubmit(RemoteSession &session, const QString &folder, const SubmitDone &done);
