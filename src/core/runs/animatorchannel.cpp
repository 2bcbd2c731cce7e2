#include "runs/animatorchannel.h"

#include "files/regularfile.h"
#include "files/savefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QIODevice>
#include <QLockFile>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif
#ifdef Q_OS_UNIX
#include <signal.h>
#endif

namespace {

// Larger chunks gain nothing measurable and only delay the first bytes.
constexpr qsizetype spillSize = qsizetype(1) << 20;

// How often a wait looks for its file, notice or not.
constexpr qint64 pollMs = 50;
// Without an application there are no notices: short sleeps instead.
constexpr unsigned long bareSleepMs = 2;

bool cancelled(const std::atomic_bool *cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

} // namespace

HostedChannel::HostedChannel(QIODevice &output, const QString &settingsDir,
                             std::chrono::milliseconds barrierBound, const std::atomic_bool *cancel)
    : m_output(output)
    , m_barrierLine(barrierLine(settingsDir).toLocal8Bit() + '\n')
    , m_pauseReadLine(pauseReadLine(settingsDir).toLocal8Bit() + '\n')
    , m_doneMarker(doneMarker(settingsDir))
    , m_pauseFile(pauseSessionFile(settingsDir))
    , m_barrierBound(barrierBound)
    , m_cancel(cancel)
{
    // A marker left from an aborted run would let the first barrier pass early.
    QFile::remove(m_doneMarker);
}

HostedChannel::~HostedChannel() = default;

void HostedChannel::write(RunLineKind kind, QByteArrayView line)
{
    if (kind == RunLineKind::Pause) {
        pause();
        return;
    }
    m_pending.append(line);
    m_pending.append('\n');
    flush();
    if (kind != RunLineKind::Session)
        return;
    // The counter runs across directories and loops: first barrier after the
    // tenth session line of the run, then after every nine more.
    if (m_counter == 10) {
        barrier();
        m_counter = 1;
    }
    ++m_counter;
}

bool HostedChannel::finish()
{
    flush();
    return !m_broken;
}

void HostedChannel::flush()
{
    if (m_pending.isEmpty() || m_broken)
        return;
    // Nobody reads what follows a failed write: waiting out every later
    // barrier would only hide that Animator is gone.
    bool ok = m_output.write(m_pending) == m_pending.size();
    if (auto *file = qobject_cast<QFileDevice *>(&m_output))
        ok = file->flush() && ok;
    m_broken = !ok;
    m_pending.resize(0);
}

void HostedChannel::barrier()
{
    ++m_barriers;
    m_pending.append(m_barrierLine);
    flush();
    if (m_broken)
        return;
    if (!m_waiter)
        m_waiter = std::make_unique<FileWaiter>(m_doneMarker);
    if (!m_waiter->wait(m_barrierBound, m_cancel) && !cancelled(m_cancel))
        ++m_lateBarriers;
    QFile::remove(m_doneMarker);
}

void HostedChannel::pause()
{
    if (saveWholeFile(m_pauseFile, "opt ses pau\n"))
        return;
    // Goes out with the next flush, as Animator always got it.
    m_pending.append(m_pauseReadLine);
}

StandaloneWriter::StandaloneWriter(QIODevice &device, const QString &settingsDir, int slot,
                                   const QString &token)
    : m_device(device)
    , m_startedRequest(startedRequest(settingsDir, slot, token).toLocal8Bit())
{}

StandaloneWriter::StandaloneWriter(QIODevice &device)
    : m_device(device)
    , m_withPauses(false)
{}

void StandaloneWriter::write(RunLineKind kind, QByteArrayView line)
{
    if (kind == RunLineKind::Pause && !m_withPauses)
        return;
    start();
    put(line);
}

void StandaloneWriter::start()
{
    if (!m_pending.isEmpty())
        return;
    m_pending.resize(spillSize);
    if (!m_startedRequest.isEmpty()) {
        put(m_startedRequest);
        m_startedRequest.clear();
    }
}

char *StandaloneWriter::lineSpace(qsizetype size)
{
    start();
    if (m_used + size + 1 > m_pending.size()) {
        spill();
        if (size + 1 > m_pending.size())
            return nullptr;
    }
    return m_pending.data() + m_used;
}

void StandaloneWriter::commitLine(qsizetype size)
{
    m_pending[m_used + size] = '\n';
    m_used += size + 1;
}

void StandaloneWriter::put(QByteArrayView line)
{
    // Plain copies into a fixed buffer: this is the inner loop of a run.
    if (m_used + line.size() + 1 > m_pending.size()) {
        spill();
        if (line.size() + 1 > m_pending.size()) {
            if (m_ok)
                m_ok = m_device.write(line.data(), line.size()) == line.size() && m_device.putChar('\n');
            return;
        }
    }
    char *out = m_pending.data() + m_used;
    std::memcpy(out, line.data(), size_t(line.size()));
    out[line.size()] = '\n';
    m_used += line.size() + 1;
}

bool StandaloneWriter::finish()
{
    // A session without lines still asks Animator to report that it started.
    start();
    spill();
    return m_ok;
}

void StandaloneWriter::spill()
{
    if (m_ok && m_used > 0)
        m_ok = m_device.write(m_pending.constData(), m_used) == m_used;
    m_used = 0;
}

StandaloneChannel::StandaloneChannel(const QString &settingsDir, int slot, const QString &token)
    : m_file(tempSessionFile(settingsDir, slot))
    , m_writer(m_file, settingsDir, slot, token)
{}

bool StandaloneChannel::open()
{
    m_ok = m_file.open(QIODevice::WriteOnly);
    return m_ok;
}

void StandaloneChannel::write(RunLineKind kind, QByteArrayView line)
{
    if (m_ok)
        m_writer.write(kind, line);
}

bool StandaloneChannel::finish()
{
    // commit() alone takes a short last write for a whole one.
    if (!m_ok || !m_writer.finish() || !m_file.flush()) {
        m_file.cancelWriting();
        return false;
    }
    return m_file.commit();
}

void StandaloneChannel::discard()
{
    m_file.cancelWriting();
    m_ok = false;
}

QIODevice &standardOutput()
{
    static QFile out;
    if (!out.isOpen()) {
#ifdef Q_OS_WIN
        // Animator counts on single line feeds.
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        std::fflush(stdout);
        out.open(1, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle);
    }
    return out;
}

void writeLinesFlushed(QIODevice &output, const QStringList &lines)
{
    for (const QString &line : lines) {
        output.write(line.toLocal8Bit() + '\n');
        if (auto *file = qobject_cast<QFileDevice *>(&output))
            file->flush();
    }
}

QString tempSessionFile(const QString &settingsDir, int slot)
{
    return settingsDir + QStringLiteral("/tmpSesFile%1.ses").arg(slot, 4, 10, QLatin1Char('0'));
}

QString tempSlotLock(const QString &settingsDir, int slot)
{
    return settingsDir + QStringLiteral("/tmpSesFile%1.lock").arg(slot, 4, 10, QLatin1Char('0'));
}

QString startedMarker(const QString &settingsDir, int slot, const QString &token)
{
    const QString number = QStringLiteral("%1").arg(slot, 4, 10, QLatin1Char('0'));
    if (token.isEmpty())
        return settingsDir + QStringLiteral("/started-") + number + QStringLiteral(".txt");
    return settingsDir + QStringLiteral("/started-") + number + u'-' + token + QStringLiteral(".txt");
}

QString slotAnimatorFile(const QString &settingsDir, int slot)
{
    return settingsDir + QStringLiteral("/tmpSesFile%1.pid").arg(slot, 4, 10, QLatin1Char('0'));
}

QString doneMarker(const QString &settingsDir)
{
    return settingsDir + QStringLiteral("/command_done.info");
}

QString pauseSessionFile(const QString &settingsDir)
{
    return settingsDir + QStringLiteral("/pause.ses");
}

QString startedRequest(const QString &settingsDir, int slot, const QString &token)
{
    return QStringLiteral("wri txt ") +
           QFileInfo(startedMarker(settingsDir, slot, token)).absoluteFilePath() + QStringLiteral(" started");
}

QString barrierLine(const QString &settingsDir)
{
    return QStringLiteral("0:wri txt '") + doneMarker(settingsDir) + QStringLiteral("' \"testing\"");
}

QString pauseReadLine(const QString &settingsDir)
{
    return QStringLiteral("rea ses '") + pauseSessionFile(settingsDir) + u'\'';
}

namespace {

std::unique_ptr<QLockFile> lockSlot(const QString &settingsDir, int slot)
{
    auto lock = std::make_unique<QLockFile>(tempSlotLock(settingsDir, slot));
    // A run may hold its slot far longer than any age; only a lock whose
    // process is gone counts as left behind.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return nullptr;
    return lock;
}

} // namespace

namespace {

// Whether the Animator last started on the slot's file may still be reading
// it. Only a process that can be told to be alive counts.
bool slotAnimatorAlive(const QString &settingsDir, int slot)
{
    const auto text = readRegularFile(slotAnimatorFile(settingsDir, slot), 32);
    if (!text)
        return false;
    bool ok = false;
    const qint64 pid = text->trimmed().toLongLong(&ok);
    if (!ok || pid <= 0)
        return false;
#ifdef Q_OS_UNIX
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
#else
    return false;
#endif
}

// The markers earlier runs of the slot left, whatever their token.
void removeSlotMarkers(const QString &settingsDir, int slot)
{
    const QDir dir(settingsDir);
    const QString prefix = QStringLiteral("started-%1").arg(slot, 4, 10, QLatin1Char('0'));
    for (const QString &name : dir.entryList({prefix + QStringLiteral("*.txt")}, QDir::Files | QDir::System))
        if (name == prefix + QStringLiteral(".txt") || name.startsWith(prefix + u'-'))
            QFile::remove(dir.filePath(name));
}

} // namespace

void cleanTempSlots(const QString &settingsDir)
{
    for (int slot = 0; slot < tempSlotCount; ++slot) {
        const QString path = tempSessionFile(settingsDir, slot);
        if (!QFileInfo::exists(path))
            continue;
        if (const auto lock = lockSlot(settingsDir, slot)) {
            if (slotAnimatorAlive(settingsDir, slot))
                continue;
            QFile::remove(path);
            QFile::remove(slotAnimatorFile(settingsDir, slot));
        }
    }
}

TempSlot::TempSlot(const QString &settingsDir)
    : m_dir(settingsDir)
    , m_token(QString::number(QRandomGenerator::system()->generate64(), 36))
{
    cleanTempSlots(settingsDir);
    for (int slot = 0; slot < tempSlotCount; ++slot) {
        const QString path = tempSessionFile(settingsDir, slot);
        if (QFileInfo::exists(path))
            continue;
        auto lock = lockSlot(settingsDir, slot);
        if (!lock)
            continue;
        // Another run may have ended with its file between the look and the lock.
        if (QFileInfo::exists(path) && !QFile::remove(path))
            continue;
        // An Animator of a run that was killed may not have read its file yet.
        if (slotAnimatorAlive(settingsDir, slot))
            continue;
        QFile::remove(slotAnimatorFile(settingsDir, slot));
        removeSlotMarkers(settingsDir, slot);
        m_slot = slot;
        m_lock = std::move(lock);
        return;
    }
}

TempSlot::~TempSlot() = default;

QString TempSlot::file() const
{
    return tempSessionFile(m_dir, m_slot);
}

QString TempSlot::marker() const
{
    return startedMarker(m_dir, m_slot, m_token);
}

QString TempSlot::animatorFile() const
{
    return slotAnimatorFile(m_dir, m_slot);
}

FileWaiter::FileWaiter(const QString &path)
    : m_path(path)
{
    if (QCoreApplication::instance()) {
        m_watcher = std::make_unique<QFileSystemWatcher>();
        m_watcher->addPath(QFileInfo(path).absolutePath());
    }
}

FileWaiter::~FileWaiter() = default;

bool FileWaiter::wait(std::chrono::milliseconds bound, const std::atomic_bool *cancel)
{
    if (QFileInfo::exists(m_path))
        return true;
    QElapsedTimer clock;
    clock.start();
    const qint64 boundMs = bound.count();
    if (!m_watcher) {
        for (;;) {
            if (QFileInfo::exists(m_path))
                return true;
            if (clock.elapsed() >= boundMs || cancelled(cancel))
                return false;
            QThread::msleep(bareSleepMs);
        }
    }
    bool found = false;
    bool over = false;
    QEventLoop loop;
    const auto look = [&] {
        found = QFileInfo::exists(m_path);
        over = found || cancelled(cancel) || clock.elapsed() >= boundMs;
        if (over)
            loop.quit();
    };
    QObject::connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, &loop, look);
    QTimer poll;
    poll.setInterval(int(std::clamp<qint64>(boundMs, 1, pollMs)));
    QObject::connect(&poll, &QTimer::timeout, &loop, look);
    poll.start();
    // The file may have come before the notices were connected.
    look();
    if (!over)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return found;
}

bool waitForFile(const QString &path, std::chrono::milliseconds bound, const std::atomic_bool *cancel)
{
    return FileWaiter(path).wait(bound, cancel);
}

namespace {

// Animator outlives the run: the process object is let go, not destroyed,
// since destroying it would end Animator. It stays listed until Animator
// ends, so it is held, not lost; the list itself is never torn down.
void letRun(std::unique_ptr<QProcess> process)
{
    // Appended from a run's thread, removed on the main thread.
    static QMutex guard;
    static auto *const running = new QList<QProcess *>;
    QProcess *started = process.release();
    // A run on a worker thread ends with its thread; the main thread's event
    // loop then hears that Animator ended.
    if (QCoreApplication *app = QCoreApplication::instance())
        started->moveToThread(app->thread());
    {
        const QMutexLocker locked(&guard);
        running->append(started);
    }
    QObject::connect(started, &QProcess::finished, started, [started] {
        {
            const QMutexLocker locked(&guard);
            running->removeOne(started);
        }
        started->deleteLater();
    });
}

} // namespace

AnimatorStart startAnimator(const QString &executable, const QString &tempFile, const QString &marker,
                            std::chrono::milliseconds bound, const std::atomic_bool *cancel,
                            const QString &pidFile)
{
    AnimatorStart start;
    auto process = std::make_unique<QProcess>();
    process->setProgram(executable);
    process->setArguments({QStringLiteral("-s"), QFileInfo(tempFile).absoluteFilePath()});
    // As a detached start would: Animator shares our terminal and input.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setInputChannelMode(QProcess::ForwardedInputChannel);
    process->start();
    if (!process->waitForStarted(-1))
        return start;
    if (!pidFile.isEmpty())
        saveWholeFile(pidFile, QByteArray(QByteArray::number(process->processId()) + '\n'));

    QElapsedTimer clock;
    clock.start();
    int step = 2;
    for (;;) {
        if (QFileInfo::exists(marker)) {
            start.outcome = AnimatorStart::Confirmed;
            break;
        }
        if (process->state() == QProcess::NotRunning || process->waitForFinished(step)) {
            // It may have written the marker just before it ended.
            if (QFileInfo::exists(marker)) {
                start.outcome = AnimatorStart::Confirmed;
                return start;
            }
            start.outcome = AnimatorStart::Ended;
            start.crashed = process->exitStatus() == QProcess::CrashExit;
            start.exitCode = process->exitCode();
            return start;
        }
        if (cancelled(cancel)) {
            start.outcome = AnimatorStart::Cancelled;
            break;
        }
        if (clock.elapsed() >= bound.count()) {
            start.outcome = AnimatorStart::NoAnswer;
            break;
        }
        step = std::min(step * 2, 100);
    }
    letRun(std::move(process));
    return start;
}
