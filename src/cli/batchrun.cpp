#include "batchrun.h"

#include "runengine.h"
#include "setup.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>

#include <chrono>
#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

RunOptions optionsOf(const Setup &setup, const BatchRunOptions &batch)
{
    RunOptions options = runOptionsOf(setup);
    options.hosted = batch.hosted;
    options.settingsDir = batch.settingsDir;
    options.executable = batch.executable;
    return options;
}

std::optional<BatchError> checkDirectories(const QStringList &directories)
{
    for (const QString &directory : directories)
        if (!isSafeRunDirectory(directory))
            return BatchError{ExitFailure,
                              QStringLiteral("run directory \"%1\" holds a quote or a line break; Animator "
                                             "cannot change into it")
                                  .arg(QString(directory).replace(u'\n', QStringLiteral("\\n")))};
    return std::nullopt;
}

bool stderrIsTerminal()
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stderr));
#else
    return isatty(fileno(stderr));
#endif
}

// A one-line bar with loop, directory and the time left, redrawn in place.
RunProgress terminalProgress(const Setup &setup)
{
    if (!stderrIsTerminal())
        return {};
    const qint64 perLoop = setup.session.lines.size();
    const qint64 loops = std::max<qint64>(1, setup.table.loopCount());
    auto started = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    return [perLoop, loops, started, dirs = setup.directories](qint64 done, qint64 total) {
        if (total <= 0 || perLoop <= 0)
            return;
        if (done == 0) {
            std::fputs("\n", stderr);
            return;
        }
        const qint64 loopIndex = (done - 1) / perLoop;
        const qint64 loop = loopIndex % loops + 1;
        const qint64 dir = loopIndex / loops;
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - *started).count();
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

QString shellQuoted(const QString &text)
{
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

QByteArray runnerScript(const QString &executable)
{
    const QString script = QStringLiteral(R"sh(#!/bin/sh
# Runs one job of jobs.tsv: ./run_one.sh INDEX, or INDEX from SLURM_ARRAY_TASK_ID.
# QUENLOR_ANIMATOR overrides the executable named when the jobs were written.
here=$(cd "$(dirname "$0")" && pwd)
index=${1:-${SLURM_ARRAY_TASK_ID:-}}
case "$index" in
    ''|*[!0-9]*) echo "usage: $0 INDEX" >&2; exit 2 ;;
esac
exe=${QUENLOR_ANIMATOR:-%1}
file=$(awk -F '\t' -v i="$index" 'NR > 1 && $1 + 0 == i + 0 { print $4; exit }' "$here/jobs.tsv")
if [ -z "$file" ]; then
    echo "$0: no job $index in $here/jobs.tsv" >&2
    exit 2
fi
mkdir -p "$here/status"
status=0
"$exe" -s "$here/$file" || status=$?
echo "$status" > "$here/status/$index"
exit "$status"
)sh");
    return script.arg(shellQuoted(executable)).toLocal8Bit();
}

} // namespace

std::optional<BatchError> printRun(const Setup &setup, const BatchRunOptions &options)
{
    if (auto error = checkDirectories(setup.directories))
        return error;
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return BatchError{ExitFailure, QStringLiteral("cannot write to standard output")};
    RunOptions runOptions = optionsOf(setup, options);
    runOptions.hosted = false;
    StandaloneWriter channel(out, options.settingsDir);
    writeRun(runPlanOf(setup), runOptions, channel);
    if (!channel.finish() || !out.flush())
        return BatchError{ExitFailure,
                          QStringLiteral("standard output was closed before the run was written")};
    return std::nullopt;
}

std::optional<BatchError> splitRun(const Setup &setup, const BatchRunOptions &options, const QString &outDir)
{
    if (auto error = checkDirectories(setup.directories))
        return error;
    QDir dir(outDir);
    if (!dir.mkpath(QStringLiteral(".")))
        return BatchError{ExitFailure, QStringLiteral("cannot create %1").arg(outDir)};
    RunOptions runOptions = optionsOf(setup, options);
    runOptions.hosted = false;
    runOptions.pauseAfterLoop = false;

    QString jobs = QStringLiteral("index\tdirectory\tloop\tfile\n");
    const QStringList directories = setup.directories.isEmpty() ? QStringList{QString()} : setup.directories;
    int index = 0;
    for (const QString &directory : directories) {
        for (int loop = 0; loop < setup.table.loopCount(); ++loop) {
            ++index;
            RunPlan plan{setup.session, {setup.table.loops.at(loop)}, {}};
            if (!directory.isNull())
                plan.directories = {directory};
            const QString name = QStringLiteral("%1.ses").arg(index, 4, 10, QLatin1Char('0'));
            QSaveFile file(dir.filePath(name));
            if (!file.open(QIODevice::WriteOnly))
                return BatchError{ExitFailure, QStringLiteral("cannot write %1").arg(file.fileName())};
            StandaloneWriter channel(file);
            writeRun(plan, runOptions, channel);
            if (!channel.finish() || !file.commit())
                return BatchError{ExitFailure, QStringLiteral("cannot write %1").arg(file.fileName())};
            QString shownDirectory = directory;
            shownDirectory.replace(u'\t', u' ');
            jobs += QStringLiteral("%1\t%2\t%3\t%4\n").arg(index).arg(shownDirectory).arg(loop + 1).arg(name);
        }
    }
    auto writeWhole = [&dir](const QString &name, const QByteArray &bytes,
                             bool executable) -> std::optional<BatchError> {
        QSaveFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            return BatchError{ExitFailure, QStringLiteral("cannot write %1").arg(dir.filePath(name))};
        if (executable)
            QFile::setPermissions(dir.filePath(name), QFile::permissions(dir.filePath(name)) |
                                                          QFile::ExeOwner | QFile::ExeGroup |
                                                          QFile::ExeOther);
        return std::nullopt;
    };
    if (auto error = writeWhole(QStringLiteral("jobs.tsv"), jobs.toUtf8(), false))
        return error;
    return writeWhole(QStringLiteral("run_one.sh"), runnerScript(options.executable), true);
}

std::optional<BatchError> runBatch(const Setup &setup, const BatchRunOptions &options)
{
    const RunResult result = runSession(runPlanOf(setup), optionsOf(setup, options), terminalProgress(setup));
    switch (result.outcome) {
    case RunOutcome::Done:
    case RunOutcome::NothingToRun:
        return std::nullopt;
    case RunOutcome::UnsafeDirectory:
        return checkDirectories({result.detail}).value_or(BatchError{ExitFailure, result.detail});
    case RunOutcome::NoTempFile:
        return BatchError{
            ExitFailure,
            QStringLiteral("cannot create a temporary session file in %1").arg(options.settingsDir)};
    case RunOutcome::MissingExecutable:
        return BatchError{ExitFailure, QStringLiteral("the executable %1 does not exist").arg(result.detail)};
    case RunOutcome::StartFailed:
        return BatchError{ExitFailure,
                          QStringLiteral("the executable %1 could not be started").arg(result.detail)};
    case RunOutcome::EndedEarly:
        return BatchError{
            ExitFailure,
            QStringLiteral("the executable %1 ended before it started the session%2")
                .arg(result.detail,
                     result.exitCode ? QStringLiteral(" (exit code %1)").arg(*result.exitCode) : QString())};
    case RunOutcome::Cancelled:
        return BatchError{ExitFailure, QStringLiteral("the run was cancelled")};
    }
    return std::nullopt;
}
