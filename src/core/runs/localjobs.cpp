#include "runs/localjobs.h"

#include "files/regularfile.h"
#include "files/savefile.h"
#include "platform/userenvironment.h"
#include "setup.h"

#include <QCoreApplication>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QPointer>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <unistd.h>
#endif

#ifdef Q_OS_LINUX
#include <cstdio>
#include <fcntl.h>
#endif

namespace {

constexpr qint64 settingsCap = 4096;
constexpr qint64 statusCap = 4096;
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

QString chunkSessionPath(const QString &folder, int first)
{
    return QDir(folder).filePath(QStringLiteral("chunks/%1.ses").arg(first));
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

std::unique_ptr<QLockFile> tryLock(const QString &path)
{
    auto lock = std::make_unique<QLockFile>(path);
    // Held as long as a run lasts; only one whose process is gone is left behind.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return nullptr;
    return lock;
}

// Our own files, never through a link; what is past the cap is not read.
QByteArray readCapped(const QString &path, qint64 cap)
{
    QFile file;
    if (QFileInfo(path).isSymLink() || !openRegularFile(file, path))
        return {};
    return file.read(cap);
}

// The status is replaced by a rename, as the cluster's jobs do, so a reader
// never sees half of one; it is not synced to disk, which would cost every
// job of a large study a wait on the disk.
bool replaceFile(const QString &path, const QByteArray &bytes)
{
    const QString temporary = path + QStringLiteral(".%1.tmp").arg(QCoreApplication::applicationPid());
    // Made anew, so that nothing found under its name is written through.
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        QFile::remove(temporary);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return false;
    }
    if (file.write(bytes) != bytes.size()) {
        file.remove();
        return false;
    }
    file.close();
#ifdef Q_OS_LINUX
    // A rename over a file has ext4 write the new one out at once, a wait on
    // the disk for every status of every job. Exchanging the two is as whole
    // for a reader, and the old one is then removed.
    const QByteArray from = QFile::encodeName(temporary);
    const QByteArray to = QFile::encodeName(path);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0) {
        if (::unlink(from.constData()) == 0)
            return true;
        // A folder was in its place: it goes back there.
        ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE);
        ::unlink(from.constData());
        return false;
    }
#endif
    std::error_code error;
    std::filesystem::rename(temporary.toStdU16String(), path.toStdU16String(), error);
    if (error) {
        QFile::remove(temporary);
        return false;
    }
    return true;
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
    const QByteArray text = readCapped(settingsPath(settingsDir), settingsCap);
    for (const QByteArray &line : text.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq).trimmed();
        bool ok = false;
        const int value = line.mid(eq + 1).trimmed().toInt(&ok);
        if (!ok)
            continue;
        if (key == "seats" && value >= 0 && value <= 4096)
            settings.seats = value;
        else if (key == "freeMemoryPercent" && value >= 0 && value <= 90)
            settings.freeMemoryPercent = value;
        else if (key == "loopsPerStart" && value >= 1 && value <= 100000)
            settings.loopsPerStart = value;
    }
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
    if (const auto why = saveWholeFile(settingsPath(settingsDir), text))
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
    const QByteArray text = readCapped(QStringLiteral("/proc/meminfo"), 16384);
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

QString processStartMark(qint64 pid)
{
#if defined(Q_OS_LINUX)
    // Field 22 of the stat line, after the name in parentheses that may hold blanks.
    const QByteArray stat = readCapped(QStringLiteral("/proc/%1/stat").arg(pid), 4096);
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return QString::fromLatin1(fields.value(19));
#else
    Q_UNUSED(pid);
    return {};
#endif
}

bool processAlive(qint64 pid, const QString &startMark)
{
    if (pid <= 0)
        return false;
#ifdef Q_OS_WIN
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return false;
    DWORD code = 0;
    const bool alive = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    Q_UNUSED(startMark);
    return alive;
#else
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return false;
    const QString mark = processStartMark(pid);
    return startMark.isEmpty() || mark.isEmpty() || mark == startMark;
#endif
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
    // Nothing left to wait for once every job has ended.
    if (p.secondsLeft > 0 && !p.cancelling && p.running + p.waiting > 0) {
        if (p.secondsLeft < 120)
            text += QStringLiteral(", about %1 s left").arg(p.secondsLeft);
        else
            text += QStringLiteral(", about %1 min left").arg((p.secondsLeft + 30) / 60);
    }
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
    if (m_running)
        recordEnd(QStringLiteral("cancelled"));
    for (Start *start : m_started) {
        if (start->process) {
            start->process->disconnect();
            start->process->kill();
            start->process->waitForFinished(1000);
        }
        QList<int> indexes;
        for (const Job &job : start->jobs) {
            writeStatus(job.index, QStringLiteral("143"), start->started, utcNow());
            indexes.append(job.index);
        }
        if (indexes.size() > 1)
            removeChunkFiles(m_folder, indexes);
        delete start;
    }
}

QString LocalJobs::lockFolder()
{
    m_folderLock = tryLock(folderLockPath(m_folder));
    if (!m_folderLock)
        return QStringLiteral("%1 is being run by another Quenlor process").arg(m_folder);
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
    if (const QString refusal = setupRefusal(plan, m_options.executable); !refusal.isEmpty())
        return refusal;
    const bool inStore = folder.isEmpty();
    if (inStore) {
        const NewRunFolder made = createRunFolder(runsStoreDir(m_options.settingsDir),
                                                  QFileInfo(setup.session.path).completeBaseName());
        if (!made.error.isEmpty())
            return made.error;
        m_folder = made.folder;
    } else {
        if (const QString refusal = folderRefusal(folder); !refusal.isEmpty())
            return refusal;
        m_folder = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
        // An earlier run there may still be going; an empty folder is ours alone once split.
        if (QFileInfo::exists(QDir(m_folder).filePath(QStringLiteral("jobs.tsv"))))
            if (const QString error = lockFolder(); !error.isEmpty())
                return error;
    }
    // The chunk files an earlier run here left are of the jobs it listed.
    QList<int> indexes;
    if (QFileInfo::exists(QDir(m_folder).filePath(QStringLiteral("jobs.tsv"))))
        for (const JobStatus &status : readJobs(m_folder).jobs)
            indexes.append(status.job.index);
    const SplitResult split = writeSplit(plan, runOptions, m_folder);
    if (!split.error.isEmpty())
        return split.error;
    if (!m_folderLock)
        if (const QString error = lockFolder(); !error.isEmpty())
            return error;
    for (int index = 1; index <= split.jobs; ++index)
        indexes.append(index);
    removeChunkFiles(m_folder, indexes);
    if (const auto error = writeRunSetup(m_folder, setup))
        return *error;
    RunInfo info =
        newRunInfo(setup, QFileInfo(m_options.executable).isRelative() && m_options.executable.contains(u'/')
                              ? QFileInfo(m_options.executable).absoluteFilePath()
                              : m_options.executable);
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
        return QStringLiteral("%1 was submitted to a cluster: rerun it there (quenlor-batch --resume, or "
                              "Execute > Rerun Failed on Cluster)")
            .arg(m_folder);
    if (const QString error = lockFolder(); !error.isEmpty())
        return error;
    if (m_options.executable.isEmpty())
        m_options.executable = read.info->executable;
    if (m_options.executable.isEmpty())
        m_options.executable = qEnvironmentVariable("QUENLOR_ANIMATOR");
    if (m_options.executable.isEmpty())
        return QStringLiteral("%1 names no Animator executable; give one")
            .arg(QDir(m_folder).filePath(runInfoFileName));
    const auto error = updateRunInfo(m_folder, [this](RunInfo &info) {
        const UserEnvironment user = readUserEnvironment();
        RunAttempt rerun;
        rerun.started = utcNow();
        rerun.host = user.computerName;
        rerun.user = user.userName;
        rerun.seats = m_options.seats;
        rerun.chunk = m_options.loopsPerStart;
        rerun.commandLine = m_options.commandLine;
        info.reruns.append(rerun);
    });
    if (error)
        return *error;
    return begin();
}

QString LocalJobs::begin()
{
    const JobsRead read = readJobs(m_folder);
    if (!read.error.isEmpty())
        return read.error;
    for (const JobStatus &status : read.jobs) {
        if (status.state == JobState::Done)
            continue;
        if (status.state == JobState::Running) {
            // Left "running" by a run that was killed: its Animator may live on.
            const QByteArray text = readCapped(
                QDir(m_folder).filePath(QStringLiteral("status/%1").arg(status.job.index)), statusCap);
            qint64 pid = 0;
            QString mark;
            for (const QByteArray &line : text.split('\n')) {
                if (line.startsWith("pid "))
                    pid = line.mid(4).trimmed().toLongLong();
                else if (line.startsWith("pidstart "))
                    mark = QString::fromLatin1(line.mid(9).trimmed());
            }
            if (processAlive(pid, mark))
                m_orphans.insert(status.job.index, pid);
            m_orphanMarks.insert(status.job.index, mark);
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
    });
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
        m_seats[i] = tryLock(seatLockPath(m_options.settingsDir, int(i)));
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
    // Animators left by a killed run hold a seat of ours until they end.
    for (auto it = m_orphans.begin(); it != m_orphans.end();) {
        if (processAlive(it.value(), m_orphanMarks.value(it.key())))
            ++it;
        else
            it = m_orphans.erase(it);
    }
    while (m_cancels == 0 && !m_pending.isEmpty() && m_started.size() + m_orphans.size() < m_options.seats) {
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
    if (m_started.isEmpty() && (m_pending.isEmpty() || m_cancels > 0) && m_orphans.isEmpty())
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

    const QDir dir(m_folder);
    const int first = jobs.constFirst().index;
    QString sessionFile = dir.filePath(jobs.constFirst().file);
    if (jobs.size() > 1) {
        // One file of the chunk's jobs, each followed by the line that has
        // Animator mark it done.
        if (!makeChunksFolder(m_folder)) {
            ended(start, 2, false);
            return;
        }
        QByteArray text;
        for (const Job &job : jobs) {
            QFile::remove(markerPath(m_folder, job.index));
            text += readCapped(dir.filePath(job.file), qint64(1) << 30);
            if (!text.isEmpty() && !text.endsWith('\n'))
                text += '\n';
            text += (QStringLiteral("0:wri txt '") + markerPath(m_folder, job.index) +
                     QStringLiteral("' \"done\"\n"))
                        .toLocal8Bit();
        }
        sessionFile = chunkSessionPath(m_folder, first);
        if (!replaceFile(sessionFile, text)) {
            ended(start, 2, false);
            return;
        }
        for (qsizetype i = 1; i < jobs.size(); ++i)
            replaceFile(dir.filePath(QStringLiteral("logs/%1.log").arg(jobs.at(i).index)),
                        QStringLiteral("Quenlor: job %1 ran in one Animator start with job %2; its output "
                                       "is in logs/%2.log\n")
                            .arg(jobs.at(i).index)
                            .arg(first)
                            .toUtf8());
    }
    start->process = std::make_unique<QProcess>();
    QProcess *process = start->process.get();
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(dir.filePath(QStringLiteral("logs/%1.log").arg(first)),
                                   QIODevice::Truncate);
    process->setWorkingDirectory(m_folder);
    process->setProgram(m_options.executable);
    process->setArguments({QStringLiteral("-s"), sessionFile});
    QObject::connect(process, &QProcess::finished, [this, start](int code, QProcess::ExitStatus status) {
        ended(start, code, status == QProcess::CrashExit);
    });
    QObject::connect(process, &QProcess::errorOccurred, [this, start](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        const QString log =
            QDir(m_folder).filePath(QStringLiteral("logs/%1.log").arg(start->jobs.constFirst().index));
        replaceFile(log, QStringLiteral("Quenlor: cannot start %1: %2\n")
                             .arg(m_options.executable, start->process->errorString())
                             .toUtf8());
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
            start->marked[i] = true;
            writeStatus(start->jobs.at(i).index, QStringLiteral("0"), start->started, utcNow());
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
        writeStatus(start->jobs.at(i).index, QString::number(jobCode), start->started, now);
        if (jobCode == 0)
            ++m_done;
        else
            ++m_failed;
    }
    if (chunk) {
        QList<int> indexes;
        for (const Job &job : start->jobs)
            indexes.append(job.index);
        removeChunkFiles(m_folder, indexes);
    } else {
        m_durationsMs.append(start->clock.elapsed());
    }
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

void LocalJobs::writeStatus(int index, const QString &first, const QString &started, const QString &ended,
                            qint64 pid, const QString &mark)
{
    QString text = first + QStringLiteral("\nstarted ") + started + u'\n';
    if (!ended.isEmpty())
        text += QStringLiteral("ended ") + ended + u'\n';
    if (pid > 0)
        text += QStringLiteral("pid %1\n").arg(pid);
    if (!mark.isEmpty())
        text += QStringLiteral("pidstart ") + mark + u'\n';
    replaceFile(QDir(m_folder).filePath(QStringLiteral("status/%1").arg(index)), text.toUtf8());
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
        start->process->terminate();
        QPointer<QProcess> process = start->process.get();
        QTimer::singleShot(stopGraceMs, m_timer.get(), [process] {
            if (process && process->state() != QProcess::NotRunning)
                process->kill();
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
    const qint64 median = medianOf(m_durationsMs);
    if (median >= 0)
        p.secondsLeft = (median * (p.waiting + p.running) / m_options.seats + 999) / 1000;
    return p;
}

void LocalJobs::recordEnd(const QString &state)
{
    updateRunInfo(m_folder, [&state](RunInfo &info) {
        RunAttempt &attempt = info.reruns.isEmpty() ? info.first : info.reruns.last();
        attempt.ended = utcNow();
        attempt.state = state;
    });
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
    m_exitStatus = read.error.isEmpty() && allDone(read.jobs) && m_cancels == 0 ? 0 : 1;
    recordEnd(m_cancels > 0       ? QStringLiteral("cancelled")
              : m_exitStatus == 0 ? QStringLiteral("done")
                                  : QStringLiteral("failed"));
    QList<int> indexes;
    for (const JobStatus &status : read.jobs)
        indexes.append(status.job.index);
    removeChunkFiles(m_folder, indexes);
    m_seats.clear();
    m_seatBusy.clear();
    m_folderLock.reset();
    report(true);
    if (onFinished)
        onFinished(m_exitStatus);
}
