/*
 * Tests how a loop session is split into a folder of numbered jobs, how that folder is read back,
 * replaced and extended, and how the settings of local runs are stored. A small plan goes through
 * writeSplit or appendToSplit into a temporary folder; the test then plants status files, damage,
 * links or pipes there and compares what readJobs and the files on disk say. Two tests run shell
 * text with sh, so that the script's status files are checked against the C++ reader. A good part
 * of the tests also compare folder listings or file bytes before and after, because a refusal has
 * to leave the disk as it was. The tests share no state but the temporary folder, which is made
 * anew before each one.
 */
#include "runs/jobs.h"
#include "runs/localjobs.h"
#include "session/commandsettings.h"
#include "session/sessionparser.h"
#include "testfiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Builds the smallest plan that has something to substitute per loop. With directories the split
// makes directories times loops jobs, so plan(2, 3) gives 6; with 0 directories it makes one job
// per loop and the jobs name no run directory.
RunPlan plan(int directories, int loops)
{
    RunPlan plan;
    // The setting makes the last word of "rea ses a.ses" the loop's variable, so loop 2 comes out
    // as "rea ses v2.ses". The line "x" has no setting and is expected unchanged in the job, which
    // shows that lines without a variable are carried over.
    plan.session =
        parseSession(QStringLiteral("/s.ses"), {QStringLiteral("rea ses a.ses"), QStringLiteral("x")},
                     parseCommandSettings(R"(<setting><CMD><ENTRY cmd="rea"><CHECK checkvalue="ses"
                                    checkindex="2" varname="2" varvalue="3"/></ENTRY></CMD></setting>)"));
    // Values count from 1 so that the value's number equals the loop number in jobs.tsv: loop 2
    // has v2.ses.
    for (int k = 0; k < loops; ++k)
        plan.loops.append({QStringLiteral("v%1.ses").arg(k + 1)});
    for (int d = 0; d < directories; ++d)
        plan.directories.append(QStringLiteral("/data/d%1").arg(d + 1));
    return plan;
}

// The path is only text for the files a split writes. The test that does start run_one.sh puts
// another command in its place through QUENLOR_ANIMATOR.
RunOptions options()
{
    RunOptions options;
    options.executable = QStringLiteral("/opt/animator/bin/animator");
    return options;
}

// Hidden entries are listed too, so a temporary file left behind under a dot name makes a
// comparison fail. Sorting by name lets the result be compared with a literal list. A folder that
// does not exist gives an empty list, and pipes or dangling links are not listed, since
// QDir::System is not asked for.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

} // namespace

// Qt Test runs each private slot as a test, apart from init and the slots ending in _data. A _data
// slot runs first and fills the table whose rows the slot of the same name then fetches by column
// name, so the names in addColumn and QFETCH must agree, and the types too.
class TestJobs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Called by Qt Test before each test and before each row of a data table, so no row sees files
    // of the row before it.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        // The scripts started by the tests inherit this process's environment. A value set in the
        // developer's shell would otherwise choose what a job runs.
        qunsetenv("QUENLOR_ANIMATOR");
    }
    void arrayRanges_data();
    void arrayRanges();
    void splitWritesEveryJob();
    void refusals_data();
    void refusals();
    void replacesEarlierSplitWhole();
    void statuses_data();
    void statuses();
    void malformedFolders_data();
    void malformedFolders();
    void resplitStaysInsideItsFolder_data();
    void resplitStaysInsideItsFolder();
    void resplitKeepsFilesOfTheUser();
    void appendKeepsTheJobsRun_data();
    void appendKeepsTheJobsRun();
    void appendTakesOverWhatACutShortAppendLeft_data();
    void appendTakesOverWhatACutShortAppendLeft();
    void runnerWritesOnlyByItsIndex();
    void pipesAreNotRead_data();
    void pipesAreNotRead();
    void runnerStatusReadsAsThePools_data();
    void runnerStatusReadsAsThePools();
    void runJobsSettingsRead_data();
    void runJobsSettingsRead();
    void runJobsSettingsWrittenNeverThroughALink();

private:
    // Held by pointer because init replaces it: assigning a new one destroys the old
    // QTemporaryDir, which deletes its folder with what is in it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Consecutive indexes join into "first-last" and the rest are separated by commas, in the form a
// Slurm array takes. A run of two is already a range, "1-2" and not "1,2", and no indexes give an
// empty string.
void TestJobs::arrayRanges_data()
{
    QTest::addColumn<QList<int>>("indexes");
    QTest::addColumn<QString>("ranges");
    QTest::newRow("none") << QList<int>{} << QString();
    QTest::newRow("one") << QList<int>{3} << QStringLiteral("3");
    QTest::newRow("single and run") << QList<int>{3, 7, 8, 9} << QStringLiteral("3,7-9");
    QTest::newRow("pair") << QList<int>{1, 2} << QStringLiteral("1-2");
    QTest::newRow("gaps") << QList<int>{1, 3, 5, 6, 10} << QStringLiteral("1,3,5-6,10");
}

void TestJobs::arrayRanges()
{
    QFETCH(QList<int>, indexes);
    QFETCH(QString, ranges);
    // The leading :: is needed: inside the class the plain name finds the test slot, which hides
    // the free function under test.
    QCOMPARE(::arrayRanges(indexes), ranges);
}

// Covers one whole split, from the files in the folder to what readJobs makes of them.
void TestJobs::splitWritesEveryJob()
{
    const QString out = m_dir->filePath(QStringLiteral("jobs"));
    RunOptions opts = options();
    // Asks for the reset commands ahead of the loop's own; the check for "xcm vie clo" in job 5
    // below depends on it.
    opts.resetBeforeLoop = true;
    const SplitResult result = writeSplit(plan(2, 3), opts, out);
    QCOMPARE(result.error, QString());
    QCOMPARE(result.jobs, 6);
    // The full listing is compared, so a missing file and an extra one both fail.
    QCOMPARE(entries(out),
             QStringList({"0001.ses", "0002.ses", "0003.ses", "0004.ses", "0005.ses", "0006.ses", "jobs.tsv",
                          "logs", "run_one.sh", "status", "submit.sbatch", "submit.txt"}));
    QCOMPARE(readBytes(out + "/jobs.tsv").split('\n').at(5), QByteArray("5\t/data/d2\t2\t0005.ses"));
    const QByteArray job5 = readBytes(out + "/0005.ses");
    // The run directory has to be set before anything else in the job, as the session names its
    // files relative to it. The session's own lines come last.
    QVERIFY(job5.startsWith("opt cdi '/data/d2'\n"));
    QVERIFY(job5.endsWith("rea ses v2.ses\nx\n"));
    QVERIFY(job5.contains("xcm vie clo"));
    QVERIFY(!job5.contains("pau"));
    QVERIFY(QFileInfo(out + "/run_one.sh").isExecutable());
    // The script carries the folder it was written to as a default, in single quotes for the
    // shell. QUENLOR_JOBS_DIR takes over when it is set and not empty.
    QVERIFY(readBytes(out + "/run_one.sh")
                .contains(QByteArray("jobs=${QUENLOR_JOBS_DIR:-'" + out.toUtf8() + "'}")));
    QVERIFY(readBytes(out + "/submit.sbatch").contains("#SBATCH --array=1-6\n"));
    QVERIFY(readBytes(out + "/submit.txt").contains(parallelCommand(out, 6).toUtf8()));

    const JobsRead read = readJobs(out);
    QCOMPARE(read.error, QString());
    QCOMPARE(read.jobs.size(), 6);
    // No status file exists yet, so the six jobs are pending and join into a single range.
    QCOMPARE(pendingRanges(read.jobs), QStringLiteral("1-6"));
}

// Each row is one reason to refuse a split. The expected message is only a part of the full one,
// so a row may stop in mid-sentence.
void TestJobs::refusals_data()
{
    QTest::addColumn<QStringList>("directories");
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("folder");     // inside the temporary folder
    QTest::addColumn<QByteArray>("present"); // a file already in the folder
    QTest::addColumn<QString>("message");
    const QString exe = QStringLiteral("/opt/animator");
    QTest::newRow("quote in a run directory") << QStringList{"/data/it's"} << exe << "out" << QByteArray()
                                              << "run directory \"/data/it's\" holds a quote or a line break";
    QTest::newRow("command separator in a run directory")
        << QStringList{"/data/a;b"} << exe << "out" << QByteArray()
        << "run directory \"/data/a;b\" holds a \";\", which would end its command";
    // The directory holds a real escape character, while the message must show it spelled out as
    // \x1b. Printed raw, it would be obeyed by the terminal showing the error.
    QTest::newRow("escape sequence in a run directory")
        << QStringList{"/data/\x1b[2Jit's"} << exe << "out" << QByteArray()
        << "run directory \"/data/\\x1b[2Jit's\" holds a quote";
    QTest::newRow("no executable") << QStringList{} << QString() << "out" << QByteArray()
                                   << "no Animator executable is chosen for the jobs";
    QTest::newRow("folder of other files") << QStringList{} << exe << "out" << QByteArray("notes.txt")
                                           << "is not empty and holds no earlier split";
    // The planted file holds "mine" and no job list, so the name jobs.tsv alone must not make a
    // folder count as an earlier split that may be replaced.
    QTest::newRow("foreign jobs.tsv") << QStringList{} << exe << "out" << QByteArray("jobs.tsv")
                                      << "is not empty and holds no earlier split";
    // Here the target path is the planted file itself, not the folder around it.
    QTest::newRow("a file, not a folder")
        << QStringList{} << exe << "out/notes.txt" << QByteArray("notes.txt") << "is not a folder";
    QTest::newRow("quote in the folder") << QStringList{} << exe << "say \"hi\"" << QByteArray()
                                         << "holds a quote, a backslash or a line break";
}

void TestJobs::refusals()
{
    QFETCH(QStringList, directories);
    QFETCH(QString, executable);
    QFETCH(QString, folder);
    QFETCH(QByteArray, present);
    QFETCH(QString, message);
    const QString out = m_dir->filePath(QStringLiteral("out"));
    if (!present.isEmpty())
        QVERIFY(writeFileMakingFolders(out + u'/' + QString::fromUtf8(present), "mine\n"));
    // Both levels are listed, the temporary folder and "out" in it, so that a refusal which had
    // already created the target folder would show up as well.
    const QStringList before = entries(m_dir->path()) + entries(out);
    RunPlan p = plan(0, 2);
    p.directories = directories;
    RunOptions opts;
    opts.executable = executable;
    const QString target = m_dir->filePath(folder);
    // The check made ahead of time and the write itself must give the same reason; a caller may
    // ask splitRefusal first and show its text.
    QVERIFY(splitRefusal(p, executable, target).contains(message));
    QVERIFY2(writeSplit(p, opts, target).error.contains(message),
             qPrintable(writeSplit(p, opts, target).error));
    QCOMPARE(entries(m_dir->path()) + entries(out), before);
}

// A split of 4 jobs is replaced by one of 1 job. What the first split and its runs left must go,
// while a file the user put beside them stays.
void TestJobs::replacesEarlierSplitWhole()
{
    const QString out = m_dir->filePath(QStringLiteral("jobs"));
    QCOMPARE(writeSplit(plan(2, 2), options(), out).error, QString());
    // Traces of a run: a status, the job's log, a Slurm output and the log of GNU parallel. A
    // status that outlived its split would be read as the state of the new job with the same
    // number.
    QVERIFY(writeFileMakingFolders(out + "/status/3", "0\n"));
    QVERIFY(writeFileMakingFolders(out + "/logs/3.log", "kept\n"));
    QVERIFY(writeFileMakingFolders(out + "/logs/slurm-9_3.out", ""));
    QVERIFY(writeFileMakingFolders(out + "/parallel.joblog", "Seq\n"));
    QVERIFY(writeFileMakingFolders(out + "/mine.txt", "a note of the user's\n"));

    const SplitResult again = writeSplit(plan(1, 1), options(), out);
    QCOMPARE(again.error, QString());
    QCOMPARE(again.jobs, 1);
    // 0002.ses to 0004.ses and parallel.joblog are gone, and mine.txt is the one file here that
    // the new split did not write.
    QCOMPARE(entries(out), QStringList({"0001.ses", "jobs.tsv", "logs", "mine.txt", "run_one.sh", "status",
                                        "submit.sbatch", "submit.txt"}));
    QVERIFY(entries(out + "/status").isEmpty());
    QVERIFY(entries(out + "/logs").isEmpty());
    QCOMPARE(readJobs(out).jobs.size(), 1);
}

// The first line of a status file decides the state: "running", or an exit code, where 0 is done
// and another number failed. The lines after it are optional, as the bare code shows.
void TestJobs::statuses_data()
{
    QTest::addColumn<QByteArray>("status"); // empty: no status file; EMPTY: an empty one
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("done");
    QTest::addColumn<qint64>("pid");
    QTest::newRow("not run") << QByteArray() << "not run" << false << qint64(0);
    QTest::newRow("running") << QByteArray("running\nstarted 2026-01-02T03:04:05Z\n") << "running" << false
                             << qint64(0);
    QTest::newRow("done") << QByteArray("0\nstarted 2026-01-02T03:04:05Z\nended 2026-01-02T03:05:00Z\n")
                          << "done" << true << qint64(0);
    QTest::newRow("done, bare code") << QByteArray("0") << "done" << true << qint64(0);
    QTest::newRow("failed") << QByteArray("3\n") << "failed (exit 3)" << false << qint64(0);
    // 143 is 128 + 15, the shell's code for a process ended by SIGTERM. It counts as a failure
    // like other nonzero codes, so the job stays pending.
    QTest::newRow("killed") << QByteArray("143\nstarted 2026-01-02T03:04:05Z\nended 2026-01-02T03:05:00Z\n")
                            << "failed (exit 143)" << false << qint64(0);
    // What a full disk left: the job's end is unknown, so it runs again
    // rather than the whole folder being refused.
    QTest::newRow("empty, left by a full disk") << QByteArray("EMPTY") << "not run" << false << qint64(0);
    QTest::newRow("running with its pid") << QByteArray("running\nstarted 2026-01-02T03:04:05Z\npid 4242\n")
                                          << "running" << false << qint64(4242);
    // 4294967297 is 2^32 + 1, so its low 32 bits are 1, the pid of the init process. The number
    // must be dropped as a whole and the pid reported as 0, which stands for none.
    QTest::newRow("a pid cut to 1 when read as 32 bits")
        << QByteArray("running\nstarted 2026-01-02T03:04:05Z\npid 4294967297\n") << "running" << false
        << qint64(0);
    // To kill(), a negative number means a process group or, for -1, every process the caller may
    // signal, so it must not come through as a pid.
    QTest::newRow("a pid with a sign") << QByteArray("running\npid -1\n") << "running" << false << qint64(0);
}

// Jobs 1 and 3 are done, so the answer for the whole folder hangs on job 2: either allDone holds
// and the pending list is empty, or the list is exactly "2".
void TestJobs::statuses()
{
    QFETCH(QByteArray, status);
    QFETCH(QString, text);
    QFETCH(bool, done);
    QFETCH(qint64, pid);
    const QString out = m_dir->filePath(QStringLiteral("jobs"));
    QCOMPARE(writeSplit(plan(1, 3), options(), out).error, QString());
    QVERIFY(writeFileMakingFolders(out + "/status/1", "0\n"));
    QVERIFY(writeFileMakingFolders(out + "/status/3", "0\n"));
    // QByteArray cannot tell "no file" from "an empty file" in the table, hence the word EMPTY for
    // the second.
    if (!status.isEmpty())
        QVERIFY(writeFileMakingFolders(out + "/status/2", status == "EMPTY" ? QByteArray() : status));
    const JobsRead read = readJobs(out);
    QCOMPARE(read.error, QString());
    QCOMPARE(jobStateText(read.jobs.at(1)), text);
    QCOMPARE(allDone(read.jobs), done);
    QCOMPARE(pendingRanges(read.jobs), done ? QString() : QStringLiteral("2"));
    QCOMPARE(read.jobs.at(1).pid, pid);
    if (status.contains("ended"))
        QCOMPARE(read.jobs.at(1).ended, QStringLiteral("2026-01-02T03:05:00Z"));
    QVERIFY(jobsSummary(read.jobs).startsWith(QStringLiteral("3 jobs: ")));
}

void TestJobs::malformedFolders_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    // For jobs.tsv, empty bytes mean that the file is removed, not emptied.
    QTest::newRow("no job list") << "jobs.tsv" << QByteArray() << "jobs.tsv: no job list";
    QTest::newRow("foreign header") << "jobs.tsv" << QByteArray("a\tb\n") << "jobs.tsv: line 1";
    QTest::newRow("missing field") << "jobs.tsv" << QByteArray("index\tdirectory\tloop\tfile\n1\t/d\t1\n")
                                   << "jobs.tsv: line 2 is damaged";
    QTest::newRow("index out of step")
        << "jobs.tsv" << QByteArray("index\tdirectory\tloop\tfile\n1\t/d\t1\t0001.ses\n3\t/d\t2\t0002.ses\n")
        << "jobs.tsv: line 3 is damaged";
    // The file field must be a name inside the jobs folder; a path leading out of it damages the
    // line.
    QTest::newRow("file outside the folder")
        << "jobs.tsv" << QByteArray("index\tdirectory\tloop\tfile\n1\t/d\t1\t../x.ses\n")
        << "line 2 is damaged";
    QTest::newRow("loop not a number")
        << "jobs.tsv" << QByteArray("index\tdirectory\tloop\tfile\n1\t/d\tone\t0001.ses\n")
        << "line 2 is damaged";
    QTest::newRow("status not a number")
        << "status/1" << QByteArray("finished\n") << "status/1: not a job status";
}

void TestJobs::malformedFolders()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    const QString out = m_dir->filePath(QStringLiteral("jobs"));
    QCOMPARE(writeSplit(plan(1, 1), options(), out).error, QString());
    if (file == QLatin1String("jobs.tsv") && bytes.isEmpty())
        QVERIFY(QFile::remove(out + "/jobs.tsv"));
    else
        QVERIFY(writeFileMakingFolders(out + u'/' + file, bytes));
    // Listed after the damage is done, so the comparison at the end shows that reading a bad
    // folder neither repairs nor removes anything in it.
    const QStringList before = entries(out);
    const JobsRead read = readJobs(out);
    QVERIFY2(read.error.contains(message), qPrintable(read.error));
    QVERIFY(read.error.contains(out));
    QCOMPARE(entries(out), before);
}

// Names with a dot stand for files and the others for folders; the test relies on this when it
// chooses what a link points to.
void TestJobs::resplitStaysInsideItsFolder_data()
{
    QTest::addColumn<QString>("linked"); // the entry of the earlier split made a link to outside
    QTest::newRow("logs") << "logs";
    QTest::newRow("status") << "status";
    QTest::newRow("jobs.tsv") << "jobs.tsv";
    QTest::newRow("a job file") << "0001.ses";
    QTest::newRow("run_one.sh") << "run_one.sh";
}

// Replacing a split removes what it wrote and nothing a link reaches.
void TestJobs::resplitStaysInsideItsFolder()
{
    QFETCH(QString, linked);
    const QString out = m_dir->filePath(QStringLiteral("jobs"));
    const QString outside = m_dir->filePath(QStringLiteral("outside"));
    QCOMPARE(writeSplit(plan(1, 2), options(), out).error, QString());
    // The outside files bear names that a split's own status and log files have, so a cleanup that
    // went through the link would take them for its own and delete them. The deeper file would
    // reveal a recursive delete.
    QVERIFY(writeFileMakingFolders(outside + "/1", "precious\n"));
    QVERIFY(writeFileMakingFolders(outside + "/1.log", "precious\n"));
    QVERIFY(writeFileMakingFolders(outside + "/sub/deep.txt", "precious\n"));
    const QString target = linked.contains(u'.') ? outside + "/1" : outside;
    // A linked job list still has to be a valid one. Otherwise the folder would not pass for an
    // earlier split, and the new split would be refused before it came to the link.
    if (linked == "jobs.tsv")
        QVERIFY(writeFileMakingFolders(target, readBytes(out + "/jobs.tsv")));
    const QString entry = out + u'/' + linked;
    // QFile::link does not replace an existing entry, so the real file or folder has to go first.
    QVERIFY(QFileInfo(entry).isDir() ? QDir(entry).removeRecursively() : QFile::remove(entry));
    QVERIFY(QFile::link(target, entry));
    // Taken after the job list may have been written over the target. For a linked folder it stays
    // empty, and the byte comparison below is skipped.
    const QByteArray targetBytes = QFileInfo(target).isFile() ? readBytes(target) : QByteArray();

    const SplitResult again = writeSplit(plan(1, 1), options(), out);
    QCOMPARE(again.error, QString());
    QCOMPARE(entries(outside), QStringList({"1", "1.log", "sub"}));
    QCOMPARE(readBytes(outside + "/1.log"), QByteArray("precious\n"));
    QCOMPARE(readBytes(outside + "/sub/deep.txt"), QByteArray("precious\n"));
    if (!targetBytes.isEmpty())
        QCOMPARE(readBytes(target), targetBytes);
    // The link itself is gone and a real file or folder stands in its place; the target was
    // neither deleted nor written through.
    QVERIFY(!QFileInfo(entry).isSymLink());
    QCOMPARE(readJobs(out).jobs.size(), 1);
}

// What a new split may remove is decided by what the earlier one wrote, not by what a name looks
// like.
void TestJobs::resplitKeepsFilesOfTheUser()
{
    const QString out = m_dir->filePath(QStringLiteral("jobs"));
    QCOMPARE(writeSplit(plan(1, 1), options(), out).error, QString());
    // The first two are digits with .ses, much like a job file, but the earlier split had only job
    // 1. The other two lie in the split's own folders under names that are not a job's number.
    for (const char *name : {"/2024.ses", "/12345678.ses", "/status/notes", "/logs/mine.log"})
        QVERIFY(writeFileMakingFolders(out + name, "mine\n"));
    QCOMPARE(writeSplit(plan(1, 1), options(), out).error, QString());
    for (const char *name : {"/2024.ses", "/12345678.ses", "/status/notes", "/logs/mine.log"})
        QCOMPARE(readBytes(out + name), QByteArray("mine\n"));

    // A file of the user's in the place of a new job is named, and nothing goes.
    QVERIFY(writeFileMakingFolders(out + "/0002.ses", "mine\n"));
    const QStringList before = entries(out);
    // The new split needs 0002.ses and the earlier one had only 0001.ses, so the file is not its
    // to replace. The refusal must come before the old split is removed, or the user would be left
    // with neither.
    const SplitResult refused = writeSplit(plan(1, 2), options(), out);
    QVERIFY2(refused.error.contains(out + "/0002.ses"), qPrintable(refused.error));
    QCOMPARE(entries(out), before);
    QCOMPARE(readBytes(out + "/0002.ses"), QByteArray("mine\n"));
}

// The append is tried with and without a run directory, since jobs of a plan without one have an
// empty directory field.
void TestJobs::appendKeepsTheJobsRun_data()
{
    QTest::addColumn<int>("directories");
    QTest::newRow("no run directory") << 0;
    QTest::newRow("one run directory") << 1;
}

// Adding loops must leave the finished work alone: states, logs and files of the earlier jobs stay
// as they are.
void TestJobs::appendKeepsTheJobsRun()
{
    QFETCH(int, directories);
    const QString out = m_dir->filePath(QStringLiteral("jobs"));
    QCOMPARE(writeSplit(plan(directories, 2), options(), out).error, QString());
    // writeJobStatus returns an error if there is one, so the negation means that the status was
    // written.
    QVERIFY(!writeJobStatus(out, 1, "0\nstarted 2026-12-18T06:00:00Z\n"));
    QVERIFY(!writeJobStatus(out, 2, "3\nstarted 2026-12-18T06:00:00Z\n"));
    QVERIFY(writeBytes(out + "/logs/1.log", "job 1\n"));
    const QByteArray job1 = readBytes(out + "/0001.ses");

    // The plan names the loops wanted in total, not the ones to add: 4 loops on a split of 2 add
    // jobs 3 and 4.
    const SplitResult added = appendToSplit(plan(directories, 4), options(), out);
    QCOMPARE(added.error, QString());
    QCOMPARE(added.jobs, 4);
    const JobsRead read = readJobs(out);
    QCOMPARE(read.error, QString());
    QCOMPARE(read.jobs.size(), 4);
    // Job 2 stays failed. An append does not reset a job so that it runs again.
    QCOMPARE(read.jobs.at(0).state, JobState::Done);
    QCOMPARE(read.jobs.at(1).state, JobState::Failed);
    QCOMPARE(read.jobs.at(2).state, JobState::NotRun);
    QCOMPARE(read.jobs.at(3).job.loop, 4);
    QCOMPARE(read.jobs.at(3).job.directory, directories ? QStringLiteral("/data/d1") : QString());
    QCOMPARE(readBytes(out + "/0001.ses"), job1);
    QCOMPARE(readBytes(out + "/logs/1.log"), QByteArray("job 1\n"));
    QVERIFY(readBytes(out + "/0004.ses").contains("rea ses v4.ses\n"));
    // The batch file is written anew with the larger range; with the old 1-2, the added jobs would
    // not be submitted.
    QVERIFY(readBytes(out + "/submit.sbatch").contains("#SBATCH --array=1-4\n"));

    // Nothing new, or a file of the user's where a new job would go: refused, nothing changed.
    QVERIFY(appendToSplit(plan(directories, 4), options(), out).error.contains("no loop to add"));
    QVERIFY(writeBytes(out + "/0005.ses", "mine\n"));
    const QByteArray list = readBytes(out + "/jobs.tsv");
    // Jobs 5 and 6 would be new and only the place of 5 is taken. Since 0006.ses must not appear
    // either, the places are checked before the first job is written.
    const SplitResult refused = appendToSplit(plan(directories, 6), options(), out);
    QVERIFY2(refused.error.contains(out + "/0005.ses"), qPrintable(refused.error));
    QCOMPARE(readBytes(out + "/jobs.tsv"), list);
    QCOMPARE(readBytes(out + "/0005.ses"), QByteArray("mine\n"));
    QVERIFY(!QFileInfo::exists(out + "/0006.ses"));
    // Jobs of several directories are not one per loop.
    const QString two = m_dir->filePath(QStringLiteral("two"));
    // Numbers would shift here. With one loop job 2 is /data/d2, loop 1; with two loops job 2 is
    // /data/d1, loop 2, so the status kept for job 2 would belong to other work.
    QCOMPARE(writeSplit(plan(2, 1), options(), two).error, QString());
    QVERIFY(!appendToSplit(plan(2, 2), options(), two).error.isEmpty());
}

// A leftover is taken over when it is the job's text or the beginning of it, down to nothing at
// all. Bytes beyond the job, or a link even to the right bytes, are treated as the user's.
void TestJobs::appendTakesOverWhatACutShortAppendLeft_data()
{
    QTest::addColumn<QString>("left"); // what job 3's file holds: "whole", "half", "empty", "more", "link"
    QTest::addColumn<bool>("takenOver");
    QTest::newRow("the whole job") << "whole" << true;
    QTest::newRow("a job cut short") << "half" << true;
    QTest::newRow("created, nothing written") << "empty" << true;
    QTest::newRow("more than the job") << "more" << false;
    QTest::newRow("a link to the job") << "link" << false;
}

// An append killed after its job files, before the list naming them: the
// next append of the same loops writes them anew, and only those.
void TestJobs::appendTakesOverWhatACutShortAppendLeft()
{
    QFETCH(QString, left);
    QFETCH(bool, takenOver);
    // The twin goes through the same split and append without interruption, which gives the exact
    // bytes to expect in the other folder.
    const QString twin = m_dir->filePath(QStringLiteral("twin"));
    QCOMPARE(writeSplit(plan(0, 2), options(), twin).error, QString());
    QCOMPARE(appendToSplit(plan(0, 4), options(), twin).error, QString());
    const QByteArray job3 = readBytes(twin + "/0003.ses");
    QVERIFY(!job3.isEmpty());

    const QString out = m_dir->filePath(QStringLiteral("jobs"));
    QCOMPARE(writeSplit(plan(0, 2), options(), out).error, QString());
    // Marks job 1 as done so that the last check can tell whether taking over the leftover kept
    // the states.
    QVERIFY(!writeJobStatus(out, 1, "0\n"));
    const QByteArray list = readBytes(out + "/jobs.tsv");
    const QString leftover = out + "/0003.ses";
    // "link" falls through to the whole job's text, so that row can be refused only for being a
    // link, not for its content.
    const QByteArray bytes = left == "half"    ? job3.first(job3.size() / 2)
                             : left == "empty" ? QByteArray()
                             : left == "more"  ? job3 + "mine\n"
                                               : job3;
    const QString target = m_dir->filePath(QStringLiteral("elsewhere.ses"));
    QVERIFY(writeBytes(left == "link" ? target : leftover, bytes));
    if (left == "link")
        QVERIFY(QFile::link(target, leftover));

    const SplitResult added = appendToSplit(plan(0, 4), options(), out);
    if (!takenOver) {
        // A refusal names the file in the way and leaves the list, the leftover and the free place
        // of job 4 as they were. Reading the leftover follows a link, so for that row the link's
        // target is checked too.
        QVERIFY2(added.error.contains(leftover), qPrintable(added.error));
        QCOMPARE(readBytes(out + "/jobs.tsv"), list);
        QCOMPARE(QFileInfo(leftover).isSymLink(), left == "link");
        QCOMPARE(readBytes(leftover), bytes);
        QVERIFY(!QFileInfo::exists(out + "/0004.ses"));
        return;
    }
    QCOMPARE(added.error, QString());
    QCOMPARE(added.jobs, 4);
    // The lists agree although the folders have different paths, as jobs.tsv names its job files
    // relative to the folder.
    QCOMPARE(readBytes(out + "/jobs.tsv"), readBytes(twin + "/jobs.tsv"));
    for (const char *name : {"0001.ses", "0003.ses", "0004.ses"})
        QCOMPARE(readBytes(out + '/' + name), readBytes(twin + '/' + name));
    QCOMPARE(readJobs(out).jobs.at(0).state, JobState::Done);
}

// The index field of the list is not trusted for any path.
void TestJobs::runnerWritesOnlyByItsIndex()
{
    const QString out = m_dir->filePath(QStringLiteral("jobs"));
    QCOMPARE(writeSplit(plan(1, 1), options(), out).error, QString());
    QVERIFY(writeFileMakingFolders(
        out + "/jobs.tsv", "index\tdirectory\tloop\tfile\n1x/../../outside-status\t/d\t1\t0001.ses\n"));
    QProcess runner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The command "true" stands in for Animator: it ignores its arguments and exits with 0, so a
    // job that gets that far succeeds.
    env.insert("QUENLOR_ANIMATOR", "true");
    runner.setProcessEnvironment(env);
    runner.start("sh", {out + "/run_one.sh", "1"});
    QVERIFY(runner.waitForFinished(30000));
    QVERIFY(!QFileInfo::exists(m_dir->filePath("outside-status")));
    QVERIFY(!QFileInfo::exists(m_dir->filePath("outside-status.log")));
    // Lists the whole temporary folder, to catch a file written beside the jobs folder under some
    // other name as well.
    QVERIFY(entries(m_dir->path()) == QStringList{"jobs"});
    // An index field that is not a plain number matches no job, and the script ends with 2 without
    // starting one.
    QCOMPARE(runner.exitCode(), 2);

    // "01" equals 1 as a number, so the job is found and run. Its status must land in status/1,
    // named after the argument given to the script, and not in status/01 after the field.
    QVERIFY(writeFileMakingFolders(out + "/jobs.tsv", "index\tdirectory\tloop\tfile\n01\t/d\t1\t0001.ses\n"));
    runner.start("sh", {out + "/run_one.sh", "1"});
    QVERIFY(runner.waitForFinished(30000));
    QCOMPARE(runner.exitCode(), 0);
    QVERIFY(readBytes(out + "/status/1").startsWith("0\n"));
}

// The row with an empty pipe name uses no pipe; it stands for a job list with a header and nothing
// after it.
void TestJobs::pipesAreNotRead_data()
{
    QTest::addColumn<QString>("pipe");
    QTest::addColumn<QString>("message");
    QTest::newRow("job list") << "jobs.tsv"
                              << "jobs.tsv: cannot be read (not a regular file)";
    QTest::newRow("status") << "status/1"
                            << "status/1: cannot be read (not a regular file)";
    QTest::newRow("only a header") << ""
                                   << "jobs.tsv: lists no job";
}

// Each would have blocked the reader for ever, or passed for a folder of no jobs.
void TestJobs::pipesAreNotRead()
{
    QFETCH(QString, pipe);
    QFETCH(QString, message);
    const QString out = m_dir->filePath(QStringLiteral("jobs"));
    QCOMPARE(writeSplit(plan(1, 1), options(), out).error, QString());
    if (pipe.isEmpty()) {
        QVERIFY(writeFileMakingFolders(out + "/jobs.tsv", "index\tdirectory\tloop\tfile\n"));
    } else {
        // A new split has no status/1, so there may be nothing to remove and the result is not
        // looked at. For jobs.tsv the removal is needed, because mkfifo fails on an existing path.
        QFile::remove(out + u'/' + pipe);
        QCOMPARE(::mkfifo(QFile::encodeName(out + u'/' + pipe).constData(), 0600), 0);
    }
    // Opening a pipe for reading waits until someone opens it for writing, and nobody does here.
    // The file's type therefore has to be checked before a plain open.
    const JobsRead read = readJobs(out);
    QVERIFY2(read.error.contains(message), qPrintable(read.error));
    QVERIFY(read.jobs.isEmpty() || !read.error.isEmpty());
}

// The calls are shell text put after the script's own functions: "put" takes the exit code and the
// end time. With no call, the job is left as just marked running.
void TestJobs::runnerStatusReadsAsThePools_data()
{
    QTest::addColumn<QString>("calls"); // what run_one.sh does after marking the job running
    QTest::addColumn<QString>("first");
    QTest::addColumn<bool>("ended");
    QTest::addColumn<int>("state");
    QTest::newRow("running") << QString() << "running" << false << int(JobState::Running);
    QTest::newRow("done") << "put 0 \"$(now)\""
                          << "0" << true << int(JobState::Done);
    QTest::newRow("stopped") << "put 143 \"$(now)\""
                             << "143" << true << int(JobState::Failed);
}

// A cluster's job and the local pool write one format: what either writes,
// the other's text says byte for byte.
void TestJobs::runnerStatusReadsAsThePools()
{
    QFETCH(QString, calls);
    QFETCH(QString, first);
    QFETCH(bool, ended);
    QFETCH(int, state);
    const QString path = m_dir->filePath(QStringLiteral("7"));
    QProcess shell;
    shell.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    // After sh -c and the script, the first argument becomes $0 and the second $1. The "sh"
    // therefore only fills $0, and path reaches the script as the status file that the functions
    // write to.
    shell.start("sh", {"-c", "status=\"$1\"\n" + jobStatusShell() + jobRunningShell() + calls, "sh", path});
    QVERIFY(shell.waitForFinished(30000));
    QCOMPARE(shell.exitCode(), 0);
    const QByteArray written = readBytes(path);
    JobStatus status;
    QString error;
    QVERIFY2(readJobStatusFile(path, status, error), qPrintable(error));
    QCOMPARE(int(status.state), state);
    // A running job has no exit code yet, and the field is then 0. Only the state tells it apart
    // from a job that is done.
    QCOMPARE(status.exitCode, first == "running" ? 0 : first.toInt());
    QVERIFY(QDateTime::fromString(status.started, Qt::ISODate).isValid());
    // Without an end time the text is empty and does not parse as a date, so one comparison covers
    // both cases.
    QCOMPARE(QDateTime::fromString(status.ended, Qt::ISODate).isValid(), ended);
    // Built again from the times just read, the text must equal what the shell wrote, down to the
    // line ends.
    QCOMPARE(written, jobStatusText(first, status.started, status.ended));
    // The status file is alone in the folder: if the shell writes by way of a temporary file, it
    // must not leave it behind.
    QCOMPARE(entries(m_dir->path()), QStringList{"7"});
}

// Each value is judged by itself, and a missing or unusable one gives its own default. The
// defaults are 0 seats, 5 percent and 1 loop per start.
void TestJobs::runJobsSettingsRead_data()
{
    QTest::addColumn<QByteArray>("content"); // FOLDER, PIPE, DEVICE: that in the file's place; empty: none
    QTest::addColumn<QList<int>>("read");    // seats, free memory percent, loops per start
    const QList<int> defaults{0, 5, 1};
    QTest::newRow("none") << QByteArray() << defaults;
    QTest::newRow("as written") << QByteArray("seats=3\nfreeMemoryPercent=20\nloopsPerStart=4\n")
                                << QList<int>{3, 20, 4};
    QTest::newRow("in QSettings' group")
        << QByteArray("[General]\nseats=3\nloopsPerStart=4\n") << QList<int>{3, 5, 4};
    // Covers CRLF line ends and blanks around the key and the value. The 0 for free memory is a
    // valid setting and must not be mistaken for a missing one, which would give 5.
    QTest::newRow("spaces and a comment")
        << QByteArray("; mine\r\n seats = 2 \r\nfreeMemoryPercent=0\r\n") << QList<int>{2, 0, 1};
    // The limits themselves are still allowed. Writing the numbers in the file and the constants
    // in the expectation ties the two together: changing a constant fails this row.
    QTest::newRow("at the limits") << QByteArray("seats=4096\nfreeMemoryPercent=90\nloopsPerStart=100000\n")
                                   << QList<int>{maxSeats, maxFreeMemoryPercent, maxLoopsPerStart};
    // One past each limit falls back to the default instead of being cut to the limit: 4097 seats
    // give 0, not 4096.
    QTest::newRow("past the limits") << QByteArray("seats=4097\nfreeMemoryPercent=91\nloopsPerStart=100001\n")
                                     << defaults;
    QTest::newRow("below the limits")
        << QByteArray("seats=-1\nfreeMemoryPercent=-5\nloopsPerStart=0\n") << defaults;
    QTest::newRow("not numbers") << QByteArray("seats=many\nfreeMemoryPercent=5%\nloopsPerStart=1,2\n")
                                 << defaults;
    QTest::newRow("past a number") << QByteArray("seats=99999999999999999999\n") << defaults;
    // The first line alone would give 3 seats. A file past the size limit is passed over whole, so
    // not even its good lines count.
    QTest::newRow("too large") << QByteArray("seats=3\n" + QByteArray(8192, '#') + '\n') << defaults;
    QTest::newRow("a folder") << QByteArray("FOLDER") << defaults;
    QTest::newRow("a pipe") << QByteArray("PIPE") << defaults;
    // Reading /dev/zero never comes to an end, so the reader must not follow the link and read
    // until the end of the file.
    QTest::newRow("a link to a device") << QByteArray("DEVICE") << defaults;
}

// A pipe would hold the window and every quenlor-batch for ever; a bad value
// must not reach the seats or the memory guard.
void TestJobs::runJobsSettingsRead()
{
    QFETCH(QByteArray, content);
    QFETCH(QList<int>, read);
    const QString path = m_dir->filePath(QStringLiteral("RunJobs.ini"));
    if (content == "FOLDER")
        QVERIFY(QDir().mkpath(path));
    else if (content == "PIPE")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (content == "DEVICE")
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    else if (!content.isEmpty())
        QVERIFY(writeFileMakingFolders(path, content));
    const LocalJobsSettings settings = readLocalJobsSettings(m_dir->path());
    // The extra parentheses keep the macro from taking the commas inside the braces for its own
    // argument separators.
    QCOMPARE((QList<int>{settings.seats, settings.freeMemoryPercent, settings.loopsPerStart}), read);
}

// Writes the settings, reads them back, and then puts a link in the file's place to see that the
// write is refused.
void TestJobs::runJobsSettingsWrittenNeverThroughALink()
{
    const LocalJobsSettings mine{6, 12, 3};
    // The function returns an error text if it fails, so nullopt means the file was written.
    QCOMPARE(writeLocalJobsSettings(m_dir->path(), mine), std::nullopt);
    const LocalJobsSettings back = readLocalJobsSettings(m_dir->path());
    QCOMPARE((QList<int>{back.seats, back.freeMemoryPercent, back.loopsPerStart}), (QList<int>{6, 12, 3}));
    // What older Quenlor reads: the keys, one a line.
    QCOMPARE(readBytes(m_dir->filePath("RunJobs.ini")),
             QByteArray("seats=6\nfreeMemoryPercent=12\nloopsPerStart=3\n"));

    const QString elsewhere = m_dir->filePath(QStringLiteral("elsewhere.txt"));
    QVERIFY(writeFileMakingFolders(elsewhere, "mine\n"));
    QVERIFY(QFile::remove(m_dir->filePath("RunJobs.ini")));
    QVERIFY(QFile::link(elsewhere, m_dir->filePath("RunJobs.ini")));
    // A write through the link would overwrite a file somewhere else. An error is expected here,
    // and the target keeps its bytes.
    QVERIFY(writeLocalJobsSettings(m_dir->path(), mine).has_value());
    QCOMPARE(readBytes(elsewhere), QByteArray("mine\n"));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestJobs)
#include "tst_jobs.moc"
