/*
 * Checks the parts that carry a study to a Slurm cluster and back: cutting job numbers into
 * arrays, mapping paths, refusing bad profiles, building ssh, rsync and sbatch command lines,
 * reading the queue's answers and keeping the record in the run folder. No host is contacted:
 * command lines are compared as lists of words, and only /bin/sh and a generated run_one.sh are
 * started. Many tests begin with a copy of the same valid profile and change the fields they are
 * about. Files go into a temporary folder for each test that needs them.
 */
#include "runs/jobs.h"
#include "runs/remote.h"
#include "runs/remoterun.h"
#include "runs/runstore.h"
#include "session/commandsettings.h"
#include "session/sessionparser.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Must stay a profile that profileRefusal accepts: the rows of refusals_data that expect no
// refusal change a single field of it.
ClusterProfile profile()
{
    ClusterProfile p;
    p.name = QStringLiteral("hpc");
    p.destination = QStringLiteral("me@login.example");
    p.remoteBase = QStringLiteral("/scratch/me/studies");
    p.pathMap = {{QStringLiteral("/data"), QStringLiteral("/cluster/data")}};
    return p;
}

// The words a POSIX shell makes of a command line: what the remote login shell hands on.
QStringList shellSplit(const QString &command)
{
    QProcess sh;
    // Each word is printed with a NUL after it, because a word may hold blanks or line breaks but
    // never a NUL.
    sh.start(QStringLiteral("/bin/sh"),
             {QStringLiteral("-c"),
              QStringLiteral("for w in ") + command + QStringLiteral("; do printf '%s\\0' \"$w\"; done")});
    sh.waitForFinished();
    QStringList words;
    for (const QByteArray &word : sh.readAllStandardOutput().split('\0'))
        words.append(QString::fromUtf8(word));
    // Splitting leaves one empty piece after the last NUL. Only that piece goes, so a real empty
    // word at the end is kept: the output "a\0\0" gives "a" and "".
    words.removeLast();
    return words;
}

} // namespace

class TestRemote : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void splitArrays_data();
    void splitArrays();
    void mapToRemote_data();
    void mapToRemote();
    void mirrorPath();
    void refusals_data();
    void refusals();
    void profilesRoundTrip();
    void damagedProfilesFile();
    void inlineProfile_data();
    void inlineProfile();
    void remoteWordsSurviveTheShell();
    void sshSharesOneMaster();
    void rsyncNeverHandsNamesToTheShell();
    void sbatchLine();
    void queueParsers();
    void slurmConfig();
    void runOneAddsTheOffset();
    void recordKeepsWhatIsQueued();
};

void TestRemote::splitArrays_data()
{
    QTest::addColumn<QList<int>>("jobs");
    QTest::addColumn<int>("maxArraySize");
    QTest::addColumn<int>("maxSubmitJobs");
    QTest::addColumn<QStringList>("arrays"); // "offset:ranges"
    // A job's number is the array's offset plus its task index: 5:0-3 means jobs 5 to 8 and 9:0-1
    // means 9 and 10. A submit limit of 0 sets no limit.
    QTest::newRow("ten by four") << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10} << 4 << 0
                                 << QStringList{"1:0-3", "5:0-3", "9:0-1"};
    QTest::newRow("fits one") << QList<int>{1, 2, 3} << 1001 << 0 << QStringList{"1:0-2"};
    // The array that starts at job 3 could reach job 6, so 7 opens a new one, with its own offset
    // and tasks 0 to 2.
    QTest::newRow("pending gaps") << QList<int>{3, 7, 8, 9} << 4 << 0 << QStringList{"3:0", "7:0-2"};
    // Jobs 2, 4 and 5 become tasks 0, 2 and 3 of offset 2. The missing job 3 leaves a gap in the
    // ranges but needs no second array.
    QTest::newRow("gaps in one window") << QList<int>{2, 4, 5} << 4 << 0 << QStringList{"2:0,2-3"};
    // Here the number of tasks decides: at most two in one array, however large an index may be.
    QTest::newRow("submit limit") << QList<int>{1, 2, 3, 4, 5} << 1001 << 2
                                  << QStringList{"1:0-1", "3:0-1", "5:0"};
    // With a size of 1 only index 0 is allowed, so each job becomes an array of its own.
    QTest::newRow("arrays off") << QList<int>{1, 2} << 1 << 0 << QStringList{"1:0", "2:0"};
    QTest::newRow("none") << QList<int>{} << 4 << 0 << QStringList{};
}

void TestRemote::splitArrays()
{
    QFETCH(QList<int>, jobs);
    QFETCH(int, maxArraySize);
    QFETCH(int, maxSubmitJobs);
    QFETCH(QStringList, arrays);
    QStringList got;
    // The leading :: reaches the function under test, which the slot of the same name would hide.
    for (const ArrayChunk &chunk : ::splitArrays(jobs, {maxArraySize, maxSubmitJobs})) {
        // Slurm wants indexes below MaxArraySize, not up to it. Taking the last task needs a chunk
        // that is not empty, and with no jobs there must be no chunk at all.
        QVERIFY(chunk.tasks.constLast() < maxArraySize);
        got.append(QString::number(chunk.offset) + u':' + chunk.ranges());
    }
    QCOMPARE(got, arrays);
}

void TestRemote::mapToRemote_data()
{
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("remote"); // empty: not mapped
    QTest::newRow("under a prefix") << "/data/run a/x"
                                    << "/cluster/data/run a/x";
    QTest::newRow("the prefix itself") << "/data"
                                       << "/cluster/data";
    // The shorter prefix fits too and would give /cluster/data/big/r1.
    QTest::newRow("longest prefix wins") << "/data/big/r1"
                                         << "/fast/r1";
    // /database begins with the letters of /data but is another folder, so a match must end at a
    // slash or at the end of the path.
    QTest::newRow("not a folder boundary") << "/database/r1"
                                           << "";
    QTest::newRow("unmapped") << "/home/me/r1"
                              << "";
    // Dots are resolved before the match: /data/./a/../b is /data/b.
    QTest::newRow("cleaned") << "/data/./a/../b"
                             << "/cluster/data/b";
}

void TestRemote::mapToRemote()
{
    QFETCH(QString, local);
    QFETCH(QString, remote);
    // One prefix ends in a slash and the other does not, and both have to work. The shorter stands
    // first, so taking the first match would fail the longest-prefix row.
    const QList<PathMapEntry> map{{"/data/", "/cluster/data"}, {"/data/big", "/fast"}};
    // A path outside the map gives no value, which is turned into the table's empty string.
    QCOMPARE(::mapToRemote(map, local).value_or(QString()), remote);
}

void TestRemote::mirrorPath()
{
    // The whole remote path is hung below the results folder, so two remote folders with the same
    // last name do not meet.
    QCOMPARE(mirrorPathOf("/runs/r1/results", "/cluster/data/run a"),
             QString("/runs/r1/results/cluster/data/run a"));
    // The colon of a drive letter is dropped and the letter becomes a plain folder name.
    QCOMPARE(mirrorPathOf("/runs/r1/results", "C:/data/x"), QString("/runs/r1/results/C/data/x"));
}

void TestRemote::refusals_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("refused");
    QTest::newRow("plain host") << "destination"
                                << "login" << false;
    // ssh would read a word with a leading dash as an option, and ProxyCommand names a program to
    // run.
    QTest::newRow("option as host") << "destination"
                                    << "-oProxyCommand=x" << true;
    QTest::newRow("blank in host") << "destination"
                                   << "a b" << true;
    QTest::newRow("no host") << "destination"
                             << "" << true;
    // ssh and rsync read a ":" in the host differently (rsync: host "a", or daemon mode).
    QTest::newRow("colon in host") << "destination"
                                   << "me@a:b" << true;
    QTest::newRow("IPv6 host") << "destination"
                               << "me@::1" << true;
    QTest::newRow("colon after host") << "destination"
                                      << "me@host:" << true;
    QTest::newRow("relative base") << "remoteBase"
                                   << "studies" << true;
    QTest::newRow("line break in base") << "remoteBase"
                                        << "/a\nb" << true;
    // A blank is fine in the base, unlike in the host; the line break in the row above is not.
    QTest::newRow("blank in base") << "remoteBase"
                                   << "/scratch/my studies" << false;
    QTest::newRow("partition as option") << "partition"
                                         << "--wrap=x" << true;
    QTest::newRow("partition") << "partition"
                               << "gpu" << false;
    // Ten seconds is the lowest interval taken: 9 is refused and 10 passes.
    QTest::newRow("poll too often") << "poll"
                                    << "9" << true;
    QTest::newRow("poll") << "poll"
                          << "10" << false;
    QTest::newRow("relative map") << "map"
                                  << "data" << true;
}

void TestRemote::refusals()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(bool, refused);
    ClusterProfile p = profile();
    // A new field name in the table needs a branch here; without one the row would test the
    // unchanged profile.
    if (field == "destination")
        p.destination = value;
    else if (field == "remoteBase")
        p.remoteBase = value;
    else if (field == "partition")
        p.partition = value;
    else if (field == "poll")
        p.pollSeconds = value.toInt();
    else if (field == "map")
        p.pathMap = {{value, "/x"}};
    // Only whether there is a message counts, not how it is worded.
    QCOMPARE(!profileRefusal(p).isEmpty(), refused);
}

void TestRemote::profilesRoundTrip()
{
    QTemporaryDir dir;
    ClusterProfile p = profile();
    p.port = 2222;
    p.sshConfig = "/home/me/.ssh/cluster_config";
    p.partition = "gpu";
    p.extraSbatch = {"--mem=4G", "#SBATCH --gres=gpu:1"};
    p.pollSeconds = 60;
    // The second profile sets just three fields, so the defaults of the others must survive the
    // trip as well.
    ClusterProfile q;
    q.name = "small";
    q.destination = "small";
    q.remoteBase = "/tmp";
    const QString path = clusterProfilesPath(dir.path());
    // What the write functions return is true when something went wrong, so the ! asks for
    // success, here and for the run records below.
    QVERIFY(!writeClusterProfiles(path, {p, q}));
    const ProfilesRead read = readClusterProfiles(path);
    QCOMPARE(read.error, QString());
    QCOMPARE(read.profiles.size(), 2);
    QVERIFY(read.profiles.at(0) == p);
    QVERIFY(read.profiles.at(1) == q);
    // A profiles file that does not exist is no error, unlike the damaged ones in the next test.
    QVERIFY(readClusterProfiles(dir.filePath("none.json")).error.isEmpty());
}

void TestRemote::damagedProfilesFile()
{
    QTemporaryDir dir;
    const QString path = clusterProfilesPath(dir.path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The JSON stops inside the list. The message must name the file, so that the user knows which
    // one to mend.
    file.write("{\"profiles\": [");
    file.close();
    QVERIFY(readClusterProfiles(path).error.contains(path));
    // The file has to go first, as no folder can be made over it. With a folder at that path the
    // file cannot even be opened, a different failure from bad JSON.
    QVERIFY(QFile::remove(path));
    QVERIFY(QDir().mkpath(path));
    QVERIFY(readClusterProfiles(path).error.contains(path));
}

void TestRemote::inlineProfile_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isInline");
    QTest::addColumn<QString>("destination"); // empty: an error
    QTest::addColumn<QString>("base");
    QTest::newRow("named profile") << "hpc" << false << ""
                                   << "";
    QTest::newRow("inline") << "ssh:me@login:/scratch/x" << true << "me@login"
                            << "/scratch/x";
    // Only the first colon after "ssh:" separates the host from the base, so the base may hold
    // colons.
    QTest::newRow("base with colon") << "ssh:login:/a:b" << true << "login"
                                     << "/a:b";
    // Text that starts with "ssh:" counts as inline even when it is incomplete, so the user gets
    // an error about it and it is not taken for a profile's name.
    QTest::newRow("no base") << "ssh:login" << true << ""
                             << "";
    QTest::newRow("no destination") << "ssh::/x" << true << ""
                                    << "";
}

void TestRemote::inlineProfile()
{
    QFETCH(QString, text);
    QFETCH(bool, isInline);
    QFETCH(QString, destination);
    QFETCH(QString, base);
    const InlineProfile parsed = parseInlineProfile(text);
    QCOMPARE(parsed.isInline, isInline);
    if (!isInline)
        return;
    // An empty destination in the table marks a row that must give an error.
    QCOMPARE(parsed.error.isEmpty(), !destination.isEmpty());
    if (parsed.error.isEmpty()) {
        QCOMPARE(parsed.profile.destination, destination);
        QCOMPARE(parsed.profile.remoteBase, base);
    }
}

void TestRemote::remoteWordsSurviveTheShell()
{
    // Each word holds something a shell would act on: a blank, a quote, command substitution, a
    // separator, a glob or a backslash. The empty word stands last, where it is easiest to lose.
    const QStringList words{
        "sbatch", "--output=/a b/%%x", "it's", "$(touch /tmp/no)", "`id`", "a;b", "*", "\\", ""};
    QCOMPARE(shellSplit(shellCommand(words)), words);
}

void TestRemote::sshSharesOneMaster()
{
    const ClusterProfile p = profile();
    const SshSetup setup{"/tmp/qssh-1", true, 600};
    const QStringList command = sshCommandArgs(p, setup, {"squeue", "--me"});
    // ssh itself replaces %C with a hash of the connection's details, so it must arrive here
    // unexpanded.
    QVERIFY(command.contains("ControlPath=/tmp/qssh-1/%C"));
    QVERIFY(command.contains("BatchMode=yes"));
    QVERIFY(command.contains("StrictHostKeyChecking=ask"));
    // The -- ends the options before the host. The remote command is one word, since the login
    // shell at the other end splits it again.
    QCOMPARE(command.mid(command.size() - 3), QStringList({"--", "me@login.example", "squeue --me"}));
    const QStringList master = sshMasterArgs(p, setup);
    // ssh keeps the first value of an option: the master's must come first.
    QVERIFY(master.indexOf("ControlMaster=yes") < master.indexOf("ControlMaster=no"));
    QVERIFY(master.contains("ControlPersist=600"));
    QCOMPARE(master.mid(master.size() - 4), QStringList({"-f", "-N", "--", "me@login.example"}));
    // Without a control folder there is nothing to share, so no Control option may appear.
    const QStringList single = sshCommandArgs(p, {QString(), false, 600}, {"true"});
    QVERIFY(!single.join(' ').contains("Control"));
    QVERIFY(!single.contains("BatchMode=yes"));
}

void TestRemote::rsyncNeverHandsNamesToTheShell()
{
    ClusterProfile p = profile();
    p.sshConfig = "/home/me/my ssh/config";
    const QStringList push = rsyncPushArgs(p, {"/tmp/qssh-1", true, 600}, "/runs/r 1", "/scratch/r 1");
    // With -s rsync sends file names in its own protocol and not through the remote shell, which
    // is why the blank in the target below is not quoted.
    QVERIFY(push.contains("-s"));
    // The slash after the source makes rsync copy what is in the folder and not the folder itself,
    // which would end up as r 1/r 1.
    QCOMPARE(push.mid(push.size() - 3), QStringList({"--", "/runs/r 1/", "me@login.example:/scratch/r 1/"}));
    // rsync gets the ssh command as one string and splits it itself, so here the blank in the
    // config path does need quotes.
    const QString shell = push.at(push.indexOf("-e") + 1);
    QVERIFY(shell.startsWith("ssh -F '/home/me/my ssh/config' "));
    QVERIFY(shell.contains("ControlPath=/tmp/qssh-1/%C"));
    const QStringList pull = rsyncPullArgs(p, {}, "/scratch/r", {"status", "logs"}, "/runs/r");
    // The sources have no slash at the end, so status and logs arrive as folders within /runs/r.
    QCOMPARE(pull.mid(pull.size() - 3), QStringList({"me@login.example:/scratch/r/status",
                                                     "me@login.example:/scratch/r/logs", "/runs/r/"}));
}

void TestRemote::sbatchLine()
{
    ClusterProfile p = profile();
    p.partition = "gpu";
    p.timeLimit = "1:00:00";
    ArrayChunk chunk;
    chunk.offset = 9;
    chunk.tasks = {0, 1};
    // sbatch reads % as a pattern in --output, so the one in the path is doubled there but not in
    // --chdir. The last word is the offset: task 0 is job 9 and task 1 is job 10.
    QCOMPARE(sbatchArgs(p, "/scratch/100%/r", chunk),
             QStringList({"sbatch", "--parsable", "--array=0-1",
                          "--output=/scratch/100%%/r/logs/slurm-%A_%a.out", "--chdir=/scratch/100%/r",
                          "--partition=gpu", "--time=1:00:00", "/scratch/100%/r/cluster.sbatch", "9"}));
    // One extra line comes bare and one with its #SBATCH, and each must end up with the prefix
    // exactly once.
    p.extraSbatch = {"--mem=4G", "#SBATCH --exclusive"};
    const QString script = QString::fromUtf8(clusterBatchScript(p, "/scratch/it's"));
    QVERIFY(script.contains("\n#SBATCH --mem=4G\n#SBATCH --exclusive\n"));
    // A quote within single quotes is written by closing them, adding an escaped quote and opening
    // them again.
    QVERIFY(script.contains("QUENLOR_JOBS_DIR='/scratch/it'\\''s'\n"));
    QCOMPARE(parseSbatchJobId("1234\n"), std::optional<QString>("1234"));
    // With --parsable sbatch may add the cluster's name after a semicolon, which is not part of
    // the id.
    QCOMPARE(parseSbatchJobId("1234;cluster\n"), std::optional<QString>("1234"));
    QCOMPARE(parseSbatchJobId("sbatch: error: Batch job submission failed\n"), std::nullopt);
}

void TestRemote::queueParsers()
{
    // 100,000 arrays of four tasks: one pass, each id once.
    QByteArray many;
    // 400,000 lines, where only the last task of each array still runs: one active task is enough
    // to make the whole array active.
    for (int id = 0; id < 100000; ++id)
        for (int task = 0; task < 4; ++task)
            many += QByteArray::number(500000 + id) + '_' + QByteArray::number(task) +
                    (task == 3 ? "|RUNNING\n" : "|COMPLETED\n");
    const QStringList active = parseSacctActive(many);
    QCOMPARE(active.size(), 100000);
    QCOMPARE(active.first(), QString("500000"));
    QCOMPARE(active.last(), QString("599999"));
    QCOMPARE(parseSqueue(many).size(), 100000);

    // Blanks around an id are trimmed, a repeated id is kept once, and the order of first
    // appearance stays.
    QCOMPARE(parseSqueue("101\n101\n  205\n"), QStringList({"101", "205"}));
    // Damaged lines are nobody's job: their ids would reach scancel.
    QCOMPARE(parseSqueue("12 34\n-5\n\xc2\x82\xc2\xa0\n7a\n\n"), QStringList());
    QCOMPARE(parseSacctActive("x9|RUNNING\n 8 |PENDING\n"), QStringList({"8"}));
    // 101 is active only through its pending tasks 2 and 3, given as a range. "CANCELLED by 0" has
    // to count as ended despite the words after the state.
    QCOMPARE(parseSacctActive("101_0|COMPLETED\n101_0.batch|COMPLETED\n101_[2-3]|PENDING\n"
                              "205_1|RUNNING\n300_0|CANCELLED by 0\n"),
             QStringList({"101", "205"}));
}

void TestRemote::slurmConfig()
{
    // MaxJobCount has a similar name and must not be picked up, and the blanks before the = may be
    // many or one.
    const SlurmLimits limits = parseSlurmConfig("Configuration data as of x\nMaxArraySize            = 4\n"
                                                "MaxJobCount             = 10000\nMaxSubmitJobs = 50\n");
    QCOMPARE(limits.maxArraySize, 4);
    QCOMPARE(limits.maxSubmitJobs, 50);
    // With no value in the text the parser falls back to 1001, Slurm's own default.
    QCOMPARE(parseSlurmConfig("").maxArraySize, 1001);
}

void TestRemote::runOneAddsTheOffset()
{
    QTemporaryDir dir;
    RunPlan plan;
    plan.session = parseSession("/s.ses", QStringList{"x"}, CommandSettings());
    // Six empty loops make six jobs, so 1 to 6 are the valid numbers below.
    for (int k = 0; k < 6; ++k)
        plan.loops.append(QStringList());
    RunOptions options;
    options.executable = "/bin/true";
    const SplitResult split = writeSplit(plan, options, dir.filePath("jobs"));
    QCOMPARE(split.error, QString());
    const auto run = [&](const QStringList &args) {
        QProcess p;
        p.start(split.folder + "/run_one.sh", args);
        p.waitForFinished();
        return p.exitCode();
    };
    // Task 1 with offset 4 is job 5, the same sum splitArrays counts on. The status file must
    // carry the job's number and not the task's.
    QCOMPARE(run({"1", "4"}), 0);
    QVERIFY(QFile::exists(split.folder + "/status/5"));
    QVERIFY(!QFile::exists(split.folder + "/status/1"));
    // Shell arithmetic would take a leading zero for octal, where 08 is no number. It has to be
    // read as 8, which is past the six jobs.
    QCOMPARE(run({"08"}), 2); // no job 8
    QCOMPARE(run({"2", "x"}), 2);
    // The zero is dropped before the number names a file: the status is written to 2, not 02.
    QCOMPARE(run({"02"}), 0);
    QVERIFY(QFile::exists(split.folder + "/status/2"));
}

// run.json keeps which arrays the last look found queued, so a Delete knows
// whether to cancel first.
void TestRemote::recordKeepsWhatIsQueued()
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    // A plain run is written first, to show that a run folder alone does not count as submitted.
    QVERIFY(!writeRunInfo(folder, RunInfo()));
    QVERIFY(!submittedToCluster(folder));
    RemoteRecord record;
    record.profile = profile();
    record.remoteFolder = QStringLiteral("/scratch/me/studies/r");
    record.jobIds = {QStringLiteral("11"), QStringLiteral("12")};
    record.queued = {QStringLiteral("12")};
    QVERIFY(!writeRemoteRecord(folder, record));
    QVERIFY(submittedToCluster(folder));
    std::optional<RemoteRecord> read = readRemoteRecord(folder);
    QVERIFY(read);
    QCOMPARE(read->jobIds, record.jobIds);
    QCOMPARE(read->queued, record.queued);

    // A record from before the queue was kept: any of its arrays may be queued.
    RunInfo info = *readRunInfo(folder).info;
    QJsonObject remote = info.extra.value(QStringLiteral("remote")).toObject();
    remote.remove(QStringLiteral("queued"));
    // toObject() gave a copy, so the shortened object has to be put back before the info is
    // written.
    info.extra.insert(QStringLiteral("remote"), remote);
    QVERIFY(!writeRunInfo(folder, info));
    read = readRemoteRecord(folder);
    QVERIFY(read);
    // Taking both arrays as queued errs on the side of cancelling one that has ended; an empty
    // list would let a running one be forgotten.
    QCOMPARE(read->queued, record.jobIds);
}

QTEST_GUILESS_MAIN(TestRemote)
#include "tst_remote.moc"
