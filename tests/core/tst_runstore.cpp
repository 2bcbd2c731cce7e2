/*
 * Qt tests for run folders on disk: naming and creating them, writing and rereading run.json,
 * listing them with job counts and deleting them again. The cases work on real files below m_dir,
 * a temporary folder replaced before each test or data row, so none sees another's files. makeRun
 * lays down a folder from a list of status texts, and the list and delete cases then alter it
 * before calling the store. Expected counts and orders therefore follow from the literals given to
 * makeRun, and durations from those in sampleInfo and the reruns.
 */
#include "files/guistatefile.h"
#include "platform/userenvironment.h"
#include "runs/remote.h"
#include "runs/remoterun.h"
#include "runs/runstore.h"
#include "session/commandsettings.h"
#include "setup.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

namespace {

const char *settingsXml = R"(<setting><CMD><ENTRY cmd="rea"><CHECK checkvalue="ses"
    checkindex="2" varname="2" varvalue="3"/></ENTRY></CMD></setting>)";

// A record with many fields set, so that a round trip has something to lose. jobs is a bare count
// of 3, while the attempt's own list, first.jobs, stays empty; the round-trip test checks that the
// two are not mixed up.
RunInfo sampleInfo()
{
    RunInfo info;
    info.first.started = QStringLiteral("2026-12-16T09:00:00Z");
    info.first.ended = QStringLiteral("2026-12-16T09:01:30Z");
    info.first.host = QStringLiteral("ws1");
    info.first.user = QStringLiteral("ann");
    info.first.seats = 4;
    info.first.chunk = 2;
    info.first.commandLine = {QStringLiteral("quenlor-batch"), QStringLiteral("a.ses"),
                              QStringLiteral("--run-jobs")};
    info.version = QStringLiteral("0.8a");
    info.executable = QStringLiteral("/opt/animator");
    info.sessionPath = QStringLiteral("/data/a.ses");
    info.sessionSha256 = QStringLiteral("ab12");
    info.sessionName = QStringLiteral("a");
    info.jobs = 3;
    return info;
}

// A run folder as a run leaves it: jobs.tsv, statuses and run.json.
void makeRun(const QString &folder, const QString &started, const QList<QByteArray> &statuses)
{
    // Job numbers start at 1 while statuses is indexed from 0. Each row has an empty directory,
    // its own number as the loop and a file name padded to four digits: job 2 is 2, nothing, 2,
    // 0002.ses.
    QByteArray tsv = "index\tdirectory\tloop\tfile\n";
    for (int i = 1; i <= statuses.size(); ++i) {
        tsv += QByteArray::number(i) + "\t\t" + QByteArray::number(i) + '\t' +
               QStringLiteral("%1.ses").arg(i, 4, 10, QLatin1Char('0')).toUtf8() + '\n';
        // An empty status text writes no file, which is how a job that has not run looks on disk.
        // A failing QVERIFY here returns from makeRun only; the calling test goes on, already
        // marked as failed.
        if (!statuses.at(i - 1).isEmpty())
            QVERIFY(writeFileMakingFolders(folder + QStringLiteral("/status/%1").arg(i),
                                           statuses.at(i - 1) + '\n'));
    }
    QVERIFY(writeFileMakingFolders(folder + QStringLiteral("/jobs.tsv"), tsv));
    RunInfo info = sampleInfo();
    info.first.started = started;
    info.jobs = int(statuses.size());
    QVERIFY(!writeRunInfo(folder, info));
}

} // namespace

// Qt Test calls init before each test function and each data row. A slot ending in _data is no
// test: it fills a table, and the slot of the same name runs once for each row, fetching the
// columns by name.
class TestRunStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }

    // After the time, each unsuitable character of the session name turns into one underscore, so
    // the space and the quote before big give two. Leading dots are dropped, not replaced: ../x\y
    // loses its two dots and becomes _x_y. An empty name gives the word session.
    void folderName_data()
    {
        QTest::addColumn<QString>("session");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "wing"
                               << "2026-03-04_050607_wing";
        QTest::newRow("spaces and quotes") << "my \"big\" run"
                                           << "2026-03-04_050607_my__big__run";
        QTest::newRow("slashes") << "../x\\y"
                                 << "2026-03-04_050607__x_y";
        QTest::newRow("hidden") << ".x"
                                << "2026-03-04_050607_x";
        QTest::newRow("empty") << ""
                               << "2026-03-04_050607_session";
        QTest::newRow("accents") << QStringLiteral("a\u00e9b") << "2026-03-04_050607_a_b";
    }
    void folderName()
    {
        QFETCH(QString, session);
        QFETCH(QString, expected);
        QCOMPARE(runFolderName(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)), session), expected);
    }

    // The same store, name and time are asked for three times, as when runs start within one
    // second. Each call has to create its folder before it returns, or the next one would not find
    // the name taken and count on to -2 and -3.
    void createRunFolder_takenNamesGetANumber()
    {
        const QString store = m_dir->filePath(QStringLiteral("runs"));
        const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
        QStringList folders;
        for (int i = 0; i < 3; ++i) {
            const NewRunFolder made = createRunFolder(store, QStringLiteral("wing"), when);
            QVERIFY2(made.error.isEmpty(), qPrintable(made.error));
            QVERIFY(QFileInfo(made.folder).isDir());
            QVERIFY(QDir(made.folder).isEmpty());
            folders.append(QFileInfo(made.folder).fileName());
        }
        QCOMPARE(folders, QStringList({"2026-03-04_050607_wing", "2026-03-04_050607_wing-2",
                                       "2026-03-04_050607_wing-3"}));

        // A store path that is a regular file cannot hold folders, so the call has to report an
        // error in its result.
        QVERIFY(writeFileMakingFolders(m_dir->filePath(QStringLiteral("file")), "x"));
        QVERIFY(
            !createRunFolder(m_dir->filePath(QStringLiteral("file")), QStringLiteral("w")).error.isEmpty());
    }

    // An update has to keep keys it does not know, at the top and inside a rerun. So the test adds
    // such keys to the raw JSON, changes the record through updateRunInfo, then checks both the
    // parsed record and the raw file.
    void runInfo_roundTripKeepsOthersKeys()
    {
        const QString folder = m_dir->path();
        RunInfo info = sampleInfo();
        RunAttempt rerun;
        rerun.started = QStringLiteral("2026-12-16T10:00:00Z");
        rerun.seats = 1;
        rerun.jobs = {2, 5};
        rerun.state = QStringLiteral("failed");
        rerun.error = QStringLiteral("sbatch refused");
        info.reruns.append(rerun);
        QVERIFY(!writeRunInfo(folder, info));

        // Another tool adds its own keys, at the top and inside a rerun.
        QJsonObject object =
            QJsonDocument::fromJson(readBytes(folder + QStringLiteral("/run.json"))).object();
        object.insert(QStringLiteral("cluster"),
                      QJsonObject{{QStringLiteral("profile"), QStringLiteral("hpc")}});
        // QJson arrays and objects are values, so the changed rerun has to be put back into its
        // array and the array into the object, or the added key would not reach the file.
        QJsonArray reruns = object.value(QStringLiteral("reruns")).toArray();
        QJsonObject first = reruns.at(0).toObject();
        first.insert(QStringLiteral("jobIds"), QJsonArray{QStringLiteral("123_1")});
        reruns.replace(0, first);
        object.insert(QStringLiteral("reruns"), reruns);
        QVERIFY(writeFileMakingFolders(folder + QStringLiteral("/run.json"), QJsonDocument(object).toJson()));

        // The change works on the record read from disk, so reruns[0] is the one rerun written
        // above. The second one has started but not ended, which matters for the seats and the
        // duration below.
        const auto error = updateRunInfo(folder, [](RunInfo &changed) {
            changed.reruns[0].ended = QStringLiteral("2026-12-16T10:05:00Z");
            RunAttempt next;
            next.started = QStringLiteral("2026-12-16T11:00:00Z");
            next.seats = 2;
            changed.reruns.append(next);
        });
        QVERIFY2(!error, qPrintable(error.value_or(QString())));

        const RunInfoRead read = readRunInfo(folder);
        QVERIFY2(read.info, qPrintable(read.error));
        QCOMPARE(read.info->first.commandLine, info.first.commandLine);
        QCOMPARE(read.info->first.seats, 4);
        QCOMPARE(read.info->first.chunk, 2);
        QCOMPARE(read.info->sessionSha256, QStringLiteral("ab12"));
        QCOMPARE(read.info->jobs, 3);
        QCOMPARE(read.info->reruns.size(), 2);
        QCOMPARE(read.info->reruns.at(0).ended, QStringLiteral("2026-12-16T10:05:00Z"));
        // A rerun names its jobs and how it failed; the first start's count stays a count.
        QCOMPARE(read.info->reruns.at(0).jobs, QList<int>({2, 5}));
        QCOMPARE(read.info->reruns.at(0).error, QStringLiteral("sbatch refused"));
        QVERIFY(read.info->first.jobs.isEmpty());
        // The attempts have 4, 1 and 2 seats; the answer is that of the last one, neither the
        // largest nor the sum.
        QCOMPARE(runSeats(*read.info), 2);
        // From the first start at 09:00:00 to the latest recorded end at 10:05:00 is 65 minutes,
        // or 3900 seconds, idle time between attempts included. The rerun begun at 11:00:00 has no
        // end and adds nothing.
        QCOMPARE(runDurationSeconds(*read.info), qint64(3900));
        QCOMPARE(
            read.info->extra.value(QStringLiteral("cluster")).toObject().value(QStringLiteral("profile")),
            QJsonValue(QStringLiteral("hpc")));

        const QJsonObject written =
            QJsonDocument::fromJson(readBytes(folder + QStringLiteral("/run.json"))).object();
        QCOMPARE(written.value(QStringLiteral("reruns"))
                     .toArray()
                     .at(0)
                     .toObject()
                     .value(QStringLiteral("jobIds")),
                 QJsonValue(QJsonArray{QStringLiteral("123_1")}));
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/run.json.lock")));
    }

    // With no $USER (a service, a container), the account's own name.
    void userNameFromTheSystem()
    {
        // A default QProcessEnvironment is empty and does not inherit the test's own variables, so
        // a USER set where the tests run cannot hide a failure.
        const UserEnvironment user = readUserEnvironment(QProcessEnvironment());
        QVERIFY(!user.userName.isEmpty());
    }

    // A set-up from a state file carries its session's lines, with no file.
    void sessionHashWithoutItsFile()
    {
        // gone.ses does not exist when the first hash is taken, so the hash can only come from the
        // line in the set-up; 64 characters is the length of a SHA-256 in hex. Once a file with
        // that line and a newline exists, the hash must stay the same.
        Setup setup;
        setSession(setup, m_dir->filePath(QStringLiteral("gone.ses")), {QStringLiteral("x 1")},
                   CommandSettings());
        const QString hash = newRunInfo(setup, QStringLiteral("/bin/true")).sessionSha256;
        QCOMPARE(hash.size(), 64);
        QVERIFY(writeFileMakingFolders(m_dir->filePath(QStringLiteral("gone.ses")), "x 1\n"));
        QCOMPARE(newRunInfo(setup, QStringLiteral("/bin/true")).sessionSha256, hash);
    }

    // bytes is the content of run.json, except for three markers the test acts on: empty makes no
    // file, dir makes a folder of that name and link makes a symbolic link. why is a part of the
    // expected message.
    void readRunInfo_refusesWithTheFileName_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("why");
        QTest::newRow("missing") << QByteArray() << "not a regular file";
        QTest::newRow("damaged") << QByteArray("{\"format\": \"quenlor-run\", ") << "damaged";
        QTest::newRow("array") << QByteArray("[1, 2]") << "damaged";
        QTest::newRow("foreign") << QByteArray("{\"name\": \"x\"}") << "not a run record of Quenlor";
        // 2 << 20 is 2097152, so the string value alone takes 2 MiB. The JSON is well formed and
        // has the same format key as the damaged row, which leaves its size as the reason to
        // refuse it.
        QTest::newRow("too large") << QByteArray("{\"format\": \"quenlor-run\", \"x\": \"") +
                                          QByteArray(2 << 20, 'a') + "\"}"
                                   << "too large";
        QTest::newRow("a folder") << QByteArray("dir") << "not a regular file";
        QTest::newRow("a link") << QByteArray("link") << "not a regular file";
    }
    void readRunInfo_refusesWithTheFileName()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, why);
        const QString path = m_dir->filePath(QStringLiteral("run.json"));
        if (bytes == "dir") {
            QVERIFY(QDir().mkpath(path));
        } else if (bytes == "link") {
            // The link points at a record just written by writeRunInfo, so it is the link that is
            // refused and not the content behind it.
            QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("other"))));
            QVERIFY(!writeRunInfo(m_dir->filePath(QStringLiteral("other")), sampleInfo()));
            QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("other/run.json")), path));
        } else if (!bytes.isEmpty()) {
            QVERIFY(writeFileMakingFolders(path, bytes));
        }
        const RunInfoRead read = readRunInfo(m_dir->path());
        QVERIFY(!read.info);
        QVERIFY2(read.error.startsWith(path + u':'), qPrintable(read.error));
        QVERIFY2(read.error.contains(why), qPrintable(read.error));
    }

    void setup_isAPlainStateFileWithTheSession()
    {
        Setup setup;
        setSession(setup, m_dir->filePath(QStringLiteral("wing.ses")),
                   {QStringLiteral("rea ses a.ses"), QStringLiteral("x")}, parseCommandSettings(settingsXml));
        setup.directories = {QStringLiteral("/data/d1")};
        QVERIFY(!writeRunSetup(m_dir->path(), setup));
        QString error;
        const auto state = readGuiStateFile(m_dir->filePath(QStringLiteral("setup.qxml")), &error);
        QVERIFY2(state, qPrintable(error));
        QCOMPARE(state->fileType, QStringLiteral("Content"));
        QCOMPARE(state->lines, QStringList({"rea ses a.ses", "x"}));
        QCOMPARE(state->directories, QStringList({"/data/d1"}));
    }

    // Runs sort by their recorded start, not by name or by when the folder was made: a at 10:00, b
    // at 09:00, badjobs at 08:00, then damaged, whose start cannot be read. A folder without
    // run.json is left out, while one with a broken file stays listed with an error. A store that
    // does not exist gives an empty list.
    void listRuns_newestFirstWithCounts()
    {
        const QString store = m_dir->filePath(QStringLiteral("runs"));
        makeRun(store + QStringLiteral("/b"), QStringLiteral("2026-12-16T09:00:00Z"), {"0", "3", ""});
        makeRun(store + QStringLiteral("/a"), QStringLiteral("2026-12-16T10:00:00Z"), {"0", "running"});
        QVERIFY(QDir().mkpath(store + QStringLiteral("/foreign")));
        QVERIFY(writeFileMakingFolders(store + QStringLiteral("/damaged/run.json"), "{"));
        makeRun(store + QStringLiteral("/badjobs"), QStringLiteral("2026-12-16T08:00:00Z"), {"0"});
        // This replaces only the job list made by makeRun; run.json stays readable, so the entry
        // still has a start to sort by.
        QVERIFY(writeFileMakingFolders(store + QStringLiteral("/badjobs/jobs.tsv"), "nonsense\n"));

        const QList<RunEntry> runs = listRuns(store);
        QStringList names;
        for (const RunEntry &run : runs)
            names.append(QFileInfo(run.folder).fileName());
        QCOMPARE(names, QStringList({"a", "b", "badjobs", "damaged"}));
        QCOMPARE(runs.at(0).counts.done, 1);
        QCOMPARE(runs.at(0).counts.running, 1);
        QCOMPARE(runs.at(1).counts.jobs, 3);
        QCOMPARE(runs.at(1).counts.failed, 1);
        QCOMPARE(runs.at(1).counts.notRun, 1);
        QVERIFY(runs.at(2).error.contains(QStringLiteral("jobs.tsv")));
        QVERIFY(runs.at(3).error.startsWith(store + QStringLiteral("/damaged/run.json:")));
        QVERIFY(listRuns(m_dir->filePath(QStringLiteral("none"))).isEmpty());
    }

    // change names what is done to the record or folder before listing, and believed tells whether
    // the counts in run.json may then be used instead of the status files. The empty change is an
    // ended start whose counts carry the status folder's current time.
    void listRuns_believesRecordedCountsOnlyWhileFresh_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("believed");
        QTest::newRow("ended start, statuses as counted") << "" << true;
        QTest::newRow("no counts: an older run") << "none" << false;
        QTest::newRow("a status written since") << "status" << false;
        QTest::newRow("a rerun started since") << "rerun" << false;
        QTest::newRow("running start, its keeper alive") << "kept" << true;
        QTest::newRow("running start, its keeper gone") << "keeperGone" << false;
        QTest::newRow("running start, kept on another host") << "otherHost" << false;
        QTest::newRow("running cluster start, statuses as fetched") << "open" << true;
        QTest::newRow("more counted than jobs") << "tooMany" << false;
        QTest::newRow("counts that are no numbers") << "text" << false;
        QTest::newRow("job list gone") << "noJobs" << false;
    }

    // The counts are recorded wrong on purpose (1 done, where the statuses
    // have 2 done and 1 failed), so the test tells which were used.
    void listRuns_believesRecordedCountsOnlyWhileFresh()
    {
        QFETCH(QString, change);
        QFETCH(bool, believed);
        const QString store = m_dir->filePath(QStringLiteral("runs"));
        const QString folder = store + QStringLiteral("/r");
        makeRun(folder, QStringLiteral("2026-12-16T09:00:00Z"), {"0", "0", "3", ""});
        RunCounts recorded;
        // 5 done out of 4 jobs cannot be right, so such a record has to be passed over.
        recorded.done = change == QStringLiteral("tooMany") ? 5 : 1;
        const bool kept = change == QStringLiteral("kept") || change == QStringLiteral("keeperGone") ||
                          change == QStringLiteral("otherHost");
        const qint64 time = statusFolderTime(folder);
        QVERIFY(time > 0);
        QVERIFY(!updateRunInfo(folder, [&](RunInfo &info) {
            // Clearing the end makes the start look like one still going on, as the three kept
            // rows and open need. The others keep the end from sampleInfo.
            if (kept || change == QStringLiteral("open")) {
                info.first.ended.clear();
                info.first.state.clear();
            }
            // Counted before the last status was written, whoever counted.
            const bool stale = kept || change == QStringLiteral("status");
            // In the kept rows the recorded time is 2000 behind the status folder, yet the counts
            // are believed while the keeper lives. In the status row the same lag has them
            // dropped.
            setRecordedCounts(info, recorded, stale ? time - 2000 : time, kept);
            // These edits have to follow setRecordedCounts, which fills info.counts. A keeper with
            // another start or host is no longer taken for one alive on this machine.
            if (change == QStringLiteral("keeperGone"))
                info.counts->pidStart = QStringLiteral("not its start");
            if (change == QStringLiteral("otherHost"))
                info.counts->host = QStringLiteral("elsewhere");
            if (change == QStringLiteral("none"))
                info.counts.reset();
            if (change == QStringLiteral("rerun")) {
                RunAttempt rerun;
                rerun.started = QStringLiteral("2026-12-16T10:00:00Z");
                info.reruns.append(rerun);
            }
        }));
        if (change == QStringLiteral("text")) {
            QFile file(folder + QStringLiteral("/run.json"));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QByteArray text = file.readAll();
            file.close();
            // replace leaves the text as it is when nothing matches, so this makes sure the number
            // is there in just this spelling before it is turned into a string.
            QVERIFY(text.contains("\"done\": 1"));
            QVERIFY(writeFileMakingFolders(file.fileName(), text.replace("\"done\": 1", "\"done\": \"1\"")));
        }
        if (change == QStringLiteral("noJobs"))
            QVERIFY(QFile::remove(folder + QStringLiteral("/jobs.tsv")));

        const QList<RunEntry> runs = listRuns(store);
        QCOMPARE(runs.size(), 1);
        if (change == QStringLiteral("noJobs")) {
            QVERIFY(runs.at(0).error.contains(QStringLiteral("jobs.tsv")));
            return;
        }
        QCOMPARE(runs.at(0).counts.jobs, 4);
        // Believed, done is the recorded 1, failed is 0 and notRun is what remains of the jobs, 4
        // - 1 = 3. Otherwise the status files 0, 0, 3 and none give 2, 1 and 1.
        QCOMPARE(runs.at(0).counts.done, believed ? 1 : 2);
        QCOMPARE(runs.at(0).counts.failed, believed ? 0 : 1);
        QCOMPARE(runs.at(0).counts.notRun, believed ? 3 : 1);
        // Keys an older Quenlor knows keep their meaning.
        QCOMPARE(readRunInfo(folder).info->jobs, 4);
    }

    // The first run holds only files that deleteRun knows and vanishes whole. The second also has
    // two of the user's files, so the folders holding them stay and the error names the run.
    void deleteRun_removesOnlyWhatARunWrote()
    {
        const QString folder = m_dir->filePath(QStringLiteral("runs/r"));
        makeRun(folder, QStringLiteral("2026-12-16T09:00:00Z"), {"0", "1"});
        QVERIFY(writeFileMakingFolders(folder + QStringLiteral("/0001.ses"), "x"));
        QVERIFY(writeFileMakingFolders(folder + QStringLiteral("/logs/1.log"), "x"));
        QVERIFY(writeFileMakingFolders(folder + QStringLiteral("/setup.qxml"), "x"));
        // Left by a run killed while a chunk of its jobs ran.
        QVERIFY(writeFileMakingFolders(folder + QStringLiteral("/chunks/1.ses"), "x"));
        QVERIFY(writeFileMakingFolders(folder + QStringLiteral("/chunks/1.done"), "x"));
        // A link into the user's files goes as a link; what it points at stays.
        QVERIFY(writeFileMakingFolders(m_dir->filePath(QStringLiteral("keep/pic.png")), "p"));
        QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("keep")), folder + QStringLiteral("/logs/2.log")));
        QVERIFY(!deleteRun(folder));
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(QFileInfo::exists(m_dir->filePath(QStringLiteral("keep/pic.png"))));

        const QString other = m_dir->filePath(QStringLiteral("runs/s"));
        makeRun(other, QStringLiteral("2026-12-16T09:00:00Z"), {"0"});
        QVERIFY(writeFileMakingFolders(other + QStringLiteral("/notes.txt"), "mine"));
        QVERIFY(writeFileMakingFolders(other + QStringLiteral("/status/mine"), "mine"));
        const auto error = deleteRun(other);
        QVERIFY(error && error->contains(other));
        // The error does not mean nothing was done: run.json, jobs.tsv and status/1 are gone, and
        // only the user's files and the folder around one of them are left.
        QCOMPARE(QDir(other).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList({"notes.txt", "status"}));
        QCOMPARE(QDir(other + QStringLiteral("/status")).entryList(QDir::Files), QStringList({"mine"}));
    }

    // A study submitted to a cluster also leaves its batch script, output
    // list and the files fetched into its results mirror.
    void deleteRun_clusterStudy_data()
    {
        QTest::addColumn<bool>("userFiles");
        QTest::newRow("only what Quenlor wrote") << false;
        QTest::newRow("with the user's files in the mirror") << true;
    }
    void deleteRun_clusterStudy()
    {
        QFETCH(bool, userFiles);
        const QString folder = m_dir->filePath(QStringLiteral("runs/c"));
        makeRun(folder, QStringLiteral("2026-12-16T09:00:00Z"), {"0", "3", ""});
        RemoteRecord record;
        record.profile.destination = QStringLiteral("login");
        record.profile.remoteBase = QStringLiteral("/scratch");
        record.remoteFolder = QStringLiteral("/scratch/c");
        record.jobIds = {QStringLiteral("41"), QStringLiteral("42")};
        QVERIFY(!writeRemoteRecord(folder, record));
        QVERIFY(writeFileMakingFolders(folder + QStringLiteral("/cluster.sbatch"), "#!/bin/sh\n"));
        // Each line is a job number, a tab and an output's absolute path, which the mirror repeats
        // below its root. p2 was fetched only in part and run a/p3 not at all, so a listed file
        // that is absent must not make the delete fail.
        QVERIFY(writeFileMakingFolders(clusterOutputsPath(folder),
                                       "1\t/d/run a/p1.png\n2\t/d/run a/p2.png\n"
                                       "3\t/d/link/p3.png\n3\t/d/run a/p3.png\n"));
        QVERIFY(writeFileMakingFolders(folder + QStringLiteral("/logs/slurm-41_1.out"), "x"));
        // A leading dot and a six-character ending mark a copy cut short, here of 2.log; the
        // mirror has one of p2.png. These have to go as well.
        QVERIFY(writeFileMakingFolders(folder + QStringLiteral("/logs/.2.log.Ab12Cd"), "half"));
        const QString mirror = resultsMirror(folder);
        QVERIFY(writeFileMakingFolders(mirror + QStringLiteral("/d/run a/p1.png"), "p"));
        QVERIFY(writeFileMakingFolders(mirror + QStringLiteral("/d/run a/.p2.png.x9Y8z7"), "half"));
        // A folder of the mirror that is a link: removed as a link, never followed.
        QVERIFY(writeFileMakingFolders(m_dir->filePath(QStringLiteral("keep/p3.png")), "theirs"));
        QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("keep")), mirror + QStringLiteral("/d/link")));
        // Three things no run wrote: a file at the mirror's root, one beside a fetched output and
        // an empty folder that leads to no listed output.
        if (userFiles) {
            QVERIFY(writeFileMakingFolders(mirror + QStringLiteral("/notes.txt"), "mine"));
            QVERIFY(writeFileMakingFolders(mirror + QStringLiteral("/d/run a/mine.png"), "mine"));
            QVERIFY(QDir().mkpath(mirror + QStringLiteral("/d/empty")));
        }

        const auto error = deleteRun(folder);
        // Checked for both rows: the list names /d/link/p3.png, so deleting by that path through
        // the link would take this file.
        QVERIFY(QFileInfo::exists(m_dir->filePath(QStringLiteral("keep/p3.png"))));
        if (!userFiles) {
            QVERIFY2(!error, qPrintable(error.value_or(QString())));
            QVERIFY(!QFileInfo::exists(folder));
            return;
        }
        QVERIFY(error && error->contains(folder));
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList({QStringLiteral("results")}));
        QCOMPARE(QDir(mirror).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList({QStringLiteral("d"), QStringLiteral("notes.txt")}));
        QCOMPARE(QDir(mirror + QStringLiteral("/d")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList({QStringLiteral("empty"), QStringLiteral("run a")}));
        QCOMPARE(QDir(mirror + QStringLiteral("/d/run a"))
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList({QStringLiteral("mine.png")}));
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestRunStore)
#include "tst_runstore.moc"
