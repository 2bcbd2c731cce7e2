#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QSaveFile>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <optional>

class QIODevice;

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

    void write(RunLineKind kind, QByteArrayView line) override;
    bool finish() override;

    int barrierCount() const { return m_barriers; }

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
    int m_counter = 1;
    int m_barriers = 0;
};

// The bytes of a standalone session file, to any device: every line with its
// line feed, in large chunks.
class StandaloneWriter final : public AnimatorChannel
{
public:
    // A file Animator is started with: its first line, written before the
    // first line of the run, asks Animator to report that it has started.
    StandaloneWriter(QIODevice &device, const QString &settingsDir);
    // A job file of a split run: the run's lines only, pauses left out, since
    // nobody waits at the end of a loop that runs on its own.
    explicit StandaloneWriter(QIODevice &device);

    void write(RunLineKind kind, QByteArrayView line) override;
    // Writes what is buffered; false once any write fell short.
    bool finish() override;

private:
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
    StandaloneChannel(const QString &tempFile, const QString &settingsDir);

    // Creates or truncates the file.
    bool open();
    void write(RunLineKind kind, QByteArrayView line) override;
    bool finish() override;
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
QString startedMarker(const QString &settingsDir);
QString doneMarker(const QString &settingsDir);
QString pauseSessionFile(const QString &settingsDir);
// First line of a temporary session file: "wri txt <absolute marker path> started".
QString startedRequest(const QString &settingsDir);
// "0:wri txt '<done marker>' \"testing\"".
QString barrierLine(const QString &settingsDir);
QString pauseReadLine(const QString &settingsDir);

// Deletes every slot file it can; one still held by a running Animator stays.
void cleanTempSlots(const QString &settingsDir);
std::optional<int> freeTempSlot(const QString &settingsDir);

// True once `path` exists, false when `bound` ran out or `cancel` was set first.
bool waitForFile(const QString &path, std::chrono::milliseconds bound,
                 const std::atomic_bool *cancel = nullptr);
// Starts the executable detached with "-s" and the absolute temporary file.
bool startAnimator(const QString &executable, const QString &tempFile);

struct StartOutcome
{
    enum Kind { Reported, NotStarted, Ended, TimedOut, Cancelled } kind = NotStarted;
    std::optional<int> exitCode; // Ended: when the program ended by itself rather than by a signal
};
// Starts the executable with "-s" and the absolute temporary file, then waits
// for `marker`. A program that ends before the marker appears is reported at
// once instead of after the whole bound. The started program outlives us.
StartOutcome startAnimatorAndWait(const QString &executable, const QString &tempFile, const QString &marker,
                                  std::chrono::milliseconds bound, const std::atomic_bool *cancel = nullptr);
