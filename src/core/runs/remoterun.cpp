#include "runs/remoterun.h"

#include "files/savefile.h"
#include "platform/userenvironment.h"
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
#include <QThread>
#include <QTimer>

#include <chrono>

namespace {

constexpr qint64 outputsCap = qint64(256) << 20;
constexpr int rsyncVanished = 24;
const QString recordKey = QStringLiteral("remote");

QString runJsonPath(const QString &folder)
{
    return QDir(folder).filePath(runInfoFileName);
}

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

// Submits `jobs` in arrays and records each id as soon as it is known, so a
// submission cut short still knows what it must watch or cancel.
QString submitArrays(RemoteSession &session, const QString &folder, RemoteRecord &record,
                     const QList<int> &jobs, int &calls)
{
    for (const ArrayChunk &chunk : splitArrays(jobs, record.limits)) {
        const RemoteSession::Result submitted =
            session.ssh(sbatchArgs(record.profile, record.remoteFolder, chunk));
        const std::optional<QString> id = parseSbatchJobId(submitted.out);
        if (!submitted.error.isEmpty() || !id)
            return QStringLiteral("sbatch refused jobs %1 (offset %2): %3")
                .arg(chunk.ranges())
                .arg(chunk.offset)
                .arg(submitted.error.isEmpty() ? remoteSaid(submitted.out) : submitted.error);
        ++calls;
        record.jobIds.append(*id);
        record.queued.append(*id);
        if (const auto why = writeRemoteRecord(folder, record))
            return QStringLiteral("cannot write %1: %2").arg(runJsonPath(folder), *why);
    }
    return {};
}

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
    if (const QString why = recordRefusal(*read.record, profile); !why.isEmpty()) {
        read.record.reset();
        read.error = QStringLiteral("%1: %2").arg(folder, why);
        return read;
    }
    const QList<PathMapEntry> pathMap = read.record->profile.pathMap;
    read.record->profile = profile;
    read.record->profile.pathMap = pathMap;
    return read;
}

// A submission that went wrong ends its start with the error, so the run is
// not taken for one that never started.
void recordFailure(const QString &folder, const QString &error)
{
    updateRunInfo(folder, [&error](RunInfo &info) {
        RunAttempt &last = info.reruns.isEmpty() ? info.first : info.reruns.last();
        last.ended = utcNow();
        last.state = QStringLiteral("failed");
        last.error = error;
    });
}

// Links a fetch of an older Quenlor brought: removed, never followed.
void dropLinks(const QString &dir)
{
    QDir folder(dir);
    if (QFileInfo(dir).isSymLink())
        return;
    for (const QFileInfo &entry :
         folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
        if (entry.isSymLink())
            folder.remove(entry.fileName());
}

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
    return updateRunInfo(folder, [&](RunInfo &info) {
        QJsonObject object = info.extra.value(recordKey).toObject();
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

QString clusterOfRun(const RunInfo &info)
{
    const QJsonObject object = info.extra.value(recordKey).toObject();
    if (object.isEmpty())
        return {};
    const QString name =
        object.value(QStringLiteral("profile")).toObject().value(QStringLiteral("name")).toString();
    return name.isEmpty() ? QStringLiteral("cluster") : name;
}

QString queuedRefusal(const QString &folder)
{
    const std::optional<RemoteRecord> record = readRemoteRecord(folder);
    if (!record || record->queued.isEmpty())
        return {};
    return QStringLiteral("%1 holds a study whose arrays may still be queued or running on its cluster (%2): "
                          "watch it or cancel it before the folder is used again")
        .arg(folder, record->queued.join(QStringLiteral(", ")));
}

QString recordRefusal(const RemoteRecord &record, const ClusterProfile &profile)
{
    const QString base = QDir::cleanPath(profile.remoteBase);
    const QString remote = QDir::cleanPath(record.remoteFolder);
    const QString name = remote.mid(base.size() + 1);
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

ClusterAccess clusterAccess(const QString &folder, const QList<ClusterProfile> &own)
{
    ClusterAccess access;
    const std::optional<RemoteRecord> record = readRemoteRecord(folder);
    if (!record) {
        access.error =
            QStringLiteral("%1 was not submitted to a cluster (no remote record in run.json)").arg(folder);
        return access;
    }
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

QString clusterOutputsPath(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("cluster-outputs.tsv"));
}

QList<ClusterOutput> readClusterOutputs(const QString &folder)
{
    QList<ClusterOutput> outputs;
    const QFileInfo info(clusterOutputsPath(folder));
    QFile list(info.filePath());
    if (info.isSymLink() || !info.isFile() || !list.open(QIODevice::ReadOnly))
        return outputs;
    for (const QByteArray &line : list.read(outputsCap).split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        bool number = false;
        const int job = line.left(tab).toInt(&number);
        const QString path = QString::fromUtf8(line.mid(tab + 1));
        if (tab > 0 && number && path.startsWith(u'/'))
            outputs.append({job, path});
    }
    return outputs;
}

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

MirrorView mirrorViewOf(const QString &jobsFolder, const RunPlan &plan, const QString &resultsDir)
{
    MirrorView view{plan, resultsDir, plan.directories};
    const std::optional<RemoteRecord> record =
        jobsFolder.isEmpty() ? std::nullopt : readRemoteRecord(jobsFolder);
    if (!record)
        return view;
    const QString mirror = resultsMirror(jobsFolder);
    view.resultsDir = mirrorPathOf(mirror, record->remoteFolder);
    view.filesPlan.directories.clear();
    view.jobDirectories.clear();
    for (const QString &directory : plan.directories) {
        const QString remote = mapToRemote(record->profile.pathMap, directory).value_or(directory);
        view.filesPlan.directories.append(mirrorPathOf(mirror, remote));
        view.jobDirectories.append(remote);
    }
    return view;
}

RemoteSession::RemoteSession(const ClusterProfile &profile, const SshSetup &setup,
                             const QProcessEnvironment &environment)
    : m_profile(profile)
    , m_setup(setup)
    , m_environment(environment)
{
    // Whoever asks for a password on ssh's behalf can say which host wants it.
    m_environment.insert(QStringLiteral("QUENLOR_SSH_HOST"), profile.destination);
}

RemoteSession::Result RemoteSession::run(const QString &program, const QStringList &args, int timeoutSeconds,
                                         const QString &what)
{
    Result result;
    QProcess process;
    process.setProcessEnvironment(m_environment);
    CappedOutput out(outputCap);
    CappedOutput err(messageCap);
    QEventLoop loop;
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    // Drained as it comes, so a program printing without end holds no more than the caps.
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop,
                     [&] { out.append(process.readAllStandardOutput()); });
    QObject::connect(&process, &QProcess::readyReadStandardError, &loop,
                     [&] { err.append(process.readAllStandardError()); });
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            loop.quit();
    });
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        process.kill();
    });
    process.start(program, args);
    if (process.state() != QProcess::NotRunning) {
        process.closeWriteChannel();
        timer.start(std::chrono::seconds(timeoutSeconds));
        loop.exec();
    }
    if (process.error() == QProcess::FailedToStart) {
        result.error = QStringLiteral("%1 could not be started: %2").arg(program, process.errorString());
        return result;
    }
    out.append(process.readAllStandardOutput());
    err.append(process.readAllStandardError());
    if (timedOut) {
        if (process.state() != QProcess::NotRunning)
            process.waitForFinished(5000);
        result.error = QStringLiteral("%1 on %2 did not end within %3 s")
                           .arg(what, m_profile.destination)
                           .arg(timeoutSeconds);
        return result;
    }
    result.out = out.kept();
    result.err = err.kept();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (result.exitCode == 255 && program == QLatin1String("ssh"))
        result.error = sshFailureText(m_profile, result.err, result.exitCode);
    else if (result.exitCode != 0)
        result.error = QStringLiteral("%1 failed (exit %2): %3")
                           .arg(what)
                           .arg(result.exitCode)
                           .arg(remoteSaid(result.err));
    else if (out.cut())
        result.error = QStringLiteral("%1 printed %2 bytes, more than the %3 kept: %4")
                           .arg(what)
                           .arg(out.seen())
                           .arg(outputCap)
                           .arg(remoteSaid(result.out));
    return result;
}

std::optional<QString> RemoteSession::connect()
{
    if (m_connected || m_setup.controlDir.isEmpty())
        return std::nullopt;
    QProcess check;
    check.setProcessEnvironment(m_environment);
    check.start(QStringLiteral("ssh"), sshCheckArgs(m_profile, m_setup));
    if (check.waitForFinished(30000) && check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0) {
        m_connected = true;
        return std::nullopt;
    }
    // The master stays in the background holding what it was given as
    // output, so it gets a file, never a pipe someone waits on.
    QTemporaryFile log(QDir::tempPath() + QStringLiteral("/quenlor-ssh-XXXXXX.log"));
    if (!log.open())
        return QStringLiteral("cannot create a temporary file for ssh's messages");
    QProcess master;
    master.setProcessEnvironment(m_environment);
    master.setStandardOutputFile(QProcess::nullDevice());
    master.setStandardErrorFile(log.fileName());
    master.start(QStringLiteral("ssh"), sshMasterArgs(m_profile, m_setup));
    // A password or a one-time code may be typed in the meantime.
    if (!master.waitForFinished(300000)) {
        master.kill();
        master.waitForFinished(5000);
        return QStringLiteral("ssh to %1 did not log in within 5 minutes").arg(m_profile.destination);
    }
    if (master.exitStatus() != QProcess::NormalExit || master.exitCode() != 0)
        return sshFailureText(m_profile, log.read(messageCap), master.exitCode());
    m_connected = true;
    return std::nullopt;
}

RemoteSession::Result RemoteSession::ssh(const QStringList &remote, int timeoutSeconds)
{
    if (const auto why = connect()) {
        Result result;
        result.error = *why;
        return result;
    }
    return run(QStringLiteral("ssh"), sshCommandArgs(m_profile, m_setup, remote), timeoutSeconds,
               remote.value(0));
}

RemoteSession::Result RemoteSession::rsync(const QStringList &args, int timeoutSeconds)
{
    if (const auto why = connect()) {
        Result result;
        result.error = *why;
        return result;
    }
    return run(QStringLiteral("rsync"), args, timeoutSeconds, QStringLiteral("rsync"));
}

QString sshFailureText(const ClusterProfile &profile, const QByteArray &err, int exitCode)
{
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

SubmitOutcome submitStudy(const Setup &setup, const SubmitRequest &request, const SshSetup &sshSetup,
                          const QProcessEnvironment &environment)
{
    const ClusterProfile &profile = request.profile;
    if (const QString why = profileRefusal(profile); !why.isEmpty())
        return failed(why);
    if (const auto refused = runRefusal(setup))
        return failed(refused->reason.isEmpty() ? QStringLiteral("the set-up cannot be run")
                                                : refused->reason);
    const MappedPlan mapped = mappedPlan(runPlanOf(setup), profile.pathMap);
    if (!mapped.error.isEmpty())
        return failed(mapped.error);
    RunOptions jobOptions = runOptionsOf(setup);
    jobOptions.executable = profile.animator.isEmpty() ? request.executable : profile.animator;
    if (const QString why = setupRefusal(mapped.plan, jobOptions.executable); !why.isEmpty())
        return failed(why);
    QString folder = request.folder;
    if (!folder.isEmpty())
        if (const QString why = queuedRefusal(folder); !why.isEmpty())
            return failed(why);
    if (folder.isEmpty()) {
        const NewRunFolder made = createRunFolder(runsStoreDir(request.settingsDir),
                                                  QFileInfo(setup.session.path).completeBaseName());
        if (!made.error.isEmpty())
            return failed(made.error);
        folder = made.folder;
    }
    const SplitResult split = writeSplit(mapped.plan, jobOptions, folder);
    if (!split.error.isEmpty())
        return failed(split.error);
    if (const auto why = writeRunSetup(split.folder, setup))
        return failed(*why);
    RunInfo info = newRunInfo(setup, jobOptions.executable);
    info.first.commandLine = request.commandLine;
    info.jobs = split.jobs;
    // A new record: nothing of an earlier run in this folder carries over.
    QFile::remove(runJsonPath(split.folder));
    if (const auto why = writeRunInfo(split.folder, info))
        return failed(*why);
    // From here the record says how a submission that went wrong ended.
    const auto fail = [&split](const QString &error) {
        SubmitOutcome outcome = failed(error);
        outcome.folder = split.folder;
        recordFailure(split.folder, error);
        return outcome;
    };

    RemoteRecord record;
    record.profile = profile;
    record.remoteFolder = QDir::cleanPath(profile.remoteBase + u'/' + runName(split.folder));
    const QDir dir(split.folder);
    if (const auto why = saveWholeFile(dir.filePath(clusterBatchScriptName()),
                                       clusterBatchScript(profile, record.remoteFolder)))
        return fail(QStringLiteral("cannot write %1: %2").arg(dir.filePath(clusterBatchScriptName()), *why));
    // Which file each job writes, named as the cluster sees it, for the fetches to come.
    QByteArray outputs;
    for (const OutputJob &job : outputJobs(mapped.plan, record.remoteFolder))
        for (const OutputFile &file : job.files)
            if (!file.path.contains(u'\n') && !file.path.contains(u'\t'))
                outputs += QByteArray::number(job.number) + '\t' + file.path.toUtf8() + '\n';
    if (const auto why = saveWholeFile(clusterOutputsPath(split.folder), outputs))
        return fail(QStringLiteral("cannot write %1: %2").arg(clusterOutputsPath(split.folder), *why));
    if (const auto why = writeRemoteRecord(split.folder, record))
        return fail(QStringLiteral("cannot write %1: %2").arg(runJsonPath(split.folder), *why));

    RemoteSession session(profile, sshSetup, environment);
    RemoteSession::Result step = session.ssh(
        {QStringLiteral("mkdir"), QStringLiteral("-p"), QStringLiteral("--"), record.remoteFolder});
    if (step.error.isEmpty())
        step = session.rsync(rsyncPushArgs(profile, sshSetup, split.folder, record.remoteFolder));
    if (!step.error.isEmpty())
        return fail(step.error);
    step = session.ssh(scontrolConfigArgs());
    if (!step.error.isEmpty())
        return fail(step.error);
    record.limits = parseSlurmConfig(step.out);

    SubmitOutcome outcome;
    outcome.folder = split.folder;
    outcome.jobs = split.jobs;
    QList<int> all;
    for (int index = 1; index <= split.jobs; ++index)
        all.append(index);
    outcome.error = submitArrays(session, split.folder, record, all, outcome.sbatchCalls);
    if (outcome.error.isEmpty())
        if (const auto why = writeRemoteRecord(split.folder, record))
            outcome.error = *why;
    if (!outcome.error.isEmpty())
        recordFailure(split.folder, outcome.error);
    return outcome;
}

bool RoundOutcome::finished() const
{
    return error.isEmpty() && queued.isEmpty();
}

namespace {

// The queue first, then the statuses: a job that left the queue before the
// look has written its status before the copy.
QStringList queuedJobs(RemoteSession &session, const RemoteRecord &record, QString &error)
{
    if (record.jobIds.isEmpty())
        return {};
    const RemoteSession::Result sacct = session.ssh(sacctArgs(record.jobIds));
    if (sacct.error.isEmpty() && !sacct.out.trimmed().isEmpty())
        return ours(parseSacctActive(sacct.out), record.jobIds);
    // Many small clusters keep no accounting: then the queue says it.
    const RemoteSession::Result squeue = session.ssh(squeueArgs(record.jobIds));
    if (!squeue.error.isEmpty()) {
        error = squeue.error;
        return {};
    }
    return ours(parseSqueue(squeue.out), record.jobIds);
}

// Once nothing of the study is queued, its latest start has ended: when its
// last job did, as the statuses say, or now.
std::optional<QString> recordEnd(const QString &folder, const QList<JobStatus> &jobs)
{
    const RunInfoRead read = readRunInfo(folder);
    if (!read.info)
        return read.error;
    const RunAttempt &latest = read.info->reruns.isEmpty() ? read.info->first : read.info->reruns.constLast();
    if (!latest.ended.isEmpty())
        return std::nullopt;
    QDateTime end;
    for (const JobStatus &status : jobs) {
        const QDateTime ended = QDateTime::fromString(status.ended, Qt::ISODate);
        if (ended.isValid() && (!end.isValid() || ended > end))
            end = ended;
    }
    const QString text = end.isValid() ? end.toUTC().toString(Qt::ISODate) : utcNow();
    return updateRunInfo(folder, [&text](RunInfo &info) {
        RunAttempt &last = info.reruns.isEmpty() ? info.first : info.reruns.last();
        if (last.ended.isEmpty())
            last.ended = text;
    });
}

} // namespace

RoundOutcome fetchRound(const QString &folder, const ClusterProfile &profile, const SshSetup &setup,
                        const QProcessEnvironment &environment)
{
    RoundOutcome round;
    const RemoteFolder remote = remoteFolderOf(folder, profile);
    if (!remote.record) {
        round.error = remote.error;
        return round;
    }
    const RemoteRecord &record = *remote.record;
    RemoteSession session(record.profile, setup, environment);
    round.queued = queuedJobs(session, record, round.error);
    if (!round.error.isEmpty())
        return round;
    if (round.queued != record.queued)
        if (const auto why = recordQueued(folder, record.jobIds, round.queued)) {
            round.error = *why;
            return round;
        }
    const RemoteSession::Result pulled =
        session.rsync(rsyncPullArgs(record.profile, setup, record.remoteFolder,
                                    {QStringLiteral("status"), QStringLiteral("logs")}, folder));
    // Exit 24: a file vanished while it was copied; the next round has it.
    if (!pulled.error.isEmpty() && pulled.exitCode != rsyncVanished) {
        round.error = pulled.error;
        return round;
    }
    dropLinks(QDir(folder).filePath(QStringLiteral("status")));
    dropLinks(QDir(folder).filePath(QStringLiteral("logs")));
    // Taken before the statuses are read: a change after it makes the counts
    // unbelieved rather than believed wrong.
    const qint64 statusTime = statusFolderTime(folder);
    JobsRead read = readJobs(folder);
    if (!read.error.isEmpty()) {
        round.error = read.error;
        return round;
    }
    round.jobs = read.jobs;
    // Only a help to lists of runs, which read the statuses when it is missing.
    recordCounts(folder, countJobs(read.jobs), statusTime);
    if (round.queued.isEmpty())
        if (const auto why = recordEnd(folder, round.jobs)) {
            round.error = *why;
            return round;
        }

    QSet<int> ended;
    for (const JobStatus &status : read.jobs)
        if (status.state == JobState::Done || status.state == JobState::Failed)
            ended.insert(status.job.index);
    QByteArray wanted;
    QStringList paths;
    for (const ClusterOutput &output : readClusterOutputs(folder)) {
        if (!ended.contains(output.job))
            continue;
        wanted += output.path.mid(1).toUtf8() + '\0';
        paths.append(output.path);
    }
    if (wanted.isEmpty())
        return round;
    QTemporaryFile names(QDir::tempPath() + QStringLiteral("/quenlor-fetch-XXXXXX"));
    if (!names.open() || names.write(wanted) != wanted.size() || !names.flush()) {
        round.error = QStringLiteral("cannot write a temporary file list");
        return round;
    }
    const QString mirror = resultsMirror(folder);
    QDir().mkpath(mirror);
    const RemoteSession::Result fetched =
        session.rsync(rsyncFilesArgs(record.profile, setup, QStringLiteral("/"), names.fileName(), mirror));
    if (!fetched.error.isEmpty() && fetched.exitCode != rsyncVanished) {
        round.error = fetched.error;
        return round;
    }
    for (const QString &path : paths) {
        const QFileInfo file(mirrorPathOf(mirror, path));
        if (file.isFile() && !file.isSymLink())
            ++round.fetched;
    }
    return round;
}

RoundOutcome watchStudy(const QString &folder, const ClusterProfile &profile, const SshSetup &setup,
                        int pollSeconds, const std::function<bool(const RoundOutcome &)> &onRound,
                        const QProcessEnvironment &environment)
{
    for (;;) {
        RoundOutcome round = fetchRound(folder, profile, setup, environment);
        if (onRound && !onRound(round))
            return round;
        if (!round.error.isEmpty() || round.finished())
            return round;
        QThread::sleep(static_cast<unsigned long>(std::max(minimumPollSeconds, pollSeconds)));
    }
}

std::optional<QString> cancelStudy(const QString &folder, const ClusterProfile &profile,
                                   const SshSetup &setup, const QProcessEnvironment &environment,
                                   QStringList *cancelledArrays)
{
    const RemoteFolder remote = remoteFolderOf(folder, profile);
    if (!remote.record)
        return remote.error;
    if (remote.record->jobIds.isEmpty())
        return std::nullopt;
    RemoteSession session(remote.record->profile, setup, environment);
    // Only what is still queued: scancel of an array that ended is an error.
    QString error;
    const QStringList queued = queuedJobs(session, *remote.record, error);
    if (!error.isEmpty())
        return error;
    if (!queued.isEmpty()) {
        const RemoteSession::Result cancelled = session.ssh(scancelArgs(queued));
        // An array may end between the look and the scancel.
        const QString said = QString::fromLocal8Bit(cancelled.err);
        if (!cancelled.error.isEmpty() && !said.contains(QLatin1String("already completing or completed")) &&
            !said.contains(QLatin1String("Invalid job id")))
            return cancelled.error;
    }
    if (cancelledArrays)
        *cancelledArrays = queued;
    return recordQueued(folder, remote.record->jobIds, {});
}

SubmitOutcome resubmitStudy(const QString &folder, const ClusterProfile &profile, const SshSetup &setup,
                            const QProcessEnvironment &environment)
{
    const RemoteFolder remote = remoteFolderOf(folder, profile);
    if (!remote.record)
        return failed(remote.error);
    RemoteRecord record = *remote.record;
    const RoundOutcome round = fetchRound(folder, profile, setup, environment);
    if (!round.error.isEmpty())
        return failed(round.error);
    if (!round.queued.isEmpty())
        return failed(QStringLiteral("jobs of %1 are still queued or running on the cluster (%2): watch or "
                                     "cancel them first")
                          .arg(folder, round.queued.join(QStringLiteral(", "))));
    SubmitOutcome outcome;
    outcome.folder = QDir::cleanPath(folder);
    QList<int> pending;
    QStringList stale;
    for (const JobStatus &status : round.jobs)
        if (status.state != JobState::Done) {
            pending.append(status.job.index);
            stale.append(record.remoteFolder + QStringLiteral("/status/") +
                         QString::number(status.job.index));
        }
    outcome.jobs = int(pending.size());
    if (pending.isEmpty())
        return outcome;
    // The look above found none of the study queued.
    record.queued.clear();
    RemoteSession session(record.profile, setup, environment);
    // What the last try left would read as this try's end until it starts.
    const RemoteSession::Result cleared =
        session.ssh(QStringList{QStringLiteral("rm"), QStringLiteral("-f"), QStringLiteral("--")} << stale);
    if (!cleared.error.isEmpty())
        return failed(cleared.error);
    for (const int index : pending)
        QFile::remove(QDir(folder).filePath(QStringLiteral("status/%1").arg(index)));
    if (const auto why = updateRunInfo(folder, [&pending](RunInfo &info) {
            const UserEnvironment user = readUserEnvironment();
            RunAttempt rerun;
            rerun.started = utcNow();
            rerun.host = user.computerName;
            rerun.user = user.userName;
            rerun.jobs = pending;
            info.reruns.append(rerun);
        }))
        return failed(*why);
    outcome.error = submitArrays(session, folder, record, pending, outcome.sbatchCalls);
    if (!outcome.error.isEmpty())
        recordFailure(folder, outcome.error);
    return outcome;
}
