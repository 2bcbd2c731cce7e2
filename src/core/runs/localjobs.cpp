#include "runs/localjobs.h"

#include "files/advisorylock.h"
#include "files/regularfile.h"
#include "files/savefile.h"
#include "platform/userenvironment.h"
#include "runs/remoterun.h"
#include "setup.h"

#include <QCoreApplication>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <unistd.h>
#endif

namespace {

constexpr qint64 settingsCap = 4096;
constexpr int stopGraceMs = 10000;

QString settingsPath(const QString &settingsDir)
{
    return QDir(settingsDir).filePath(QStringLiteral("RunJobs.ini"));
}

QString seatLockPath(const QString &settingsDir, int seat)
{
    return QDir(settingsDir).filePath(QStringLiteral("seats/seat%1.lock").arg(seat));
}

QString folderLockPath(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral(".jobs.lock"));
}

QString chunksPath(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("chunks"));
}

QString markerPath(const QString &folder, int index)
{
    return QDir(folder).filePath(QStringLiteral("chunks/%1.done").arg(index));
}

// Named as the job file of the start's first job, so that what Animator was
// handed reads as that job.
QString chunkSessionPath(const QString &folder, int first)
{
    return QDir(folder).filePath(QStringLiteral("chunks/%1.ses").arg(first, 4, 10, QLatin1Char('0')));
}

// A session line names a marker in apostrophes, and the session grammar has
// no way to hold one inside them.
bool markableFolder(const QString &folder)
{
    return std::none_of(folder.begin(), folder.end(),
                        [](QChar c) { return c == u'\'' || c.unicode() < 0x20 || c == u'\x7f'; });
}

// The chunk files a run writes for these jobs, and chunks/ once it is empty.
// Nothing else goes: a link goes as a link, and a chunks/ that is a link is
// never looked into.
void removeChunkFiles(const QString &folder, const QList<int> &indexes)
{
    const QFileInfo chunks(chunksPath(folder));
    if (chunks.isSymLink() || !chunks.isDir())
        return;
    for (int index : indexes) {
        QFile::remove(chunkSessionPath(folder, index));
        QFile::remove(markerPath(folder, index));
    }
    QDir(folder).rmdir(QStringLiteral("chunks"));
}

// chunks/ as a folder of the run's own: a link in its place goes as a link,
// so that nothing is written through it.
bool makeChunksFolder(const QString &folder)
{
    const QFileInfo chunks(chunksPath(folder));
    if (chunks.isSymLink() && !QFile::remove(chunks.filePath()))
        return false;
    return QDir(folder).mkpath(QStringLiteral("chunks"));
}

// Our own files, never through a link; nothing when past the cap.
QByteArray readOwnFile(const QString &path, qint64 cap)
{
    if (QFileInfo(path).isSymLink())
        return {};
    return readRegularFile(path, cap).value_or(QByteArray());
}

// A start of `jobs` of a run, made here and now.
RunAttempt startNow(const LocalJobsOptions &options, const QList<int> &jobs)
{
    const UserEnvironment user = readUserEnvironment();
    RunAttempt attempt;
    attempt.started = utcNow();
    attempt.host = user.computerName;
    attempt.user = user.userName;
    attempt.seats = options.seats;
    attempt.chunk = options.loopsPerStart;
    attempt.commandLine = options.commandLine;
    attempt.jobs = jobs;
    return attempt;
}

qint64 medianOf(QList<qint64> values)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

LocalJobsSettings readLocalJobsSettings(const QString &settingsDir)
{
    LocalJobsSettings settings;
    const QByteArray text = readOwnFile(settingsPath(settingsDir), settingsCap);
    if (text.isEmpty())
        return settings;
    // QSettings opens what it reads by name and reads it whole: a pipe put in
    // the file's place would hold it for ever. It reads a copy of what
    // passed the checks here.
    QTemporaryFile copy;
    if (!copy.open() || copy.write(text) != text.size())
        return settings;
    copy.close();
    if (copy.error() != QFileDevice::NoError)
        return settings;
    const QSettings ini(copy.fileName(), QSettings::IniFormat);
    // A value out of its range is taken for no value at all.
    const auto take = [&ini](const QString &key, int low, int high, int &value) {
        bool ok = false;
        const int read = ini.value(key).toInt(&ok);
        if (ok && read >= low && read <= high)
            value = read;
    };
    take(QStringLiteral("seats"), 0, maxSeats, settings.seats);
    take(QStringLiteral("freeMemoryPercent"), 0, maxFreeMemoryPercent, settings.freeMemoryPercent);
    take(QStringLiteral("loopsPerStart"), 1, maxLoopsPerStart, settings.loopsPerStart);
    return settings;
}

std::optional<QString> writeLocalJobsSettings(const QString &settingsDir, const LocalJobsSettings &settings)
{
    QDir().mkpath(settingsDir);
    const QByteArray text = QStringLiteral("seats=%1\nfreeMemoryPercent=%2\nloopsPerStart=%3\n")
                                .arg(settings.seats)
                                .arg(settings.freeMemoryPercent)
                                .arg(settings.loopsPerStart)
                                .toUtf8();
    // Older Quenlor reads the same keys, with or without QSettings' group.
    if (const auto why = saveWholeFile(settingsPath(settingsDir), text, SaveFile::Links::Refuse))
        return QStringLiteral("cannot write %1: %2").arg(settingsPath(settingsDir), *why);
    return std::nullopt;
}

int defaultSeats()
{
    return std::max(1, QThread::idealThreadCount());
}

int effectiveSeats(int setting)
{
    return setting > 0 ? setting : defaultSeats();
}

namespace {

#if defined(Q_OS_LINUX)
qint64 meminfoBytes(const QByteArray &key)
{
    const QByteArray text = readOwnFile(QStringLiteral("/proc/meminfo"), 16384);
    for (const QByteArray &line : text.split('\n'))
        if (line.startsWith(QByteArray(key + ':'))) {
            const QList<QByteArray> words = line.mid(key.size() + 1).simplified().split(' ');
            bool ok = false;
            const qint64 kb = words.value(0).toLongLong(&ok);
            return ok ? kb * 1024 : -1;
        }
    return -1;
}
#endif

} // namespace

qint64 totalMemoryBytes()
{
#if defined(Q_OS_LINUX)
    return meminfoBytes("MemTotal");
#elif defined(Q_OS_WIN)
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? qint64(status.ullTotalPhys) : -1;
#else
    return -1;
#endif
}

qint64 availableMemoryBytes()
{
#if defined(Q_OS_LINUX)
    return meminfoBytes("MemAvailable");
#elif defined(Q_OS_WIN)
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? qint64(status.ullAvailPhys) : -1;
#else
    return -1;
#endif
}

qint64 freeMemoryFloor(const LocalJobsSettings &settings, qint64 totalBytes)
{
    return totalBytes > 0 ? totalBytes / 100 * settings.freeMemoryPercent : 0;
}

QString progressText(const LocalJobsProgress &p)
{
    QString text = QStringLiteral("%1/%2 done, %3 failed, %4 running")
                       .arg(p.done)
                       .arg(p.jobs)
                       .arg(p.failed)
                       .arg(p.running);
    if (p.stopping)
        text += QStringLiteral(", stopping");
    else if (p.cancelling)
        text += QStringLiteral(", cancelled: no new job starts");
    else if (p.waitingForMemory)
        text += QStringLiteral(", waiting for free memory");
    if (!p.waitingFor.isEmpty()) {
        QStringList pids;
        for (const qint64 pid : p.waitingFor)
            pids.append(QString::number(pid));
        text += (p.waitingFor.size() == 1 ? QStringLiteral(", waiting for the Animator an earlier run left "
                                                           "running (pid %1)")
                                          : QStringLiteral(", waiting for the Animators an earlier run left "
                                                           "running (pids %1)"))
                    .arg(pids.join(QStringLiteral(", ")));
    }
    // Nothing left to wait for once every job has ended.
    if (p.secondsLeft > 0 && !p.cancelling && p.running + p.waiting > 0) {
        if (p.secondsLeft < 120)
            text += QStringLiteral(", about %1 s left").arg(p.secondsLeft);
        else
            text += QStringLiteral(", about %1 min left").arg((p.secondsLeft + 30) / 60);
    }
    if (!p.error.isEmpty())
        text += QStringLiteral("; ") + p.error;
    return text;
}

// One Animator start: one job, or a chunk of them run in turn.
struct LocalJobs::Start
{
    QList<Job> jobs;
    QList<bool> marked; // chunks: the jobs whose marker Animator wrote
    int seat = -1;
    QString started;
    QElapsedTimer clock;
    std::unique_ptr<QProcess> process;
    bool stopped = false;
    bool failedToStart = false;
};

LocalJobs::LocalJobs(const LocalJobsOptions &options)
    : m_options(options)
{
    m_options.seats = std::max(1, m_options.seats);
    m_options.loopsPerStart = std::max(1, m_options.loopsPerStart);
}

LocalJobs::~LocalJobs()
{
    // Gone with a run going (its window closed): its Animators are stopped,
    // their jobs told so, and the record says when and how the run ended.
    const bool running = m_running;
    for (Start *start : m_started) {
        if (start->process) {
            start->process->disconnect();
            signalGroup(start->process.get(), true);
            start->process->waitForFinished(1000);
        }
        QList<int> indexes;
        for (const Job &job : start->jobs) {
            writeStatus(job.index, QStringLiteral("143"), start->started, utcNow());
            noteState(job.index, JobState::Failed);
            indexes.append(job.index);
        }
        if (indexes.size() > 1 || m_markJobs)
            removeChunkFiles(m_folder, indexes);
        delete start;
    }
    // After the statuses, so that the counts it keeps are theirs.
    if (running)
        recordEnd(QStringLiteral("cancelled"));
}

QString clusterRerunRefusal(const QString &folder)
{
    return QStringLiteral("%1 was submitted to a cluster: rerun it there (quenlor-batch --resume, or "
                          "Execute > Rerun Failed on Cluster)")
        .arg(folder);
}

QString LocalJobs::chunkRefusal(const QString &folder) const
{
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (m_options.loopsPerStart <= 1 || markableFolder(path))
        return {};
    return QStringLiteral(
               "%1 holds an apostrophe or a control character, which a session line cannot quote, so "
               "chunks of %2 loops per Animator start cannot be marked done there: use a folder "
               "without one, or one loop per start")
        .arg(shownText(path))
        .arg(m_options.loopsPerStart);
}

QString LocalJobs::lockFolder()
{
    AdvisoryLock::Attempt attempt = AdvisoryLock::take(folderLockPath(m_folder));
    if (attempt.outcome == AdvisoryLock::Outcome::Held)
        return QStringLiteral("%1 is being run by another Quenlor process").arg(m_folder);
    if (attempt.outcome == AdvisoryLock::Outcome::Failed)
        return QStringLiteral("cannot lock %1").arg(attempt.error);
    m_folderLock = std::move(attempt.lock);
    return {};
}

QString LocalJobs::startNew(const Setup &setup, const QString &folder, bool resetBeforeLoop)
{
    if (const auto refused = runRefusal(setup))
        return refused->reason.isEmpty() ? QStringLiteral("the set-up cannot be run") : refused->reason;
    RunOptions runOptions = runOptionsOf(setup);
    runOptions.resetBeforeLoop = resetBeforeLoop;
    runOptions.executable = m_options.executable;
    const RunPlan plan = runPlanOf(setup);
    if (m_options.executable.isEmpty())
        m_options.executable = qEnvironmentVariable("QUENLOR_ANIMATOR");
    // Jobs start in their run directories, where "./model" is another file.
    m_options.executable = jobExecutable(m_options.executable);
    if (const QString refusal = setupRefusal(plan, m_options.executable); !refusal.isEmpty())
        return refusal;
    if (!folder.isEmpty())
        if (const QString refusal = queuedRefusal(folder); !refusal.isEmpty())
            return refusal;
    const bool inStore = folder.isEmpty();
    if (const QString refusal = chunkRefusal(inStore ? runsStoreDir(m_options.settingsDir) : folder);
        !refusal.isEmpty())
        return refusal;
    if (inStore) {
        const NewRunFolder made = createRunFolder(runsStoreDir(m_options.settingsDir),
                                                  QFileInfo(setup.session.path).completeBaseName());
        if (!made.error.isEmpty())
            return made.error;
        m_folder = made.folder;
        if (const QString error = lockFolder(); !error.isEmpty())
            return error;
    } else {
        if (const QString refusal = folderRefusal(folder); !refusal.isEmpty())
            return refusal;
        m_folder = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
        // Locked before anything is written there: two runs started into one
        // new folder would otherwise mix their splits. What the folder holds
        // is looked at again once it is ours.
        if (!QDir().mkpath(m_folder))
            return QStringLiteral("cannot create %1").arg(m_folder);
        if (const QString error = lockFolder(); !error.isEmpty())
            return error;
        if (const QString refusal = folderRefusal(m_folder); !refusal.isEmpty())
            return refusal;
    }
    // The chunk files an earlier run here left are of the jobs it listed.
    QList<int> indexes;
    if (QFileInfo::exists(QDir(m_folder).filePath(QStringLiteral("jobs.tsv"))))
        for (const JobStatus &status : readJobs(m_folder).jobs)
            indexes.append(status.job.index);
    const SplitResult split = writeSplit(plan, runOptions, m_folder);
    if (!split.error.isEmpty())
        return split.error;
    for (int index = 1; index <= split.jobs; ++index)
        indexes.append(index);
    removeChunkFiles(m_folder, indexes);
    if (const auto error = writeRunSetup(m_folder, setup))
        return *error;
    RunInfo info = newRunInfo(setup, m_options.executable);
    info.first.seats = m_options.seats;
    info.first.chunk = m_options.loopsPerStart;
    info.first.commandLine = m_options.commandLine;
    info.jobs = split.jobs;
    // A new record: nothing of an earlier run in this folder carries over.
    QFile::remove(QDir(m_folder).filePath(runInfoFileName));
    if (const auto error = writeRunInfo(m_folder, info))
        return *error;
    return begin();
}

QString LocalJobs::resume(const QString &folder)
{
    m_folder = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (!QFileInfo(m_folder).isDir())
        return QStringLiteral("%1 is not a folder").arg(folder);
    const RunInfoRead read = readRunInfo(m_folder);
    if (!read.info)
        return read.error;
    // Its jobs name the cluster's folders; they run again there, not here.
    if (read.info->extra.contains(QStringLiteral("remote")))
        return clusterRerunRefusal(m_folder);
    if (const QString error = lockFolder(); !error.isEmpty())
        return error;
    if (const QString refusal = chunkRefusal(m_folder); !refusal.isEmpty())
        return refusal;
    const JobsRead listed = readJobs(m_folder);
    if (!listed.error.isEmpty())
        return listed.error;
    QList<int> rerun;
    for (const JobStatus &status : listed.jobs)
        if (runsAgain(status))
            rerun.append(status.job.index);
    // The record is no one's choice of a program to run: a folder may come
    // from someone else. The Animator is the one given, or QUENLOR_ANIMATOR.
    if (m_options.executable.isEmpty())
        m_options.executable = qEnvironmentVariable("QUENLOR_ANIMATOR");
    if (m_options.executable.isEmpty() && !rerun.isEmpty())
        return read.info->executable.isEmpty()
                   ? QStringLiteral("give the Animator executable to run the jobs of %1 with").arg(m_folder)
                   : QStringLiteral("%1 names the Animator %2; it is started only when you give it (--exe, "
                                    "or the Animator chosen in the window)")
                         .arg(QDir(m_folder).filePath(runInfoFileName), shownText(read.info->executable));
    m_options.executable = jobExecutable(m_options.executable);
    // With every job done there is nothing to start, and no rerun to record.
    m_recordsEnd = !rerun.isEmpty();
    const auto error = updateRunInfo(m_folder, [this, &rerun](RunInfo &info) {
        // The folder's lock is ours: a start that never ended was killed.
        RunAttempt &last = info.reruns.isEmpty() ? info.first : info.reruns.last();
        if (last.ended.isEmpty() && last.state.isEmpty())
            last.state = QStringLiteral("killed");
        if (rerun.isEmpty())
            return;
        info.reruns.append(startNow(m_options, rerun));
    });
    if (error)
        return *error;
    return begin();
}

bool LocalJobs::runsAgain(const JobStatus &status) const
{
    return status.state != JobState::Done && (m_options.rerunFailed || status.state != JobState::Failed);
}

QString LocalJobs::appendLoops(const Setup &setup)
{
    if (m_running || !m_folderLock)
        return QStringLiteral("loops are added to a run only between its starts, with its folder held");
    if (const auto refused = runRefusal(setup))
        return refused->reason.isEmpty() ? QStringLiteral("the set-up cannot be run") : refused->reason;
    const JobsRead before = readJobs(m_folder);
    if (!before.error.isEmpty())
        return before.error;
    RunOptions runOptions = runOptionsOf(setup);
    runOptions.executable = m_options.executable;
    // The set-up first: loops it holds past the jobs are a round whose jobs
    // were not written yet, and are added again by whoever goes on.
    if (const auto error = writeRunSetup(m_folder, setup))
        return *error;
    const SplitResult split = appendToSplit(runPlanOf(setup), runOptions, m_folder);
    if (!split.error.isEmpty())
        return split.error;
    QList<int> added;
    for (int index = int(before.jobs.size()) + 1; index <= split.jobs; ++index)
        added.append(index);
    const auto error = updateRunInfo(m_folder, [this, &added, &split](RunInfo &info) {
        info.reruns.append(startNow(m_options, added));
        info.jobs = split.jobs;
    });
    if (error)
        return *error;
    m_recordsEnd = true;
    m_cancels = 0;
    return begin();
}

QString LocalJobs::begin()
{
    if (const QString linked = linkedRunFolder(m_folder); !linked.isEmpty())
        return linked;
    const QDir dir(m_folder);
    if (!dir.mkpath(QStringLiteral("logs")) || !dir.mkpath(QStringLiteral("status")))
        return QStringLiteral("cannot create %1 and %2")
            .arg(dir.filePath(QStringLiteral("logs")), dir.filePath(QStringLiteral("status")));
    const JobsRead read = readJobs(m_folder);
    if (!read.error.isEmpty())
        return read.error;
    m_markJobs = markableFolder(m_folder);
    m_pending.clear();
    m_orphans.clear();
    m_orphanMarks.clear();
    m_done = 0;
    m_failed = 0;
    m_counts = countJobs(read.jobs);
    m_states.clear();
    for (const JobStatus &status : read.jobs) {
        m_states.insert(status.job.index, status.state);
        if (!runsAgain(status))
            continue;
        // Left "running" by a run that was killed: its Animator may live on,
        // or may have finished the job since.
        if (status.state == JobState::Running) {
            if (processAlive(status.pid, status.pidStart)) {
                m_orphans.insert(status.job.index, status.pid);
                m_orphanMarks.insert(status.job.index, status.pidStart);
            } else if (takeLeftoverEnd(status)) {
                continue;
            }
        }
        m_pending.append(status.job);
    }
    if (!QDir().mkpath(QDir(m_options.settingsDir).filePath(QStringLiteral("seats"))))
        return QStringLiteral("cannot create %1")
            .arg(QDir(m_options.settingsDir).filePath(QStringLiteral("seats")));
    m_jobs = int(m_pending.size());
    m_running = true;
    m_clock.start();
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(200);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] {
        pollMarkers();
        schedule();
        keepCounts(false);
    });
    keepCounts(true);
    m_timer->start();
    QTimer::singleShot(0, m_timer.get(), [this] { schedule(); });
    return {};
}

bool LocalJobs::takeSeat(int &seat)
{
    const auto seats = size_t(m_options.seats);
    if (m_seats.size() < seats) {
        m_seats.resize(seats);
        m_seatBusy.resize(seats, false);
    }
    // A seat a job of ours just gave back is taken again without its lock
    // file being touched.
    for (size_t i = 0; i < seats; ++i)
        if (m_seats[i] && !m_seatBusy[i]) {
            m_seatBusy[i] = true;
            seat = int(i);
            return true;
        }
    for (size_t i = 0; i < seats; ++i) {
        if (m_seats[i])
            continue;
        AdvisoryLock::Attempt attempt = AdvisoryLock::take(seatLockPath(m_options.settingsDir, int(i)));
        if (attempt.outcome == AdvisoryLock::Outcome::Failed) {
            // A seat nobody can take would hold the jobs back for ever.
            m_error = QStringLiteral("cannot take seat %1: %2").arg(i + 1).arg(attempt.error);
            return false;
        }
        m_seats[i] = std::move(attempt.lock);
        if (m_seats[i]) {
            m_seatBusy[i] = true;
            seat = int(i);
            return true;
        }
    }
    return false;
}

void LocalJobs::releaseIdleSeats()
{
    for (size_t i = 0; i < m_seats.size(); ++i)
        if (m_seats[i] && !m_seatBusy[i])
            m_seats[i].reset();
}

bool LocalJobs::memoryLow()
{
    if (m_options.freeMemoryFloor <= 0)
        return false;
    // /proc/meminfo is costly to make; the machine's memory moves slower than
    // jobs of a fraction of a second start.
    if (!m_memoryRead.isValid() || m_memoryRead.elapsed() >= 100) {
        m_freeMemory = availableMemoryBytes();
        m_memoryRead.start();
    }
    return m_freeMemory >= 0 && m_freeMemory < m_options.freeMemoryFloor;
}

void LocalJobs::schedule()
{
    if (!m_running)
        return;
    if (beforeStarting)
        beforeStarting();
    // Animators left by a killed run hold a seat of ours until they end; a
    // job that one of them finished is done, not run again.
    QHash<qint64, bool> alive;
    for (auto it = m_orphans.begin(); it != m_orphans.end();) {
        const auto known = alive.constFind(it.value());
        const bool lives =
            known != alive.constEnd()
                ? *known
                : (alive[it.value()] = processAlive(it.value(), m_orphanMarks.value(it.key())));
        if (lives) {
            ++it;
            continue;
        }
        const qsizetype at = std::find_if(m_pending.cbegin(), m_pending.cend(),
                                          [&it](const Job &job) { return job.index == it.key(); }) -
                             m_pending.cbegin();
        if (at < m_pending.size()) {
            const JobStatus status = readJobStatus(m_folder, m_pending.at(at));
            if (status.state == JobState::Done || takeLeftoverEnd(status)) {
                noteState(it.key(), JobState::Done);
                m_pending.removeAt(at);
                ++m_done;
            }
        }
        it = m_orphans.erase(it);
    }
    const auto orphanProcesses = [this] {
        QSet<qint64> pids;
        for (const qint64 pid : std::as_const(m_orphans))
            pids.insert(pid);
        return qsizetype(pids.size());
    };
    while (m_cancels == 0 && m_error.isEmpty() && !m_pending.isEmpty() &&
           m_started.size() + orphanProcesses() < m_options.seats) {
        m_memoryLow = memoryLow();
        if (m_memoryLow)
            break;
        QList<Job> chunk;
        for (qsizetype i = 0; i < m_pending.size() && chunk.size() < m_options.loopsPerStart;) {
            if (m_orphans.contains(m_pending.at(i).index)) {
                ++i;
                continue;
            }
            chunk.append(m_pending.takeAt(i));
        }
        if (chunk.isEmpty())
            break;
        int seat = -1;
        if (!takeSeat(seat)) {
            m_pending = chunk + m_pending;
            break;
        }
        launch(chunk, seat);
    }
    releaseIdleSeats();
    report();
    // Cancelled, the Animators of an earlier run are no longer waited for:
    // their jobs stay "running" for the next resume to find.
    if (m_started.isEmpty() && (m_pending.isEmpty() || m_cancels > 0 || !m_error.isEmpty()) &&
        (m_orphans.isEmpty() || m_cancels > 0 || !m_error.isEmpty()))
        finish();
}

void LocalJobs::launch(const QList<Job> &jobs, int seatNumber)
{
    auto *start = new Start;
    start->jobs = jobs;
    start->marked = QList<bool>(jobs.size(), false);
    start->seat = seatNumber;
    start->started = utcNow();
    start->clock.start();
    m_started.append(start);
    for (const Job &job : jobs)
        noteState(job.index, JobState::Running);

    const QDir dir(m_folder);
    const int first = jobs.constFirst().index;
    QString sessionFile = dir.filePath(jobs.constFirst().file);
    if (jobs.size() > 1 || m_markJobs) {
        // Each job followed by the line that has Animator mark it done: the
        // record of its end that outlives this process, read by a resume
        // after a crash, and how a chunk's jobs are told apart.
        if (!makeChunksFolder(m_folder)) {
            ended(start, 2, false);
            return;
        }
        QByteArray text;
        for (const Job &job : jobs) {
            QFile::remove(markerPath(m_folder, job.index));
            text += readOwnFile(dir.filePath(job.file), qint64(1) << 30);
            if (!text.isEmpty() && !text.endsWith('\n'))
                text += '\n';
            text += (QStringLiteral("0:wri txt '") + markerPath(m_folder, job.index) +
                     QStringLiteral("' \"done\"\n"))
                        .toLocal8Bit();
        }
        sessionFile = chunkSessionPath(m_folder, first);
        if (const auto error = replaceRunFile(sessionFile, text)) {
            noteError(error);
            ended(start, 2, false);
            return;
        }
        for (qsizetype i = 1; i < jobs.size(); ++i)
            noteError(
                replaceRunFile(dir.filePath(QStringLiteral("logs/%1.log").arg(jobs.at(i).index)),
                               QStringLiteral("Quenlor: job %1 ran in one Animator start with job %2; its "
                                              "output is in logs/%2.log\n")
                                   .arg(jobs.at(i).index)
                                   .arg(first)
                                   .toUtf8()));
    }
    // Made anew: a link or another name of someone's file in its place goes,
    // never written through.
    const QString log = dir.filePath(QStringLiteral("logs/%1.log").arg(first));
    QFile::remove(log);
    QFile made(log);
    if (!made.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        noteError(QStringLiteral("cannot write %1: %2").arg(log, made.errorString()));
        ended(start, 2, false);
        return;
    }
    made.close();
    start->process = std::make_unique<QProcess>();
    QProcess *process = start->process.get();
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setWorkingDirectory(m_folder);
    process->setStandardOutputFile(log, QIODevice::Append);
    process->setProgram(m_options.executable);
    process->setArguments({QStringLiteral("-s"), sessionFile});
#ifdef Q_OS_UNIX
    // A group of its own: the terminal's Ctrl-C reaches Quenlor alone, which
    // then lets the running jobs finish.
    process->setChildProcessModifier([] { ::setpgid(0, 0); });
#endif
    QObject::connect(process, &QProcess::finished, [this, start](int code, QProcess::ExitStatus status) {
        ended(start, code, status == QProcess::CrashExit);
    });
    QObject::connect(process, &QProcess::errorOccurred, [this, start](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        const QString log =
            QDir(m_folder).filePath(QStringLiteral("logs/%1.log").arg(start->jobs.constFirst().index));
        noteError(replaceRunFile(log, QStringLiteral("Quenlor: cannot start %1: %2\n")
                                          .arg(start->process->program(), start->process->errorString())
                                          .toUtf8()));
        start->failedToStart = true;
        // Not from within start(): the caller still holds the start.
        QTimer::singleShot(0, m_timer.get(), [this, start] { ended(start, 127, false); });
    });
    process->start();
    const qint64 pid = process->state() == QProcess::NotRunning ? 0 : process->processId();
    if (pid > 0) {
        const QString mark = processStartMark(pid);
        for (const Job &job : jobs)
            writeStatus(job.index, QStringLiteral("running"), start->started, {}, pid, mark);
    }
}

void LocalJobs::pollMarkers()
{
    for (Start *start : std::as_const(m_started)) {
        if (start->jobs.size() < 2)
            continue;
        for (qsizetype i = 0; i < start->jobs.size(); ++i) {
            if (start->marked.at(i) || !QFileInfo::exists(markerPath(m_folder, start->jobs.at(i).index)))
                continue;
            if (!writeStatus(start->jobs.at(i).index, QStringLiteral("0"), start->started, utcNow()))
                continue;
            start->marked[i] = true;
            noteState(start->jobs.at(i).index, JobState::Done);
            ++m_done;
            m_durationsMs.append(start->clock.elapsed() / (i + 1));
        }
    }
}

void LocalJobs::ended(Start *start, int exitCode, bool crashed)
{
    if (!m_started.contains(start))
        return;
    pollMarkers();
    m_started.removeOne(start);
    int code = exitCode;
    if (start->stopped)
        code = 143;
    else if (crashed)
        code = 128;
    const QString now = utcNow();
    const bool chunk = start->jobs.size() > 1;
    for (qsizetype i = 0; i < start->jobs.size(); ++i) {
        if (start->marked.at(i))
            continue;
        // A job of a chunk that Animator did not mark was not reached, even
        // when Animator ended well.
        const int jobCode = chunk && code == 0 ? 1 : code;
        // Done only when the record says so: a status the disk had no room
        // for leaves the job to run again.
        const bool recorded =
            writeStatus(start->jobs.at(i).index, QString::number(jobCode), start->started, now);
        const bool done = jobCode == 0 && recorded;
        noteState(start->jobs.at(i).index, done ? JobState::Done : JobState::Failed);
        if (done)
            ++m_done;
        else
            ++m_failed;
    }
    if (chunk || m_markJobs) {
        QList<int> indexes;
        for (const Job &job : start->jobs)
            indexes.append(job.index);
        removeChunkFiles(m_folder, indexes);
    }
    if (!chunk)
        m_durationsMs.append(start->clock.elapsed());
    // The seat stays ours for the next job; schedule() gives back what it
    // does not use.
    if (start->seat >= 0 && size_t(start->seat) < m_seatBusy.size())
        m_seatBusy[size_t(start->seat)] = false;
    if (start->process) {
        start->process->disconnect();
        start->process.release()->deleteLater();
    }
    delete start;
    QTimer::singleShot(0, m_timer.get(), [this] { schedule(); });
}

bool LocalJobs::takeLeftoverEnd(const JobStatus &status)
{
    // The Animator of a killed run marked the job done as it got there; with
    // no mark, it never did, and the job runs again.
    if (status.state != JobState::Running)
        return false;
    const int index = status.job.index;
    const QFileInfo marker(markerPath(m_folder, index));
    const bool done = !marker.isSymLink() && marker.isFile();
    if (!done) {
        removeChunkFiles(m_folder, {index});
        return false;
    }
    // The mark stays for the next resume when the disk has no room for the
    // status.
    if (!writeStatus(index, QStringLiteral("0"), status.started, utcNow()))
        return false;
    noteState(index, JobState::Done);
    removeChunkFiles(m_folder, {index});
    return true;
}

bool LocalJobs::writeStatus(int index, const QString &first, const QString &started, const QString &ended,
                            qint64 pid, const QString &mark)
{
    const auto error = writeJobStatus(m_folder, index, jobStatusText(first, started, ended, pid, mark));
    noteError(error);
    return !error;
}

void LocalJobs::noteError(const std::optional<QString> &error)
{
    // The first says what is wrong (a full disk); the rest would repeat it.
    if (error && m_error.isEmpty() && m_writeError.isEmpty())
        m_writeError = *error;
}

void LocalJobs::signalGroup(QProcess *process, bool kill)
{
#ifdef Q_OS_UNIX
    // The whole group: Animator, and what Animator started.
    const qint64 pid = process->processId();
    if (pid > 0) {
        ::kill(-pid_t(pid), kill ? SIGKILL : SIGTERM);
        return;
    }
#endif
    if (kill)
        process->kill();
    else
        process->terminate();
}

void LocalJobs::cancel()
{
    if (!m_running)
        return;
    ++m_cancels;
    if (m_cancels >= 2)
        stopAll();
    report(true);
    QTimer::singleShot(0, m_timer.get(), [this] { schedule(); });
}

void LocalJobs::stopAll()
{
    for (Start *start : std::as_const(m_started)) {
        if (!start->process || start->stopped)
            continue;
        start->stopped = true;
        signalGroup(start->process.get(), false);
        QPointer<QProcess> process = start->process.get();
        QTimer::singleShot(stopGraceMs, m_timer.get(), [this, process] {
            if (process && process->state() != QProcess::NotRunning)
                signalGroup(process, true);
        });
    }
}

QSet<int> LocalJobs::waitingJobs() const
{
    QSet<int> waiting;
    for (const Job &job : m_pending)
        waiting.insert(job.index);
    return waiting;
}

LocalJobsProgress LocalJobs::progress() const
{
    LocalJobsProgress p;
    p.jobs = m_jobs;
    p.done = m_done;
    p.failed = m_failed;
    for (const Start *start : m_started)
        p.running += int(start->jobs.size() - std::count(start->marked.begin(), start->marked.end(), true));
    p.running += int(m_orphans.size());
    p.waiting = int(m_pending.size()) - int(m_orphans.size());
    p.cancelling = m_cancels > 0;
    p.stopping = m_cancels > 1;
    p.waitingForMemory = m_memoryLow;
    for (const qint64 pid : m_orphans)
        if (!p.waitingFor.contains(pid))
            p.waitingFor.append(pid);
    std::sort(p.waitingFor.begin(), p.waitingFor.end());
    p.error = m_error.isEmpty() ? m_writeError : m_error;
    const qint64 median = medianOf(m_durationsMs);
    if (median >= 0)
        p.secondsLeft = (median * (p.waiting + p.running) / m_options.seats + 999) / 1000;
    return p;
}

void LocalJobs::recordEnd(const QString &state)
{
    if (!m_recordsEnd)
        return;
    const qint64 statusTime = statusFolderTime(m_folder);
    updateRunInfo(m_folder, [&](RunInfo &info) {
        RunAttempt &attempt = info.reruns.isEmpty() ? info.first : info.reruns.last();
        attempt.ended = utcNow();
        attempt.state = state;
        setRecordedCounts(info, m_counts, statusTime, false);
    });
}

void LocalJobs::noteState(int index, JobState state)
{
    const auto known = m_states.find(index);
    if (known == m_states.end() || *known == state)
        return;
    moveJob(m_counts, *known, state);
    *known = state;
    m_countsChanged = true;
}

void LocalJobs::keepCounts(bool now)
{
    // A write of run.json costs a sync to disk: jobs of a fraction of a
    // second would have it written for every one.
    if (!now && (!m_countsChanged || (m_countsWritten.isValid() && m_countsWritten.elapsed() < 1000)))
        return;
    m_countsChanged = false;
    m_countsWritten.start();
    // Only a help to lists of runs, which read the statuses when it is missing.
    recordCounts(m_folder, m_counts, statusFolderTime(m_folder), true);
}

void LocalJobs::report(bool now)
{
    if (!onProgress)
        return;
    // Jobs of a fraction of a second would have the progress made and shown
    // for every one; ten times a second is what a reader can follow.
    if (!now && m_reported.isValid() && m_reported.elapsed() < 100)
        return;
    m_reported.start();
    onProgress(progress());
}

void LocalJobs::finish()
{
    if (!m_running)
        return;
    m_running = false;
    m_timer->stop();
    const JobsRead read = readJobs(m_folder);
    if (read.error.isEmpty())
        m_counts = countJobs(read.jobs);
    m_exitStatus = read.error.isEmpty() && allDone(read.jobs) && m_cancels == 0 && m_error.isEmpty() &&
                           m_writeError.isEmpty()
                       ? 0
                       : 1;
    recordEnd(m_cancels > 0       ? QStringLiteral("cancelled")
              : m_exitStatus == 0 ? QStringLiteral("done")
                                  : QStringLiteral("failed"));
    QList<int> indexes;
    for (const JobStatus &status : read.jobs)
        indexes.append(status.job.index);
    removeChunkFiles(m_folder, indexes);
    m_seats.clear();
    m_seatBusy.clear();
    if (!m_options.holdFolder)
        m_folderLock.reset();
    report(true);
    if (onFinished)
        onFinished(m_exitStatus);
}
