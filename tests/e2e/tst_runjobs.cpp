#include "files/advisorylock.h"
#include "files/guistatefile.h"
#include "runs/jobs.h"
#include "runs/localjobs.h"
#include "runs/runsmanager.h"
#include "runs/runstore.h"
#include "session/commandsettings.h"
#include "setup.h"
#include "study/looper.h"
#include "testfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A file that cannot be opened reads as empty, so a job without a status file and one with an
// empty file look the same to statusOf().
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

// quenlor-batch --run-jobs and --resume with the stand-in for Animator, whose
// "standin sleep MS" and "standin exit CODE" lines are this session's values.
class TestRunJobs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void runRecordsEveryJob();
    void seatsHoldAcrossProcesses();
    void resumeAfterKillRunsOnlyWhatIsNotDone_data();
    void resumeAfterKillRunsOnlyWhatIsNotDone();
    void chunksRefuseAnApostrophe();
    void relativeExecutableIsMadeAbsolute();
    void twoResumesOfOneFolder();
    void chunkEndingEarlyFailsTheRest();
    void cancelOnceAndTwice_data();
    void cancelOnceAndTwice();
    void badInputIsRefused_data();
    void badInputIsRefused();
    void memoryGuardHoldsJobsBack_data();
    void memoryGuardHoldsJobsBack();
    void memoryFloorOfTheSetting_data();
    void memoryFloorOfTheSetting();
    void endRecordedWhenClosedWhileRunning();
    void onlyChunkFilesAreRemoved_data();
    void onlyChunkFilesAreRemoved();
    void nothingIsWrittenThroughALink_data();
    void nothingIsWrittenThroughALink();
    void folderLockedBeforeAnythingIsWritten();
    void fullDiskKeepsTheStatuses_data();
    void fullDiskKeepsTheStatuses();
    void onlyAProvenPidIsWaitedFor_data();
    void onlyAProvenPidIsWaitedFor();
    void damagedLocksNeitherHangNorLockOut_data();
    void damagedLocksNeitherHangNorLockOut();
    void chunkLeftRunningIsNeverRunTwice();
    void terminalCtrlCLetsJobsFinish();
    void managerRunsOneJobPerFolder();
    void managerCancelsAndShutsDown_data();
    void managerCancelsAndShutsDown();

private:
    // Replaced by init() for each test, which deletes the folder of the test before it.
    std::unique_ptr<QTemporaryDir> m_dir;

    QString record() const { return m_dir->filePath("record"); }
    QString store() const { return m_dir->filePath(".quenlor/runs"); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("USERPROFILE", m_dir->path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("ANIMATOR_STANDIN_KEEP", m_dir->filePath("kept"));
        env.insert("ANIMATOR_STANDIN_RECORD", record());
        env.insert("ANIMATOR_STANDIN_NO_OUTPUTS", "1");
        env.remove("GNS_APPLICATION");
        env.remove("QUENLOR_ANIMATOR");
        return env;
    }

    // The arguments of a study of one job per sleep, with the given exit codes.
    QStringList study(const QStringList &sleeps, const QStringList &exits) const
    {
        // With --zip the lists are paired and not crossed: sleeps 300,600 with exits 0,3 give two
        // jobs, not four, so both lists need the same length. The program's path must stay last,
        // because relativeExecutableIsMadeAbsolute() takes off the last argument to put its own
        // there.
        return {m_dir->filePath("job.ses"),
                "--settings",
                m_dir->filePath("standin.xml"),
                "--vary",
                "1. sleep=" + sleeps.join(','),
                "--vary",
                "2. exit=" + exits.join(','),
                "--zip",
                "--exe",
                STANDIN_PATH};
    }

    // The same study run in this process, one job per sleep.
    Setup setup(const QStringList &sleeps) const
    {
        Setup made;
        setSession(made, m_dir->filePath("job.ses"),
                   parseCommandSettings(readAll(m_dir->filePath("standin.xml"))));
        QList<QStringList> loops;
        // Each loop gives one value for each session line: the sleep, then exit code 0.
        for (const QString &sleep : sleeps)
            loops.append({sleep, "0"});
        fillLoops(made.table, loops);
        return made;
    }
    LocalJobsOptions localOptions(int seats) const
    {
        LocalJobsOptions options;
        // The same settings folder that the batch program uses, so store() and the seat files are
        // shared with it.
        options.settingsDir = m_dir->filePath(".quenlor");
        options.executable = STANDIN_PATH;
        options.seats = seats;
        return options;
    }

    // A failed QVERIFY in here leaves only this helper, and the calling test goes on. The child's
    // standard output is forwarded while its standard error stays readable for the test.
    void start(QProcess &process, const QStringList &arguments) const
    {
        process.setProcessEnvironment(environment());
        process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        process.start(BATCH_PATH, arguments);
        QVERIFY(process.waitForStarted());
    }

    // A timeout gives -1 and a crash -2, so neither can be mistaken for an exit code. After a
    // timeout err is left as it was, and the destructor of QProcess kills the child.
    int run(const QStringList &arguments, QByteArray *err = nullptr) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(BATCH_PATH, arguments);
        if (!process.waitForFinished(120000))
            return -1;
        if (err)
            *err = process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    }

    // The names of the runs in the store; a run put elsewhere with --jobs-dir does not appear.
    QStringList runFolders() const { return QDir(store()).entryList(QDir::Dirs | QDir::NoDotAndDotDot); }

    // (start, end, file) of every stand-in, from its record.
    struct Span
    {
        qint64 start = 0;
        qint64 end = 0;
        QString file;
    };
    // Pairs the record's lines by their fourth word: a line "start 100 0001.ses K" opens a span,
    // and the next line with K and another first word closes it at its own time.
    QList<Span> spans() const
    {
        QHash<QString, Span> open;
        QList<Span> done;
        for (const QByteArray &line : readAll(record()).split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            // Passes over the empty piece after the last newline and any line only partly written
            // so far.
            if (words.size() != 4)
                continue;
            const QString key = QString::fromUtf8(words.at(3));
            if (words.at(0) == "start")
                open[key] = {words.at(1).toLongLong(), 0, QString::fromUtf8(words.at(2))};
            else if (open.contains(key)) {
                Span span = open.take(key);
                span.end = words.at(1).toLongLong();
                done.append(span);
            }
        }
        // Starts without an end are kept, so a stopped job still counts as started.
        for (const Span &span : open)
            done.append(span);
        return done;
    }
    // Sweeps over the starts (+1) and ends (-1) in order of time; the highest running sum is the
    // number that ran together.
    int mostAtOnce() const
    {
        QList<QPair<qint64, int>> events;
        for (const Span &span : spans()) {
            events.append({span.start, 1});
            // A span without an end counts as running to the end of time, so it overlaps
            // everything that starts after it.
            events.append({span.end ? span.end : std::numeric_limits<qint64>::max(), -1});
        }
        // At equal times the end sorts first, so spans 0 to 400 and 400 to 800 count as one at a
        // time and not two.
        std::sort(events.begin(), events.end(), [](const auto &a, const auto &b) {
            return a.first < b.first || (a.first == b.first && a.second < b.second);
        });
        int now = 0;
        int most = 0;
        for (const auto &event : events)
            most = std::max(most, now += event.second);
        return most;
    }
    // Counts by file name alone, so equal names from two run folders add up; the tests that use it
    // have one run folder.
    QHash<QString, int> startsPerFile() const
    {
        QHash<QString, int> starts;
        for (const Span &span : spans())
            ++starts[span.file];
        return starts;
    }
    // The first line of a status file is the state or exit code. Further lines, such as the start
    // time and the pid, are cut off here.
    static QByteArray statusOf(const QString &folder, int index)
    {
        return readAll(QStringLiteral("%1/status/%2").arg(folder).arg(index)).split('\n').value(0);
    }
    // Waits with QTest::qWait(), which keeps the event loop going, so jobs run by this very
    // process make progress meanwhile. The condition is tested at least once, even with a limit of
    // 0.
    static bool waitFor(const std::function<bool()> &condition, int ms = 30000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!condition()) {
            if (clock.elapsed() > ms)
                return false;
            QTest::qWait(20);
        }
        return true;
    }
};

void TestRunJobs::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // For the jobs this process runs itself.
    const QProcessEnvironment env = environment();
    // Set anew for each test, because the paths change with the temporary folder.
    for (const char *name :
         {"ANIMATOR_STANDIN_KEEP", "ANIMATOR_STANDIN_RECORD", "ANIMATOR_STANDIN_NO_OUTPUTS"})
        qputenv(name, env.value(name).toLocal8Bit());
    // These settings give the session's two lines the row names sleep and exit, which study()
    // varies as rows 1 and 2.
    QVERIFY(
        writeBytes(m_dir->filePath("standin.xml"),
                   R"(<setting><CMD><ENTRY cmd="standin"><CHECK checkvalue="sleep" checkindex="2" varname="2"
                       varvalue="3"/><CHECK checkvalue="exit" checkindex="2" varname="2" varvalue="3"/></ENTRY></CMD>
                       </setting>)"));
    QVERIFY(writeBytes(m_dir->filePath("job.ses"), "standin sleep 0\nstandin exit 0\n"));
}

void TestRunJobs::runRecordsEveryJob()
{
    QStringList arguments = study({"300", "600", "300", "300", "600"}, {"0", "0", "3", "0", "0"});
    arguments << "--run-jobs"
              << "-j"
              << "2";
    QByteArray err;
    // The run itself works, but job 3 exits with 3, and one failed job makes the whole run end
    // with 1.
    QCOMPARE(run(arguments, &err), 1);
    QCOMPARE(runFolders().size(), 1);
    const QString folder = store() + '/' + runFolders().constFirst();
    QVERIFY2(err.contains(folder.toUtf8()), err.constData());

    const JobsRead jobs = readJobs(folder);
    QVERIFY2(jobs.error.isEmpty(), qPrintable(jobs.error));
    QCOMPARE(jobsSummary(jobs.jobs), "5 jobs: 4 done, 1 failed, 0 running, 0 not run");
    // The list counts from 0 while status and log files count from 1, so this is job 3.
    QCOMPARE(jobs.jobs.at(2).exitCode, 3);
    QVERIFY(!jobs.jobs.at(0).started.isEmpty() && !jobs.jobs.at(0).ended.isEmpty());
    for (int i = 1; i <= 5; ++i)
        QVERIFY(
            readAll(QStringLiteral("%1/logs/%2.log").arg(folder).arg(i)).contains("animator-standin: kept"));
    // Equality checks both sides: the two seats were not exceeded, and they were both used.
    QCOMPARE(mostAtOnce(), 2);

    const RunInfoRead info = readRunInfo(folder);
    QVERIFY2(info.info, qPrintable(info.error));
    QCOMPARE(info.info->first.seats, 2);
    QCOMPARE(info.info->first.chunk, 1);
    QCOMPARE(info.info->first.state, "failed");
    QCOMPARE(info.info->jobs, 5);
    QCOMPARE(info.info->executable, QStringLiteral(STANDIN_PATH));
    QCOMPARE(info.info->sessionPath, m_dir->filePath("job.ses"));
    QCOMPARE(info.info->sessionSha256.size(), 64);
    QVERIFY(!info.info->first.ended.isEmpty());
    QVERIFY(info.info->first.commandLine.contains("--run-jobs"));
    // The counts went into the record with the end, so a list believes them.
    const auto counts = trustedCounts(folder, *info.info);
    QVERIFY(counts);
    QCOMPARE(QList<int>({counts->done, counts->failed, counts->running, counts->notRun}),
             QList<int>({4, 1, 0, 0}));
    QString error;
    const auto setup = readGuiStateFile(folder + "/setup.qxml", &error);
    QVERIFY2(setup, qPrintable(error));
    QCOMPARE(setup->fileType, "Content");
    QCOMPARE(setup->lines, QStringList({"standin sleep 0", "standin exit 0"}));

    // Every job done: 0, in a folder of the user's choice.
    arguments = study({"0", "0"}, {"0", "0"});
    arguments << "--run-jobs"
              << "--jobs-dir" << m_dir->filePath("mine") << "-j"
              << "1";
    // The folder given with --jobs-dir lies outside the store, so the store still has one run
    // afterwards.
    QCOMPARE(run(arguments), 0);
    QVERIFY(allDone(readJobs(m_dir->filePath("mine")).jobs));
    QCOMPARE(readRunInfo(m_dir->filePath("mine")).info->first.state, "done");
    QCOMPARE(runFolders().size(), 1);

    QByteArray out;
    QProcess list;
    list.setProcessEnvironment(environment());
    list.start(BATCH_PATH, {"--runs"});
    QVERIFY(list.waitForFinished());
    out = list.readAllStandardOutput();
    QVERIFY2(out.startsWith(QByteArray(folder.toUtf8() + '\t')), out.constData());
    // Each line of the list starts with the folder and ends with the session's name and the
    // summary, parted by tabs.
    QVERIFY(out.contains("\tjob\t5 jobs: 4 done, 1 failed, 0 running, 0 not run\n"));
}

void TestRunJobs::seatsHoldAcrossProcesses()
{
    QProcess first;
    QProcess second;
    // Two processes with four jobs each, and the limit given once as -j and once as --seats. If
    // each process counted by itself, up to four jobs could run together.
    QStringList arguments = study({"400", "400", "400", "400"}, {"0", "0", "0", "0"});
    start(first, arguments + QStringList{"--run-jobs", "-j", "2"});
    start(second, arguments + QStringList{"--run-jobs", "--seats", "2"});
    QVERIFY(first.waitForFinished(60000));
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(spans().size(), 8);
    QCOMPARE(mostAtOnce(), 2);
    QCOMPARE(runFolders().size(), 2);
}

// The done marker's path is quoted with apostrophes in the session lines:
// one in the folder would end the quote, and the marker land elsewhere.
void TestRunJobs::chunksRefuseAnApostrophe()
{
    const QString folder = m_dir->filePath("o'brien/run");
    QByteArray err;
    // Three jobs in chunks of two give a first Animator start with two loops, which is the case
    // that needs a marker.
    QCOMPARE(run(study({"0", "0", "0"}, {"0", "0", "0"}) +
                     QStringList{"--run-jobs", "--jobs-dir", folder, "--chunk", "2"},
                 &err),
             1);
    QVERIFY2(err.contains("apostrophe"), err.constData());
    // "o" is the part of the path in front of the apostrophe, where a quote that ended early would
    // put the marker.
    QVERIFY(!QFileInfo::exists(m_dir->filePath("o")));
    QVERIFY(!QFileInfo::exists(folder + "/jobs.tsv"));
    // One loop per start needs no marker.
    QCOMPARE(run(study({"0", "0"}, {"0", "0"}) + QStringList{"--run-jobs", "--jobs-dir", folder}, &err), 0);
}

// Jobs start in their run directories, where "./animator" is no file.
void TestRunJobs::relativeExecutableIsMadeAbsolute()
{
    QVERIFY(QFile::copy(STANDIN_PATH, m_dir->filePath("animator")));
    QStringList arguments = study({"0", "0"}, {"0", "0"});
    // Takes STANDIN_PATH off the end, so that the relative path becomes the value of --exe.
    arguments.removeLast();
    arguments << "./animator"
              << "--run-jobs"
              << "--jobs-dir" << m_dir->filePath("rel");
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setWorkingDirectory(m_dir->path());
    process.start(BATCH_PATH, arguments);
    QVERIFY(process.waitForFinished(120000));
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    QVERIFY(allDone(readJobs(m_dir->filePath("rel")).jobs));
    // The record holds the absolute path, so a later resume does not depend on the directory it is
    // started from.
    QCOMPARE(readRunInfo(m_dir->filePath("rel")).info->executable, m_dir->filePath("animator"));
}

void TestRunJobs::resumeAfterKillRunsOnlyWhatIsNotDone_data()
{
    QTest::addColumn<bool>("afterTheyEnded"); // else while the Animators left running still run
    QTest::newRow("resumed while they run") << false;
    QTest::newRow("resumed after they ended") << true;
}

void TestRunJobs::resumeAfterKillRunsOnlyWhatIsNotDone()
{
    QFETCH(bool, afterTheyEnded);
    QProcess runner;
    // With two seats jobs 1 and 2 go first, then 3 and 4, and 5 takes the seat of job 3. So job 3
    // is done while 4 and 5 sleep for 4 and 3 seconds, which is the moment of the kill.
    start(runner, study({"300", "300", "300", "4000", "3000", "300"}, {"0", "0", "0", "0", "0", "0"}) +
                      QStringList{"--run-jobs", "-j", "2"});
    QVERIFY(waitFor([&] { return runFolders().size() == 1; }));
    const QString folder = store() + '/' + runFolders().constFirst();
    // Killed with jobs 4 and 5 running, both long enough to outlast a loaded
    // machine: their Animators live on and their statuses say running (with
    // the pid, written just after the start).
    QVERIFY(waitFor([&] {
        return statusOf(folder, 4) == "running" && statusOf(folder, 5) == "running" &&
               statusOf(folder, 3) == "0";
    }));
    ::kill(pid_t(runner.processId()), SIGKILL);
    // The state is asked first, because waitForFinished() returns false for a process whose end
    // was already noticed.
    QVERIFY(runner.state() == QProcess::NotRunning || runner.waitForFinished());
    // What the killed run counted is not believed: its jobs ended without it.
    QVERIFY(readRunInfo(folder).info->counts);
    QVERIFY(!trustedCounts(folder, *readRunInfo(folder).info));
    QStringList doneBefore;
    // Session files are named by the job's number in four digits, so job 3 is 0003.ses.
    for (int i = 1; i <= 6; ++i)
        if (statusOf(folder, i) == "0")
            doneBefore.append(QStringLiteral("%1.ses").arg(i, 4, 10, QLatin1Char('0')));
    // Makes sure that the kill came in time; with job 4 already done the test would prove nothing.
    QVERIFY(!doneBefore.contains("0004.ses"));
    if (afterTheyEnded) {
        // Nothing of Quenlor's saw them end: only their own marks tell.
        QVERIFY(waitFor(
            [&] {
                const QList<Span> all = spans();
                return std::all_of(all.cbegin(), all.cend(), [](const Span &span) { return span.end > 0; });
            },
            60000));
        QCOMPARE(statusOf(folder, 4), QByteArray("running"));
    }

    QByteArray err;
    QCOMPARE(run({"--resume", folder, "-j", "2", "--exe", STANDIN_PATH}, &err), 0);
    QVERIFY2(allDone(readJobs(folder).jobs), err.constData());
    const QHash<QString, int> starts = startsPerFile();
    for (const QString &file : doneBefore)
        QCOMPARE(starts.value(file), 1);
    // The Animators left running were waited for, and what they finished is
    // done: every job ran once.
    for (int i = 1; i <= 6; ++i)
        QCOMPARE(starts.value(QStringLiteral("%1.ses").arg(i, 4, 10, QLatin1Char('0'))), 1);
    // The Animators left behind still take part in the limit: beside two of them the resumed run
    // must not start a third.
    QVERIFY(mostAtOnce() <= 2);
    const RunInfoRead info = readRunInfo(folder);
    QVERIFY(info.info);
    // A killed process cannot write its own end, so the end stays empty and the resume adds only
    // the state.
    QCOMPARE(info.info->first.ended, QString());
    // The killed start gets a state, and the rerun names its jobs.
    QCOMPARE(info.info->first.state, QString("killed"));
    QCOMPARE(info.info->reruns.size(), 1);
    QVERIFY(!info.info->reruns.at(0).ended.isEmpty());
    // Job 4 belongs to the rerun although no second Animator was started for it, because the rerun
    // waited for it and settled its status.
    QVERIFY(info.info->reruns.at(0).jobs.contains(4));
    QCOMPARE(trustedCounts(folder, *info.info).value_or(RunCounts()).done, 6);
    for (const QString &file : doneBefore)
        QVERIFY(!info.info->reruns.at(0).jobs.contains(file.left(4).toInt()));

    // Every job done: a resume starts nothing and records no rerun.
    QCOMPARE(run({"--resume", folder, "--exe", STANDIN_PATH}, &err), 0);
    QCOMPARE(readRunInfo(folder).info->reruns.size(), 1);

    // A record naming another program: it is not started on the record's word.
    const QString marker = folder + "/../planted-ran";
    const QString planted = folder + "/../planted.sh";
    QFile script(planted);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\ntouch '" + marker.toUtf8() + "'\n");
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));
    QVERIFY(!updateRunInfo(folder, [&planted](RunInfo &record) { record.executable = planted; }));
    // Turns job 6 back into a failed one. With every job done the resume would have nothing to
    // start, and the refusal could not show.
    QFile status(folder + "/status/6");
    QVERIFY(status.open(QIODevice::WriteOnly | QIODevice::Truncate));
    status.write("3\n");
    status.close();
    QProcessEnvironment env = environment();
    env.remove("QUENLOR_ANIMATOR");
    QProcess resume;
    resume.setProcessEnvironment(env);
    // No --exe is given here, so the record's own entry is the only program named.
    resume.start(BATCH_PATH, {"--resume", folder});
    QVERIFY(resume.waitForFinished(120000));
    QVERIFY(resume.exitCode() != 0);
    QVERIFY2(resume.readAllStandardError().contains("started only when you give it"), "no refusal");
    QVERIFY(!QFileInfo::exists(marker));
}

void TestRunJobs::twoResumesOfOneFolder()
{
    // Job 3 exits with 4, which leaves exactly one job for the resumes to fight over.
    QCOMPARE(run(study({"0", "0", "5"}, {"0", "0", "4"}) + QStringList{"--run-jobs", "-j", "1"}), 1);
    const QString folder = store() + '/' + runFolders().constFirst();
    // The failed job now runs for a while; the second resume finds the folder taken.
    QVERIFY(writeBytes(folder + "/0003.ses", "standin sleep 1500\n"));
    QProcess first;
    start(first, {"--resume", folder, "--exe", STANDIN_PATH});
    QVERIFY(waitFor([&] { return statusOf(folder, 3) == "running"; }));
    QByteArray err;
    QCOMPARE(run({"--resume", folder, "--exe", STANDIN_PATH}, &err), 1);
    QVERIFY2(err.contains("another Quenlor process"), err.constData());
    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(first.exitCode(), 0);
    // One start in the first run and one in the resume that held the folder; the refused resume
    // added none.
    QCOMPARE(startsPerFile().value("0003.ses"), 2);
}

void TestRunJobs::chunkEndingEarlyFailsTheRest()
{
    // Chunks of two make three Animator starts: jobs 1 and 2, jobs 3 and 4, job 5. Job 3 ends its
    // Animator with 4, so job 4 gets no turn.
    QStringList arguments = study({"0", "0", "0", "0", "0"}, {"0", "0", "4", "0", "0"});
    arguments << "--run-jobs"
              << "-j"
              << "1"
              << "--chunk"
              << "2";
    QCOMPARE(run(arguments), 1);
    const QString folder = store() + '/' + runFolders().constFirst();
    QList<QByteArray> states;
    for (int i = 1; i <= 5; ++i)
        states.append(statusOf(folder, i));
    // Job 4 takes over the exit code of job 3, while job 5, in a chunk of its own, is not touched.
    QCOMPARE(states, QList<QByteArray>({"0", "0", "4", "4", "0"}));
    QCOMPARE(spans().size(), 3);
    // The log of a job that had no turn points to the log of the one that ended the chunk.
    QVERIFY(readAll(folder + "/logs/4.log").contains("3.log"));
    QCOMPARE(readRunInfo(folder).info->first.chunk, 2);
}

void TestRunJobs::cancelOnceAndTwice_data()
{
    QTest::addColumn<int>("cancels");
    QTest::addColumn<QList<QByteArray>>("states");
    QTest::newRow("once: the running ones finish") << 1 << QList<QByteArray>({"0", "0", "", ""});
    // 143 is 128 + 15, the usual way to write an end by SIGTERM. The empty statuses belong to jobs
    // that were not started.
    QTest::newRow("twice: they are stopped") << 2 << QList<QByteArray>({"143", "143", "", ""});
}

void TestRunJobs::cancelOnceAndTwice()
{
    QFETCH(int, cancels);
    QFETCH(QList<QByteArray>, states);
    QProcess runner;
    start(runner, study({"2000", "2000", "2000", "2000"}, {"0", "0", "0", "0"}) +
                      QStringList{"--run-jobs", "-j", "2"});
    QVERIFY(waitFor([&] { return runFolders().size() == 1; }));
    const QString folder = store() + '/' + runFolders().constFirst();
    QVERIFY(waitFor([&] { return statusOf(folder, 1) == "running" && statusOf(folder, 2) == "running"; }));
    for (int i = 0; i < cancels; ++i) {
        ::kill(pid_t(runner.processId()), SIGINT);
        // The pause lets the runner handle the first signal before the second comes; two signals
        // of one kind pending together would arrive as one.
        QTest::qWait(300);
    }
    QVERIFY(runner.state() == QProcess::NotRunning || runner.waitForFinished(30000));
    // A cancelled run ends with 1 even when the jobs it had started all ended well.
    QCOMPARE(runner.exitCode(), 1);
    QList<QByteArray> found;
    for (int i = 1; i <= 4; ++i)
        found.append(statusOf(folder, i));
    QCOMPARE(found, states);
    const RunInfoRead info = readRunInfo(folder);
    QVERIFY(info.info && !info.info->first.ended.isEmpty());
    QCOMPARE(info.info->first.state, "cancelled");
}

void TestRunJobs::badInputIsRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("-j 0") << QStringList{"-j", "0"} << 2 << "--seats takes a whole number from 1";
    QTest::newRow("-j -1") << QStringList{"-j", "-1"} << 2 << "--seats takes a whole number from 1";
    QTest::newRow("--chunk 0") << QStringList{"--chunk", "0"} << 2 << "--chunk takes a whole number from 1";
    QTest::newRow("no exe") << QStringList{"NOEXE"} << 2 << "--run-jobs needs --exe";
    QTest::newRow("foreign folder") << QStringList{"RESUME", "foreign"} << 1
                                    << "foreign/run.json: not a regular";
    QTest::newRow("damaged record") << QStringList{"RESUME", "damaged"} << 1 << "damaged/run.json: damaged";
    QTest::newRow("damaged jobs") << QStringList{"RESUME", "badjobs"} << 1 << "badjobs/jobs.tsv: line 2";
}

void TestRunJobs::badInputIsRefused()
{
    // The words RESUME and NOEXE are not options; they choose below how the whole command line is
    // built. Other rows are added to a working --run-jobs line, and their later value has to be
    // refused.
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, message);
    for (const char *name : {"foreign", "damaged", "badjobs"})
        QVERIFY(QDir().mkpath(m_dir->filePath(name)));
    // The JSON lacks its closing brace, so it fails to parse, while the folder named foreign has
    // no record at all.
    QVERIFY(writeBytes(m_dir->filePath("damaged/run.json"), "{\"format\": \"quenlor-run\""));
    QVERIFY(writeBytes(m_dir->filePath("badjobs/jobs.tsv"), "index\tdirectory\tloop\tfile\nx\n"));
    RunInfo info;
    // A valid record is needed here, or the resume would stop at run.json and not get as far as
    // the second line of jobs.tsv.
    QVERIFY(!writeRunInfo(m_dir->filePath("badjobs"), info));
    QStringList full;
    if (arguments.value(0) == "RESUME")
        full = {"--resume", m_dir->filePath(arguments.at(1)), "--exe", STANDIN_PATH};
    else if (arguments.value(0) == "NOEXE")
        full = {m_dir->filePath("job.ses"), "--settings", m_dir->filePath("standin.xml"), "--run-jobs"};
    else
        full = study({"0"}, {"0"}) + QStringList{"--run-jobs"} + arguments;
    QByteArray err;
    QCOMPARE(run(full, &err), status);
    QVERIFY2(err.contains(message.toUtf8()), err.constData());
    // Whatever the reason for the refusal, it comes before any job is started.
    QVERIFY(spans().isEmpty());
}

void TestRunJobs::memoryGuardHoldsJobsBack_data()
{
    QTest::addColumn<qint64>("floor");
    QTest::addColumn<bool>("held");
    QTest::newRow("more free memory asked than any machine has")
        << std::numeric_limits<qint64>::max() << true;
    QTest::newRow("a floor every machine clears") << qint64(1) << false;
}

void TestRunJobs::memoryGuardHoldsJobsBack()
{
    QFETCH(qint64, floor);
    QFETCH(bool, held);
    // A negative number means that the free memory is unknown, and then the guard has nothing to
    // compare with the floor.
    if (availableMemoryBytes() < 0)
        QSKIP("the free memory cannot be told here");
    LocalJobsOptions options = localOptions(2);
    options.freeMemoryFloor = floor;
    LocalJobs jobs(options);
    const QString folder = m_dir->filePath("held");
    // startNew() returns an error text, so an empty string means that the run has begun. The jobs
    // then need this thread's event loop, which the waits below keep going.
    QCOMPARE(jobs.startNew(setup({"0", "0", "0"}), folder, false), QString());
    if (held) {
        // Once the pool said why it waits, it had its chance to start a job.
        QVERIFY(QTest::qWaitFor([&] { return jobs.progress().waitingForMemory; }, 30000));
        QVERIFY(progressText(jobs.progress()).contains("waiting for free memory"));
        QVERIFY(spans().isEmpty());
        QCOMPARE(statusOf(folder, 1), QByteArray());
        jobs.cancel();
    }
    QVERIFY(QTest::qWaitFor([&] { return !jobs.isRunning(); }, 60000));
    QCOMPARE(jobs.exitStatus(), held ? 1 : 0);
    QCOMPARE(spans().size(), held ? 0 : 3);
    QCOMPARE(readRunInfo(folder).info->first.state, held ? "cancelled" : "done");
}

void TestRunJobs::memoryFloorOfTheSetting_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("floor");
    QTest::newRow("the default 5% of 16 GB") << 5 << qint64(16000000000) << qint64(800000000);
    QTest::newRow("0%: no guard") << 0 << (qint64(16) << 30) << qint64(0);
    QTest::newRow("the machine's size unknown: no guard") << 5 << qint64(-1) << qint64(0);
}

void TestRunJobs::memoryFloorOfTheSetting()
{
    QFETCH(int, percent);
    QFETCH(qint64, total);
    QFETCH(qint64, floor);
    LocalJobsSettings settings;
    settings.freeMemoryPercent = percent;
    // 5% of 16,000,000,000 is 800,000,000. Both a percentage of 0 and an unknown size (-1) give a
    // floor of 0, which switches the guard off.
    QCOMPARE(freeMemoryFloor(settings, total), floor);
    // As the settings dialog stores it.
    QCOMPARE(writeLocalJobsSettings(m_dir->path(), settings), std::nullopt);
    QCOMPARE(readLocalJobsSettings(m_dir->path()).freeMemoryPercent, percent);
}

// The window going (closed, its jobs stopped) used to leave run.json without
// an end, as if the run still went on.
void TestRunJobs::endRecordedWhenClosedWhileRunning()
{
    const QString folder = m_dir->filePath("closed");
    auto jobs = std::make_unique<LocalJobs>(localOptions(1));
    // One seat and a first job of 20 s: the object is destroyed while job 1 runs and job 2 still
    // waits.
    QCOMPARE(jobs->startNew(setup({"20000", "0"}), folder, false), QString());
    QVERIFY(waitFor([&] { return statusOf(folder, 1) == "running"; }));
    // The destructor stops the job and writes its status and the run's end before it returns, so
    // the checks below need no waiting.
    jobs.reset();
    QCOMPARE(statusOf(folder, 1), "143");
    QCOMPARE(statusOf(folder, 2), QByteArray());
    const RunInfoRead info = readRunInfo(folder);
    QVERIFY2(info.info, qPrintable(info.error));
    QVERIFY(!info.info->first.ended.isEmpty());
    QCOMPARE(info.info->first.state, "cancelled");
    const auto counts = trustedCounts(folder, *info.info);
    QVERIFY(counts);
    // The stopped job counts as failed and the one that never started as not run: 1 failed, 0
    // running, 1 not run.
    QCOMPARE(QList<int>({counts->failed, counts->running, counts->notRun}), QList<int>({1, 0, 1}));
    // The seat is given back too; otherwise the next run would find its file still there.
    QVERIFY(!QFileInfo::exists(m_dir->filePath(".quenlor/seats/seat0.lock")));
}

void TestRunJobs::onlyChunkFilesAreRemoved_data()
{
    QTest::addColumn<bool>("chunksIsALink");
    QTest::newRow("links and a file of the user's inside chunks/") << false;
    QTest::newRow("chunks/ a link to an outside folder") << true;
}

// A new run in a folder cleared its chunks/ whole, through a link in its place.
void TestRunJobs::onlyChunkFilesAreRemoved()
{
    QFETCH(bool, chunksIsALink);
    const QString folder = m_dir->filePath("chunked");
    const QString outside = m_dir->filePath("outside");
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(writeBytes(outside + "/keep.txt", "keep\n"));
    QVERIFY(writeBytes(m_dir->filePath("victim.txt"), "victim\n"));
    QStringList arguments = study({"0", "0", "0"}, {"0", "0", "0"});
    arguments << "--run-jobs"
              << "--jobs-dir" << folder << "-j"
              << "1"
              << "--chunk"
              << "2";
    QCOMPARE(run(arguments), 0);
    // A finished run takes its chunks folder away, so the second run meets only what is planted
    // below.
    QVERIFY(!QFileInfo::exists(folder + "/chunks"));

    if (chunksIsALink) {
        QVERIFY(QFile::link(outside, folder + "/chunks"));
    } else {
        QVERIFY(QDir().mkpath(folder + "/chunks"));
        QVERIFY(writeBytes(folder + "/chunks/mine.txt", "mine\n"));
        QVERIFY(QFile::link(outside, folder + "/chunks/outside"));
        // A marker's name planted as a link: Animator would write through it.
        QVERIFY(QFile::link(m_dir->filePath("victim.txt"), folder + "/chunks/1.done"));
    }
    // The same command again in the same folder, which now has to deal with the planted entries
    // before it can write its own chunk files.
    QCOMPARE(run(arguments), 0);
    QVERIFY(allDone(readJobs(folder).jobs));
    QCOMPARE(readAll(outside + "/keep.txt"), "keep\n");
    QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"keep.txt"});
    QCOMPARE(readAll(m_dir->filePath("victim.txt")), "victim\n");
    if (chunksIsALink) {
        // The link itself was replaced or removed, while the folder it pointed to kept its file,
        // as checked above.
        QVERIFY(!QFileInfo(folder + "/chunks").isSymLink());
    } else {
        QCOMPARE(readAll(folder + "/chunks/mine.txt"), "mine\n");
        QVERIFY(QFileInfo(folder + "/chunks/outside").isSymLink());
        // The planted 1.done is gone, since the run uses that name itself; the user's file and the
        // user's link stay. QDir::System makes the listing show links without a target as well.
        QCOMPARE(QDir(folder + "/chunks").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                 (QStringList{"mine.txt", "outside"}));
    }
}

void TestRunJobs::nothingIsWrittenThroughALink_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<bool>("fresh"); // a new --run-jobs over the earlier split, else --resume
    QTest::addColumn<QString>("refusal");
    QTest::newRow("resume: logs/3.log a link") << "logs/3.log" << false << "";
    QTest::newRow("new run: logs/5.log a link past the earlier jobs") << "logs/5.log" << true << "";
    QTest::newRow("resume: logs/ a link") << "logs" << false << "/logs is a link";
    QTest::newRow("resume: status/ a link") << "status" << false << "/status is a link";
}

// A link planted in a run folder had the run write through it: the log
// emptied or overwrote its target, and linked folders took the run's files.
void TestRunJobs::nothingIsWrittenThroughALink()
{
    QFETCH(QString, planted);
    QFETCH(bool, fresh);
    QFETCH(QString, refusal);
    const QString folder = m_dir->filePath("linked");
    const QString outside = m_dir->filePath("outside");
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(writeBytes(m_dir->filePath("victim.txt"), "victim\n"));
    const QStringList first =
        study({"0", "0", "0"}, {"0", "0", "4"}) + QStringList{"--run-jobs", "--jobs-dir", folder, "-j", "1"};
    // Job 3 exits with 4, so the run ends with 1 and a later resume has one job to do.
    QCOMPARE(run(first), 1);
    const QString path = folder + '/' + planted;
    if (planted.endsWith(".log")) {
        // QFile::link() does not replace an existing file, so the old log goes first. For
        // logs/5.log there is none yet, as the first run had three jobs, and the result is
        // therefore not checked.
        QFile::remove(path);
        QVERIFY(QFile::link(m_dir->filePath("victim.txt"), path));
    } else {
        QVERIFY(QDir(path).removeRecursively());
        QVERIFY(QFile::link(outside, path));
    }
    // Job 3 can now succeed, so in the rows without a refusal the resume can end with 0.
    QVERIFY(writeBytes(folder + "/0003.ses", "standin exit 0\n"));
    QByteArray err;
    // A fresh run has five jobs over the earlier three, so it reaches job 5, whose log is planted;
    // a resume reruns job 3 alone.
    const int status = fresh ? run(study({"0", "0", "0", "0", "0"}, {"0", "0", "0", "0", "0"}) +
                                       QStringList{"--run-jobs", "--jobs-dir", folder, "-j", "1"},
                                   &err)
                             : run({"--resume", folder, "-j", "1", "--exe", STANDIN_PATH}, &err);
    QCOMPARE(readAll(m_dir->filePath("victim.txt")), "victim\n");
    // Hidden and system entries are listed as well, so a lock or temporary file written through
    // the link would be found too.
    QVERIFY(QDir(outside).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
    if (refusal.isEmpty()) {
        QVERIFY2(status == 0, err.constData());
        // The planted link has made way for a regular file, which holds the job's own output.
        QVERIFY(!QFileInfo(path).isSymLink());
        QVERIFY(readAll(path).contains("animator-standin: kept"));
    } else {
        QCOMPARE(status, 1);
        QVERIFY2(err.contains(refusal.toUtf8()), err.constData());
    }
}

// Two --run-jobs started together into one new folder: one of them wrote its
// job list after the other had begun writing its jobs, so the record named
// jobs that never ran there.
void TestRunJobs::folderLockedBeforeAnythingIsWritten()
{
    // Another Quenlor process that has just taken the folder and written nothing yet.
    const QString held = m_dir->filePath("held");
    QVERIFY(QDir().mkpath(held));
    // This test plays the other process by holding the folder's lock itself.
    AdvisoryLock::Attempt lock = AdvisoryLock::take(held + "/.jobs.lock");
    QCOMPARE(lock.outcome, AdvisoryLock::Outcome::Locked);
    QByteArray err;
    QCOMPARE(run(study({"0"}, {"0"}) + QStringList{"--run-jobs", "--jobs-dir", held}, &err), 1);
    QVERIFY2(err.contains("is being run by another Quenlor process"), err.constData());
    // The refused run left nothing behind: the lock file of its holder is the only entry, hidden
    // ones included.
    QCOMPARE(QDir(held).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{".jobs.lock"});
    // Gives the lock back before the races below, which use folders of their own.
    lock.lock.reset();

    // Which process comes first varies from one trial to the next, hence more than one.
    for (int trial = 0; trial < 3; ++trial) {
        const QString folder = m_dir->filePath(QStringLiteral("race%1").arg(trial));
        QProcess two;
        QProcess three;
        two.setProcessChannelMode(QProcess::SeparateChannels);
        // Studies of two and three jobs, so a mix of both would show as a job count that does not
        // match the files.
        start(two, study({"0", "0"}, {"0", "0"}) + QStringList{"--run-jobs", "--jobs-dir", folder});
        start(three,
              study({"0", "0", "0"}, {"0", "0", "0"}) + QStringList{"--run-jobs", "--jobs-dir", folder});
        QVERIFY(two.waitForFinished(60000) && three.waitForFinished(60000));
        // Whichever ran last, the record and its files agree.
        const JobsRead jobs = readJobs(folder);
        QVERIFY2(jobs.error.isEmpty(), qPrintable(jobs.error));
        QVERIFY(allDone(jobs.jobs));
        QCOMPARE(readRunInfo(folder).info->jobs, int(jobs.jobs.size()));
        QCOMPARE(QDir(folder).entryList({"*.ses"}, QDir::Files).size(), jobs.jobs.size());
        // One process may find the folder taken and be refused, or both may run one after the
        // other, but at least one has to succeed.
        QVERIFY(two.exitCode() == 0 || three.exitCode() == 0);
    }
}

void TestRunJobs::fullDiskKeepsTheStatuses_data()
{
    QTest::addColumn<bool>("filledByTheJob");
    QTest::newRow("full before the resume") << false;
    QTest::newRow("filled by the first job") << true;
}

// A full disk left empty statuses behind while --resume counted the jobs
// done, and a lock it could not write made it say another process ran them.
void TestRunJobs::fullDiskKeepsTheStatuses()
{
    QFETCH(bool, filledByTheJob);
    const QString disk = m_dir->filePath("disk");
    QVERIFY(QDir().mkpath(disk));
    // Mounting needs root, so it is not even tried without it. The mount is limited to 512 KiB,
    // which makes it quick to fill.
    if (::geteuid() != 0 ||
        ::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=512k") != 0)
        QSKIP("a small tmpfs cannot be mounted here");
    // Its destructor takes the mount away on each way out of the test, also when a QVERIFY returns
    // early, and so before the temporary folder is deleted. MNT_DETACH detaches it even while
    // something still uses it.
    struct Unmount
    {
        QByteArray path;
        ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
    } unmount{QFile::encodeName(disk)};
    const QString folder = disk + "/run";
    // All four jobs fail with 3 while there is still room, so each has a whole status on disk and
    // the resume has work to do.
    QCOMPARE(run(study({"0", "0", "0", "0"}, {"3", "3", "3", "3"}) +
                 QStringList{"--run-jobs", "--jobs-dir", folder, "-j", "1"}),
             1);
    QStringList resume{"--resume", folder, "-j", "1", "--exe", STANDIN_PATH};
    if (filledByTheJob) {
        // An Animator whose output takes the last of the disk, then ends well.
        const QString filler = m_dir->filePath("filler.sh");
        QVERIFY(writeBytes(filler, "#!/bin/sh\nhead -c 4194304 /dev/zero >> '" + disk.toUtf8() +
                                       "/filled' 2>/dev/null\nexit 0\n"));
        QVERIFY(QFile::setPermissions(filler, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // Follows the --exe already in the list; this row counts on the later one taking effect.
        resume << "--exe" << filler;
    } else {
        QFile filled(disk + "/filled");
        // Unbuffered, so a write that no longer fits comes back short at once, and not only when
        // the file is closed.
        QVERIFY(filled.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        // Ends at the first block that does not fit whole. The check against 1 MiB stops the loop
        // should the limit of the mount not hold.
        while (filled.write(QByteArray(4096, 'x')) == 4096)
            QVERIFY(filled.size() < (1 << 20));
    }
    QByteArray err;
    QCOMPARE(run(resume, &err), 1);
    QVERIFY2(err.contains("no space left on device"), err.constData());
    // A full disk must be reported as such, neither as a folder in use by someone else nor as a
    // finished run.
    QVERIFY2(!err.contains("another Quenlor process") && !err.contains("4/4 done"), err.constData());
    const JobsRead jobs = readJobs(folder);
    QVERIFY2(jobs.error.isEmpty(), qPrintable(jobs.error));
    // Each status is the last one written whole: the earlier run's, or the
    // start of a job whose end found the disk full (a job whose own files
    // gave back the room for it may have ended well).
    for (int i = 1; i <= 4; ++i) {
        const QByteArray status = statusOf(folder, i);
        // In the first row nothing can be written, so the old 3 must survive; in the second a job
        // may have got as far as running or 0. An empty status is wrong in both.
        QVERIFY2(status == "3" || (filledByTheJob && (status == "running" || status == "0")),
                 status.constData());
    }
    QVERIFY(!allDone(jobs.jobs));
}

void TestRunJobs::onlyAProvenPidIsWaitedFor_data()
{
    QTest::addColumn<QString>("owner");
    QTest::addColumn<bool>("waits");
    QTest::newRow("pid 1 with a made-up start") << "pid 1\npidstart 12345\n" << false;
    QTest::newRow("pid 1 without a start") << "pid 1\n" << false;
    // 4294967297 is 2 to the 32nd plus 1, so a number cut to 32 bits would name process 1.
    QTest::newRow("a pid past 32 bits, 1 when cut") << "pid 4294967297\npidstart 1\n" << false;
    QTest::newRow("a live process of another start") << "LIVE WRONG" << false;
    QTest::newRow("a live orphan that never ends") << "LIVE" << true;
}

// A status naming pid 1, or a process that never ends, had --resume wait
// for ever, deaf to Ctrl-C.
void TestRunJobs::onlyAProvenPidIsWaitedFor()
{
    QFETCH(QString, owner);
    QFETCH(bool, waits);
    QCOMPARE(run(study({"0", "0"}, {"0", "4"}) + QStringList{"--run-jobs", "-j", "1"}), 1);
    const QString folder = store() + '/' + runFolders().constFirst();
    // Job 2 failed in the first run; with this file it succeeds as soon as the resume starts it.
    QVERIFY(writeBytes(folder + "/0002.ses", "standin exit 0\n"));
    QProcess orphan;
    // LIVE rows get a real process, a sleep that outlasts the test, and the owner lines are built
    // from its pid.
    if (owner.startsWith("LIVE")) {
        orphan.start("sleep", {"1000"});
        QVERIFY(orphan.waitForStarted());
        // The start mark tells a process from a later one that got the same pid. One more digit
        // gives a mark that does not match, as if the pid had been used again.
        const QString mark = processStartMark(orphan.processId());
        QVERIFY(!mark.isEmpty());
        owner = QStringLiteral("pid %1\npidstart %2\n")
                    .arg(orphan.processId())
                    .arg(owner.endsWith("WRONG") ? mark + "1" : mark);
    }
    // Written as an interrupted run would leave it: the state, the start time and then the owner
    // lines of the row.
    QVERIFY(writeBytes(folder + "/status/2", "running\nstarted 2026-12-18T00:00:00Z\n" + owner.toUtf8()));
    QProcess resume;
    resume.setProcessEnvironment(environment());
    resume.start(BATCH_PATH, {"--resume", folder, "--exe", STANDIN_PATH});
    QVERIFY(resume.waitForStarted());
    if (waits) {
        QByteArray err;
        // Standard error arrives in pieces, so it is collected over the rounds and searched as a
        // whole.
        QVERIFY(waitFor([&] {
            err += resume.readAllStandardError();
            return err.contains(QStringLiteral("(pid %1)").arg(orphan.processId()).toUtf8());
        }));
        QVERIFY2(err.contains("waiting for the Animator an earlier run left running"), err.constData());
        ::kill(pid_t(resume.processId()), SIGINT);
        QVERIFY(resume.waitForFinished(30000));
        QCOMPARE(resume.exitCode(), 1);
        // The orphan still runs when the resume is interrupted, so the status must keep naming it
        // for the next resume.
        QCOMPARE(statusOf(folder, 2), "running");
        QVERIFY(!startsPerFile().contains("0002.ses") || startsPerFile().value("0002.ses") == 1);
    } else {
        QVERIFY(resume.waitForFinished(60000));
        QVERIFY2(resume.exitCode() == 0, resume.readAllStandardError().constData());
        // An owner that is not proven is not waited for: the job is run right away, and its new
        // status replaces the planted one.
        QCOMPARE(statusOf(folder, 2), "0");
    }
    // In the rows without a live process this does nothing, since the orphan was not started.
    orphan.kill();
    orphan.waitForFinished();
}

void TestRunJobs::damagedLocksNeitherHangNorLockOut_data()
{
    QTest::addColumn<QString>("lock");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("refusal");
    // Each of the three locks is tried with both contents, and an empty refusal means that the
    // resume has to work regardless.
    for (const char *kind : {"empty", "random"}) {
        QTest::addRow("seat lock %s", kind) << "SEAT" << kind << "";
        QTest::addRow("folder lock %s", kind) << ".jobs.lock" << kind << "";
        QTest::addRow("run.json lock %s", kind) << "run.json.lock" << kind << "";
    }
    QTest::newRow("seat lock a folder") << "SEAT"
                                        << "folder"
                                        << "seat0.lock: not a regular file";
    QTest::newRow("seat lock a pipe") << "SEAT"
                                      << "fifo"
                                      << "seat0.lock: not a regular file";
    QTest::newRow("folder lock a pipe") << ".jobs.lock"
                                        << "fifo"
                                        << ".jobs.lock: not a regular file";
}

// Empty, random, folder and pipe lock files made Run Jobs wait for ever, or
// refused a folder for good.
void TestRunJobs::damagedLocksNeitherHangNorLockOut()
{
    QFETCH(QString, lock);
    QFETCH(QString, kind);
    QFETCH(QString, refusal);
    QCOMPARE(run(study({"0", "0"}, {"0", "4"}) + QStringList{"--run-jobs", "-j", "2"}), 1);
    const QString folder = store() + '/' + runFolders().constFirst();
    // Leaves the failed job 2 to be run again, so the resume really needs the folder, a seat and
    // the record.
    QVERIFY(writeBytes(folder + "/0002.ses", "standin exit 0\n"));
    // Seats belong to the settings folder and are shared by all its runs, while the other two
    // locks lie in the run folder.
    const QString path = lock == "SEAT" ? m_dir->filePath(".quenlor/seats/seat0.lock") : folder + '/' + lock;
    // Takes away what the first run may have left there, so that the folder or the pipe can be
    // made under this name.
    QFile::remove(path);
    if (kind == "empty")
        QVERIFY(writeBytes(path, ""));
    else if (kind == "random")
        QVERIFY(writeBytes(path, "\x93\x01zz\n-7\nnot a host\n\xff"));
    else if (kind == "folder")
        QVERIFY(QDir().mkpath(path));
    else
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // Opening a pipe for reading normally blocks until somebody writes to it, so a lock file has
    // to be seen for what it is before it is opened. A resume that hangs shows here as -1.
    QByteArray err;
    const int status = run({"--resume", folder, "-j", "2", "--exe", STANDIN_PATH}, &err);
    if (refusal.isEmpty()) {
        QVERIFY2(status == 0, err.constData());
        QVERIFY(allDone(readJobs(folder).jobs));
    } else {
        QCOMPARE(status, 1);
        QVERIFY2(err.contains(refusal.toUtf8()), err.constData());
    }
}

// A kill -9 just after a chunk's Animator started left its jobs without a
// pid, and --resume ran them beside it; a job the left-over Animator then
// finished ran again.
void TestRunJobs::chunkLeftRunningIsNeverRunTwice()
{
    // The first of 40 jobs sleeps 2.5 s and the others not at all. With --chunk 40 they share one
    // Animator, which is therefore still in its first job when the runner is killed.
    QStringList sleeps{"2500"};
    QStringList exits{"0"};
    for (int i = 1; i < 40; ++i) {
        sleeps.append("0");
        exits.append("0");
    }
    QProcess runner;
    start(runner, study(sleeps, exits) + QStringList{"--run-jobs", "-j", "2", "--chunk", "40"});
    QVERIFY(waitFor([&] { return runFolders().size() == 1; }));
    const QString folder = store() + '/' + runFolders().constFirst();
    // Waits only for the file to exist, whatever it says, so that the kill comes as soon after the
    // start as possible.
    QVERIFY(waitFor([&] { return QFileInfo::exists(folder + "/status/1"); }, 60000));
    ::kill(pid_t(runner.processId()), SIGKILL);
    QVERIFY(runner.state() == QProcess::NotRunning || runner.waitForFinished());
    // What the killed run counted is not believed: its jobs ended without it.
    QVERIFY(readRunInfo(folder).info->counts);
    QVERIFY(!trustedCounts(folder, *readRunInfo(folder).info));
    QByteArray err;
    QCOMPARE(run({"--resume", folder, "-j", "2", "--exe", STANDIN_PATH}, &err), 0);
    QVERIFY2(allDone(readJobs(folder).jobs), err.constData());
    // One Animator start in all: the chunk's, waited for and never repeated.
    QCOMPARE(spans().size(), 1);
}

// The terminal's Ctrl-C goes to its whole foreground group: the Animators
// there died with it, and new jobs started after it.
void TestRunJobs::terminalCtrlCLetsJobsFinish()
{
    QProcess runner;
    runner.setProcessEnvironment(environment());
    runner.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    // setsid makes the runner the leader of a new session and group, as a shell does for a
    // foreground job, so the signal below can go to a group without reaching this test.
    runner.start("setsid", QStringList{BATCH_PATH} + study({"2000", "2000", "0", "0"}, {"0", "0", "0", "0"}) +
                               QStringList{"--run-jobs", "-j", "2"});
    QVERIFY(runner.waitForStarted());
    QVERIFY(waitFor([&] { return runFolders().size() == 1; }));
    const QString folder = store() + '/' + runFolders().constFirst();
    QVERIFY(waitFor([&] { return statusOf(folder, 1) == "running" && statusOf(folder, 2) == "running"; }));
    const pid_t group = ::getpgid(pid_t(runner.processId()));
    // Checked before the signal, since the negative number sends it to the whole group: were this
    // the test's own group, the test would be hit as well.
    QCOMPARE(group, pid_t(runner.processId()));
    ::kill(-group, SIGINT);
    QVERIFY(runner.waitForFinished(30000));
    QCOMPARE(runner.exitCode(), 1);
    QList<QByteArray> found;
    for (int i = 1; i <= 4; ++i)
        found.append(statusOf(folder, i));
    // The two running jobs finish despite the signal to their runner's group, and the two waiting
    // ones are not started.
    QCOMPARE(found, QList<QByteArray>({"0", "0", "", ""}));
    QCOMPARE(spans().size(), 2);
}

// A job of the runs manager reports its start, progress and end, and no
// second start of its folder runs beside it.
void TestRunJobs::managerRunsOneJobPerFolder()
{
    const QString folder = m_dir->filePath("managed");
    RunsManager manager;
    QSignalSpy changed(&manager, &RunsManager::runChanged);
    const RunsManager::Started started =
        manager.startLocal(localOptions(2), setup({"300", "300", "0"}), folder, false);
    QVERIFY2(started.job, qPrintable(started.error));
    QCOMPARE(started.job->folder(), folder);
    // The folder is looked up by its cleaned path, so another spelling of it finds the same job.
    QCOMPARE(manager.jobOf(folder + "/."), started.job);
    // One signal for the start. The second comes with the end, so the refused starts in between
    // must not send any.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).toString(), folder);
    // The spies are attached after the start, which is early enough because progress and end are
    // reported later, from the event loop.
    QSignalSpy progressed(started.job, &RunJob::progress);
    QSignalSpy finished(started.job, &RunJob::finished);

    const RunsManager::Started again = manager.startLocal(localOptions(1), setup({"0"}), folder, false);
    QVERIFY(!again.job);
    QVERIFY2(again.error.contains("is being run already"), qPrintable(again.error));
    const RunsManager::Started resumed = manager.resume(localOptions(1), folder);
    // A resume is refused in the same way as a second start, and the job already running stays
    // registered.
    QVERIFY(!resumed.job && !resumed.onCluster && !resumed.error.isEmpty());
    QCOMPARE(manager.jobOf(folder), started.job);

    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.size(), 1);
    const auto outcome = finished.at(0).at(0).value<JobsOutcome>();
    QCOMPARE(outcome.exitStatus, 0);
    QCOMPARE(outcome.state, "done");
    QVERIFY(outcome.error.isEmpty());
    QVERIFY(!progressed.isEmpty());
    QCOMPARE(progressed.constLast().at(0).value<LocalJobsProgress>().done, 3);
    QCOMPARE(changed.size(), 2);
    QCOMPARE(readRunInfo(folder).info->first.state, "done");

    // Ended, the folder takes a rerun: with every job done there is nothing to run.
    const RunsManager::Started rerun = manager.resume(localOptions(1), folder);
    QVERIFY2(rerun.job, qPrintable(rerun.error));
    QSignalSpy rerunFinished(rerun.job, &RunJob::finished);
    QVERIFY(rerunFinished.wait(30000));
    // With nothing left to run, the resume still gives a job that reports its end, so a caller can
    // wait for it as usual.
    QCOMPARE(rerunFinished.at(0).at(0).value<JobsOutcome>().exitStatus, 0);
}

void TestRunJobs::managerCancelsAndShutsDown_data()
{
    QTest::addColumn<int>("cancels"); // 0: the manager shuts down
    QTest::addColumn<QList<QByteArray>>("states");
    QTest::newRow("cancel once: the running one finishes") << 1 << QList<QByteArray>({"0", ""});
    QTest::newRow("cancel twice: it is stopped") << 2 << QList<QByteArray>({"143", ""});
    QTest::newRow("shut down: stopped at once") << 0 << QList<QByteArray>({"143", ""});
}

void TestRunJobs::managerCancelsAndShutsDown()
{
    QFETCH(int, cancels);
    QFETCH(QList<QByteArray>, states);
    const QString folder = m_dir->filePath("cancelled");
    RunsManager manager;
    const RunsManager::Started started =
        manager.startLocal(localOptions(1), setup({cancels == 1 ? "1500" : "20000", "0"}), folder, false);
    QVERIFY2(started.job, qPrintable(started.error));
    QSignalSpy finished(started.job, &RunJob::finished);
    QVERIFY(waitFor([&] { return statusOf(folder, 1) == "running"; }));
    QElapsedTimer clock;
    clock.start();
    if (cancels == 0) {
        // Shutting down works without the event loop: the job is stopped, its status written and
        // the folder forgotten when the call returns.
        manager.shutdown();
        QVERIFY(!manager.jobOf(folder));
    }
    // The first call lets running jobs finish and the second stops them; with 0 cancels the loop
    // does nothing, as the manager is shut down already.
    for (int i = 0; i < cancels; ++i)
        manager.cancelAll();
    if (cancels > 0) {
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.size(), 1);
        const auto outcome = finished.at(0).at(0).value<JobsOutcome>();
        QCOMPARE(outcome.exitStatus, 1);
        QCOMPARE(outcome.state, "cancelled");
        QVERIFY(!manager.anyRunning());
    }
    // Stopping never waits for the job's 20 s.
    QVERIFY(clock.elapsed() < 15000);
    QCOMPARE(QList<QByteArray>({statusOf(folder, 1), statusOf(folder, 2)}), states);
    QCOMPARE(readRunInfo(folder).info->first.state, "cancelled");
}

// The tests start processes and timers but no widgets, so a core application will do.
QTEST_GUILESS_MAIN(TestRunJobs)
#include "tst_runjobs.moc"
