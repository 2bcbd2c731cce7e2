/*
 * Submits a study to a Slurm cluster over ssh, brings its statuses and results back with rsync,
 * and cancels or resubmits it. The steps share one object in the run's information file: preparing
 * a submission writes it before anything goes over the network, accepted arrays are added to it,
 * and later operations start by reading it back. Network steps are chains of callbacks on a
 * session, which runs one program at a time and first brings up a master connection where one is
 * configured. A round looks at the queue, copies statuses and logs, then copies the files of jobs
 * that have ended. The blocking functions build a session of their own and wait for the matching
 * chain to call back.
 */
#include "runs/remoterun.h"

#include "files/savefile.h"
#include "platform/userenvironment.h"
#include "results/jobtable.h"
#include "results/outputs.h"
#include "runs/runstore.h"

#include "files/regularfile.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSet>
#include <QTemporaryFile>
#include <QTimer>

#include <chrono>
#include <mutex>

namespace {

// 256 shifted left by 20 bits is 268435456 bytes, or 256 MiB. It bounds how much of a run's output
// list is held in memory at once.
constexpr qint64 outputsCap = qint64(256) << 20;
// rsync's exit code when source files disappeared during the copy. Running jobs replace and remove
// files, so a round carries on after this code where another failure would end it.
constexpr int rsyncVanished = 24;
// The key in the run information's extra object that holds the cluster record. Reading, writing
// and queue updates all go through it, so changing it would make runs already on disk look as if
// they had not been submitted to a cluster.
const QString recordKey = QStringLiteral("remote");

QString runJsonPath(const QString &folder)
{
    return QDir(folder).filePath(runInfoFileName);
}

// The last component of the path, which also names the study on the cluster. The path is
// normalised first because a trailing slash would leave the name empty: "/runs/a/" becomes
// "/runs/a" and gives "a".
QString runName(const QString &folder)
{
    return QFileInfo(QDir::cleanPath(folder)).fileName();
}

SubmitOutcome failed(const QString &error)
{
    SubmitOutcome outcome;
    outcome.error = error;
    return outcome;
}

// What a chain of sbatch calls came to. The error is empty on success, and calls counts accepted
// arrays even when a later one fails. The record is filled in only when the whole chain went
// through; after an error, the ids accepted so far are to be looked up in the run's folder.
struct ArraysSubmitted
{
    QString error;
    int calls = 0;
    bool cancelled = false;
    RemoteRecord record; // with the arrays submitted
};

// The state of one submission chain. The callbacks hold it through a shared pointer, so it lives
// as long as one of them may still run. The session is only borrowed and has to outlive the chain.
struct Arrays
{
    RemoteSession *session;
    QString folder;
    RemoteRecord record;
    QList<ArrayChunk> chunks;
    std::function<void(const ArraysSubmitted &)> done;
    qsizetype next = 0;
    ArraysSubmitted outcome;
};

// Each id is recorded as soon as it is known, so a submission cut short
// still knows what it must watch or cancel.
void submitNextArray(const std::shared_ptr<Arrays> &arrays)
{
    // An empty list of chunks also ends here at once, as a success with no calls.
    if (arrays->next == arrays->chunks.size()) {
        arrays->outcome.record = arrays->record;
        arrays->done(arrays->outcome);
        return;
    }
    const ArrayChunk chunk = arrays->chunks.at(arrays->next);
    arrays->session->ssh(
        sbatchArgs(arrays->record.profile, arrays->record.remoteFolder, chunk),
        [arrays, chunk](const RemoteSession::Result &submitted) {
            const std::optional<QString> id = parseSbatchJobId(submitted.out);
            // An exit code of 0 is not enough: without a readable job id the array could be
            // neither watched nor cancelled, so the chain stops and shows what sbatch printed
            // instead.
            if (!submitted.error.isEmpty() || !id) {
                arrays->outcome.cancelled = submitted.cancelled;
                arrays->outcome.error =
                    submitted.cancelled
                        ? submitted.error
                        : QStringLiteral("sbatch refused jobs %1 (offset %2): %3")
                              .arg(chunk.ranges())
                              .arg(chunk.offset)
                              .arg(submitted.error.isEmpty() ? remoteSaid(submitted.out) : submitted.error);
                arrays->done(arrays->outcome);
                return;
            }
            ++arrays->outcome.calls;
            arrays->record.jobIds.append(*id);
            arrays->record.queued.append(*id);
            // A failed write stops the chain although this array was accepted and is already
            // counted in calls. Going on would queue more arrays that no record on disk names.
            if (const auto why = writeRemoteRecord(arrays->folder, arrays->record)) {
                arrays->outcome.error =
                    QStringLiteral("cannot write %1: %2").arg(runJsonPath(arrays->folder), *why);
                arrays->done(arrays->outcome);
                return;
            }
            ++arrays->next;
            // The next sbatch starts only after the previous id is on disk. The session delivers
            // results through the event loop, so a long list of chunks does not deepen the call
            // stack.
            submitNextArray(arrays);
        });
}

// Submits `jobs` in as few arrays as the record's limits allow.
void submitArrays(RemoteSession &session, const QString &folder, const RemoteRecord &record,
                  const QList<int> &jobs, const std::function<void(const ArraysSubmitted &)> &done)
{
    // The chain works on its own copy of the record, and the ids are appended to that copy; the
    // caller's record stays as it was and the grown one comes back in the outcome.
    submitNextArray(std::make_shared<Arrays>(
        Arrays{&session, folder, record, splitArrays(jobs, record.limits), done, 0, {}}));
}

// Either the record is set, or the error says why there is none.
struct RemoteFolder
{
    std::optional<RemoteRecord> record;
    QString error;
};

// The record of `folder` with `profile`, the one the user chose, in place of
// the one it names; its remote folder must be one of that profile's studies,
// so no batch script of another place is submitted.
RemoteFolder remoteFolderOf(const QString &folder, const ClusterProfile &profile)
{
    RemoteFolder read;
    read.record = readRemoteRecord(folder);
    if (!read.record) {
        read.error =
            QStringLiteral("%1 was not submitted to a cluster (no remote record in run.json)").arg(folder);
        return read;
    }
    // The check runs against the chosen profile before that profile replaces the recorded one, so
    // a mismatch drops the record instead of pairing a folder with the wrong cluster.
    if (const QString why = recordRefusal(*read.record, profile); !why.isEmpty()) {
        read.record.reset();
        read.error = QStringLiteral("%1: %2").arg(folder, why);
        return read;
    }
    // The run directories were translated by the map in force at submission, and the results lie
    // where that map put them. A resubmission writes this record back and mirrorViewOf translates
    // by it, so taking over a map edited since would make the view look in other places.
    const QList<PathMapEntry> pathMap = read.record->profile.pathMap;
    read.record->profile = profile;
    read.record->profile.pathMap = pathMap;
    return read;
}

// Links a fetch of an older Quenlor brought: removed, never followed.
void dropLinks(const QString &dir)
{
    // Looks at the direct entries of one folder and does not descend into subfolders. A folder
    // that is itself a link is left alone, because listing it would remove entries in the place it
    // points to.
    QDir folder(dir);
    if (QFileInfo(dir).isSymLink())
        return;
    // The System filter is needed to list links whose target does not exist; without it they would
    // be passed over and stay.
    for (const QFileInfo &entry :
         folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
        if (entry.isSymLink())
            folder.remove(entry.fileName());
}

// Keeps the entries that read as sbatch job ids, in their order, and drops the others. The ids
// later become arguments of sacct, squeue and scancel, so text edited into the file by hand must
// not reach those commands.
QStringList validIds(const QJsonValue &list)
{
    QStringList ids;
    for (const QJsonValue &id : list.toArray())
        if (parseSbatchJobId(id.toString().toUtf8()))
            ids.append(id.toString());
    return ids;
}

// What one look at the queue found for the arrays `looked`. Arrays submitted
// meanwhile by another process keep their place, so none is forgotten.
std::optional<QString> recordQueued(const QString &folder, const QStringList &looked,
                                    const QStringList &queued)
{
    // The list is merged inside the update, against what the file holds at that moment. With 10
    // and 11 looked at, 11 found queued and the file naming 10, 11 and 12, the new list is 11, 12:
    // 10 has left the queue, and 12 was not part of the look.
    return updateRunInfo(folder, [&](RunInfo &info) {
        QJsonObject object = info.extra.value(recordKey).toObject();
        // A run whose record has gone in the meantime is left without one, rather than given a
        // record holding nothing but a queue.
        if (object.isEmpty())
            return;
        QStringList now = queued;
        for (const QString &id : validIds(object.value(QStringLiteral("queued"))))
            if (!looked.contains(id) && !now.contains(id))
                now.append(id);
        object.insert(QStringLiteral("queued"), QJsonArray::fromStringList(now));
        info.extra.insert(recordKey, object);
    });
}

// Narrows a listing to the arrays this study submitted, in the order of the listing, so that an
// unrelated id in the tool's output is neither watched nor cancelled.
QStringList ours(const QStringList &listed, const QStringList &jobIds)
{
    const QSet<QString> known(jobIds.begin(), jobIds.end());
    QStringList queued;
    for (const QString &id : listed)
        if (known.contains(id))
            queued.append(id);
    return queued;
}

} // namespace

// Gives nothing when the run information cannot be read, when it holds no record, and when the
// record fails the checks at the end. Callers cannot tell these cases apart and treat them alike
// as a run that was not submitted.
std::optional<RemoteRecord> readRemoteRecord(const QString &folder)
{
    const RunInfoRead read = readRunInfo(folder);
    if (!read.info)
        return std::nullopt;
    const QJsonObject object = read.info->extra.value(recordKey).toObject();
    if (object.isEmpty())
        return std::nullopt;
    RemoteRecord record;
    record.profile = profileFromJson(object.value(QStringLiteral("profile")).toObject());
    record.remoteFolder = object.value(QStringLiteral("remoteFolder")).toString();
    record.jobIds = validIds(object.value(QStringLiteral("jobIds")));
    // A record from before the queue was kept: any array may still be there.
    record.queued = object.contains(QStringLiteral("queued"))
                        ? validIds(object.value(QStringLiteral("queued")))
                        : record.jobIds;
    // Missing numbers fall back to 1001 and to 0, the latter meaning no known limit. Edited values
    // are clamped, so that an array size of 0 or below becomes 1 and a negative job limit becomes
    // 0 before the splitting into arrays uses them.
    record.limits.maxArraySize = std::max(1, object.value(QStringLiteral("maxArraySize")).toInt(1001));
    record.limits.maxSubmitJobs = std::max(0, object.value(QStringLiteral("maxSubmitJobs")).toInt(0));
    // A record edited by hand must not turn into a command of a different meaning.
    if (!profileRefusal(record.profile).isEmpty() || !record.remoteFolder.startsWith(u'/'))
        return std::nullopt;
    return record;
}

bool submittedToCluster(const QString &folder)
{
    return readRemoteRecord(folder).has_value();
}

// The label of the cluster for run information already in hand. Unlike readRemoteRecord it does
// not check the record, so it also names a cluster whose record would be refused. Empty means the
// run has no record; a record without a profile name gives the word "cluster".
QString clusterOfRun(const RunInfo &info)
{
    const QJsonObject object = info.extra.value(recordKey).toObject();
    if (object.isEmpty())
        return {};
    const QString name =
        object.value(QStringLiteral("profile")).toObject().value(QStringLiteral("name")).toString();
    return name.isEmpty() ? QStringLiteral("cluster") : name;
}

// Judges by the queue as last recorded, without asking the cluster. A folder therefore stays
// refused until a round or a cancel has recorded that its arrays are gone.
QString queuedRefusal(const QString &folder)
{
    const std::optional<RemoteRecord> record = readRemoteRecord(folder);
    if (!record || record->queued.isEmpty())
        return {};
    return QStringLiteral("%1 holds a study whose arrays may still be queued or running on its cluster (%2): "
                          "watch it or cancel it before the folder is used again")
        .arg(folder, record->queued.join(QStringLiteral(", ")));
}

// Accepts a remote folder only when it is a direct child of the profile's base folder. Both paths
// are normalised first, so ".." steps are resolved before the comparison and cannot lead out of
// the base.
QString recordRefusal(const RemoteRecord &record, const ClusterProfile &profile)
{
    const QString base = QDir::cleanPath(profile.remoteBase);
    const QString remote = QDir::cleanPath(record.remoteFolder);
    const QString name = remote.mid(base.size() + 1);
    // The slash added to the base keeps a sibling from passing as a child. With the base
    // /scratch/q, the folder /scratch/q/run1 leaves the name "run1" and passes; /scratch/qq/run1
    // fails the prefix, and /scratch/q/a/b leaves "a/b", which holds a slash and is refused.
    const bool under = remote.startsWith(base == QLatin1String("/") ? base : base + u'/') &&
                       !name.isEmpty() && !name.contains(u'/') && name != QLatin1String("..");
    if (!under)
        return QStringLiteral("its record names the remote folder %1, which is not a study in %2, the remote "
                              "base folder of %3")
            .arg(shownText(record.remoteFolder), shownText(profile.remoteBase),
                 profile.name.isEmpty() ? QStringLiteral("the profile")
                                        : QStringLiteral("profile \"%1\"").arg(shownText(profile.name)));
    return {};
}

// Decides which connection details to use for a recorded run, with three possible results: an
// error, one of the user's own profiles, or the recorded profile together with a question to put
// to the user.
ClusterAccess clusterAccess(const QString &folder, const QList<ClusterProfile> &own)
{
    ClusterAccess access;
    const std::optional<RemoteRecord> record = readRemoteRecord(folder);
    if (!record) {
        access.error =
            QStringLiteral("%1 was not submitted to a cluster (no remote record in run.json)").arg(folder);
        return access;
    }
    // Profiles are matched by name alone, and one without a name matches nothing. When one is
    // found its details are used, not the recorded ones, which may be out of date or come from
    // someone else's file.
    const auto found = std::find_if(own.begin(), own.end(), [&record](const ClusterProfile &profile) {
        return !profile.name.isEmpty() && profile.name == record->profile.name;
    });
    if (found != own.end()) {
        if (const QString why = recordRefusal(*record, *found); !why.isEmpty())
            access.error = QStringLiteral("%1: %2").arg(folder, why);
        else
            access.profile = *found;
        return access;
    }
    // The recorded profile goes into a field of its own and the one for direct use stays unset, so
    // a caller has to handle this case apart. The question spells out the destination, port, ssh
    // config and folder that would be used.
    access.named = record->profile;
    const ClusterProfile &named = record->profile;
    access.question =
        QStringLiteral(
            "The record of %1 names a cluster none of your profiles is: \"%2\", ssh destination %3%4, "
            "ssh config %5, remote folder %6.")
            .arg(folder, shownText(named.name), shownText(named.destination),
                 named.port > 0 ? QStringLiteral(" port %1").arg(named.port) : QString(),
                 named.sshConfig.isEmpty() ? QStringLiteral("(your own)") : shownText(named.sshConfig),
                 shownText(record->remoteFolder));
    return access;
}

std::optional<QString> writeRemoteRecord(const QString &folder, const RemoteRecord &record)
{
    // The whole object is replaced, so a field left out here would be lost at the next write. The
    // keys must match the ones readRemoteRecord looks up.
    const QJsonObject object{{QStringLiteral("profile"), profileToJson(record.profile)},
                             {QStringLiteral("remoteFolder"), record.remoteFolder},
                             {QStringLiteral("jobIds"), QJsonArray::fromStringList(record.jobIds)},
                             {QStringLiteral("queued"), QJsonArray::fromStringList(record.queued)},
                             {QStringLiteral("maxArraySize"), record.limits.maxArraySize},
                             {QStringLiteral("maxSubmitJobs"), record.limits.maxSubmitJobs}};
    return updateRunInfo(folder, [&object](RunInfo &info) { info.extra.insert(recordKey, object); });
}

QString resultsMirror(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("results"));
}

// One line per job and file: the job number, a tab, and the absolute path as the cluster names it.
// Rounds read it to know what to fetch, and the removal of the mirror reads it to know what may
// go.
QString clusterOutputsPath(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("cluster-outputs.tsv"));
}

QList<ClusterOutput> readClusterOutputs(const QString &folder)
{
    QList<ClusterOutput> outputs;
    const QFileInfo info(clusterOutputsPath(folder));
    QFile list(info.filePath());
    // A missing list, a link or something that is not a regular file gives an empty result,
    // without an error. A link is not opened, so the list cannot be taken from elsewhere.
    if (info.isSymLink() || !info.isFile() || !list.open(QIODevice::ReadOnly))
        return outputs;
    for (const QByteArray &line : list.read(outputsCap).split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        bool number = false;
        const int job = line.left(tab).toInt(&number);
        const QString path = QString::fromUtf8(line.mid(tab + 1));
        // A line counts when it has a number before the tab and an absolute path after it. The
        // empty piece behind the last newline has no tab, so its position is -1 and it drops out
        // here too.
        if (tab > 0 && number && path.startsWith(u'/'))
            outputs.append({job, path});
    }
    return outputs;
}

// Translates a plan's run directories into the cluster's names, all or none. At the first
// directory without a mapping the error is set and the plan holds only those translated before it,
// so the error has to be looked at before the plan is used.
MappedPlan mappedPlan(const RunPlan &plan, const QList<PathMapEntry> &map)
{
    MappedPlan mapped;
    mapped.plan = plan;
    mapped.plan.directories.clear();
    for (const QString &directory : plan.directories) {
        const std::optional<QString> remote = mapToRemote(map, directory);
        if (!remote) {
            mapped.error =
                QStringLiteral("the path map does not translate the run directory %1").arg(directory);
            return mapped;
        }
        mapped.plan.directories.append(*remote);
    }
    return mapped;
}

// Tells where the results of a run are to be read. For a run without a cluster record the plan and
// folder come back unchanged; for a submitted one the files are looked up in the local mirror,
// while the job directories keep the names the cluster knows them by.
MirrorView mirrorViewOf(const QString &jobsFolder, const RunPlan &plan, const QString &resultsDir)
{
    MirrorView view{plan, resultsDir, plan.directories, false};
    const std::optional<RemoteRecord> record =
        jobsFolder.isEmpty() ? std::nullopt : readRemoteRecord(jobsFolder);
    if (!record)
        return view;
    const QString mirror = resultsMirror(jobsFolder);
    view.mirrored = true;
    view.resultsDir = mirrorPathOf(mirror, record->remoteFolder);
    view.filesPlan.directories.clear();
    view.jobDirectories.clear();
    for (const QString &directory : plan.directories) {
        // A directory the map does not cover keeps its own name here, whereas mappedPlan refuses
        // it. Showing results should still work for the other jobs.
        const QString remote = mapToRemote(record->profile.pathMap, directory).value_or(directory);
        view.filesPlan.directories.append(mirrorPathOf(mirror, remote));
        view.jobDirectories.append(remote);
    }
    return view;
}

namespace {

// Removes what the mirror holds under `prefix` of the files in `files` and
// the folders on their way (`folders`); a link is removed as a link, never
// followed.
bool removeMirrored(QDir dir, const QString &prefix, const QSet<QString> &files, const QSet<QString> &folders)
{
    // Stays true only while everything met so far could be removed. The caller removes the folder
    // itself only on true, so one unknown file keeps its folder and the folders above it.
    bool all = true;
    const auto listed = [&](const QString &name) { return files.contains(prefix + name); };
    // Hidden and System entries are listed as well: otherwise a dot file or a broken link would go
    // unseen, and the folder would fail to be removed without a visible reason.
    for (const QFileInfo &entry :
         dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        const QString name = entry.fileName();
        if (entry.isDir() && !entry.isSymLink()) {
            // A real subfolder is entered only when a listed file lies somewhere below it. Another
            // folder is left untouched and makes the result false.
            if (folders.contains(prefix + name) &&
                removeMirrored(QDir(entry.filePath()), prefix + name + u'/', files, folders))
                all = dir.rmdir(name) && all;
            else
                all = false;
        } else if (listed(name) || folders.contains(prefix + name) || isRsyncLeftover(name, listed)) {
            // Reached by a listed file, by a leftover of an interrupted rsync for a listed file,
            // and by an entry that is no real folder but stands where one was expected, such as a
            // link. Removing a link takes away the link and leaves its target.
            all = dir.remove(name) && all;
        } else {
            all = false;
        }
    }
    return all;
}

// The results mirror of a study submitted to a cluster: only the files its
// output list names, fetched there, go.
bool removeMirror(const QString &folder)
{
    const QFileInfo root(resultsMirror(folder));
    // exists() follows links and is false for a broken one, so the link test is needed to have
    // such a link removed below instead of reported as nothing there.
    if (!root.exists() && !root.isSymLink())
        return true;
    if (root.isSymLink())
        return QDir(folder).remove(root.fileName());
    if (!root.isDir())
        return false;
    const QString mirror = QDir::cleanPath(root.absoluteFilePath());
    QSet<QString> files;
    QSet<QString> folders;
    for (const ClusterOutput &output : readClusterOutputs(folder)) {
        // The path as seen from the mirror's root, in the form removeMirrored builds with its
        // prefix. With the mirror at /runs/a/results, the cluster's /data/x/p.png becomes
        // data/x/p.png.
        const QString relative = mirrorPathOf(mirror, output.path).mid(mirror.size() + 1);
        if (relative.isEmpty())
            continue;
        files.insert(relative);
        // Collects the folders on the way to the file. For data/x/p.png the slashes at 4 and 6 add
        // "data" and "data/x", which allow the walk to go down that far.
        for (qsizetype slash = relative.indexOf(u'/'); slash > 0; slash = relative.indexOf(u'/', slash + 1))
            folders.insert(relative.left(slash));
    }
    return removeMirrored(QDir(mirror), QString(), files, folders) && QDir(folder).rmdir(root.fileName());
}

// What a cluster study adds to its run's folder; the mirror goes before the
// output list that names what it holds.
bool removeClusterParts(const QString &folder)
{
    // The result is kept and the remaining parts are still tried, so that a failure in the mirror
    // does not leave the batch script behind.
    bool all = removeMirror(folder);
    QDir dir(folder);
    for (const QString &name : {clusterBatchScriptName(), QFileInfo(clusterOutputsPath(folder)).fileName()}) {
        const QFileInfo file(dir.filePath(name));
        // Links and regular files are removed. Something else under one of these names, such as a
        // folder, stays and is reported as not removed.
        if (file.isSymLink() || file.isFile())
            all = dir.remove(name) && all;
        else if (file.exists())
            all = false;
    }
    return all;
}

} // namespace

// Marks the latest attempt as failed: the last rerun, or the first start when there was none. The
// result of the update is dropped because callers are already reporting an error. Setting the end
// time here also keeps recordEnd from putting another one in its place later.
void recordFailure(const QString &folder, const QString &error)
{
    updateRunInfo(folder, [&error](RunInfo &info) {
        RunAttempt &last = info.reruns.isEmpty() ? info.first : info.reruns.last();
        last.ended = utcNow();
        last.state = QStringLiteral("failed");
        last.error = error;
    });
}

// Registers the removal of a cluster study's extra files with the run store. It may be called
// repeatedly and from several threads; the hook is set a single time per process.
void installClusterRunParts()
{
    static std::once_flag installed;
    std::call_once(installed, [] { setRunFolderHook(removeClusterParts); });
}

RemoteSession::RemoteSession(const ClusterProfile &profile, const SshSetup &setup,
                             const QProcessEnvironment &environment, QObject *parent)
    : QObject(parent)
    , m_profile(profile)
    , m_setup(setup)
    , m_environment(environment)
    , m_timer(new QTimer(this))
{
    // Whoever asks for a password on ssh's behalf can say which host wants it.
    m_environment.insert(QStringLiteral("QUENLOR_SSH_HOST"), profile.destination);
    m_timer->setSingleShot(true);
    // Only raises the flag and kills. The finished signal that follows leads to ended(), which
    // turns the flag into the error, so the callback is not called from here as well.
    QObject::connect(m_timer, &QTimer::timeout, this, [this] {
        m_timedOut = true;
        if (m_process)
            m_process->kill();
    });
}

RemoteSession::~RemoteSession()
{
    m_cancelled = true;
    letGo();
}

// Cancelling is final for the session. A running program is killed and reported as cancelled by
// ended(), and later calls of run() are refused without starting anything.
void RemoteSession::cancel()
{
    m_cancelled = true;
    if (m_process)
        m_process->kill();
}

// A program still running is killed and reaped once it has ended, without
// anyone waiting for it; nothing it says reaches us any more.
void RemoteSession::letGo()
{
    if (!m_process)
        return;
    QProcess *process = m_process;
    m_process = nullptr;
    m_done = nullptr;
    QObject::disconnect(process, nullptr, this, nullptr);
    // As a child of the session the process would be deleted with it, and the destructor of a
    // running QProcess blocks until the program has ended. Without a parent it can outlive the
    // session.
    process->setParent(nullptr);
    // A process that is not running will not send finished any more, so waiting for that signal
    // would leak it.
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->kill();
}

// Delivers a result through the event loop, not from within the call that produced it. By then the
// session is idle again and the callback may start the next program. Results still waiting when
// the session is destroyed are dropped with it, so callbacks do not meet a dead session.
void RemoteSession::post(const Done &done, const Result &result)
{
    QMetaObject::invokeMethod(
        this, [done, result] { done(result); }, Qt::QueuedConnection);
}

void RemoteSession::run(const Program &program, const Done &done)
{
    if (m_cancelled) {
        Result result;
        result.cancelled = true;
        result.error = QStringLiteral("%1 was cancelled").arg(program.what);
        post(done, result);
        return;
    }
    // One program at a time: the output buffers, the timer and the callback are single members. A
    // caller must wait for the result before starting the next program.
    Q_ASSERT(!m_process);
    m_running = program;
    m_done = done;
    m_out.emplace(outputCap);
    m_err.emplace(messageCap);
    m_timedOut = false;
    m_process = new QProcess(this);
    QProcess *process = m_process;
    process->setProcessEnvironment(m_environment);
    if (!program.errorFile.isEmpty()) {
        // The master stays in the background holding what it was given as
        // output, so it gets a file, never a pipe someone waits on.
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(program.errorFile);
    }
    // Drained as it comes, so a program printing without end holds no more than the caps.
    QObject::connect(process, &QProcess::readyReadStandardOutput, this,
                     [this, process] { m_out->append(process->readAllStandardOutput()); });
    QObject::connect(process, &QProcess::readyReadStandardError, this,
                     [this, process] { m_err->append(process->readAllStandardError()); });
    // A crash sends both errorOccurred and finished, but a program that could not be started sends
    // the error alone. Handling just that error in the second connection gives one call of ended()
    // in either case.
    QObject::connect(process, &QProcess::finished, this, [this] { ended(false); });
    QObject::connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            ended(true);
    });
    QObject::connect(process, &QProcess::started, this, [this] {
        // Nothing is written to the program's input, so closing it gives a program that reads it
        // an end of file instead of an endless wait. The time limit begins here, once the program
        // is running.
        m_process->closeWriteChannel();
        m_timer->start(std::chrono::seconds(m_running.timeoutSeconds));
    });
    process->start(program.program, program.args);
}

void RemoteSession::ended(bool failedToStart)
{
    // The process pointer doubles as the sign that a run is open; a second signal for the same run
    // finds it null and is ignored.
    if (!m_process)
        return;
    m_timer->stop();
    QProcess *process = m_process;
    m_process = nullptr;
    const Done done = std::exchange(m_done, nullptr);
    // A reference into the session's state. It stays valid because the callback is posted: the
    // next run() can overwrite m_running only after this function has returned.
    const Program &program = m_running;
    QObject::disconnect(process, nullptr, this, nullptr);
    process->deleteLater();

    Result result;
    if (failedToStart) {
        result.error =
            QStringLiteral("%1 could not be started: %2").arg(program.program, process->errorString());
        post(done, result);
        return;
    }
    // Takes what arrived after the last read signal. A program with an error file had no pipe at
    // all, so its messages are read from that file, up to the same cap.
    if (program.errorFile.isEmpty()) {
        m_out->append(process->readAllStandardOutput());
        m_err->append(process->readAllStandardError());
    } else {
        QFile log(program.errorFile);
        if (log.open(QIODevice::ReadOnly))
            m_err->append(log.read(messageCap));
    }
    result.out = m_out->kept();
    result.err = m_err->kept();
    // A program that was killed or crashed has no exit code of its own. It gets -1, so it cannot
    // pass for a success with 0.
    result.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    // The order matters: a cancel and a timeout both kill the program and so also end with -1.
    // Testing the exit code first would report them as plain failures.
    if (m_cancelled) {
        result.cancelled = true;
        result.error = QStringLiteral("%1 was cancelled").arg(program.what);
    } else if (m_timedOut) {
        result.timedOut = true;
        result.error = QStringLiteral("%1 on %2 did not end within %3 s")
                           .arg(program.what, m_profile.destination)
                           .arg(program.timeoutSeconds);
    } else if (result.exitCode == 255 && program.program == QLatin1String("ssh")) {
        // ssh passes on the exit code of the remote command and uses 255 for errors of its own.
        // That code is therefore explained as a connection problem, while another one belongs to
        // the remote program.
        result.error = sshFailureText(m_profile, result.err, result.exitCode);
    } else if (result.exitCode != 0) {
        result.error = QStringLiteral("%1 failed (exit %2): %3")
                           .arg(program.what)
                           .arg(result.exitCode)
                           .arg(remoteSaid(result.err));
    } else if (m_out->cut()) {
        // Counts as an error although the program succeeded: the kept text has a gap in the
        // middle, and a parser reading it could miss jobs or settings.
        result.error = QStringLiteral("%1 printed %2 bytes, more than the %3 kept: %4")
                           .arg(program.what)
                           .arg(m_out->seen())
                           .arg(outputCap)
                           .arg(remoteSaid(result.out));
    }
    post(done, result);
}

// Makes sure a login exists before the next step, in up to two programs: a check for a master
// connection that is already up, then the start of a new one. A successful login is remembered, so
// later steps skip both.
void RemoteSession::whenConnected(const Done &next)
{
    // Without a control folder there is no shared connection to prepare; the ssh and rsync calls
    // that follow then log in by themselves.
    if (m_connected || m_setup.controlDir.isEmpty()) {
        post(next, {});
        return;
    }
    const QString ssh = QStringLiteral("ssh");
    run({ssh, sshCheckArgs(m_profile, m_setup), 30, ssh, {}}, [this, next, ssh](const Result &check) {
        // A check that ended normally with 0 means a master is up, perhaps one left by an earlier
        // process, and no login is needed. A timeout or another exit code leads on to starting
        // one; only a cancel ends the chain here.
        if (check.cancelled || (!check.timedOut && check.exitCode == 0)) {
            m_connected = !check.cancelled;
            next(check.cancelled ? check : Result{});
            return;
        }
        // Shared with the callback below, because the temporary file is deleted with its object:
        // it has to exist while ssh writes its messages and until ended() has read them.
        auto log =
            std::make_shared<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/quenlor-ssh-XXXXXX.log"));
        if (!log->open()) {
            Result failed;
            failed.error = QStringLiteral("cannot create a temporary file for ssh's messages");
            next(failed);
            return;
        }
        // A password or a one-time code may be typed in the meantime.
        run({ssh, sshMasterArgs(m_profile, m_setup), 300, ssh, log->fileName()}, [this, next,
                                                                                  log](const Result &master) {
            // Turns the master's result into one for the login, where an empty error means
            // connected. A cancel keeps its own text, a timeout and a failed exit get words about
            // the login, and an exit of 0 clears the error.
            Result failed = master;
            if (master.timedOut)
                failed.error =
                    QStringLiteral("ssh to %1 did not log in within 5 minutes").arg(m_profile.destination);
            else if (!master.cancelled && master.exitCode != 0)
                failed.error = sshFailureText(m_profile, master.err, master.exitCode);
            else if (!master.cancelled)
                failed.error.clear();
            m_connected = failed.error.isEmpty();
            next(failed);
        });
    });
}

void RemoteSession::ssh(const QStringList &remote, const Done &done, int timeoutSeconds)
{
    // The time limit covers the remote command alone, since the login has limits of its own. The
    // first remote word, such as sbatch, names the step in error messages. A failed login is
    // passed to the callback as this command's result.
    whenConnected([this, remote, done, timeoutSeconds](const Result &login) {
        if (!login.error.isEmpty()) {
            done(login);
            return;
        }
        run({QStringLiteral("ssh"),
             sshCommandArgs(m_profile, m_setup, remote),
             timeoutSeconds,
             remote.value(0),
             {}},
            done);
    });
}

// Goes through the same login step as ssh(). The arguments come ready-made and have to name the
// same ssh options, or rsync's own ssh would not find the shared connection.
void RemoteSession::rsync(const QStringList &args, const Done &done, int timeoutSeconds)
{
    whenConnected([this, args, done, timeoutSeconds](const Result &login) {
        if (!login.error.isEmpty()) {
            done(login);
            return;
        }
        const QString rsync = QStringLiteral("rsync");
        run({rsync, args, timeoutSeconds, rsync, {}}, done);
    });
}

QString sshFailureText(const ClusterProfile &profile, const QByteArray &err, int exitCode)
{
    // The patterns below are searched for in the end of the output, up to the cap, and not only in
    // the few lines that are shown, because the telling line may be followed by others. The first
    // pattern that fits decides the text.
    const QString said = QString::fromLocal8Bit(err.right(messageCap)).trimmed();
    const QString host = shownText(profile.destination);
    if (said.contains(QLatin1String("Host key verification failed")) ||
        said.contains(QLatin1String("REMOTE HOST IDENTIFICATION HAS CHANGED")) ||
        said.contains(QLatin1String("No ED25519 host key is known")) ||
        said.contains(QLatin1String("host key is known")))
        return QStringLiteral("the host key of %1 is unknown or has changed, and is never accepted unseen: "
                              "check it and add it to known_hosts (ssh %1 once in a terminal shows it). %2")
            .arg(host, remoteSaid(err, 2));
    if (said.contains(QLatin1String("Permission denied")))
        return QStringLiteral("ssh to %1: permission denied (no key, agent or password that works; "
                              "quenlor-batch asks for a password only on a terminal)")
            .arg(host);
    if (said.contains(QLatin1String("timed out")) || said.contains(QLatin1String("Timeout, server")))
        return QStringLiteral(
                   "ssh to %1: the host did not answer in time (it may be down, behind a firewall, "
                   "or not an ssh server). %2")
            .arg(host, remoteSaid(err, 1));
    return QStringLiteral("ssh to %1 failed (exit %2): %3").arg(host).arg(exitCode).arg(remoteSaid(err));
}

namespace {

// Which file each job writes, named as the cluster sees it, for the fetches
// to come: its pictures and movies, and the files its responses read, so a
// table of the run finds its numbers fetched.
QByteArray clusterOutputsOf(const RunPlan &remotePlan, const Setup &setup, const QString &remoteFolder)
{
    QByteArray outputs;
    QSet<QByteArray> listed;
    const auto add = [&outputs, &listed](int job, const QString &path) {
        // Newlines and tabs are the separators of the list, so a path holding one cannot be
        // written to it without being read back as something else. Such a path is left out, and
        // its file is not fetched.
        if (path.isEmpty() || path.contains(u'\n') || path.contains(u'\t'))
            return;
        const QByteArray line = QByteArray::number(job) + '\t' + path.toUtf8() + '\n';
        // Compares job and path together: a file that is both a picture and a response's source is
        // listed once for its job, while the same path under another job keeps its own line.
        if (!listed.contains(line)) {
            listed.insert(line);
            outputs += line;
        }
    };
    for (const OutputJob &job : outputJobs(remotePlan, remoteFolder))
        for (const OutputFile &file : job.files)
            add(job.number, file.path);
    // Nothing ran yet: the table names each job's files and reads none.
    const JobTable responses =
        buildJobTable(remotePlan, rowLabelsOf(setup), setup.responses, {}, remoteFolder);
    // Rows count from 0 and jobs from 1, so row 0 is listed as job 1, matching the indexes in the
    // statuses that a round compares with.
    for (qsizetype j = 0; j < responses.jobs.size(); ++j)
        for (const QString &path : responses.jobs.at(j).files)
            add(int(j + 1), path);
    return outputs;
}

} // namespace

// Does the part of a submission that needs no network: checks the study, fills the run's folder
// and writes the record. The checks come before a folder is created, so a study refused by them
// leaves nothing behind. The error in the outcome has to be looked at before the submission is
// started, which startSubmission does.
PreparedSubmission prepareSubmission(const Setup &setup, const SubmitRequest &request)
{
    PreparedSubmission prepared;
    const auto refuse = [&prepared](const QString &error) {
        prepared.outcome.error = error;
        return prepared;
    };
    const ClusterProfile &profile = request.profile;
    if (const QString why = profileRefusal(profile); !why.isEmpty())
        return refuse(why);
    if (const auto refused = runRefusal(setup))
        return refuse(refused->reason.isEmpty() ? QStringLiteral("the set-up cannot be run")
                                                : refused->reason);
    const MappedPlan mapped = mappedPlan(runPlanOf(setup), profile.pathMap);
    if (!mapped.error.isEmpty())
        return refuse(mapped.error);
    RunOptions jobOptions = runOptionsOf(setup);
    // The program that runs on the cluster: the profile's own path if it names one, otherwise the
    // one chosen here. The check that follows uses it with the translated directories, as the jobs
    // will see them.
    jobOptions.executable = profile.animator.isEmpty() ? request.executable : profile.animator;
    if (const QString why = setupRefusal(mapped.plan, jobOptions.executable); !why.isEmpty())
        return refuse(why);
    // A folder given by the caller may hold an earlier study. It is refused while that study's
    // arrays are recorded as queued, since they would write into the files prepared here.
    QString folder = request.folder;
    if (!folder.isEmpty())
        if (const QString why = queuedRefusal(folder); !why.isEmpty())
            return refuse(why);
    if (folder.isEmpty()) {
        const NewRunFolder made = createRunFolder(runsStoreDir(request.settingsDir),
                                                  QFileInfo(setup.session.path).completeBaseName());
        if (!made.error.isEmpty())
            return refuse(made.error);
        folder = made.folder;
    }
    const SplitResult split = writeSplit(mapped.plan, jobOptions, folder);
    if (!split.error.isEmpty())
        return refuse(split.error);
    if (const auto why = writeRunSetup(split.folder, setup))
        return refuse(*why);
    RunInfo info = newRunInfo(setup, jobOptions.executable);
    info.first.commandLine = request.commandLine;
    info.jobs = split.jobs;
    // A new record: nothing of an earlier run in this folder carries over.
    QFile::remove(runJsonPath(split.folder));
    if (const auto why = writeRunInfo(split.folder, info))
        return refuse(*why);
    // From here the record says how a submission that went wrong ended.
    prepared.outcome.folder = split.folder;
    // The outcome names the folder only from this point on, so an error with an empty folder means
    // that there is no run to look at.
    prepared.outcome.jobs = split.jobs;
    // Unlike refuse, this also marks the run as failed on disk, which is possible now that its
    // information file exists.
    const auto fail = [&](const QString &error) {
        recordFailure(split.folder, error);
        return refuse(error);
    };

    RemoteRecord &record = prepared.record;
    record.profile = profile;
    // The study gets the same name on the cluster as here: base /scratch/q and local folder
    // /runs/a give /scratch/q/a. This is the direct child that recordRefusal later insists on.
    record.remoteFolder = QDir::cleanPath(profile.remoteBase + u'/' + runName(split.folder));
    const QDir dir(split.folder);
    if (const auto why = saveWholeFile(dir.filePath(clusterBatchScriptName()),
                                       clusterBatchScript(profile, record.remoteFolder)))
        return fail(QStringLiteral("cannot write %1: %2").arg(dir.filePath(clusterBatchScriptName()), *why));
    // Made from the translated plan, so the paths are the ones the cluster writes to and can be
    // handed to rsync as they are.
    const QByteArray outputs = clusterOutputsOf(mapped.plan, setup, record.remoteFolder);
    if (const auto why = saveWholeFile(clusterOutputsPath(split.folder), outputs))
        return fail(QStringLiteral("cannot write %1: %2").arg(clusterOutputsPath(split.folder), *why));
    // Written before the first contact with the cluster, still without job ids. From here on the
    // folder counts as submitted, and submitNextArray adds the ids as they come.
    if (const auto why = writeRemoteRecord(split.folder, record))
        return fail(QStringLiteral("cannot write %1: %2").arg(runJsonPath(split.folder), *why));
    return prepared;
}

// Carries out a prepared submission: make the remote folder, push the run into it, ask for Slurm's
// limits, then submit. The first failure ends the chain and is recorded in the run. The session
// has to live until done is called.
void startSubmission(RemoteSession &session, const PreparedSubmission &prepared, const SubmitDone &done)
{
    if (!prepared.outcome.error.isEmpty()) {
        done(prepared.outcome);
        return;
    }
    // The callbacks run after this function has returned, when the caller's objects may be gone,
    // so they capture copies of the outcome and the record.
    const SubmitOutcome started = prepared.outcome;
    const QString folder = started.folder;
    const auto fail = [started, done](const QString &error, bool cancelled) {
        SubmitOutcome outcome = started;
        outcome.error = error;
        outcome.cancelled = cancelled;
        recordFailure(started.folder, error);
        done(outcome);
    };
    const RemoteRecord &record = prepared.record;
    const ClusterProfile &profile = record.profile;
    const QStringList push = rsyncPushArgs(profile, session.setup(), folder, record.remoteFolder);
    // The folder is made first so that rsync has a target to copy into, and the push comes before
    // sbatch because a job may start the moment it is accepted and needs its files there.
    session.ssh(
        {QStringLiteral("mkdir"), QStringLiteral("-p"), QStringLiteral("--"), record.remoteFolder},
        [&session, push, record, started, fail, done](const RemoteSession::Result &made) {
            if (!made.error.isEmpty())
                return fail(made.error, made.cancelled);
            session.rsync(push, [&session, record, started, fail, done](const RemoteSession::Result &pushed) {
                if (!pushed.error.isEmpty())
                    return fail(pushed.error, pushed.cancelled);
                session.ssh(scontrolConfigArgs(),
                            [&session, record, started, fail, done](const RemoteSession::Result &config) {
                                if (!config.error.isEmpty())
                                    return fail(config.error, config.cancelled);
                                RemoteRecord limited = record;
                                // The limits have to be known before the jobs are split into
                                // arrays. They are stored with the record, so a resubmission can
                                // split by them without asking again.
                                limited.limits = parseSlurmConfig(config.out);
                                QList<int> all;
                                // Job indexes begin at 1, so a study of 3 jobs submits 1, 2 and 3.
                                for (int index = 1; index <= started.jobs; ++index)
                                    all.append(index);
                                submitArrays(session, started.folder, limited, all,
                                             [started, done](const ArraysSubmitted &arrays) {
                                                 SubmitOutcome outcome = started;
                                                 outcome.sbatchCalls = arrays.calls;
                                                 outcome.cancelled = arrays.cancelled;
                                                 outcome.error = arrays.error;
                                                 if (outcome.error.isEmpty())
                                                     if (const auto why =
                                                             writeRemoteRecord(started.folder, arrays.record))
                                                         outcome.error = *why;
                                                 // Arrays accepted before the error may already be
                                                 // running. Their number stays in the outcome and
                                                 // their ids in the record, so they can still be
                                                 // watched or cancelled.
                                                 if (!outcome.error.isEmpty())
                                                     recordFailure(started.folder, outcome.error);
                                                 done(outcome);
                                             });
                            });
            });
        });
}

SubmitOutcome submitStudy(const Setup &setup, const SubmitRequest &request, const SshSetup &sshSetup,
                          const QProcessEnvironment &environment)
{
    const PreparedSubmission prepared = prepareSubmission(setup, request);
    RemoteSession session(request.profile, sshSetup, environment);
    // The session exists even for a refused preparation, but starts no program then:
    // startSubmission hands back the error first.
    return awaited<SubmitOutcome>([&](const SubmitDone &done) { startSubmission(session, prepared, done); });
}
// An empty queue counts only together with an empty error. A round that failed may have an empty
// list simply because the queue could not be read.
bool RoundOutcome::finished() const
{
    return error.isEmpty() && queued.isEmpty();
}

namespace {

struct QueueLook
{
    QStringList queued;
    RemoteSession::Result failure; // its error set when the queue could not be read
};

// The queue first, then the statuses: a job that left the queue before the
// look has written its status before the copy.
void lookAtQueue(RemoteSession &session, const RemoteRecord &record,
                 const std::function<void(const QueueLook &)> &done)
{
    // A study for which no array was accepted has nothing to ask about; the look is empty and not
    // an error.
    if (record.jobIds.isEmpty()) {
        done({});
        return;
    }
    const QStringList jobIds = record.jobIds;
    session.ssh(sacctArgs(jobIds), [&session, jobIds, done](const RemoteSession::Result &sacct) {
        // Only a cancel ends the look here. Other errors of sacct fall through to squeue, as a
        // cluster without accounting may answer with one.
        if (sacct.cancelled)
            return done({{}, sacct});
        // Empty output is taken as no accounting, not as nothing running. If sacct printed
        // something and none of it is active, the queue is empty and squeue is not asked.
        if (sacct.error.isEmpty() && !sacct.out.trimmed().isEmpty())
            return done({ours(parseSacctActive(sacct.out), jobIds), {}});
        // Many small clusters keep no accounting: then the queue says it.
        session.ssh(squeueArgs(jobIds), [jobIds, done](const RemoteSession::Result &squeue) {
            if (!squeue.error.isEmpty())
                return done({{}, squeue});
            done({ours(parseSqueue(squeue.out), jobIds), {}});
        });
    });
}

// Once nothing of the study is queued, its latest start has ended: when its
// last job did, as the statuses say, or now.
std::optional<QString> recordEnd(const QString &folder, const QList<JobStatus> &jobs)
{
    const RunInfoRead read = readRunInfo(folder);
    if (!read.info)
        return read.error;
    const RunAttempt &latest = read.info->reruns.isEmpty() ? read.info->first : read.info->reruns.constLast();
    // An end that is already recorded stays, such as the one recordFailure set; later rounds over
    // a finished study therefore change nothing here.
    if (!latest.ended.isEmpty())
        return std::nullopt;
    QDateTime end;
    for (const JobStatus &status : jobs) {
        const QDateTime ended = QDateTime::fromString(status.ended, Qt::ISODate);
        // Keeps the latest valid time: ends at 10:05 and 10:20 give 10:20. Jobs without a readable
        // end time are passed over, and if none has one the current time is used.
        if (ended.isValid() && (!end.isValid() || ended > end))
            end = ended;
    }
    const QString text = end.isValid() ? end.toUTC().toString(Qt::ISODate) : utcNow();
    // The end is tested again inside the update, because another process may have written it since
    // the read above.
    return updateRunInfo(folder, [&text](RunInfo &info) {
        RunAttempt &last = info.reruns.isEmpty() ? info.first : info.reruns.last();
        if (last.ended.isEmpty())
            last.ended = text;
    });
}

} // namespace

namespace {

// The fetched statuses read, and which pictures of ended jobs to fetch.
struct RoundFiles
{
    QString error;
    QList<JobStatus> jobs;
    QByteArray wanted; // NUL-separated, relative to the cluster's root
    QStringList paths;
};

RoundFiles readRoundFiles(const QString &folder, bool ended)
{
    RoundFiles files;
    // Links go before anything in these folders is read, so a link brought from the cluster cannot
    // make a status or log come from another place on this machine.
    dropLinks(QDir(folder).filePath(QStringLiteral("status")));
    dropLinks(QDir(folder).filePath(QStringLiteral("logs")));
    // Taken before the statuses are read: a change after it makes the counts
    // unbelieved rather than believed wrong.
    const qint64 statusTime = statusFolderTime(folder);
    JobsRead read = readJobs(folder);
    if (!read.error.isEmpty()) {
        files.error = read.error;
        return files;
    }
    files.jobs = read.jobs;
    // Only a help to lists of runs, which read the statuses when it is missing.
    recordCounts(folder, countJobs(read.jobs), statusTime);
    if (ended)
        if (const auto why = recordEnd(folder, files.jobs)) {
            files.error = *why;
            return files;
        }
    // Only jobs that are done or failed are fetched, since a running job may still be writing its
    // files. A failed job counts too: what it wrote before failing can be of use.
    QSet<int> over;
    for (const JobStatus &status : read.jobs)
        if (status.state == JobState::Done || status.state == JobState::Failed)
            over.insert(status.job.index);
    for (const ClusterOutput &output : readClusterOutputs(folder)) {
        if (!over.contains(output.job))
            continue;
        // The leading slash is dropped because the fetch names "/" as its root: /data/a.png is
        // listed as data/a.png. A NUL ends each name, as it cannot occur in a path.
        files.wanted += output.path.mid(1).toUtf8() + '\0';
        files.paths.append(output.path);
    }
    return files;
}

// The queue is left empty in such a round; it is the error that keeps finished() from taking it
// for the end of the study.
RoundOutcome failedRound(const RemoteSession::Result &failure)
{
    RoundOutcome round;
    round.error = failure.error;
    round.cancelled = failure.cancelled;
    return round;
}

} // namespace

// One look at a submitted study: the queue, then statuses and logs into the run's folder, then the
// files of ended jobs into the mirror. Nothing is submitted or cancelled, so it can be repeated.
// The session's profile is used, with the recorded path map.
void startRound(RemoteSession &session, const QString &folder,
                const std::function<void(const RoundOutcome &)> &done)
{
    const RemoteFolder remote = remoteFolderOf(folder, session.profile());
    if (!remote.record) {
        RoundOutcome round;
        round.error = remote.error;
        done(round);
        return;
    }
    const RemoteRecord record = *remote.record;
    lookAtQueue(session, record, [&session, folder, record, done](const QueueLook &look) {
        if (!look.failure.error.isEmpty())
            return done(failedRound(look.failure));
        RoundOutcome round;
        round.queued = look.queued;
        // The run information is rewritten only when the list differs from the recorded one, which
        // spares the file on most polls of a long queue.
        if (round.queued != record.queued)
            if (const auto why = recordQueued(folder, record.jobIds, round.queued)) {
                round.error = *why;
                return done(round);
            }
        const QStringList pull = rsyncPullArgs(record.profile, session.setup(), record.remoteFolder,
                                               {QStringLiteral("status"), QStringLiteral("logs")}, folder);
        session.rsync(pull, [&session, folder, record, round,
                             done](const RemoteSession::Result &pulled) mutable {
            // Exit 24: a file vanished while it was copied; the next round has it.
            if (!pulled.error.isEmpty() && (pulled.cancelled || pulled.exitCode != rsyncVanished))
                return done(failedRound(pulled));
            // An empty queue lets the reading of the statuses record the end of the run. The
            // statuses were copied after the look, so they include what the last jobs wrote.
            const RoundFiles files = readRoundFiles(folder, round.queued.isEmpty());
            round.error = files.error;
            round.jobs = files.jobs;
            if (!round.error.isEmpty() || files.wanted.isEmpty())
                return done(round);
            // Shared with the callback of the fetch, because the list file vanishes with its
            // object and rsync has to be able to read it until it ends.
            auto names =
                std::make_shared<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/quenlor-fetch-XXXXXX"));
            // Flushed because rsync is another process and opens the file by its name: names still
            // in this process's buffer would be missing from the fetch.
            if (!names->open() || names->write(files.wanted) != files.wanted.size() || !names->flush()) {
                round.error = QStringLiteral("cannot write a temporary file list");
                return done(round);
            }
            const QString mirror = resultsMirror(folder);
            QDir().mkpath(mirror);
            session.rsync(rsyncFilesArgs(record.profile, session.setup(), QStringLiteral("/"),
                                         names->fileName(), mirror),
                          [names, mirror, paths = files.paths, round,
                           done](const RemoteSession::Result &fetched) mutable {
                              if (!fetched.error.isEmpty() &&
                                  (fetched.cancelled || fetched.exitCode != rsyncVanished))
                                  return done(failedRound(fetched));
                              // Counts the listed files that are present now, whether this round
                              // or an earlier one brought them. rsync may leave out a vanished
                              // file, so its exit code alone does not tell the number.
                              for (const QString &path : paths) {
                                  const QFileInfo file(mirrorPathOf(mirror, path));
                                  if (file.isFile() && !file.isSymLink())
                                      ++round.fetched;
                              }
                              done(round);
                          });
        });
    });
}

RoundOutcome fetchRound(const QString &folder, const ClusterProfile &profile, const SshSetup &setup,
                        const QProcessEnvironment &environment)
{
    RemoteSession session(profile, setup, environment);
    return awaited<RoundOutcome>([&](const auto &done) { startRound(session, folder, done); });
}

RoundOutcome watchStudy(const QString &folder, const ClusterProfile &profile, const SshSetup &setup,
                        int pollSeconds, const std::function<bool(const RoundOutcome &)> &onRound,
                        const QProcessEnvironment &environment)
{
    // One session for every round, so they share its master connection.
    RemoteSession session(profile, setup, environment);
    for (;;) {
        RoundOutcome round =
            awaited<RoundOutcome>([&](const auto &done) { startRound(session, folder, done); });
        // The caller sees each round before it is judged, including a failed one and the last one.
        // Returning false stops the watch and leaves the study running on the cluster.
        if (onRound && !onRound(round))
            return round;
        if (!round.error.isEmpty() || round.finished())
            return round;
        // Waited on the event loop, not slept: the session's processes
        // (its master connection, an askpass) are still served meanwhile.
        QEventLoop pause;
        // The interval is raised to the minimum where it is shorter: 3 seconds become 10, so a
        // small value cannot flood the cluster's scheduler with questions.
        QTimer::singleShot(std::chrono::seconds(std::max(minimumPollSeconds, pollSeconds)), &pause,
                           &QEventLoop::quit);
        pause.exec();
    }
}

// Cancels what is still queued or running and then records an empty queue, which frees the folder
// for another use. The outcome names the arrays that the look found active.
void startCancel(RemoteSession &session, const QString &folder,
                 const std::function<void(const CancelOutcome &)> &done)
{
    const RemoteFolder remote = remoteFolderOf(folder, session.profile());
    if (!remote.record)
        return done({remote.error, {}});
    // Nothing was accepted by sbatch, so there is nothing to cancel; this counts as a success with
    // no arrays.
    if (remote.record->jobIds.isEmpty())
        return done({});
    const RemoteRecord record = *remote.record;
    // Only what is still queued: scancel of an array that ended is an error.
    lookAtQueue(session, record, [&session, folder, record, done](const QueueLook &look) {
        if (!look.failure.error.isEmpty())
            return done({look.failure.error, {}});
        // Records an empty queue for the ids known when the cancel began; an array submitted
        // meanwhile by another process stays listed. A failed write becomes the outcome's error.
        const auto recorded = [folder, record, done, queued = look.queued] {
            done({recordQueued(folder, record.jobIds, {}).value_or(QString()), queued});
        };
        if (look.queued.isEmpty())
            return recorded();
        session.ssh(scancelArgs(look.queued), [recorded, done](const RemoteSession::Result &cancelled) {
            // An array may end between the look and the scancel.
            const QString said = QString::fromLocal8Bit(cancelled.err);
            // Errors about arrays that had already ended are passed over, as the goal is reached.
            // With another error the recorded queue stays as it was, so the folder remains refused
            // while jobs may be running.
            if (!cancelled.error.isEmpty() &&
                (cancelled.cancelled || (!said.contains(QLatin1String("already completing or completed")) &&
                                         !said.contains(QLatin1String("Invalid job id")))))
                return done({cancelled.error, {}});
            recorded();
        });
    });
}

std::optional<QString> cancelStudy(const QString &folder, const ClusterProfile &profile,
                                   const SshSetup &setup, const QProcessEnvironment &environment,
                                   QStringList *cancelledArrays)
{
    RemoteSession session(profile, setup, environment);
    const CancelOutcome outcome =
        awaited<CancelOutcome>([&](const auto &done) { startCancel(session, folder, done); });
    if (!outcome.error.isEmpty())
        return outcome.error;
    // The list is written only on success, and a caller that does not need it may pass null.
    if (cancelledArrays)
        *cancelledArrays = outcome.cancelledArrays;
    return std::nullopt;
}

// Submits again the jobs that are not done. It runs a full round first, so the choice rests on
// fresh statuses, and then clears the old statuses on both sides, adds an attempt to the run and
// submits the arrays.
void startResubmit(RemoteSession &session, const QString &folder, const SubmitDone &done)
{
    const RemoteFolder remote = remoteFolderOf(folder, session.profile());
    if (!remote.record)
        return done(failed(remote.error));
    const RemoteRecord known = *remote.record;
    startRound(session, folder, [&session, folder, known, done](const RoundOutcome &round) {
        if (!round.error.isEmpty()) {
            SubmitOutcome outcome = failed(round.error);
            outcome.cancelled = round.cancelled;
            return done(outcome);
        }
        // Refused while arrays are active: a second try of the same job would write the same
        // status and result files as the first.
        if (!round.queued.isEmpty())
            return done(
                failed(QStringLiteral("jobs of %1 are still queued or running on the cluster (%2): watch "
                                      "or cancel them first")
                           .arg(folder, round.queued.join(QStringLiteral(", ")))));
        SubmitOutcome outcome;
        outcome.folder = QDir::cleanPath(folder);
        QList<int> pending;
        QStringList stale;
        // Failed jobs and those that did not start are taken alike. With jobs 1 to 4 of which 2
        // and 3 are done, 1 and 4 are submitted again under their old indexes.
        for (const JobStatus &status : round.jobs)
            if (status.state != JobState::Done) {
                pending.append(status.job.index);
                stale.append(jobStatusPath(known.remoteFolder, status.job.index));
            }
        outcome.jobs = int(pending.size());
        // All jobs are done: this is a success with 0 jobs and no sbatch call, and no new attempt
        // is added to the run.
        if (pending.isEmpty())
            return done(outcome);
        // The look above found none of the study queued.
        RemoteRecord record = known;
        // This record was read before the round and may still list arrays that have since ended;
        // writing it back with them would bring them back as queued. The ids of earlier tries stay
        // in jobIds, and the new ones are added behind them.
        record.queued.clear();
        // What the last try left would read as this try's end until it starts.
        session.ssh(QStringList{QStringLiteral("rm"), QStringLiteral("-f"), QStringLiteral("--")} << stale,
                    [&session, folder, record, pending, outcome, done](const RemoteSession::Result &cleared) {
                        if (!cleared.error.isEmpty()) {
                            SubmitOutcome refused = failed(cleared.error);
                            refused.cancelled = cleared.cancelled;
                            return done(refused);
                        }
                        // The local copies go too, since they would be read as results of the new
                        // try. They go only after the remote ones were removed, so a failed rm
                        // leaves the local view as it was.
                        for (const int index : pending)
                            QFile::remove(jobStatusPath(folder, index));
                        // The new attempt is added before the first sbatch, so that a failure of
                        // the submission, or the end found by a later round, is written to this
                        // attempt and not to the one before.
                        if (const auto why = updateRunInfo(folder, [&pending](RunInfo &info) {
                                const UserEnvironment user = readUserEnvironment();
                                RunAttempt rerun;
                                rerun.started = utcNow();
                                rerun.host = user.computerName;
                                rerun.user = user.userName;
                                rerun.jobs = pending;
                                info.reruns.append(rerun);
                            }))
                            return done(failed(*why));
                        submitArrays(session, folder, record, pending,
                                     [folder, outcome, done](const ArraysSubmitted &arrays) {
                                         SubmitOutcome submitted = outcome;
                                         submitted.sbatchCalls = arrays.calls;
                                         submitted.cancelled = arrays.cancelled;
                                         submitted.error = arrays.error;
                                         // Marks the attempt just added as failed. Arrays accepted
                                         // before the error remain in the record and still block
                                         // another resubmission while they are active.
                                         if (!submitted.error.isEmpty())
                                             recordFailure(folder, submitted.error);
                                         done(submitted);
                                     });
                    });
    });
}

SubmitOutcome resubmitStudy(const QString &folder, const ClusterProfile &profile, const SshSetup &setup,
                            const QProcessEnvironment &environment)
{
    RemoteSession session(profile, setup, environment);
    return awaited<SubmitOutcome>([&](const SubmitDone &done) { startResubmit(session, folder, done); });
}
