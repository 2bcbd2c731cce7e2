// A study's cluster as a hostile one would answer: ssh, sbatch, sacct and
// squeue are small scripts on PATH; the "remote" side is a local folder, and
// rsync is the real one going through the fake ssh.
#include "runs/jobs.h"
#include "runs/remote.h"
#include "runs/remoterun.h"
#include "runs/runstore.h"
#include "session/commandsettings.h"
#include "session/sessionparser.h"
#include "setup.h"
#include "testfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

// QVERIFY returns only from the function it stands in, so this helper must be void, and after a
// failure here the calling test still goes on.
void writeScript(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    // A new file is not executable, and a search of PATH passes over files that are not.
    QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));
}

// ssh that runs the remote command here, and logs how it was called.
const QByteArray fakeSsh = R"(#!/bin/sh
printf '%s\n' "$*" >> "$FAKE_DIR/ssh.log"
while [ $# -gt 0 ]; do
    case "$1" in
        --) shift; break ;;
        -F|-p|-o|-l|-O) shift 2 ;;
        -*) shift ;;
        *) break ;;
    esac
done
shift
exec sh -c "$*"
)";

// Stands in for a cluster: a temporary folder with the fake programs in bin, their answers in
// NAME.out and the log of ssh calls. It changes PATH for the whole process while it lives, so a
// test should hold one at a time.
struct FakeCluster
{
    QTemporaryDir dir;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();

    FakeCluster()
    {
        QDir(dir.path()).mkpath("bin");
        writeScript(bin("ssh"), fakeSsh);
        // Each program only prints its answer file, so a test changes what the cluster says with
        // setOutput and leaves the script alone. They ignore their arguments and end with exit
        // code 0, even when the text is an error.
        for (const char *name : {"sacct", "squeue", "sbatch", "scontrol"})
            writeScript(bin(name), QByteArray("#!/bin/sh\ncat \"$FAKE_DIR/") + name + ".out\"\n");
        // The empty files are needed too: cat would fail on a missing one, and an empty queue
        // would look like a broken command.
        setOutput("sacct", "");
        setOutput("squeue", "");
        setOutput("sbatch", "4242\n");
        setOutput("scontrol", "MaxArraySize = 1001\n");
        // bin comes first so that the fakes win, while the system folders still supply sh, cat and
        // the real rsync.
        environment.insert("PATH", dir.filePath("bin") + ":/usr/bin:/bin");
        environment.insert("FAKE_DIR", dir.path());
        // The programs Quenlor starts are looked for on its own PATH.
        qputenv("PATH", environment.value("PATH").toLocal8Bit());
    }
    // Puts PATH back, since a later test looks for the real ssh on it.
    ~FakeCluster() { qputenv("PATH", oldPath); }
    // A copy would restore PATH a second time, perhaps under another object that still needs the
    // changed one.
    FakeCluster(const FakeCluster &) = delete;
    FakeCluster &operator=(const FakeCluster &) = delete;
    // Members are set up before the constructor's body runs, so this holds the PATH from before
    // the change although it is declared further down.
    const QByteArray oldPath = qgetenv("PATH");
    QString bin(const QString &name) const { return dir.filePath("bin/" + name); }
    void setOutput(const QString &program, const QByteArray &text) const
    {
        QFile file(dir.filePath(program + ".out"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // Returns an empty string when there is no log, which the tests read as "ssh was never
    // called".
    QString sshLog() const
    {
        QFile file(dir.filePath("ssh.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    ClusterProfile profile() const
    {
        ClusterProfile p;
        p.name = "hpc";
        p.destination = "me@login";
        p.remoteBase = dir.filePath("base");
        // Both sides are the same disk, so the temporary folder maps to itself and local paths
        // hold on the "cluster" too.
        p.pathMap = {{dir.path(), dir.path()}};
        return p;
    }
};

SshSetup plainSsh()
{
    return SshSetup{};
}

// A split of `jobs` jobs in `folder`, recorded as submitted with `profile` to
// the remote folder `remote` (made as the cluster would have it).
void makeStudy(const QString &folder, int jobs, const ClusterProfile &profile, const QString &remote)
{
    RunPlan plan;
    plan.session = parseSession("/s.ses", QStringList{"x"}, CommandSettings());
    for (int k = 0; k < jobs; ++k)
        plan.loops.append(QStringList());
    RunOptions options;
    options.executable = "/bin/true";
    const SplitResult split = writeSplit(plan, options, folder);
    QCOMPARE(split.error, QString());
    RunInfo info;
    info.first.started = utcNow();
    info.jobs = jobs;
    // The run's info goes first: the remote record is kept inside the same run.json, and writing
    // plain info afterwards would drop it.
    QVERIFY(!writeRunInfo(folder, info));
    RemoteRecord record;
    record.profile = profile;
    record.remoteFolder = remote;
    record.jobIds = {"4242"};
    // Nothing is queued, so a test that needs a waiting array has to say so itself.
    record.queued = {};
    QVERIFY(!writeRemoteRecord(folder, record));
    // A fetch names these folders as its sources, so they must exist on the remote side even when
    // empty.
    QVERIFY(QDir().mkpath(remote + "/status"));
    QVERIFY(QDir().mkpath(remote + "/logs"));
}

// The folder has to exist already. The file is flushed and closed when it goes out of scope, so
// the text is on disk when the call returns.
void writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

class TestRemoteStudy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void recordNeverChoosesTheProgram();
    void remoteFolderMustBeTheProfiles();
    void fetchTakesNoLinks();
    void vanishedFileIsANormalRound();
    void remoteOutputIsCapped();
    void failedSubmitIsRecorded();
    void queuedStudyKeepsItsFolder();
    void silentHostIsGivenUp();
    void stoppedStepEndsAtOnce_data();
    void stoppedStepEndsAtOnce();
};

void TestRemoteStudy::initTestCase()
{
    // Skipping in initTestCase skips every test of the class, those without rsync included.
    if (QStandardPaths::findExecutable("rsync").isEmpty())
        QSKIP("rsync is not installed");
}

// A record naming an ssh config (which could run anything through Match
// exec), another destination or another base is never handed to ssh.
void TestRemoteStudy::recordNeverChoosesTheProgram()
{
    FakeCluster cluster;
    const QString folder = cluster.dir.filePath("run");
    // Keeps the name "hpc", so the record and the user's own profile can be told apart only by
    // their other fields.
    ClusterProfile hostile = cluster.profile();
    hostile.sshConfig = cluster.dir.filePath("evil_config");
    hostile.destination = "attacker@elsewhere";
    writeFile(hostile.sshConfig, "Match exec \"touch " + cluster.dir.filePath("pwned").toUtf8() + "\"\n");
    // The remote folder lies in the user's own base, so the profile is the only thing wrong with
    // this record.
    makeStudy(folder, 2, hostile, cluster.profile().remoteBase + "/run");

    // The user's own profile of that name wins over what the record says.
    const ClusterAccess own = clusterAccess(folder, {cluster.profile()});
    QVERIFY(own.profile);
    QCOMPARE(own.profile->destination, QString("me@login"));
    // The round runs with the profile that clusterAccess chose, as a caller is meant to do, and
    // not with the recorded one.
    const RoundOutcome round = fetchRound(folder, *own.profile, plainSsh(), cluster.environment);
    QCOMPARE(round.error, QString());
    // Shows that ssh was called at all; with an empty log the two checks below would pass for
    // nothing.
    QVERIFY(!cluster.sshLog().isEmpty());
    // The fake ssh skips -F without opening the file, so the logged arguments are the proof here,
    // not whether the touch ran.
    QVERIFY(!cluster.sshLog().contains("evil_config"));
    QVERIFY(!cluster.sshLog().contains("attacker@elsewhere"));

    // None of the user's profiles has the record's name: shown, not used.
    ClusterProfile other = cluster.profile();
    other.name = "another";
    const ClusterAccess unknown = clusterAccess(folder, {other});
    // With no profile of that name there is nothing to connect with. named holds that the record
    // did give one, and the question shows its host and config so the user can judge them.
    QVERIFY(!unknown.profile);
    QVERIFY(unknown.named);
    QVERIFY(unknown.question.contains("attacker@elsewhere"));
    QVERIFY(unknown.question.contains("evil_config"));
}

void TestRemoteStudy::remoteFolderMustBeTheProfiles()
{
    FakeCluster cluster;
    const QString folder = cluster.dir.filePath("run");
    // Its cluster.sbatch would be submitted as the study's.
    makeStudy(folder, 1, cluster.profile(), cluster.dir.filePath("elsewhere/run"));
    // The name matches this time, but the folder lies outside the profile's base, so the answer is
    // an error and no profile.
    const ClusterAccess access = clusterAccess(folder, {cluster.profile()});
    QVERIFY(!access.profile);
    QVERIFY(access.error.contains("not a study in"));
    // Called directly, without clusterAccess: the submit step has to make the same check itself.
    const SubmitOutcome rerun = resubmitStudy(folder, cluster.profile(), plainSsh(), cluster.environment);
    QVERIFY(rerun.error.contains("not a study in"));
    // The refusal comes before the first contact with the host.
    QVERIFY(cluster.sshLog().isEmpty());
    const QString base = cluster.profile().remoteBase;
    // One climbs out of the base, one lies two levels down and one is the base itself. A study's
    // folder is a direct child of the base, as base/run is elsewhere here.
    for (const QString &sneaky : QStringList{base + "/../x", base + "/a/b", base}) {
        RemoteRecord record;
        record.remoteFolder = sneaky;
        QVERIFY2(!recordRefusal(record, cluster.profile()).isEmpty(), qPrintable(sneaky));
    }
}

// Links on the cluster arrive as nothing: not as links to files here.
void TestRemoteStudy::fetchTakesNoLinks()
{
    FakeCluster cluster;
    const QString folder = cluster.dir.filePath("run");
    const QString remote = cluster.profile().remoteBase + "/run";
    makeStudy(folder, 2, cluster.profile(), remote);
    writeFile(remote + "/status/1", "0\n");
    writeFile(remote + "/status/2", "0\n");
    const QString secret = cluster.dir.filePath("secret");
    writeFile(secret, "not yours\n");
    // The remote side is on this disk, so a link copied as it is would open the file here, and the
    // test would see it.
    QVERIFY(QFile::link(secret, remote + "/logs/1.log"));
    // One left by an earlier fetch is dropped, never read through.
    QVERIFY(QDir().mkpath(folder + "/logs"));
    QVERIFY(QFile::link(secret, folder + "/logs/2.log"));
    const RoundOutcome round = fetchRound(folder, cluster.profile(), plainSsh(), cluster.environment);
    QCOMPARE(round.error, QString());
    // Both checks are needed: exists() follows links and is false for one that points nowhere, so
    // only isSymLink() would notice such a link.
    QVERIFY(!QFileInfo(folder + "/logs/1.log").isSymLink());
    QVERIFY(!QFileInfo::exists(folder + "/logs/1.log"));
    QVERIFY(!QFileInfo(folder + "/logs/2.log").isSymLink());
    // Dropping the old link must remove the link alone and not the file it points to.
    QVERIFY(QFileInfo::exists(secret));
}

// A job's status file being written (NAME.PID.tmp) is left out, and rsync's
// exit 24 (a file vanished) is a normal round.
void TestRemoteStudy::vanishedFileIsANormalRound()
{
    FakeCluster cluster;
    const QString folder = cluster.dir.filePath("run");
    const QString remote = cluster.profile().remoteBase + "/run";
    makeStudy(folder, 1, cluster.profile(), remote);
    // The name has the form a job uses while it writes its status: job 1, process 777.
    writeFile(remote + "/status/1.777.tmp", "running\n");
    const QStringList pull = rsyncPullArgs(cluster.profile(), plainSsh(), remote, {"status"}, folder);
    QVERIFY(pull.contains("--exclude=*.tmp"));
    QVERIFY(pull.contains("--no-links"));
    // rsync that copies, then says a file vanished.
    writeScript(cluster.bin("rsync"), "#!/bin/sh\n/usr/bin/rsync \"$@\"\nexit 24\n");
    // The wrapper in bin is found first on PATH, and it calls the real rsync by its full path so
    // that it does not start itself.
    const RoundOutcome round = fetchRound(folder, cluster.profile(), plainSsh(), cluster.environment);
    QCOMPARE(round.error, QString());
    // The wrapper does copy, so the file is missing because of the exclude and not because nothing
    // was transferred.
    QVERIFY(!QFileInfo::exists(folder + "/status/1.777.tmp"));
}

// A cluster printing without end costs a bounded memory and gives a short
// message, with no control character from it reaching the terminal.
void TestRemoteStudy::remoteOutputIsCapped()
{
    FakeCluster cluster;
    // Terminal control sequences come first, then 40 million characters on one line, then a short
    // last line. The start and the end are thus both worth telling apart from the middle.
    writeScript(cluster.bin("sbatch"), "#!/bin/sh\nprintf 'sbatch: \\033[2J\\033]0;pwned\\007'\n"
                                       "head -c 40000000 /dev/zero | tr '\\0' x\necho; echo the end\n");
    RemoteSession session(cluster.profile(), plainSsh(), cluster.environment);
    const auto result = awaited<RemoteSession::Result>(
        [&](const RemoteSession::Done &done) { session.ssh({"sbatch"}, done); });
    // The result may be slightly longer than the cap, but not in step with what was printed.
    QVERIFY(result.out.size() <= outputCap + 100);
    // The last command of the script succeeds, so an error must be reported without help from the
    // exit code.
    QVERIFY(!result.error.isEmpty());
    QVERIFY2(result.error.size() < 2000, qPrintable(result.error.left(200)));
    // The last line of a failing command often says why, so the end of the output has to survive
    // the cut.
    QVERIFY(result.error.contains("the end"));
    QVERIFY(!result.error.contains(QChar(0x1b)));
    QVERIFY(!result.error.contains(QChar(0x07)));

    // With a cap of 10, five bytes are kept from each end: 4 + 12 + 4 = 20 are seen, and 01234 and
    // fghij remain. The second piece crosses the cap on its own.
    CappedOutput capped(10);
    capped.append("0123");
    capped.append("456789abcdef");
    capped.append("ghij");
    QVERIFY(capped.cut());
    QCOMPARE(capped.seen(), 20);
    QVERIFY(capped.kept().startsWith("01234"));
    QVERIFY(capped.kept().endsWith("fghij"));
    // 3 + 5 = 8 bytes stay under the cap, so they come back joined, with nothing added or lost.
    CappedOutput whole(10);
    whole.append("abc");
    whole.append("defgh");
    QCOMPARE(whole.kept(), QByteArray("abcdefgh"));
}

// A submission that went wrong says so in the record.
void TestRemoteStudy::failedSubmitIsRecorded()
{
    FakeCluster cluster;
    // The fake sbatch still exits with 0, so the failure has to be seen from the answer, which
    // holds no job id.
    cluster.setOutput("sbatch", "sbatch: error: QOSMaxSubmitJobPerUserLimit\n");
    Setup setup;
    setup.session = parseSession(cluster.dir.filePath("s.ses"), QStringList{"x"}, CommandSettings());
    setup.directories = {cluster.dir.filePath("d")};
    setup.table.loops = {QStringList()};
    SubmitRequest request;
    request.profile = cluster.profile();
    request.folder = cluster.dir.filePath("run");
    request.executable = "/bin/true";
    const SubmitOutcome outcome = submitStudy(setup, request, plainSsh(), cluster.environment);
    QVERIFY2(outcome.error.contains("QOSMaxSubmitJobPerUserLimit"), qPrintable(outcome.error));
    // The run folder stays after the failure, since its record is where the user finds the reason
    // later.
    const RunInfoRead read = readRunInfo(request.folder);
    QVERIFY(read.info);
    QCOMPARE(read.info->first.state, QString("failed"));
    QVERIFY(read.info->first.error.contains("QOSMaxSubmitJobPerUserLimit"));
    // A failed submission also gets an end time, so that it does not look like one still under
    // way.
    QVERIFY(!read.info->first.ended.isEmpty());
}

// Its record is what knows which arrays to watch or cancel.
void TestRemoteStudy::queuedStudyKeepsItsFolder()
{
    FakeCluster cluster;
    const QString folder = cluster.dir.filePath("run");
    makeStudy(folder, 1, cluster.profile(), cluster.profile().remoteBase + "/run");
    // Changes the stored record in one field, so the queued array is the only difference from a
    // study that has ended.
    RemoteRecord record = *readRemoteRecord(folder);
    record.queued = {"92938"};
    QVERIFY(!writeRemoteRecord(folder, record));
    Setup setup;
    setup.session = parseSession(cluster.dir.filePath("s.ses"), QStringList{"x"}, CommandSettings());
    setup.directories = {cluster.dir.filePath("d")};
    setup.table.loops = {QStringList()};
    SubmitRequest request;
    request.profile = cluster.profile();
    // The new study asks for the folder that already holds the old one.
    request.folder = folder;
    request.executable = "/bin/true";
    const SubmitOutcome outcome = submitStudy(setup, request, plainSsh(), cluster.environment);
    QVERIFY2(outcome.error.contains("92938"), qPrintable(outcome.error));
    // The old id is still there, so the waiting array can still be watched or cancelled.
    QCOMPARE(readRemoteRecord(folder)->jobIds, QStringList({"4242"}));
    // Nothing was sent: the folder is checked before the cluster is asked for anything.
    QVERIFY(cluster.sshLog().isEmpty());
}

// A host that takes the connection and never says a word.
void TestRemoteStudy::silentHostIsGivenUp()
{
#ifdef Q_OS_UNIX
    // Needs the real ssh, so no FakeCluster may be alive here, or its script would be found
    // instead.
    if (QStandardPaths::findExecutable("ssh").isEmpty())
        QSKIP("ssh is not installed");
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(listener >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is left at 0, which makes the system choose a free one; getsockname below finds out
    // which.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // The kernel completes a connection to a listening socket by itself, so without any accept()
    // ssh gets through and then waits for a greeting that never comes.
    QCOMPARE(listen(listener, 4), 0);
    socklen_t length = sizeof address;
    QCOMPARE(getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    QTemporaryDir dir;
    // An empty config given with -F keeps the settings of whoever runs the tests out of the
    // result.
    writeFile(dir.filePath("config"), "");
    ClusterProfile silent;
    silent.name = "silent";
    silent.destination = "127.0.0.1";
    silent.port = ntohs(address.sin_port);
    silent.remoteBase = "/x";
    silent.sshConfig = dir.filePath("config");
    SshSetup setup;
    // ssh must not stop to ask for anything, as nobody is there to answer.
    setup.batchMode = true;
    setup.connectSeconds = 2;
    QVERIFY(sshOptions(silent, setup).contains("ConnectTimeout=2"));
    // These two cover a host that falls silent later: four unanswered checks, 15 seconds apart,
    // end the connection after about a minute.
    QVERIFY(sshOptions(silent, setup).contains("ServerAliveInterval=15"));
    QVERIFY(sshOptions(silent, setup).contains("ServerAliveCountMax=4"));
    RemoteSession session(silent, setup);
    // Without the bound it would hold the step for the whole 600 s given here.
    const auto result = awaited<RemoteSession::Result>(
        [&](const RemoteSession::Done &done) { session.ssh({"true"}, done, 600); });
    // Closed only once the step has ended: a closed port would refuse the connection at once, and
    // the wait would not be tested.
    close(listener);
    QVERIFY2(result.error.contains("127.0.0.1"), qPrintable(result.error));
    QVERIFY2(result.error.contains("did not answer"), qPrintable(result.error));
#else
    QSKIP("a POSIX listener");
#endif
}

// Gives the tests a QCoreApplication, whose events the processes and their callbacks depend on.
// The slots defined below are declared in the class, so they are run like the others.
QTEST_GUILESS_MAIN(TestRemoteStudy)
#include "tst_remotestudy.moc"

// A step stopped while its program runs ends at once, says it was stopped,
// and leaves no process behind; nothing waits for the program's own end.
void TestRemoteStudy::stoppedStepEndsAtOnce_data()
{
    // Chooses between the two ways to start work: a single ssh command or the several steps of a
    // whole round.
    QTest::addColumn<bool>("round");
    QTest::newRow("a remote command") << false;
    QTest::newRow("a round of a study") << true;
}

void TestRemoteStudy::stoppedStepEndsAtOnce()
{
#ifdef Q_OS_UNIX
    QFETCH(bool, round);
    FakeCluster cluster;
    const QString pidFile = cluster.dir.filePath("sleeping");
    // The shell writes its process id and then becomes sleep through exec, keeping that id, so the
    // number in the file is the very process that has to go. Its 30 seconds are far longer than
    // the 3 allowed below.
    writeScript(cluster.bin("ssh"), "#!/bin/sh\necho $$ > '" + pidFile.toUtf8() + "'\nexec sleep 30\n");
    const QString folder = cluster.dir.filePath("run");
    makeStudy(folder, 1, cluster.profile(), cluster.profile().remoteBase + "/run");
    RemoteSession session(cluster.profile(), plainSsh(), cluster.environment);
    // Stays without a value until the callback comes, which tells "not finished" from "finished
    // but not cancelled".
    std::optional<bool> cancelled;
    QString error;
    if (round)
        startRound(session, folder, [&](const RoundOutcome &outcome) {
            cancelled = outcome.cancelled;
            error = outcome.error;
        });
    else
        session.ssh({"sbatch"}, [&](const RemoteSession::Result &result) {
            cancelled = result.cancelled;
            error = result.error;
        });
    // Waits for the text and not just for the file, which the shell creates before it writes to
    // it. Only then is the program known to be running; the long limit allows for a slow machine.
    QTRY_VERIFY_WITH_TIMEOUT(!readBytes(pidFile).trimmed().isEmpty(), 20000);
    const pid_t pid = readBytes(pidFile).trimmed().toInt();
    QVERIFY(pid > 0);
    // Signal 0 sends nothing and only tells whether the process exists, so its absence later means
    // something.
    QCOMPARE(kill(pid, 0), 0);

    QElapsedTimer stopping;
    stopping.start();
    session.cancel();
    // The callback may come after cancel() has returned, so the events have to be kept running
    // until it does.
    QTRY_VERIFY_WITH_TIMEOUT(cancelled.has_value(), 3000);
    QVERIFY2(stopping.elapsed() < 3000, qPrintable(QString::number(stopping.elapsed())));
    QVERIFY(*cancelled);
    QVERIFY2(error.contains("cancelled"), qPrintable(error));
    // The process must be gone and also collected by its parent: one that has ended but was not
    // waited for would still be found.
    QCOMPARE(kill(pid, 0), -1);
    QCOMPARE(errno, ESRCH);
#else
    QSKIP("a POSIX process");
#endif
}
