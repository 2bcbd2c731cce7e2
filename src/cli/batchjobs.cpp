/*
 * Runs jobs on this machine from the command line: checks the job options, starts or resumes a
 * run, and stays in a Qt event loop until it ends. runJobCommandWithoutFile answers --resume and
 * --runs or refuses a bad mix of options; its nullopt leaves the rest to the caller, such as
 * runJobs for a new run. Both ways of running reach runToEnd, which the rounds of an optimisation
 * call as well. It shares an interrupt count and a pipe descriptor with the signal handler, and
 * both are process-wide, so one runToEnd can be active at a time.
 */
#include "batchjobs.h"

#include "batchoptimise.h"
#include "files/regularfile.h"

#include "runs/localjobs.h"
#include "runs/runjob.h"
#include "runs/runsmanager.h"
#include "runs/runstore.h"
#include "setup.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Built on the first call and shared after it, so that adding the option and looking it up cannot
// disagree on its name.
const QCommandLineOption &runJobsOption()
{
    static const QCommandLineOption option(
        QStringLiteral("run-jobs"),
        QStringLiteral("Run one job per directory and loop here, at most --seats at once, recorded in the "
                       "runs store (or --jobs-dir); exit 0 only when every job is done."));
    return option;
}

const QCommandLineOption &jobsDirOption()
{
    static const QCommandLineOption option(
        QStringLiteral("jobs-dir"),
        QStringLiteral("With --run-jobs or --submit: the folder of the run instead of the runs store."),
        QStringLiteral("OUTDIR"));
    return option;
}

const QCommandLineOption &seatsOption()
{
    // The long name stands last because positive() puts the last name in its messages: a bad -j 0
    // is reported as --seats.
    static const QCommandLineOption option(
        {QStringLiteral("j"), QStringLiteral("seats")},
        QStringLiteral("Animator seats: at most N Animators at once, over every Quenlor of this user "
                       "(default: the setting, else the number of cores)."),
        QStringLiteral("N"));
    return option;
}

const QCommandLineOption &chunkOption()
{
    static const QCommandLineOption option(
        QStringLiteral("chunk"), QStringLiteral("Loops per Animator start (default: the setting, else 1)."),
        QStringLiteral("K"));
    return option;
}

const QCommandLineOption &resumeOption()
{
    static const QCommandLineOption option(
        QStringLiteral("resume"),
        QStringLiteral("Run the jobs of a run folder that are not done, in the same folder."),
        QStringLiteral("OUTDIR"));
    return option;
}

const QCommandLineOption &runsOption()
{
    static const QCommandLineOption option(QStringLiteral("runs"),
                                           QStringLiteral("List the runs store, newest first."));
    return option;
}

int fail(int status, const QString &message)
{
    QTextStream(stderr) << "quenlor-batch: " << shownText(message) << '\n';
    return status;
}

// A whole number from 1 to `most`, or a usage error naming the option.
std::optional<int> positive(const QCommandLineParser &parser, const QCommandLineOption &option, int most,
                            QString &error)
{
    // An absent option leaves `error` as it was, so several calls can share one string and one
    // test at the end.
    if (!parser.isSet(option))
        return std::nullopt;
    bool ok = false;
    const QString text = parser.value(option);
    const qint64 value = text.toLongLong(&ok);
    // Text that is no number, or one beyond 64 bits, clears ok and gives 0, so it ends here and
    // not in the "at most" branch.
    if (!ok || value < 1)
        error = QStringLiteral("--%1 takes a whole number from 1, not \"%2\"")
                    .arg(option.names().constLast(), text);
    else if (value > most)
        error = QStringLiteral("--%1 takes at most %2, not %3")
                    .arg(option.names().constLast())
                    .arg(most)
                    .arg(text);
    // Clamped before the cast: 5000000000 becomes `most` and does not wrap into some other int.
    // The number means nothing once `error` is set.
    return int(std::clamp<qint64>(value, 0, most));
}

// Written by the signal handler, hence the type: a volatile sig_atomic_t can be stored whole even
// when a signal cuts in.
volatile std::sig_atomic_t interrupts = 0;
#ifdef Q_OS_UNIX
// The pipe's write end while runToEnd has one open, else -1.
int wakeWrite = -1;
#endif

// Counts, and wakes the event loop at once: a job that ends just after a
// Ctrl-C must find the run cancelled, not start the next one.
extern "C" void countInterrupt(int signal)
{
    // Ctrl-C adds 1 and SIGTERM adds 2, so one TERM weighs as much as two Ctrl-Cs and stops the
    // running jobs too.
    interrupts = interrupts + (signal == SIGINT ? 1 : 2);
#ifdef Q_OS_UNIX
    // The write below may change errno, and the signal may have landed between a failed call and
    // the code that reads its errno.
    const int saved = errno;
    const char byte = 0;
    // write() is among the few calls a signal handler may make. A failure does no harm: the count
    // is already raised, and the timer in runToEnd reads it too.
    const ssize_t ignored = ::write(wakeWrite, &byte, 1);
    (void)ignored;
    errno = saved;
#endif
}

} // namespace

// TERM stops the jobs at once.
int runToEnd(LocalRunJob &job, const QString &error)
{
    // Nothing was started, so there is no job to wait for and no handler to install.
    if (!error.isEmpty())
        return fail(ExitFailure, error);
    LocalJobs &jobs = job.jobs();
    const bool terminal = isTerminal(stderr);
    QList<qint64> waitShown;
    QEventLoop loop;
    // With `loop` as context the connection ends when this function returns, before the locals the
    // lambda refers to are gone.
    QObject::connect(
        &job, &RunJob::progress, &loop, [terminal, &waitShown](const LocalJobsProgress &progress) {
            if (terminal) {
                // The carriage return rewrites the same line, and the spaces cover the tail of an
                // earlier text up to three characters longer.
                std::fprintf(stderr, "\r%s   ", qPrintable(progressText(progress)));
                std::fflush(stderr);
            }
            // Said on a line of its own, so that a log too shows why nothing moves.
            if (!progress.waitingFor.isEmpty() && progress.waitingFor != waitShown)
                QTextStream(stderr) << (terminal ? "\n" : "") << "quenlor-batch: " << progressText(progress)
                                    << "; Ctrl-C stops waiting, and their jobs stay \"running\" for the next "
                                       "--resume\n";
            // Stored when empty as well, so a wait that ends and later returns for the same list
            // is announced again.
            waitShown = progress.waitingFor;
        });
    // Stays a failure unless the finished signal brings the run's own status.
    int status = ExitFailure;
    QObject::connect(&job, &RunJob::finished, &loop, [&](const JobsOutcome &outcome) {
        status = outcome.exitStatus;
        loop.quit();
    });
    // Cleared before the handler is installed, so a Ctrl-C counted in an earlier round does not
    // cancel this one.
    interrupts = 0;
    int seen = 0;
    const auto takeInterrupts = [&] {
        // One cancel() per count not yet taken: if `interrupts` jumps from 0 to 2, cancel() is
        // called twice, which stops the jobs instead of just starting no new one.
        while (seen < interrupts) {
            ++seen;
            job.cancel();
        }
    };
    jobs.beforeStarting = takeInterrupts;
#ifdef Q_OS_UNIX
    // A handler may not call into Qt, so it writes a byte to this pipe, and the notifier on the
    // read end carries on in the event loop.
    int wake[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier;
    if (::pipe(wake) == 0) {
        // Non-blocking, so that a full pipe cannot hang the handler and the draining read below
        // comes to an end; close-on-exec, so that programs started from here do not inherit the
        // pipe.
        for (const int fd : wake) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        wakeWrite = wake[1];
        notifier = std::make_unique<QSocketNotifier>(wake[0], QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, [&] {
            char bytes[64];
            // Emptied completely, since the notifier fires again as long as bytes are left. Their
            // number does not matter; `interrupts` holds the count.
            while (::read(wake[0], bytes, sizeof bytes) > 0) {
            }
            takeInterrupts();
        });
    }
    struct sigaction action
    {
    };
    action.sa_handler = countInterrupt;
    sigemptyset(&action.sa_mask);
    // Lets system calls that a signal interrupts carry on, where they would otherwise fail with
    // EINTR in code that does not expect it.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
#else
    std::signal(SIGINT, countInterrupt);
#endif
    // Reads the count every 100 ms as well, for platforms without the pipe and for the case that
    // pipe() failed.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, takeInterrupts);
    watch.start(100);
    // A job that has already stopped may send no finished signal any more, and exec() would then
    // wait without end.
    if (job.isRunning())
        loop.exec();
    // The hook refers to locals of this call, while the LocalJobs may live on into a next round.
    jobs.beforeStarting = nullptr;
#ifdef Q_OS_UNIX
    // The order matters: the handlers go first, then the notifier, then the descriptors, so that
    // no late signal writes to a closed or reused descriptor and no notifier watches one.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    notifier.reset();
    wakeWrite = -1;
    for (const int fd : wake)
        if (fd >= 0)
            ::close(fd);
#endif
    // Leaves the progress line standing, so the summary starts on a line of its own.
    if (terminal)
        std::fputs("\n", stderr);
    QTextStream(stderr) << "quenlor-batch: " << progressText(jobs.progress()) << "; the run is in "
                        << QDir::toNativeSeparators(jobs.folder()) << '\n';
    return status;
}

int runToEnd(LocalJobs &jobs, const QString &started)
{
    // The wrapper lasts for this one call; `jobs` stays with its owner, who can add loops and call
    // again.
    LocalRunJob job(jobs);
    return runToEnd(job, started);
}

namespace {

int runStarted(const RunsManager::Started &started)
{
    return started.job ? runToEnd(*started.job, QString()) : fail(ExitFailure, started.error);
}

LocalJobsOptions jobOptions(const QCommandLineParser &parser, const QString &settingsDir, int seats,
                            int chunk)
{
    const LocalJobsSettings settings = readLocalJobsSettings(settingsDir);
    LocalJobsOptions options;
    options.settingsDir = settingsDir;
    // 0 stands for "not given": --seats 4 gives 4, no --seats gives what effectiveSeats makes of
    // the setting.
    options.seats = seats > 0 ? seats : effectiveSeats(settings.seats);
    options.loopsPerStart = chunk > 0 ? chunk : settings.loopsPerStart;
    options.freeMemoryFloor = freeMemoryFloor(settings);
    options.commandLine = QCoreApplication::arguments();
    Q_UNUSED(parser);
    return options;
}

int listRunsStore(const QString &settingsDir)
{
    QTextStream out(stdout);
    out.setEncoding(QStringConverter::Utf8);
    for (const RunEntry &run : listRuns(runsStoreDir(settingsDir))) {
        // A record is anyone's text: nothing of it may steer the terminal.
        out << shownText(run.folder) << '\t';
        // A run with an error gets two columns, folder and reason, and the list goes on with the
        // next; the status stays ExitOk.
        if (!run.error.isEmpty()) {
            out << shownText(run.error) << '\n';
            continue;
        }
        out << shownText(run.info.first.started) << '\t' << shownText(run.info.sessionName) << '\t'
            << QStringLiteral("%1 jobs: %2 done, %3 failed, %4 running, %5 not run")
                   .arg(run.counts.jobs)
                   .arg(run.counts.done)
                   .arg(run.counts.failed)
                   .arg(run.counts.running)
                   .arg(run.counts.notRun)
            << '\n';
    }
    out.flush();
    return ExitOk;
}

} // namespace

void addJobOptions(QCommandLineParser &parser)
{
    parser.addOptions(
        {runJobsOption(), jobsDirOption(), seatsOption(), chunkOption(), resumeOption(), runsOption()});
}

bool wantsRunJobs(const QCommandLineParser &parser)
{
    return parser.isSet(runJobsOption());
}

std::optional<int> runJobCommandWithoutFile(const QCommandLineParser &parser, const QString &settingsDir)
{
    QString error;
    const auto seats = positive(parser, seatsOption(), maxSeats, error);
    const auto chunk = positive(parser, chunkOption(), maxLoopsPerStart, error);
    if (!error.isEmpty())
        return fail(ExitUsage, error);
    const bool resume = parser.isSet(resumeOption());
    const bool runJobs = parser.isSet(runJobsOption());
    // Adds up the flags: --resume with --runs makes 2 and is refused, while none or one passes.
    if (int(resume) + int(runJobs) + int(parser.isSet(runsOption())) > 1)
        return fail(ExitUsage, QStringLiteral("give one of --run-jobs, --resume and --runs"));
    if ((seats || chunk) && !resume && !runJobs)
        return fail(ExitUsage, QStringLiteral("--seats and --chunk go with --run-jobs or --resume"));
    if (parser.isSet(jobsDirOption()) && !runJobs && !parser.isSet(QStringLiteral("submit")))
        return fail(ExitUsage, QStringLiteral("--jobs-dir goes with --run-jobs or --submit"));
    if (parser.isSet(runsOption())) {
        if (!parser.positionalArguments().isEmpty())
            return fail(ExitUsage, QStringLiteral("--runs takes no FILE"));
        return listRunsStore(settingsDir);
    }
    // Neither --runs nor --resume: the option checks above have passed, and the command goes on
    // with its FILE.
    if (!resume)
        return std::nullopt;
    if (!parser.positionalArguments().isEmpty())
        return fail(ExitUsage, QStringLiteral("--resume takes no FILE"));
    QDir().mkpath(settingsDir);
    // The run folder holds the plan of its optimisation, so options that would change it are
    // refused, not ignored.
    if (wantsOptimisation(parser))
        return fail(ExitUsage,
                    QStringLiteral("--resume goes on with the optimisation its run folder records; "
                                   "give no --minimize, --maximize, --budget or --batch"));
    // Gives nullopt for a folder that records no optimisation, which is then resumed as a plain
    // run below.
    if (const auto status = resumeOptimisation(parser, parser.value(resumeOption()), settingsDir))
        return *status;
    LocalJobsOptions options = jobOptions(parser, settingsDir, seats.value_or(0), chunk.value_or(0));
    options.executable = parser.value(QStringLiteral("exe"));
    RunsManager manager;
    return runStarted(manager.resume(options, parser.value(resumeOption())));
}

LocalJobsOptions localJobsOptions(const QCommandLineParser &parser, const QString &settingsDir,
                                  const QString &executable, QString &error)
{
    // Both calls write to the same `error`; the options are filled in either way, so the string,
    // not the result, tells whether the numbers were good.
    const int seats = positive(parser, seatsOption(), maxSeats, error).value_or(0);
    const int chunk = positive(parser, chunkOption(), maxLoopsPerStart, error).value_or(0);
    LocalJobsOptions options = jobOptions(parser, settingsDir, seats, chunk);
    options.executable = executable;
    return options;
}

int runJobs(const QCommandLineParser &parser, const Setup &setup, const QString &settingsDir,
            const QString &executable)
{
    QString error;
    const LocalJobsOptions options = localJobsOptions(parser, settingsDir, executable, error);
    // Tested before the run is started, so that a missing Animator leaves no run folder behind.
    if (options.executable.isEmpty() && qEnvironmentVariableIsEmpty("QUENLOR_ANIMATOR"))
        return fail(ExitUsage, QStringLiteral("--run-jobs needs --exe (or QUENLOR_ANIMATOR)"));
    RunsManager manager;
    return runStarted(manager.startLocal(options, setup, parser.value(jobsDirOption()), setup.reset));
}
