#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QSaveFile>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

class FileWaiter;
class QFileSystemWatcher;
class QIODevice;
class QLockFile;

enum class RunLineKind { Directory, Clear, Session, Pause };

// Where the lines of a run go. A line arrives in the local 8-bit encoding,
// without its line feed.
class AnimatorChannel
{
public:
    virtual ~AnimatorChannel() = default;
    virtual void write(RunLineKind kind, QByteArrayView line) = 0;
    // After the last line; false when not every line reached its place.
    virtual bool finish() = 0;
    // True once nothing more can reach its place: the run stops at once.
    virtual bool broken() const { return false; }
    // Room for a session line of `size` bytes to be put in place, sent with
    // commitLine; nullptr when the line has to go through write().
    virtual char *lineSpace(qsizetype size)
    {
        Q_UNUSED(size);
        return nullptr;
    }
    virtual void commitLine(qsizetype size) { Q_UNUSED(size); }
};

// Animator hosts us and reads our standard output. Every line is flushed as
// it goes, and every so often we wait until Animator has caught up.
class HostedChannel final : public AnimatorChannel
{
public:
    // A set `cancel` ends a barrier's wait early.
    HostedChannel(QIODevice &output, const QString &settingsDir,
                  std::chrono::milliseconds barrierBound = std::chrono::milliseconds(10'004),
                  const std::atomic_bool *cancel = nullptr);
    ~HostedChannel() override;

    void write(RunLineKind kind, QByteArrayView line) override;
    bool finish() override;
    bool broken() const override { return m_broken; }

    int barrierCount() const { return m_barriers; }
    // Barriers whose done marker did not appear within the bound.
    int lateBarrierCount() const { return m_lateBarriers; }

private:
    void flush();
    void barrier();
    void pause();

    QIODevice &m_output;
    QByteArray m_pending;
    QByteArray m_barrierLine;
    QByteArray m_pauseReadLine;
    QString m_doneMarker;
    QString m_pauseFile;
    std::chrono::milliseconds m_barrierBound;
    const std::atomic_bool *m_cancel;
    std::unique_ptr<FileWaiter> m_waiter; // made by the first barrier, in the run's thread
    int m_counter = 1;
    int m_barriers = 0;
    int m_lateBarriers = 0;
    bool m_broken = false;
};

// The bytes of a standalone session file, to any device: every line with its
// line feed, in large chunks.
class StandaloneWriter final : public AnimatorChannel
{
public:
    // A file Animator is started with: its first line, written before the
    // first line of the run, asks Animator to report that it has started,
    // through the marker of this slot alone.
    StandaloneWriter(QIODevice &device, const QString &settingsDir, int slot, const QString &token = {});
    // A job file of a split run: the run's lines only, pauses left out, since
    // nobody waits at the end of a loop that runs on its own.
    explicit StandaloneWriter(QIODevice &device);

    void write(RunLineKind kind, QByteArrayView line) override;
    // Writes what is buffered; false once any write fell short.
    bool finish() override;
    char *lineSpace(qsizetype size) override;
    void commitLine(qsizetype size) override;

private:
    void start();
    void put(QByteArrayView line);
    void spill();

    QIODevice &m_device;
    QByteArray m_startedRequest; // written before the first line, then cleared
    bool m_withPauses = true;
    QByteArray m_pending; // fixed size; m_used bytes of it are taken
    qsizetype m_used = 0;
    bool m_ok = true;
};

// Standalone: the whole run goes into a temporary session file, whose first
// line asks Animator to report that it has started.
class StandaloneChannel final : public AnimatorChannel
{
public:
    StandaloneChannel(const QString &settingsDir, int slot, const QString &token = {});

    // Creates or truncates the file.
    bool open();
    void write(RunLineKind kind, QByteArrayView line) override;
    bool finish() override;
    char *lineSpace(qsizetype size) override { return m_ok ? m_writer.lineSpace(size) : nullptr; }
    void commitLine(qsizetype size) override { m_writer.commitLine(size); }
    // Leaves no file behind, nor a truncated one in its place.
    void discard();

private:
    QSaveFile m_file;
    StandaloneWriter m_writer;
    bool m_ok = false;
};

// The process's standard output, unbuffered, line feeds as written.
QIODevice &standardOutput();
// Each line with its line feed, flushed before the next one is written.
void writeLinesFlushed(QIODevice &output, const QStringList &lines);

// Files in the per-user settings directory. The name is appended with its own
// "/" to the directory, which already ends in one.
inline constexpr int tempSlotCount = 1000;
QString tempSessionFile(const QString &settingsDir, int slot);
// Held by the run that uses the slot, for as long as it needs the slot.
QString tempSlotLock(const QString &settingsDir, int slot);
// Written by Animator once it runs the slot's file; no other run waits for it.
// `token` names the one run that waits for it, so an Animator left from an
// earlier run of the slot cannot confirm a later one.
QString startedMarker(const QString &settingsDir, int slot, const QString &token = {});
// The process id of the Animator last started on the slot's file: while that
// process lives it may still read the file, so the slot is not taken.
QString slotAnimatorFile(const QString &settingsDir, int slot);
QString doneMarker(const QString &settingsDir);
QString pauseSessionFile(const QString &settingsDir);
// First line of a temporary session file: "wri txt <absolute marker path> started".
QString startedRequest(const QString &settingsDir, int slot, const QString &token = {});
// "0:wri txt '<done marker>' \"testing\"".
QString barrierLine(const QString &settingsDir);
QString pauseReadLine(const QString &settingsDir);

// A slot of the settings directory, taken so that no other run (another
// window, any number of quenlor-batch processes) can take it or clean its
// files until this object goes.
class TempSlot final
{
public:
    // Deletes the slot files no live run holds, then takes the first slot
    // that is free; isTaken() says whether one was.
    explicit TempSlot(const QString &settingsDir);
    ~TempSlot();
    TempSlot(const TempSlot &) = delete;
    TempSlot &operator=(const TempSlot &) = delete;

    bool isTaken() const { return m_slot >= 0; }
    int number() const { return m_slot; }
    // Random, one per run: it names the run's own marker.
    const QString &token() const { return m_token; }
    QString file() const;
    QString marker() const;
    // Where startAnimator notes the process it started on the file.
    QString animatorFile() const;

private:
    QString m_dir;
    int m_slot = -1;
    QString m_token;
    std::unique_ptr<QLockFile> m_lock;
};

// Deletes every slot file it can whose slot no live run holds; one still held
// by a running Animator stays.
void cleanTempSlots(const QString &settingsDir);

// Waits for a file to appear without spinning: woken when its folder
// changes, and looking again every 50 ms besides (for folders whose changes go
// unreported, and for `cancel`). Needs an application object for the wake-ups;
// without one it looks every few milliseconds.
class FileWaiter
{
public:
    explicit FileWaiter(const QString &path);
    ~FileWaiter();
    // True once the file exists, false when `bound` ran out or `cancel` was set first.
    bool wait(std::chrono::milliseconds bound, const std::atomic_bool *cancel = nullptr);

private:
    QString m_path;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
};

// True once `path` exists, false when `bound` ran out or `cancel` was set first.
bool waitForFile(const QString &path, std::chrono::milliseconds bound,
                 const std::atomic_bool *cancel = nullptr);

// How starting Animator on a temporary file went.
struct AnimatorStart
{
    enum Outcome { Confirmed, NotStarted, Ended, NoAnswer, Cancelled } outcome = NotStarted;
    int exitCode = 0;     // Ended: how the executable ended
    bool crashed = false; // Ended: by a signal or a crash, not by exiting
};
// Starts the executable with "-s" and the absolute temporary file, and waits
// until `marker` appears, the executable ends first, `bound` runs out or
// `cancel` is set. Animator is left running: it outlives the run and the program.
// `pidFile`, when given, receives the process id as soon as it runs.
AnimatorStart startAnimator(const QString &executable, const QString &tempFile, const QString &marker,
                            std::chrono::milliseconds bound, const std::atomic_bool *cancel = nullptr,
                            const QString &pidFile = {});
