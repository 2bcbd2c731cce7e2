#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A cluster reached over ssh: who to log in as, where the study goes there and
// how local run directories are named on it. Secrets are never part of it:
// authentication is ssh's own (agent, keys or a prompt).

struct PathMapEntry
{
    QString local;
    QString remote;
    bool operator==(const PathMapEntry &) const = default;
};

struct ClusterProfile
{
    QString name;
    QString destination; // "host" or "user@host", as the ssh config knows it
    int port = 0;        // 0: what the ssh config says
    QString sshConfig;   // empty: the user's own
    QString remoteBase;  // absolute folder on the cluster; a study goes to <base>/<run name>/
    QString animator;    // Animator on the cluster; empty: the one chosen here
    QString partition;
    QString account;
    QString timeLimit;
    QStringList extraSbatch; // lines put after the others, each with or without "#SBATCH"
    QList<PathMapEntry> pathMap;
    int pollSeconds = 30;
    bool operator==(const ClusterProfile &) const = default;
};

constexpr int minimumPollSeconds = 10;

// Why the profile cannot be used, or an empty string. A destination or a
// folder that ssh, rsync or the remote shell would read as something else is
// refused rather than quoted into a different meaning.
QString profileRefusal(const ClusterProfile &profile);

QJsonObject profileToJson(const ClusterProfile &profile);
ClusterProfile profileFromJson(const QJsonObject &object);

// The profiles file in the settings folder, shared by the window and quenlor-batch.
QString clusterProfilesPath(const QString &settingsDir);

struct ProfilesRead
{
    QList<ClusterProfile> profiles;
    QString error; // names the file; a missing file is no error
};
ProfilesRead readClusterProfiles(const QString &path);
std::optional<QString> writeClusterProfiles(const QString &path, const QList<ClusterProfile> &profiles);

// "ssh:DEST:REMOTE_BASE" as scripts give a profile inline; the error is set
// when the text starts with "ssh:" but is not one.
struct InlineProfile
{
    bool isInline = false;
    ClusterProfile profile;
    QString error;
};
InlineProfile parseInlineProfile(const QString &text);
// "LOCAL=REMOTE".
std::optional<PathMapEntry> parsePathMap(const QString &text);

// The remote path of a local one: the longest local prefix that ends on a
// folder boundary wins. None when no entry covers it.
std::optional<QString> mapToRemote(const QList<PathMapEntry> &map, const QString &localPath);
// Where the results mirror keeps what was fetched from the cluster for a
// local run directory: its absolute path under the mirror's root.
QString mirrorPathOf(const QString &mirrorRoot, const QString &localPath);

// Argument lists. None of them passes through a local shell; the remote
// command is quoted word by word for the login shell that ssh hands it to.

struct SshSetup
{
    QString controlDir;     // empty: no master connection (Windows' ssh)
    bool batchMode = false; // no prompt at all: quenlor-batch off a terminal
    int persistSeconds = 600;
    int connectSeconds = 30; // a host that never answers is given up after this
    int aliveSeconds = 15;   // a connection silent this long is asked whether it lives,
    int aliveCount = 4;      // and given up after this many unanswered asks
};

// A short folder of mode 700 for the master connection's socket, made when
// missing. Empty when none can be had safely (someone else's folder, a link).
QString sshControlDir();

// Every ssh of one profile names the same options, so they share its master.
QStringList sshOptions(const ClusterProfile &profile, const SshSetup &setup);
// Starts the master connection and leaves it in the background.
QStringList sshMasterArgs(const ClusterProfile &profile, const SshSetup &setup);
// Exit 0 when a master connection is up.
QStringList sshCheckArgs(const ClusterProfile &profile, const SshSetup &setup);
QStringList sshExitArgs(const ClusterProfile &profile, const SshSetup &setup);
QStringList sshCommandArgs(const ClusterProfile &profile, const SshSetup &setup, const QStringList &remote);

// One word for a POSIX shell.
QString shellWord(const QString &word);
QString shellCommand(const QStringList &words);

// rsync over the same ssh options. Sources and the target are taken as they
// are (--secluded-args), never split or expanded by the remote shell.
QStringList rsyncPushArgs(const ClusterProfile &profile, const SshSetup &setup, const QString &localFolder,
                          const QString &remoteFolder);
// `remoteFolder`'s subfolders `names` into `localFolder`.
QStringList rsyncPullArgs(const ClusterProfile &profile, const SshSetup &setup, const QString &remoteFolder,
                          const QStringList &names, const QString &localFolder);
// Single files named relative to `remoteRoot` (from a list file) into `localRoot`.
QStringList rsyncFilesArgs(const ClusterProfile &profile, const SshSetup &setup, const QString &remoteRoot,
                           const QString &filesFrom, const QString &localRoot);

// What a remote program printed, kept up to a cap: all of it, or its start
// and its end with how much was left out between them.
class CappedOutput final
{
public:
    explicit CappedOutput(qint64 cap);
    void append(const QByteArray &bytes);
    qint64 seen() const { return m_seen; }
    bool cut() const { return m_seen > m_cap; }
    QByteArray kept() const;

private:
    qint64 m_cap;
    qint64 m_seen = 0;
    QByteArray m_head;
    QByteArray m_tail; // a ring of the last cap/2 bytes once the head is full
    qsizetype m_tailStart = 0;
};

constexpr qint64 outputCap = qint64(16) << 20;  // what a command's output may be to be read
constexpr qint64 messageCap = qint64(64) << 10; // what is kept of its messages

// A remote program's words for one message of ours: its last lines, at most
// a few hundred characters of their start and end, control characters
// escaped so that nothing from the cluster steers the terminal.
QString remoteSaid(const QByteArray &text, int lines = 3);

// Slurm.

struct SlurmLimits
{
    int maxArraySize = 1001; // array indexes run from 0 to this minus one
    int maxSubmitJobs = 0;   // 0: no limit known
};
// From `scontrol show config`.
SlurmLimits parseSlurmConfig(const QByteArray &text);

// One sbatch call: its array tasks and the offset run_one.sh adds to each.
struct ArrayChunk
{
    int offset = 0;
    QList<int> tasks; // ascending, each below maxArraySize
    QString ranges() const;
};
// As few arrays as the limits allow for the jobs given (ascending indexes).
QList<ArrayChunk> splitArrays(const QList<int> &jobs, const SlurmLimits &limits);

// The batch script a cluster study is submitted with: the profile's extra
// lines, the folder it was copied to, and the job run by run_one.sh with the
// offset given to sbatch after the script. Partition, account and time limit
// go on the sbatch command line, where no word of theirs can become another.
QByteArray clusterBatchScript(const ClusterProfile &profile, const QString &remoteFolder);
QString clusterBatchScriptName();

QStringList scontrolConfigArgs();
QStringList sbatchArgs(const ClusterProfile &profile, const QString &remoteFolder, const ArrayChunk &chunk);
// The job id of `sbatch --parsable`.
std::optional<QString> parseSbatchJobId(const QByteArray &output);
QStringList squeueArgs(const QStringList &jobIds);
// Job ids (array job ids, without task suffixes) still in the queue, each
// once, in the order first seen. The parsers take one pass over the output.
QStringList parseSqueue(const QByteArray &output);
QStringList sacctArgs(const QStringList &jobIds);
// Array job ids with a task that has not ended.
QStringList parseSacctActive(const QByteArray &output);
QStringList scancelArgs(const QStringList &jobIds);
