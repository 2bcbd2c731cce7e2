/*
 * Prints a set-up's session, splits it into jobs or runs it, and turns the result into a message
 * with an exit status. Printing and splitting call checkSetup before they write, while runBatch
 * takes the refusal from the outcome of runSession; both paths word it through refusalError. A
 * line that stopped at its cap is mentioned on standard error and does not fail the run.
 */
#include "batchrun.h"

#include "files/savefile.h"
#include "runs/jobs.h"
#include "runs/runengine.h"
#include "setup.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>

#include <chrono>
#include <cstdio>

namespace {

// Starts from the options the set-up holds and then overwrites the three that the command line
// decides.
RunOptions optionsOf(const Setup &setup, const BatchRunOptions &batch)
{
    RunOptions options = runOptionsOf(setup);
    options.hosted = batch.hosted;
    options.settingsDir = batch.settingsDir;
    options.executable = batch.executable;
    return options;
}

// Keeps a message on one line: a directory name with a line feed inside shows a backslash and an n
// in its place.
QString visible(QString text)
{
    text.replace(u'\r', QStringLiteral("\\r"));
    text.replace(u'\n', QStringLiteral("\\n"));
    return text;
}

// Expects a refusal: any outcome other than UnsafeDirectory is worded as unsafe text, so a
// successful result must not be passed in.
BatchError refusalError(const RunResult &refused)
{
    if (refused.outcome == RunOutcome::UnsafeDirectory)
        return BatchError{ExitFailure,
                          QStringLiteral("run directory \"%1\" %2; Animator cannot change into it")
                              .arg(visible(refused.detail), refused.reason)};
    return BatchError{
        ExitFailure, refused.reason + QStringLiteral("; a value or a session line cannot add command lines")};
}

std::optional<BatchError> checkSetup(const Setup &setup)
{
    if (auto refused = runRefusal(setup))
        return refusalError(*refused);
    return std::nullopt;
}

// A one-line bar with loop, directory and the time left, redrawn in place.
RunProgress terminalProgress(const Setup &setup)
{
    // Off a terminal the callback is empty, which keeps carriage returns and bars out of logs.
    if (!isTerminal(stderr))
        return {};
    const qint64 perLoop = setup.session.lineCount();
    // At least 1, because the callback divides by it and takes remainders with it.
    const qint64 loops = std::max<qint64>(1, setup.table.loopCount());
    // Shared so that copies of the callback measure from the same moment, which is when the bar is
    // made and not when the first line is sent.
    auto started = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    return [perLoop, loops, started, dirs = setup.directories](qint64 done, qint64 total) {
        if (total <= 0 || perLoop <= 0)
            return;
        // Only opens a fresh line for the bar, and returns before the time estimate would divide
        // by zero.
        if (done == 0) {
            std::fputs("\n", stderr);
            return;
        }
        // One is taken off so that a loop's last line still belongs to that loop. With 10 lines
        // per loop and 3 loops, done = 35 gives index 3, shown as loop 1 of the second directory.
        const qint64 loopIndex = (done - 1) / perLoop;
        const qint64 loop = loopIndex % loops + 1;
        const qint64 dir = loopIndex / loops;
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - *started).count();
        // Assumes the remaining lines take as long as those done: 20 seconds for 25 of 100 lines
        // leaves 60.
        const double left = elapsed * double(total - done) / double(done);
        const int width = 30;
        const int filled = int(width * done / total);
        const QByteArray name = dirs.isEmpty() ? QByteArray("-") : dirs.value(int(dir)).toLocal8Bit();
        std::fprintf(stderr, "\r[%-*s] loop %lld/%lld  dir %lld/%lld %s  ETA %.0fs   ", width,
                     QByteArray(filled, '#').constData(), static_cast<long long>(loop),
                     static_cast<long long>(loops), static_cast<long long>(dir + 1),
                     static_cast<long long>(std::max<qsizetype>(1, dirs.size())), name.constData(), left);
    };
}

// Said, not failed: the line went out as far as it was filled.
void reportCapped(const CappedLine &capped)
{
    if (capped.line > 0)
        QTextStream(stderr) << "quenlor-batch: "
                            << QStringLiteral(
                                   "session line %1 in loop %2 stopped growing at its cap: its values "
                                   "keep naming value markers")
                                   .arg(capped.line)
                                   .arg(capped.loop)
                            << '\n';
}

} // namespace

std::optional<BatchError> printRun(const Setup &setup, const BatchRunOptions &options)
{
    if (auto error = checkSetup(setup))
        return error;
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return BatchError{ExitFailure, QStringLiteral("cannot write to standard output")};
    RunOptions runOptions = optionsOf(setup, options);
    // Printing uses the standalone channel whatever the caller asked for, so the options have to
    // agree with it.
    runOptions.hosted = false;
    // The marker of the first slot: what a run in a quiet settings folder sends.
    StandaloneWriter channel(out, options.settingsDir, 0);
    CappedLine capped;
    writeRun(runPlanOf(setup), runOptions, channel, {}, &capped);
    // Goes to standard error, so the session bytes on standard output stay unmixed.
    reportCapped(capped);
    // The channel is finished before the file is flushed, so anything finish() still writes is
    // covered by the flush check.
    if (!channel.finish() || !out.flush())
        return BatchError{ExitFailure,
                          QStringLiteral("standard output was closed before the run was written")};
    return std::nullopt;
}

std::variant<BatchError, SplitResult> splitRun(const Setup &setup, const BatchRunOptions &options,
                                               const QString &outDir)
{
    if (auto error = checkSetup(setup))
        return *error;
    const SplitResult result = writeSplit(runPlanOf(setup), optionsOf(setup, options), outDir);
    if (!result.error.isEmpty())
        return BatchError{ExitFailure, result.error};
    return result;
}

std::optional<BatchError> runBatch(const Setup &setup, const BatchRunOptions &options)
{
    // No checkSetup first: a refused set-up comes back as one of the two unsafe outcomes handled
    // below.
    const RunResult result = runSession(runPlanOf(setup), optionsOf(setup, options), terminalProgress(setup));
    reportCapped(result.capped);
    // Late barriers are only mentioned; the outcome alone decides success.
    if (result.lateBarriers > 0)
        QTextStream(stderr) << "quenlor-batch: "
                            << QStringLiteral(
                                   "%1 barrier(s) not answered by Animator in time; the run went on")
                                   .arg(result.lateBarriers)
                            << '\n';
    switch (result.outcome) {
    // An empty run counts as a success, just like a finished one.
    case RunOutcome::Done:
    case RunOutcome::NothingToRun:
        return std::nullopt;
    case RunOutcome::UnsafeDirectory:
    case RunOutcome::UnsafeText:
        return refusalError(result);
    case RunOutcome::NoTempFile:
        return BatchError{
            ExitFailure,
            QStringLiteral("cannot create a temporary session file in %1").arg(options.settingsDir)};
    case RunOutcome::MissingExecutable:
        return BatchError{ExitFailure, QStringLiteral("the executable %1 does not exist").arg(result.detail)};
    case RunOutcome::StartFailed:
        return BatchError{ExitFailure,
                          QStringLiteral("the executable %1 could not be started").arg(result.detail)};
    // The braces are needed: without them the later case labels would jump past the initialisation
    // of how, which C++ does not allow.
    case RunOutcome::EndedUnconfirmed: {
        const QString how = result.crashed ? QStringLiteral("crashed")
                                           : QStringLiteral("ended with exit code %1").arg(result.exitCode);
        return BatchError{
            ExitFailure,
            QStringLiteral("the executable %1 %2 before it started the session").arg(result.detail, how)};
    }
    case RunOutcome::NoAnswer:
        return BatchError{ExitFailure, QStringLiteral("the executable %1 did not report that it started the "
                                                      "session; the run is not confirmed")
                                           .arg(result.detail)};
    case RunOutcome::OutputClosed:
        return BatchError{ExitFailure,
                          QStringLiteral("standard output was closed; the run stopped before its end")};
    case RunOutcome::Cancelled:
        return BatchError{ExitFailure, QStringLiteral("the run was cancelled")};
    }
    return std::nullopt;
}
