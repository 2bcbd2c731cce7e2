#include "files/guistatefile.h"
#include "runs/jobs.h"
#include "runs/localjobs.h"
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
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {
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

private:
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
        for (const QString &sleep : sleeps)
            loops.append({sleep, "0"});
        fillLoops(made.table, loops);
        return made;
    }
    LocalJobsOptions localOptions(int seats) const
    {
        LocalJobsOptions options;
        options.settingsDir = m_dir->filePath(".quenlor");
        options.executable = STANDIN_PATH;
        options.seats = seats;
        return options;
    }

    void start(QProcess &process, const QStringList &arguments) const
    {
        process.setProcessEnvironment(environment());
        process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        process.start(BATCH_PATH, arguments);
        QVERIFY(process.waitForStarted());
    }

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

    QStringList runFolders() const { return QDir(store()).entryList(QDir::Dirs | QDir::NoDotAndDotDot); }

    // (start, end, file) of every stand-in, from its record.
    struct Span
    {
        qint64 start = 0;
        qint64 end = 0;
        QString file;
    };
    QList<Span> spans() const
    {
        QHash<QString, Span> open;
        QList<Span> done;
        for (const QByteArray &line : readAll(record()).split('\n')) {
            const QList<QByteArray> words = line.split(' ');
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
        for (const Span &span : open)
            done.append(span);
        return done;
    }
    int mostAtOnce() const
    {
        QList<QPair<qint64, int>> events;
        for (const Span &span : spans()) {
            events.append({span.start, 1});
            events.append({span.end ? span.end : std::numeric_limits<qint64>::max(), -1});
        }
        std::sort(events.begin(), events.end(), [](const auto &a, const auto &b) {
            return a.first < b.first || (a.first == b.first && a.second < b.second);
        });
        int now = 0;
        int most = 0;
        for (const auto &event : events)
            most = std::max(most, now += event.second);
        return most;
    }
    QHash<QString, int> startsPerFile() const
    {
        QHash<QString, int> starts;
        for (const Span &span : spans())
            ++starts[span.file];
        return starts;
    }
    static QByteArray statusOf(const QString &folder, int index)
    {
        return readAll(QStringLiteral("%1/status/%2").arg(folder).arg(index)).split('\n').value(0);
    }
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
    for (const char *name :
         {"ANIMATOR_STANDIN_KEEP", "ANIMATOR_STANDIN_RECORD", "ANIMATOR_STANDIN_NO_OUTPUTS"})
        qputenv(name, env.value(name).toLocal8Bit());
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
    QCOMPARE(run(arguments, &err), 1);
    QCOMPARE(runFolders().size(), 1);
    const QString folder = store() + '/' + runFolders().constFirst();
    QVERIFY2(err.contains(folder.toUtf8()), err.constData());

    const JobsRead jobs = readJobs(folder);
    QVERIFY2(jobs.error.isEmpty(), qPrintable(jobs.error));
    QCOMPARE(jobsSummary(jobs.jobs), "5 jobs: 4 done, 1 failed, 0 running, 0 not run");
    QCOMPARE(jobs.jobs.at(2).exitCode, 3);
    QVERIFY(!jobs.jobs.at(0).started.isEmpty() && !jobs.jobs.at(0).ended.isEmpty());
    for (int i = 1; i <= 5; ++i)
        QVERIFY(
            readAll(QStringLiteral("%1/logs/%2.log").arg(folder).arg(i)).contains("animator-standin: kept"));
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
    QVERIFY(out.contains("\tjob\t5 jobs: 4 done, 1 failed, 0 running, 0 not run\n"));
}

void TestRunJobs::seatsHoldAcrossProcesses()
{
    QProcess first;
    QProcess second;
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
    QCOMPARE(run(study({"0", "0", "0"}, {"0", "0", "0"}) +
                     QStringList{"--run-jobs", "--jobs-dir", folder, "--chunk", "2"},
                 &err),
             1);
    QVERIFY2(err.contains("apostrophe"), err.constData());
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
    QCOMPARE(readRunInfo(m_dir->filePath("rel")).info->executable, m_dir->filePath("animator"));
}

void TestRunJobs::resumeAfterKillRunsOnlyWhatIsNotDone()
{
    QProcess runner;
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
    QVERIFY(runner.state() == QProcess::NotRunning || runner.waitForFinished());
    QStringList doneBefore;
    for (int i = 1; i <= 6; ++i)
        if (statusOf(folder, i) == "0")
            doneBefore.append(QStringLiteral("%1.ses").arg(i, 4, 10, QLatin1Char('0')));
    QVERIFY(!doneBefore.contains("0004.ses"));

    QByteArray err;
    QCOMPARE(run({"--resume", folder, "-j", "2", "--exe", STANDIN_PATH}, &err), 0);
    QVERIFY2(allDone(readJobs(folder).jobs), err.constData());
    const QHash<QString, int> starts = startsPerFile();
    for (const QString &file : doneBefore)
        QCOMPARE(starts.value(file), 1);
    for (int i = 1; i <= 6; ++i)
        QVERIFY(starts.value(QStringLiteral("%1.ses").arg(i, 4, 10, QLatin1Char('0'))) >= 1);
    // The Animators left running were waited for, never run beside their reruns.
    QCOMPARE(starts.value("0004.ses"), 2);
    QCOMPARE(starts.value("0005.ses"), 2);
    QVERIFY(mostAtOnce() <= 2);
    const RunInfoRead info = readRunInfo(folder);
    QVERIFY(info.info);
    QCOMPARE(info.info->first.ended, QString());
    // The killed start gets a state, and the rerun names its jobs.
    QCOMPARE(info.info->first.state, QString("killed"));
    QCOMPARE(info.info->reruns.size(), 1);
    QVERIFY(!info.info->reruns.at(0).ended.isEmpty());
    QVERIFY(info.info->reruns.at(0).jobs.contains(4));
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
    QFile status(folder + "/status/6");
    QVERIFY(status.open(QIODevice::WriteOnly | QIODevice::Truncate));
    status.write("3\n");
    status.close();
    QProcessEnvironment env = environment();
    env.remove("QUENLOR_ANIMATOR");
    QProcess resume;
    resume.setProcessEnvironment(env);
    resume.start(BATCH_PATH, {"--resume", folder});
    QVERIFY(resume.waitForFinished(120000));
    QVERIFY(resume.exitCode() != 0);
    QVERIFY2(resume.readAllStandardError().contains("started only when you give it"), "no refusal");
    QVERIFY(!QFileInfo::exists(marker));
}

void TestRunJobs::twoResumesOfOneFolder()
{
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
    QCOMPARE(startsPerFile().value("0003.ses"), 2);
}

void TestRunJobs::chunkEndingEarlyFailsTheRest()
{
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
    QCOMPARE(states, QList<QByteArray>({"0", "0", "4", "4", "0"}));
    QCOMPARE(spans().size(), 3);
    QVERIFY(readAll(folder + "/logs/4.log").contains("3.log"));
    QCOMPARE(readRunInfo(folder).info->first.chunk, 2);
}

void TestRunJobs::cancelOnceAndTwice_data()
{
    QTest::addColumn<int>("cancels");
    QTest::addColumn<QList<QByteArray>>("states");
    QTest::newRow("once: the running ones finish") << 1 << QList<QByteArray>({"0", "0", "", ""});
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
        QTest::qWait(300);
    }
    QVERIFY(runner.state() == QProcess::NotRunning || runner.waitForFinished(30000));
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
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, message);
    for (const char *name : {"foreign", "damaged", "badjobs"})
        QVERIFY(QDir().mkpath(m_dir->filePath(name)));
    QVERIFY(writeBytes(m_dir->filePath("damaged/run.json"), "{\"format\": \"quenlor-run\""));
    QVERIFY(writeBytes(m_dir->filePath("badjobs/jobs.tsv"), "index\tdirectory\tloop\tfile\nx\n"));
    RunInfo info;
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
    if (availableMemoryBytes() < 0)
        QSKIP("the free memory cannot be told here");
    LocalJobsOptions options = localOptions(2);
    options.freeMemoryFloor = floor;
    LocalJobs jobs(options);
    const QString folder = m_dir->filePath("held");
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
    QCOMPARE(jobs->startNew(setup({"20000", "0"}), folder, false), QString());
    QVERIFY(waitFor([&] { return statusOf(folder, 1) == "running"; }));
    jobs.reset();
    QCOMPARE(statusOf(folder, 1), "143");
    QCOMPARE(statusOf(folder, 2), QByteArray());
    const RunInfoRead info = readRunInfo(folder);
    QVERIFY2(info.info, qPrintable(info.error));
    QVERIFY(!info.info->first.ended.isEmpty());
    QCOMPARE(info.info->first.state, "cancelled");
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
    QCOMPARE(run(arguments), 0);
    QVERIFY(allDone(readJobs(folder).jobs));
    QCOMPARE(readAll(outside + "/keep.txt"), "keep\n");
    QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"keep.txt"});
    QCOMPARE(readAll(m_dir->filePath("victim.txt")), "victim\n");
    if (chunksIsALink) {
        QVERIFY(!QFileInfo(folder + "/chunks").isSymLink());
    } else {
        QCOMPARE(readAll(folder + "/chunks/mine.txt"), "mine\n");
        QVERIFY(QFileInfo(folder + "/chunks/outside").isSymLink());
        QCOMPARE(QDir(folder + "/chunks").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                 (QStringList{"mine.txt", "outside"}));
    }
}

QTEST_GUILESS_MAIN(TestRunJobs)
#include "tst_runjobs.moc"
