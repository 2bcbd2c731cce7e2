#pragma once

#include "runs/animatorchannel.h"
#include "session/session.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

class QIODevice;

// What one run goes through: the session, its loops and its run directories.
struct RunPlan
{
    Session session;
    QList<QStringList> loops; // one per Looper Table column; loops[k][row] is that cell's text
    QStringList directories;  // top to bottom; none: one pass without a directory line
    // Where the session lines and the loop values came from, for messages.
    QString linesFrom;
    QString valuesFrom;
};

struct RunOptions
{
    bool resetBeforeLoop = false;
    bool pauseAfterLoop = true;
    bool hosted = false;         // lines go to the hosting Animator, not into a temporary session file
    QString settingsDir;         // per-user settings directory, ending in "/"
    QString executable;          // standalone: the program started with "-s" and the temporary file
    QIODevice *output = nullptr; // hosted: where the lines go; null is standard output
    std::chrono::milliseconds barrierBound{10'004};
    std::chrono::milliseconds startBound{126'000};
    // Set from another thread: the run stops after the line it is writing.
    const std::atomic_bool *cancel = nullptr;
};

enum class RunOutcome {
    Done,              // every line written; standalone: the executable was started
    NothingToRun,      // no loop or no row: nothing written, deleted or started
    UnsafeDirectory,   // a run directory the directory line cannot carry; `detail` names it
    NoTempFile,        // no free slot, or the temporary session file could not be written
    MissingExecutable, // `detail` is the executable; the temporary file is gone again
    StartFailed,       // `detail` is the executable; the temporary file is gone again
    UnsafeText,        // a session line or a value holds a line break; `reason` says where
    EndedUnconfirmed,  // `detail` is the executable, which ended before it reported in
    NoAnswer,          // `detail` is the executable, which did not report in within the bound
    OutputClosed,      // hosted: nobody reads our standard output any more; the run stopped
    Cancelled,         // stopped on request after `loop` of `loops`, `directory` of `directories`
};

// The first session line and loop, both counted from 1, whose value markers
// kept naming markers until the line stopped growing at its cap; 0: none.
struct CappedLine
{
    int line = 0;
    int loop = 0;
};

struct RunResult
{
    RunOutcome outcome = RunOutcome::Done;
    QString detail;
    QString reason;          // UnsafeDirectory, UnsafeText: what is wrong and where
    QString tempFile;        // the slot file chosen for the run
    bool markerSeen = false; // standalone: Animator reported that it started
    int exitCode = 0;        // EndedUnconfirmed: how the executable ended
    bool crashed = false;    // EndedUnconfirmed: by a crash or a signal
    int lateBarriers = 0;    // hosted: barriers Animator did not answer within the bound
    CappedLine capped;
    // How far the lines went, counted from 1; 0 before the first line.
    int loop = 0;
    int loops = 0;
    qsizetype directory = 0;
    qsizetype directories = 0;
};

// Where a run's last line belongs; `complete` once every line was written.
struct RunPosition
{
    int loop = 0;
    int loops = 0;
    qsizetype directory = 0;
    qsizetype directories = 0;
    bool complete = false;
};

// Progress in session lines: first (0, total), then rising `done`, then (0, total)
// again once every line is written. Calls are spaced so a display keeps up.
using RunProgress = std::function<void(qint64 done, qint64 total)>;

// The seven lines that reset Animator, sent exactly as they stand.
const QStringList &clearSequence();

bool hasWork(const RunPlan &plan);
// Session lines a run writes: loops x passes x session lines.
qint64 runLength(const RunPlan &plan);
QString directoryLine(const QString &directory);
inline QString pauseLine()
{
    return QStringLiteral("opt ses pau");
}
// A run changes into a directory with "opt cdi '<path>'": a single quote would
// end the quoted path early and a line break would split the command, so such
// a directory cannot be run in. A carriage return counts as a line break too,
// for readers that end lines with one.
bool isSafeRunDirectory(QStringView path);
// A quote or a line break would let a directory change what its line does;
// an empty or relative one would run wherever Animator happens to be, and
// one the file name encoding cannot hold would name another folder.
bool isSafeDirectory(const QString &directory);
// Why a directory is refused, in a few words; empty when it may be run.
QString directoryFault(const QString &directory);

// Why this plan must not go out, before anything is written, sent or
// started: an unsafe run directory, or a session line or value holding a line
// break, which would add command lines of its own. nullopt: it may run.
std::optional<RunResult> refusalOf(const RunPlan &plan);

// Every line of the run, in order, to `channel`; nothing about files or processes.
// With options.cancel set, no line follows the one being written.
RunPosition writeRun(const RunPlan &plan, const RunOptions &options, AnimatorChannel &channel,
                     const RunProgress &progress = {}, CappedLine *capped = nullptr);

struct RunLine
{
    RunLineKind kind;
    QString text;
    bool operator==(const RunLine &) const = default;
};
// The lines writeRun produces, for a look before running.
QList<RunLine> runLines(const RunPlan &plan, const RunOptions &options);

// A whole run: slot cleanup and choice, the lines to Animator, and in standalone
// mode the start of the executable and the wait for Animator to report in.
RunResult runSession(const RunPlan &plan, const RunOptions &options, const RunProgress &progress = {});
