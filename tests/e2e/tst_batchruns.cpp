#include "files/guistatefile.h"
#include "files/recentstore.h"
#include "runs/runengine.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// quenlor-batch against the window and against the stand-in for Animator.
class TestBatchRuns : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void printMatchesWindowRun();
    void hostedRun();
    void standaloneRunSendsWhatPrintShows();
    void emptySessionStillStartsAnimator();
    void stateFileRun();
    void splitThroughParallel();
    void concurrentRunsKeepTheirOwnFiles();

private:
    // Replaced by init() for each test; the QTemporaryDir that is let go deletes its folder, so no
    // test sees the files of an earlier one.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_settings;
    QString m_session;
    QString m_csv;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("USERPROFILE", m_dir->path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("ANIMATOR_STANDIN_KEEP", m_dir->filePath("kept"));
        env.remove("GNS_APPLICATION");
        return env;
    }
    // Gives standard output after a normal exit with code 0, else "not finished" or "failed".
    // Callers that compare the result with the output they expect see a failure word as a
    // mismatch, without a check of its own.
    QByteArray run(const QString &program, const QStringList &arguments, const QString &workDir = {})
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        if (!workDir.isEmpty())
            process.setWorkingDirectory(workDir);
        process.start(program, arguments);
        // Also false when the program could not be started. A child still running after two
        // minutes is killed by the QProcess destructor.
        if (!process.waitForFinished(120000))
            return "not finished";
        const QByteArray err = process.readAllStandardError();
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            qWarning() << program << arguments << "failed:" << err;
            return "failed";
        }
        return process.readAllStandardOutput();
    }
};

void TestBatchRuns::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_settings = m_dir->path() + "/.quenlor/";
    QVERIFY(QDir().mkpath(m_settings));
    m_session = m_dir->filePath("case.ses");
    // One line with the first value to replace, L2 to L12, and one with the second make 13 lines,
    // so two loops send 26.
    QByteArray text = "rea ses first.ses;opt x\n";
    for (int i = 2; i <= 12; ++i)
        text += "L" + QByteArray::number(i) + "\n";
    text += "rea ses 'last one.ses'\n";
    QVERIFY(writeBytes(m_session, text));
    m_csv = m_dir->filePath("loops.csv");
    QVERIFY(writeBytes(m_csv, "Variable,Loop 1,Loop 2\n1. ses,one.ses,two.ses\n2. ses,x.ses,\"y,z.ses\"\n"));
}

void TestBatchRuns::printMatchesWindowRun()
{
    QVERIFY(writeRecentStore(recentStorePath(m_settings), {{}, {STANDIN_PATH}}));
    const QString loops = m_dir->filePath("loops.txt");
    // The values of m_csv turned round: here a line is a loop, there a line is a row.
    QVERIFY(writeBytes(loops, "one.ses\tx.ses\ntwo.ses\ty,z.ses\n"));
    QCOMPARE(run(RUNNER_PATH, {m_session, loops, "--reset"}), QByteArray());
    const QByteArray window = withoutRunToken(readBytes(m_dir->filePath("kept/tmpSesFile0000.ses")));
    // Checked before the comparison, so that two equal outputs that both lack the second loop do
    // not pass.
    QVERIFY(window.contains("rea ses two.ses;opt x\n"));

    const QByteArray printed = run(BATCH_PATH, {"--print", "--reset", "--loops", m_csv, m_session});
    QCOMPARE(printed, window);
}

void TestBatchRuns::hostedRun()
{
    const QString record = m_dir->filePath("received.txt");
    QCOMPARE(run(STANDIN_PATH, {"--host", record, BATCH_PATH, "--no-pause", "--loops", m_csv, m_session}),
             QByteArray());
    const QByteArray received = readBytes(record);
    // m_settings already ends in a slash, so the expected path has two in a row; the match is on
    // bytes, not on equivalent paths.
    const QByteArray barrier = "0:wri txt '" + m_settings.toLocal8Bit() + "/command_done.info' \"testing\"\n";
    QCOMPARE(received.count(barrier), 2); // after line 10 and line 19 of 26
    // The session's own first line leads: no line writing a started marker comes before it, unlike
    // in a run that starts Animator itself.
    QVERIFY(received.startsWith("rea ses one.ses;opt x\nL2\n"));
    QVERIFY(received.endsWith("rea ses y,z.ses\n"));
    QVERIFY(!received.contains("pause"));
}

void TestBatchRuns::standaloneRunSendsWhatPrintShows()
{
    const QStringList args{"--dir", m_dir->path(), "--loops", m_csv, m_session};
    const QByteArray printed = run(BATCH_PATH, QStringList{"--print"} + args);
    QVERIFY(printed.contains(QByteArray("opt cdi '" + m_dir->path().toLocal8Bit() + "'\n")));
    QCOMPARE(run(BATCH_PATH, QStringList{"--exe", STANDIN_PATH} + args), QByteArray());
    QCOMPARE(withoutRunToken(readBytes(m_dir->filePath("kept/tmpSesFile0000.ses"))), printed);
    QVERIFY(!QFile::exists(m_settings + "started-0000.txt"));
}

void TestBatchRuns::emptySessionStillStartsAnimator()
{
    const QString empty = m_dir->filePath("empty.ses");
    QVERIFY(writeBytes(empty, ""));
    const QByteArray printed = run(BATCH_PATH, {"--print", empty});
    QCOMPARE(printed, "wri txt " +
                          QFileInfo(m_settings + "started-0000.txt").absoluteFilePath().toLocal8Bit() +
                          " started\n");

    QCOMPARE(run(BATCH_PATH, {"--exe", STANDIN_PATH, empty}), QByteArray());
    QCOMPARE(withoutRunToken(readBytes(m_dir->filePath("kept/tmpSesFile0000.ses"))), printed);

    // Cleared so that the listing below finds the window runner's file alone.
    QVERIFY(QFile::remove(m_dir->filePath("kept/tmpSesFile0000.ses")));
    QVERIFY(writeRecentStore(recentStorePath(m_settings), {{}, {STANDIN_PATH}}));
    const QString noLoops = m_dir->filePath("noloops.txt");
    QVERIFY(writeBytes(noLoops, ""));
    QCOMPARE(run(RUNNER_PATH, {empty, noLoops}), QByteArray());
    // The last Animator may still be on its way out and hold slot 0.
    const QStringList kept = QDir(m_dir->filePath("kept")).entryList({"tmpSesFile*.ses"}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    QByteArray expected = printed;
    // tmpSesFile is 10 characters long, so mid(10, 4) is the slot number: tmpSesFile0001.ses gives
    // 0001, and the expected marker becomes started-0001.
    expected.replace(QByteArray("started-0000"),
                     QByteArray("started-" + kept.constFirst().mid(10, 4).toLatin1()));
    QCOMPARE(withoutRunToken(readBytes(m_dir->filePath("kept/" + kept.constFirst()))), expected);
}

void TestBatchRuns::stateFileRun()
{
    GuiState state;
    state.pauseAfterLoop = false;
    state.resetBeforeLoop = true;
    state.hasFile = true;
    state.fileType = "Content";
    state.fileName = "case.ses";
    // The session lines come from the state itself: the case.ses that init() wrote to disk has
    // other lines, and none of those is expected below.
    state.lines = {"rea ses a.ses", "x"};
    // One inner list per loop, one value per row: loop 1 puts p.ses in place of a.ses, loop 2 puts
    // q.ses there.
    state.loops = {{"p.ses"}, {"q.ses"}};
    state.rowVisible = {true};
    state.directories = {m_dir->path()};
    const QString path = m_dir->filePath("setup.sesb");
    QVERIFY(writeGuiStateFile(path, state));

    const QByteArray printed = run(BATCH_PATH, {"--print", path});
    QByteArray expected = "wri txt " +
                          QFileInfo(m_settings + "started-0000.txt").absoluteFilePath().toLocal8Bit() +
                          " started\nopt cdi '" + m_dir->path().toLocal8Bit() + "'\n";
    for (const char *value : {"p.ses", "q.ses"}) {
        for (const QString &line : clearSequence())
            expected += line.toLocal8Bit() + '\n';
        expected += QByteArray("rea ses ") + value + "\nx\n";
    }
    QCOMPARE(printed, expected);
    QCOMPARE(run(BATCH_PATH, {"--list", path}), QByteArray("Variable,Loop 1,Loop 2\n1. ses,p.ses,q.ses\n"));
}

void TestBatchRuns::splitThroughParallel()
{
    const QString parallel = QStandardPaths::findExecutable("parallel");
    if (parallel.isEmpty())
        QSKIP("GNU parallel is not installed");
    const QString out = m_dir->filePath("jobs");
    const QString other = m_dir->filePath("other");
    QVERIFY(QDir().mkpath(other));
    // Two directories times two loops give four jobs, the loops turning fastest: job 3 is the
    // second directory with loop 1.
    QCOMPARE(run(BATCH_PATH, {"--split", out, "--exe", STANDIN_PATH, "--reset", "--dir", m_dir->path(),
                              "--dir", other, "--loops", m_csv, m_session}),
             QByteArray());
    QCOMPARE(readBytes(out + "/jobs.tsv"), "index\tdirectory\tloop\tfile\n1\t" + m_dir->path().toUtf8() +
                                               "\t1\t0001.ses\n2\t" + m_dir->path().toUtf8() +
                                               "\t2\t0002.ses\n3\t" + other.toUtf8() + "\t1\t0003.ses\n4\t" +
                                               other.toUtf8() + "\t2\t0004.ses\n");
    const QByteArray job4 = readBytes(out + "/0004.ses");
    QVERIFY(job4.startsWith(QByteArray("opt cdi '" + other.toUtf8() + "'\ns[all]v[all]:xcm vie clo\n")));
    QVERIFY(job4.contains("rea ses two.ses;opt x\n"));
    // A job file carries neither the marker line nor a pause, although --no-pause was not given.
    QVERIFY(!job4.contains("started"));
    QVERIFY(!job4.contains("opt ses pau"));

    // What parallel itself returns is not looked at; the status files below tell how each job
    // ended, their first line being its exit code.
    run(parallel, {"--will-cite", "-j2", out + "/run_one.sh", ":::", "1", "2", "3", "4"});
    for (int i = 1; i <= 4; ++i) {
        QVERIFY(readBytes(out + "/status/" + QString::number(i)).startsWith("0\nstarted "));
        const QString name = QStringLiteral("%1.ses").arg(i, 4, 10, QLatin1Char('0'));
        QCOMPARE(readBytes(m_dir->filePath("kept/" + name)), readBytes(out + '/' + name));
    }
}

void TestBatchRuns::concurrentRunsKeepTheirOwnFiles()
{
    // Runs started together in one settings folder, each Animator slower than
    // the one before, so that any shared file or marker would be taken by the
    // wrong run.
    const int runs = 4;
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<QProcess>> processes;
        QStringList dirs;
        QStringList keeps;
        for (int i = 0; i < runs; ++i) {
            const QString dir = m_dir->filePath(QStringLiteral("case-%1-%2").arg(round).arg(i));
            const QString keep = m_dir->filePath(QStringLiteral("kept-%1-%2").arg(round).arg(i));
            QVERIFY(QDir().mkpath(dir));
            dirs.append(dir);
            keeps.append(keep);
            QProcessEnvironment env = environment();
            env.insert("ANIMATOR_STANDIN_KEEP", keep);
            // Runs 0 to 3 get 600, 450, 300 and 150 ms, so the first one started tends to end
            // last.
            env.insert("ANIMATOR_STANDIN_DELAY_MS", QString::number(150 * (runs - i)));
            auto process = std::make_unique<QProcess>();
            process->setProcessEnvironment(env);
            process->start(BATCH_PATH, {"--exe", STANDIN_PATH, "--dir", dir, "--loops", m_csv, m_session});
            processes.push_back(std::move(process));
        }
        for (int i = 0; i < runs; ++i) {
            QProcess &process = *processes.at(i);
            QVERIFY(process.waitForFinished(60000));
            QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
                     process.readAllStandardError().constData());
            const QStringList kept = QDir(keeps.at(i)).entryList({"tmpSesFile*.ses"}, QDir::Files);
            QCOMPARE(kept.size(), 1);
            const QByteArray file = withoutRunToken(readBytes(keeps.at(i) + u'/' + kept.constFirst()));
            // Which run gets which slot is left open; what counts is that the marker named inside
            // a file has the slot of that same file.
            const QString slot = kept.constFirst().mid(10, 4);
            const QByteArray started =
                QFileInfo(m_settings + "started-" + slot + ".txt").absoluteFilePath().toLocal8Bit();
            QVERIFY(file.startsWith(QByteArray("wri txt " + started + " started\n")));
            QCOMPARE(file.count("opt cdi '"), 1);
            QVERIFY(file.contains(QByteArray("opt cdi '" + dirs.at(i).toLocal8Bit() + "'\n")));
        }
        // Looked at once all four runs have ended, since the marker or lock of a run still going
        // would be no leftover. The next round starts in this same folder.
        const QStringList left = QDir(m_settings).entryList({"started*", "*.lock"}, QDir::Files);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(u' ')));
    }
}

QTEST_GUILESS_MAIN(TestBatchRuns)
#include "tst_batchruns.moc"
