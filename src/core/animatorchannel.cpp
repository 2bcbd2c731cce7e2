#include "animatorchannel.h"

#include "savefile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// Larger chunks gain nothing measurable and only delay the first bytes.
constexpr qsizetype spillSize = qsizetype(1) << 20;

// A peer that keeps up answers a barrier within tens of microseconds, so we
// look again at once for a short while, handing the processor over in
// between; after that the sleeps grow to the 2 ms step Animator always had.
constexpr qint64 eagerNs = 2'000'000;
constexpr unsigned long firstSleepUs = 20;
constexpr unsigned long longestSleepUs = 2'000;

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
    return true;
}

void HostedChannel::flush()
{
    if (m_pending.isEmpty())
        return;
    // A closed or unread standard output is not ours to report.
    m_output.write(m_pending);
    if (auto *file = qobject_cast<QFileDevice *>(&m_output))
        file->flush();
    m_pending.resize(0);
}

void HostedChannel::barrier()
{
    ++m_barriers;
    m_pending.append(m_barrierLine);
    flush();
    waitForFile(m_doneMarker, m_barrierBound, m_cancel);
    QFile::remove(m_doneMarker);
}

void HostedChannel::pause()
{
    if (saveWholeFile(m_pauseFile, "opt ses pau\n"))
        return;
    // Goes out with the next flush, as Animator always got it.
    m_pending.append(m_pauseReadLine);
}

StandaloneWriter::StandaloneWriter(QIODevice &device, const QString &settingsDir)
    : m_device(device)
    , m_startedRequest(startedRequest(settingsDir).toLocal8Bit())
{}

StandaloneWriter::StandaloneWriter(QIODevice &device)
    : m_device(device)
    , m_withPauses(false)
{}

void StandaloneWriter::write(RunLineKind kind, QByteArrayView line)
{
    if (kind == RunLineKind::Pause && !m_withPauses)
        return;
    if (m_pending.isEmpty()) {
        m_pending.resize(spillSize);
        if (!m_startedRequest.isEmpty()) {
            put(m_startedRequest);
            m_startedRequest.clear();
        }
    }
    put(line);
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
    spill();
    return m_ok;
}

void StandaloneWriter::spill()
{
    if (m_ok && m_used > 0)
        m_ok = m_device.write(m_pending.constData(), m_used) == m_used;
    m_used = 0;
}

StandaloneChannel::StandaloneChannel(const QString &tempFile, const QString &settingsDir)
    : m_file(tempFile)
    , m_writer(m_file, settingsDir)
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

QString startedMarker(const QString &settingsDir)
{
    return settingsDir + QStringLiteral("/started.txt");
}

QString doneMarker(const QString &settingsDir)
{
    return settingsDir + QStringLiteral("/command_done.info");
}

QString pauseSessionFile(const QString &settingsDir)
{
    return settingsDir + QStringLiteral("/pause.ses");
}

QString startedRequest(const QString &settingsDir)
{
    return QStringLiteral("wri txt ") + QFileInfo(startedMarker(settingsDir)).absoluteFilePath() +
           QStringLiteral(" started");
}

QString barrierLine(const QString &settingsDir)
{
    return QStringLiteral("0:wri txt '") + doneMarker(settingsDir) + QStringLiteral("' \"testing\"");
}

QString pauseReadLine(const QString &settingsDir)
{
    return QStringLiteral("rea ses '") + pauseSessionFile(settingsDir) + u'\'';
}

void cleanTempSlots(const QString &settingsDir)
{
    for (int slot = 0; slot < tempSlotCount; ++slot) {
        const QString path = tempSessionFile(settingsDir, slot);
        if (QFileInfo::exists(path))
            QFile::remove(path);
    }
}

std::optional<int> freeTempSlot(const QString &settingsDir)
{
    for (int slot = 0; slot < tempSlotCount; ++slot)
        if (!QFileInfo::exists(tempSessionFile(settingsDir, slot)))
            return slot;
    return std::nullopt;
}

bool waitForFile(const QString &path, std::chrono::milliseconds bound, const std::atomic_bool *cancel)
{
    const auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
    QElapsedTimer clock;
    clock.start();
    const qint64 boundNs = std::chrono::duration_cast<std::chrono::nanoseconds>(bound).count();
    const qint64 eagerUntil = std::min(eagerNs, boundNs);
    do {
        if (QFileInfo::exists(path))
            return true;
        QThread::yieldCurrentThread();
    } while (clock.nsecsElapsed() < eagerUntil);
    unsigned long sleepUs = firstSleepUs;
    for (;;) {
        if (QFileInfo::exists(path))
            return true;
        if (clock.nsecsElapsed() >= boundNs || cancelled())
            return false;
        QThread::usleep(sleepUs);
        sleepUs = std::min(sleepUs * 2, longestSleepUs);
    }
}

bool startAnimator(const QString &executable, const QString &tempFile)
{
    return QProcess::startDetached(executable,
                                   {QStringLiteral("-s"), QFileInfo(tempFile).absoluteFilePath()});
}

StartOutcome startAnimatorAndWait(const QString &executable, const QString &tempFile, const QString &marker,
                                  std::chrono::milliseconds bound, const std::atomic_bool *cancel)
{
    // Not startDetached: only a child of ours tells us that it ended and how.
    // The object is never deleted, because deleting it would end Animator.
    auto *process = new QProcess;
    process->setProgram(executable);
    process->setArguments({QStringLiteral("-s"), QFileInfo(tempFile).absoluteFilePath()});
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setInputChannelMode(QProcess::ForwardedInputChannel);
    process->start();
    StartOutcome outcome;
    if (!process->waitForStarted(-1)) {
        delete process;
        return outcome;
    }
    const auto leave = [process] {
        // Reaped by the main thread's event loop once it ends.
        if (QCoreApplication *app = QCoreApplication::instance())
            process->moveToThread(app->thread());
    };

    QElapsedTimer clock;
    clock.start();
    const qint64 boundMs = bound.count();
    for (;;) {
        if (QFileInfo::exists(marker)) {
            outcome.kind = StartOutcome::Reported;
            break;
        }
        if (process->state() == QProcess::NotRunning) {
            // It may have reported in just before it ended.
            if (QFileInfo::exists(marker)) {
                outcome.kind = StartOutcome::Reported;
            } else {
                outcome.kind = StartOutcome::Ended;
                if (process->exitStatus() == QProcess::NormalExit)
                    outcome.exitCode = process->exitCode();
            }
            delete process;
            return outcome;
        }
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            outcome.kind = StartOutcome::Cancelled;
            break;
        }
        if (clock.elapsed() >= boundMs) {
            outcome.kind = StartOutcome::TimedOut;
            break;
        }
        process->waitForFinished(int(std::clamp<qint64>(boundMs - clock.elapsed(), 1, 20)));
    }
    leave();
    return outcome;
}
