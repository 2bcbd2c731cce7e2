#include "batchprocess.h"
#include "runs/jobs.h"
#include "runs/runstore.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

using Outcome = BatchOutcome;

// The cells of --list CSV by row label (no quoted fields in these tables).
QHash<QByteArray, QList<QByteArray>> listRows(const QByteArray &csv)
{
    // Taking the label out first makes index l the cell of loop l + 1. The header line is stored
    // too, under "Variable", so the size of that entry is the number of loops.
    QHash<QByteArray, QList<QByteArray>> rows;
    for (const QByteArray &line : csv.trimmed().split('\n')) {
        QList<QByteArray> cells = line.split(',');
        const QByteArray label = cells.takeFirst();
        rows.insert(label, cells);
    }
    return rows;
}

// The first line of a job's status: "running", an exit code, or empty.
QByteArray statusOf(const QString &folder, int index)
{
    // Callers poll this while jobs start, so a status that is not there yet has to read as a plain
    // mismatch with "running".
    return readBytes(QStringLiteral("%1/status/%2").arg(folder).arg(index)).split('\n').value(0);
}

} // namespace

// quenlor-batch --propose and optimisations over runs of the model stand-in.
class TestOptimiseRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void proposeAddsNewLoopsAfterTheRuns();
    void badInputIsRefused_data();
    void badInputIsRefused();
    void everyJobFailingEndsWithAMessage();
    void optimisationSpendsItsBudgetInOneRun();
    void killedOptimisationResumesWithoutRepeats_data();
    void killedOptimisationResumesWithoutRepeats();
    void roundCutShortBeforeItsListResumes();

private:
    // Shared by all tests of the class, so each names its own sessions and folders in it. The hold
    // folder is common, and its files go by loop number, so a file left there would stall the same
    // loop of a later test.
    QTemporaryDir m_dir;
    // The finished loops from initTestCase(): proposals start from them, and badInputIsRefused()
    // checks that their job list stays as it was.
    QString m_runFolder;

    QStringList settings() const { return {"--settings", QStringLiteral(MODEL_SETTINGS_PATH)}; }
    QStringList rows() const
    {
        // The bounds have three decimals, and the proposals for x1 are expected with three as
        // well. The txt row is no interval: it gives each loop an output file of its own.
        return {"--vary", "x1=-5.000:10.000", "--vary", "x2=0.000:15.000", "--vary", "txt=out/{loop:03}.txt"};
    }

    Outcome batch(const QStringList &arguments) const
    {
        return runBatch(QStringLiteral(BATCH_PATH), m_dir.path(), arguments);
    }
    // An optimisation of Branin over `session` in `folder`: 4 loops first,
    // then rounds of 2 on 2 seats up to 8.
    QStringList optimisation(const QString &session, const QString &folder) const
    {
        // The jobs come as 1 to 4, then 5 and 6, then 7 and 8. The tests below name these numbers,
        // so a change of budget, batch or design size here has to be carried over to them.
        return settings() +
               QStringList{"--minimize", "y", "--budget", "8", "--batch", "2", "--lhs", "4", "--seats", "2"} +
               rows() + QStringList{"--response", "y=txt",      "--exe", QStringLiteral(MODEL_PATH),
                                    "--run-jobs", "--jobs-dir", folder,  session};
    }
    // optimisation() started in the background, to be killed or cut short.
    void startOptimisation(QProcess &optimiser, const QString &session, const QString &folder) const
    {
        // Nothing here waits for the program: the caller owns the QProcess and kills it, or
        // changes the folder under it, while it runs. USERPROFILE keeps its settings inside the
        // test directory.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("USERPROFILE", m_dir.path());
        env.remove("GNS_APPLICATION");
        optimiser.setProcessEnvironment(env);
        optimiser.setWorkingDirectory(m_dir.path());
        optimiser.start(BATCH_PATH, optimisation(session, folder));
    }
    // The 8 loops of the budget each ran once, a new point each time, as the
    // jobs of `folder`, every one done.
    void spentOnce(const QString &log, const QString &folder) const
    {
        // trimmed() drops the last newline, which would otherwise count as a ninth, empty run. 8
        // lines that are also 8 distinct texts mean that no point ran twice.
        const QList<QByteArray> runs = readBytes(log).trimmed().split('\n');
        // A failed QCOMPARE leaves this helper, not the test that called it, so a caller that goes
        // on to other checks asks QTest::currentTestFailed() first.
        QCOMPARE(runs.size(), 8);
        QCOMPARE(QSet<QByteArray>(runs.cbegin(), runs.cend()).size(), 8);
        const JobsRead jobs = readJobs(folder);
        QCOMPARE(jobs.jobs.size(), 8);
        QVERIFY(allDone(jobs.jobs));
    }
    // A session of Branin whose every run is a line of runs.log, and whose
    // loop N waits while hold/N.txt is there.
    QString loggedSession(const QString &name) const
    {
        // Both paths go in through one arg() call, so a percent sign in the first is not taken for
        // the place of the second. The log is the session's name with .log added, and callers
        // build its path the same way.
        const QString path = m_dir.filePath(name);
        writeBytes(path, QStringLiteral("set x1 0\nset x2 0\nmod branin\nwri txt out.txt\nstandin hold %1\n"
                                        "standin log %2\n")
                             .arg(m_dir.filePath("hold"), m_dir.filePath(name + ".log"))
                             .toUtf8());
        return path;
    }
};

void TestOptimiseRun::initTestCase()
{
    QVERIFY(writeBytes(m_dir.filePath("branin.ses"), "set x1 0\nset x2 0\nmod branin\nwri txt out.txt\n"));
    m_runFolder = m_dir.filePath("run");
    const Outcome run =
        batch(settings() + QStringList{"--lhs", "6"} + rows() +
              QStringList{"--response", "y=txt", "--exe", QStringLiteral(MODEL_PATH), "--run-jobs",
                          "--jobs-dir", m_runFolder, m_dir.filePath("branin.ses")});
    QVERIFY2(run.status == 0, run.err.constData());
}

void TestOptimiseRun::proposeAddsNewLoopsAfterTheRuns()
{
    const Outcome listed = batch(settings() + QStringList{"--list", m_runFolder});
    QVERIFY2(listed.status == 0, listed.err.constData());
    const Outcome proposed = batch(settings() + QStringList{"--propose", "3", "--minimize", "y"} + rows() +
                                   QStringList{m_runFolder});
    QVERIFY2(proposed.status == 0, proposed.err.constData());
    // The best loop has to be one of the six that ran, since a proposed loop has no value yet.
    QVERIFY2(
        QRegularExpression("best so far: loop [1-6] \\(1\\. x1=-?[0-9.]+, 2\\. x2=[0-9.]+\\): y = [0-9.]+\n")
            .match(QString::fromUtf8(proposed.err))
            .hasMatch(),
        proposed.err.constData());
    const auto before = listRows(listed.out);
    const auto after = listRows(proposed.out);
    QCOMPARE(after.value("Variable").size(), 9);
    QSet<QByteArray> seen;
    for (int l = 0; l < 9; ++l) {
        const QByteArray x1 = after.value("1. x1").value(l);
        const QByteArray x2 = after.value("2. x2").value(l);
        // Loops that ran keep their text byte for byte; the pattern and the bounds are checked on
        // the proposals, loops 7 to 9.
        if (l < 6) {
            QCOMPARE(x1, before.value("1. x1").value(l));
            QCOMPARE(x2, before.value("2. x2").value(l));
        } else {
            QVERIFY2(QRegularExpression("^-?\\d+\\.\\d{3}$").match(QString::fromUtf8(x1)).hasMatch(),
                     x1.constData());
            QVERIFY(x1.toDouble() >= -5 && x1.toDouble() <= 10);
            QVERIFY(x2.toDouble() >= 0 && x2.toDouble() <= 15);
        }
        // Points are compared as printed, so values that round to the same text count as a repeat.
        const QByteArray point = x1 + ',' + x2;
        QVERIFY2(!seen.contains(point), point.constData());
        seen.insert(point);
        // The file pattern goes on counting into the proposals: loop 7 gets out/007.txt.
        QCOMPARE(after.value("3. txt").value(l), QString::asprintf("out/%03d.txt", l + 1).toUtf8());
    }
    // The same run and seed, the same proposals.
    QCOMPARE(batch(settings() + QStringList{"--propose", "3", "--minimize", "y"} + rows() +
                   QStringList{m_runFolder})
                 .out,
             proposed.out);
}

void TestOptimiseRun::badInputIsRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    // Picks the FILE: branin.ses when true, the finished run folder when false.
    QTest::addColumn<bool>("onSession");
    const QStringList x2 = {"--vary", "x2=0.000:15.000"};
    QTest::newRow("undefined response") << (QStringList{"--propose", "2", "--minimize", "peak"} + rows()) << 2
                                        << "no response is named \"peak\"" << false;
    QTest::newRow("not an interval")
        << (QStringList{"--propose", "2", "--minimize", "y", "--vary", "x1=log:-1:5"} + x2) << 2
        << "--vary 1. x1: \"log:-1:5\" is not an interval LO:HI, log:LO:HI or a list" << false;
    QTest::newRow("unknown row") << (QStringList{"--propose", "2", "--minimize", "y", "--vary", "x9=0:1"})
                                 << 2 << "--vary: no row is named \"x9\"" << false;
    QTest::newRow("no rows") << QStringList{"--propose", "2", "--minimize", "y"} << 2
                             << "--propose needs the rows it moves" << false;
    QTest::newRow("no direction") << (QStringList{"--propose", "2"} + rows()) << 2
                                  << "--propose needs one of --minimize NAME and --maximize NAME" << false;
    QTest::newRow("both directions") << (QStringList{"--propose", "2", "--minimize", "y", "--maximize", "y"} +
                                         rows())
                                     << 2 << "--propose needs one of --minimize NAME and --maximize NAME"
                                     << false;
    QTest::newRow("no count") << (QStringList{"--propose", "0", "--minimize", "y"} + rows()) << 2
                              << "--propose takes a number of loops from 1, not \"0\"" << false;
    QTest::newRow("with another mode")
        << (QStringList{"--propose", "2", "--minimize", "y", "--list"} + rows()) << 2
        << "--list and --propose cannot go together" << false;
    QTest::newRow("a session, not a run") << (QStringList{"--propose", "2", "--minimize", "y"} + rows()) << 2
                                          << "--propose takes a run folder as FILE" << true;

    // A relative folder: badInputIsRefused() checks that no folder of this name has come into
    // being in the test directory.
    const QStringList run = {"--response", "y=txt", "--exe", MODEL_PATH, "--run-jobs", "--jobs-dir", "never"};
    // Complete but for the rows to move, so that a case built on it is refused for what it adds
    // and not for something it lacks.
    const QStringList optimise = QStringList{"--minimize", "y", "--budget", "10"} + run;
    QTest::newRow("optimise: undefined response")
        << (QStringList{"--maximize", "peak", "--budget", "10"} + run + rows()) << 2
        << "no response is named \"peak\": give --response peak=SOURCE[:RULE]" << true;
    QTest::newRow("optimise: not an interval")
        << (optimise + QStringList{"--vary", "x1=log:-1:5"} + x2) << 2
        << "--vary 1. x1: \"log:-1:5\" is not an interval LO:HI, log:LO:HI or a list" << true;
    QTest::newRow("optimise: nothing moved") << (optimise + QStringList{"--vary", "txt=out/{loop}.txt"}) << 2
                                             << "an optimisation needs the rows it moves" << true;
    QTest::newRow("optimise: budget below the initial design")
        << (optimise + QStringList{"--lhs", "12"} + rows()) << 2
        << "the budget of 10 loops is smaller than the initial design of 12 loops" << true;
    // No design size is given here, so the default applies: 6 loops for these rows, one more than
    // the budget.
    QTest::newRow("optimise: budget below the default design")
        << (QStringList{"--minimize", "y", "--budget", "5"} + run + rows()) << 2
        << "the budget of 5 loops is smaller than the initial design of 6 loops" << true;
    QTest::newRow("optimise: batch over the budget")
        << (optimise + QStringList{"--batch", "11"} + rows()) << 2
        << "a batch of 11 loops is larger than the budget of 10 loops" << true;
    QTest::newRow("optimise: two run directories")
        << (optimise + QStringList{"--dir", "a", "--dir", "b"} + rows()) << 2
        << "the optimiser works on one run directory at most; this set-up has 2" << true;
    QTest::newRow("optimise: no batch") << (optimise + QStringList{"--batch", "0"} + rows()) << 2
                                        << "--batch takes a number of loops from 1, not \"0\"" << true;
    QTest::newRow("optimise: no budget")
        << (QStringList{"--minimize", "y"} + run + rows()) << 2 << "--minimize needs --budget N" << true;
    QTest::newRow("optimise: a grid") << (optimise + QStringList{"--grid"} + rows()) << 2
                                      << "an optimisation starts from a sampled design, not --grid" << true;
    // Built without the options in run, since --submit takes the place of --run-jobs here.
    QTest::newRow("optimise: on a cluster")
        << (QStringList{"--minimize", "y", "--budget", "10", "--response", "y=txt", "--submit", "host"} +
            rows())
        << 2 << "--submit cannot run an optimisation" << true;
    QTest::newRow("optimise: nowhere to run")
        << (QStringList{"--minimize", "y", "--budget", "10"} + rows()) << 2
        << "an optimisation runs its loops with --run-jobs" << true;
    QTest::newRow("proposals with a budget")
        << (QStringList{"--propose", "2", "--minimize", "y", "--budget", "10"} + rows()) << 2
        << "--budget and --batch run an optimisation: they go with --run-jobs, not --propose" << false;
    // This is the folder initTestCase() made. No FILE is appended for this case, because --resume
    // names the folder itself.
    QTest::newRow("resume: options of its own")
        << QStringList{"--resume", "run", "--budget", "20"} << 2
        << "--resume goes on with the optimisation its run folder records" << false;
}

void TestOptimiseRun::badInputIsRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(bool, onSession);
    const bool resuming = arguments.contains("--resume");
    const QStringList file =
        resuming ? QStringList() : QStringList{onSession ? m_dir.filePath("branin.ses") : m_runFolder};
    const QByteArray before = readBytes(m_runFolder + "/jobs.tsv");
    const Outcome result = batch(settings() + arguments + file);
    QCOMPARE(result.status, status);
    QVERIFY2(result.err.contains(message.toUtf8()), result.err.constData());
    QVERIFY(result.out.isEmpty());
    // Refused before anything ran: no run folder made, none changed.
    QVERIFY(!QFileInfo::exists(m_dir.filePath("never")));
    QCOMPARE(readBytes(m_runFolder + "/jobs.tsv"), before);
}

void TestOptimiseRun::everyJobFailingEndsWithAMessage()
{
    QVERIFY(
        writeBytes(m_dir.filePath("broken.ses"), "set x1 0\nset x2 0\nstandin exit 3\nwri txt out.txt\n"));
    const QString folder = m_dir.filePath("broken");
    const Outcome run = batch(settings() + QStringList{"--lhs", "3"} + rows() +
                              QStringList{"--response", "y=txt", "--exe", QStringLiteral(MODEL_PATH),
                                          "--run-jobs", "--jobs-dir", folder, m_dir.filePath("broken.ses")});
    QCOMPARE(run.status, 1);
    const Outcome proposed =
        batch(settings() + QStringList{"--propose", "2", "--minimize", "y"} + rows() + QStringList{folder});
    // Status 1 where the refused commands give 2: the options are well formed, but the runs hold
    // no value to work from.
    QCOMPARE(proposed.status, 1);
    QVERIFY2(proposed.err.contains("No job gave a value of the response: nothing to propose from."),
             proposed.err.constData());
    QVERIFY(proposed.out.isEmpty());

    // An optimisation whose first round fails whole stops there, saying why.
    const QString optimised = m_dir.filePath("broken-optimised");
    const Outcome stopped = batch(optimisation(m_dir.filePath("broken.ses"), optimised));
    QCOMPARE(stopped.status, 1);
    QVERIFY2(stopped.err.contains("no job of the last round (jobs 1-4) gave a value of y; the optimisation "
                                  "stops"),
             stopped.err.constData());
    QVERIFY(stopped.out.isEmpty());
    // Half the budget is left, yet no round was added: 4 is the initial design alone.
    QCOMPARE(readJobs(optimised).jobs.size(), 4);
}

void TestOptimiseRun::optimisationSpendsItsBudgetInOneRun()
{
    const QString folder = m_dir.filePath("optimised");
    const Outcome run = batch(optimisation(loggedSession("spent.ses"), folder));
    QVERIFY2(run.status == 0, run.err.constData());
    // Every loop ran once, each a new point, as jobs of the one folder.
    spentOnce(m_dir.filePath("spent.ses.log"), folder);
    // A check that failed inside spentOnce() returned from there alone; going on would add
    // failures that merely follow from the first.
    if (QTest::currentTestFailed())
        return;
    // The record grows by a start per round.
    const RunInfoRead info = readRunInfo(folder);
    QVERIFY(info.info);
    QCOMPARE(info.info->jobs, 8);
    // The start that ran jobs 1 to 4 is kept apart in first, so the two rounds of 2 are the two
    // reruns.
    QCOMPARE(info.info->reruns.size(), 2);
    QCOMPARE(info.info->reruns.at(0).jobs, (QList<int>{5, 6}));
    QCOMPARE(info.info->reruns.at(1).jobs, (QList<int>{7, 8}));
    QVERIFY(run.err.contains("round 1: 2 more loops; best so far loop "));
    // The best loop printed is the table's lowest.
    const Outcome table = batch(settings() + QStringList{"--table", "-", folder});
    QVERIFY2(table.status == 0, table.err.constData());
    // Far above what Branin gives within these bounds, so the first row replaces it.
    double lowest = 1e300;
    int best = 0;
    for (const QByteArray &line : table.out.trimmed().split('\n').mid(1)) {
        const QList<QByteArray> cells = line.split(',');
        bool number = false;
        // y is the last column but one, before the status. An empty cell would convert to 0, below
        // Branin's minimum of about 0.398, and so win as the lowest; the flag makes it fail the
        // test instead.
        const double y = cells.value(cells.size() - 2).toDouble(&number);
        QVERIFY2(number, line.constData());
        if (y < lowest) {
            lowest = y;
            best = cells.value(1).toInt();
        }
    }
    QVERIFY2(QRegularExpression(QStringLiteral("^best loop %1 \\(1\\. x1=-?[0-9.]+, 2\\. x2=[0-9.]+\\): y = "
                                               "[0-9.]+\n$")
                                    .arg(best))
                 .match(QString::fromUtf8(run.out))
                 .hasMatch(),
             run.out.constData());
    // The text after the last space is the value, which has to belong to the loop named before it.
    QCOMPARE(run.out.split(' ').constLast().trimmed().toDouble(), lowest);
}

void TestOptimiseRun::killedOptimisationResumesWithoutRepeats_data()
{
    QTest::addColumn<QList<int>>("held");
    // Held in pairs because there are 2 seats: with both taken by held loops, no other loop can
    // start and the round cannot end.
    QTest::newRow("in the initial design") << QList<int>{3, 4};
    QTest::newRow("in the first round of proposals") << QList<int>{5, 6};
}

void TestOptimiseRun::killedOptimisationResumesWithoutRepeats()
{
    QFETCH(QList<int>, held);
    // Keeps the two data rows apart in the shared directory: killed-3 and killed-5.
    const QString tag = QString::number(held.at(0));
    const QString folder = m_dir.filePath("killed-" + tag);
    const QString session = loggedSession("killed-" + tag + ".ses");
    QVERIFY(QDir(m_dir.path()).mkpath("hold"));
    // Put in place before the start, since a loop that began without its hold file would run
    // straight through. Loop 3 is held by hold/003.txt.
    for (const int loop : held)
        QVERIFY(writeBytes(m_dir.filePath("hold/%1.txt").arg(loop, 3, 10, QLatin1Char('0')), ""));

    QProcess optimiser;
    startOptimisation(optimiser, session, folder);
    // Killed while the held loops run, each round before theirs recorded.
    QTRY_VERIFY_WITH_TIMEOUT(
        statusOf(folder, held.at(0)) == "running" && statusOf(folder, held.at(1)) == "running", 120000);
    ::kill(pid_t(optimiser.processId()), SIGKILL);
    // Waits until the process is gone, so that two optimisers do not work on the folder at once.
    // SIGKILL cannot be caught, so this one had no chance to write down its own end.
    QVERIFY(optimiser.waitForFinished(60000));
    // Their Animators outlive it and mark their jobs done themselves.
    QVERIFY(QDir(m_dir.filePath("hold")).removeRecursively());
    // Both marks are awaited before resuming, because a loop still under way would make the
    // outcome depend on timing.
    QTRY_VERIFY_WITH_TIMEOUT(
        QFileInfo::exists(folder + QStringLiteral("/chunks/%1.done").arg(held.at(0))) &&
            QFileInfo::exists(folder + QStringLiteral("/chunks/%1.done").arg(held.at(1))),
        120000);

    // Budget, batch, rows and goal are not given again: they come from what the run folder
    // records.
    const Outcome resumed =
        batch(settings() + QStringList{"--resume", folder, "--exe", MODEL_PATH, "--seats", "2"});
    QVERIFY2(resumed.status == 0, resumed.err.constData());
    QVERIFY(resumed.out.startsWith("best loop "));
    // The budget was spent once, and no loop ran twice.
    spentOnce(session + ".log", folder);
    if (QTest::currentTestFailed())
        return;
    // The start that was killed says so; the rounds after it are starts of their own.
    const RunInfoRead info = readRunInfo(folder);
    QVERIFY(info.info);
    // Loops 3 and 4 belong to the initial design, so the start cut short is first; loops 5 and 6
    // are the first round, which is reruns.at(0).
    const RunAttempt &killed = held.at(0) <= 4 ? info.info->first : info.info->reruns.at(0);
    QCOMPARE(killed.state, QString("killed"));
    // Whichever start was cut short, the last round is still 7 and 8, so resuming keeps the
    // division into rounds.
    QCOMPARE(info.info->reruns.constLast().jobs, (QList<int>{7, 8}));
}

// A round whose job files were written but not yet listed, as a crash in
// between leaves it: --resume writes that round again and goes on.
void TestOptimiseRun::roundCutShortBeforeItsListResumes()
{
    const QString folder = m_dir.filePath("cut");
    const QString session = loggedSession("cut.ses");
    QVERIFY(QDir(m_dir.path()).mkpath("hold"));
    // Holding loop 4 keeps the initial design open, which gives time to swap the list before the
    // first round is written.
    QVERIFY(writeBytes(m_dir.filePath("hold/004.txt"), ""));

    QProcess optimiser;
    startOptimisation(optimiser, session, folder);
    QTRY_VERIFY_WITH_TIMEOUT(statusOf(folder, 4) == "running", 120000);
    // A list that cannot be replaced stops the first round between its job
    // files and its list, where a crash would.
    const QString list = folder + "/jobs.tsv";
    const QString kept = m_dir.filePath("cut-jobs.tsv");
    // Copied before it is removed: the copy is what the link points at, and what is put back later
    // as the four-job list.
    QVERIFY(QFile::copy(list, kept));
    QVERIFY(QFile::remove(list));
    QVERIFY(QFile::link(kept, list));
    // The hold is lifted last. Once loop 4 ends, the optimiser writes 0005.ses and 0006.ses and
    // then fails on the list.
    QVERIFY(QFile::remove(m_dir.filePath("hold/004.txt")));
    QVERIFY(optimiser.waitForFinished(120000));
    QCOMPARE(optimiser.exitCode(), 1);
    // Takes the link away so that a plain file can stand in its place again, one the resumed run
    // is able to replace.
    QVERIFY(QFile::remove(list));
    QVERIFY(QFile::copy(kept, list));
    // The list still ends at job 4, although files for jobs 5 and 6 lie beside it.
    QCOMPARE(readJobs(folder).jobs.size(), 4);
    const QByteArray job6 = readBytes(folder + "/0006.ses");
    // Both files must hold text, or cutting 0006.ses in half below would change nothing.
    QVERIFY(readBytes(folder + "/0005.ses").size() > 0 && job6.size() > 0);
    // The last job file cut short in its writing.
    QVERIFY(writeBytes(folder + "/0006.ses", job6.first(job6.size() / 2)));

    const Outcome resumed =
        batch(settings() + QStringList{"--resume", folder, "--exe", MODEL_PATH, "--seats", "2"});
    QVERIFY2(resumed.status == 0, resumed.err.constData());
    QVERIFY(resumed.out.startsWith("best loop "));
    spentOnce(session + ".log", folder);
    // The round is proposed again from the same four results, so the half-written file must come
    // back with the bytes it had before.
    QCOMPARE(readBytes(folder + "/0006.ses"), job6);
    const RunInfoRead info = readRunInfo(folder);
    QVERIFY(info.info);
    QCOMPARE(info.info->jobs, 8);
    QCOMPARE(info.info->reruns.constLast().jobs, (QList<int>{7, 8}));
}

QTEST_GUILESS_MAIN(TestOptimiseRun)
#include "tst_optimiserun.moc"
