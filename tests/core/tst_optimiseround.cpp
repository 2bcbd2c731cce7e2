#include "optimiseruns.h"
#include "results/jobcharts.h"
#include "results/optimiseround.h"
#include "testenvironment.h"

#include <QTest>

#include <cmath>

namespace {

// The settings a user gives for the two rows of optimiseSetup.
OptimiseSettings zooAndSpe(qint64 budget = 20)
{
    OptimiseSettings settings;
    settings.response = QStringLiteral("y");
    settings.budget = budget;
    settings.rows = {{0, QStringLiteral("1. zoo"), QStringLiteral("0.50:2.00")},
                     {1, QStringLiteral("2. spe"), QStringLiteral("1:9")}};
    return settings;
}

// Loops of optimiseSetup's table: each row's value, the picture as the file has it.
QList<QStringList> loopsOf(QList<QStringList> moved)
{
    for (QStringList &loop : moved)
        loop.append(QStringLiteral("pictures/case.png"));
    return moved;
}

// A round of `setup` with the settings of zooAndSpe, the runs looked for in the profile's store.
OptimiseRoundRequest roundOf(const TestProfile &profile, const Setup &setup, qint64 budget)
{
    OptimiseRoundRequest request;
    request.setup = setup;
    request.settings = zooAndSpe(budget);
    request.storeDir = runsStoreDir(profile.settingsDir());
    request.commandSettings =
        readCommandSettings(commandSettingsPath(QCoreApplication::applicationDirPath()));
    return request;
}

JobRow job(int loop, JobState state, std::optional<double> value)
{
    JobRow row;
    row.loop = loop;
    row.state = state;
    row.responses.append({value, value ? QString() : QStringLiteral("missing")});
    return row;
}

} // namespace

class TestOptimiseRound : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bestSoFar_stepsMonotoneAndMarksTheBestJob_data();
    void bestSoFar_stepsMonotoneAndMarksTheBestJob();
    void check_defaultsFromRowsAndSeats();
    void check_refusesBadSettings_data();
    void check_refusesBadSettings();
    void round_initialDesignWithoutResults();
    void round_proposesFromTheNewestRunOfTheSession();
    void round_budgetAndFailuresEndIt();
};

void TestOptimiseRound::bestSoFar_stepsMonotoneAndMarksTheBestJob_data()
{
    QTest::addColumn<bool>("maximise");
    QTest::addColumn<int>("bestJob");
    QTest::addColumn<QList<double>>("line");
    // Jobs in table order: 5, failed, 3, 7, not run, 3 (a tie finds no new best), 1.
    QTest::newRow("lowest") << false << 6 << QList<double>{5, 3, 1};
    QTest::newRow("highest") << true << 3 << QList<double>{5, 7};
}

void TestOptimiseRound::bestSoFar_stepsMonotoneAndMarksTheBestJob()
{
    QFETCH(bool, maximise);
    QFETCH(int, bestJob);
    QFETCH(QList<double>, line);
    JobTable table;
    table.responses = {Response{QStringLiteral("y"), QStringLiteral("out.txt"), {}}};
    table.jobs = {
        job(1, JobState::Done, 5), job(2, JobState::Failed, std::nullopt), job(3, JobState::Done, 3),
        job(4, JobState::Done, 7), job(5, JobState::NotRun, std::nullopt), job(6, JobState::Done, 3),
        job(7, JobState::Done, 1)};
    // The order shown does not matter: evaluations are counted in the table's order.
    const Chart chart = bestSoFarChart(table, 0, maximise, {6, 5, 4, 3, 2, 1, 0});
    QCOMPARE(chart.kind, Chart::Kind::Points);
    // Six evaluations: the job not run is none.
    QCOMPARE(chart.points.size(), 6);
    QCOMPARE(chart.points.at(1).failed, true);
    QVERIFY(std::isnan(chart.points.at(1).y));
    QCOMPARE(chart.points.constLast().x, 6.0);
    int marked = -1;
    for (const ChartPoint &point : chart.points)
        if (point.best) {
            QCOMPARE(marked, -1);
            marked = point.job;
        }
    QCOMPARE(marked, bestJob);
    QVERIFY(chart.note.contains(QStringLiteral("loop %1").arg(bestJob + 1)));

    // The line steps: it never turns back, its levels are the bests in turn
    // and it reaches the last evaluation.
    QCOMPARE(chart.curves.size(), 1);
    const QList<QPointF> &points = chart.curves.constFirst().points;
    QList<double> levels{points.constFirst().y()};
    for (qsizetype i = 1; i < points.size(); ++i) {
        QVERIFY(points.at(i).x() >= points.at(i - 1).x());
        QVERIFY(maximise ? points.at(i).y() >= points.at(i - 1).y()
                         : points.at(i).y() <= points.at(i - 1).y());
        if (points.at(i).y() != levels.constLast())
            levels.append(points.at(i).y());
    }
    QCOMPARE(levels, line);
    QCOMPARE(points.constLast().x(), 6.0);

    // In the scene the best job is drawn last and found where it is drawn.
    const ChartScene scene = chartScene(chart, {400, 300});
    const SceneMark &top = scene.marks.constLast();
    QCOMPARE(chart.points.at(top.point).job, bestJob);
    QCOMPARE(chart.points.at(scene.marks.at(markAt(scene, top.at)).point).job, bestJob);
    QCOMPARE(scene.paths.size(), 1);
}

void TestOptimiseRound::check_defaultsFromRowsAndSeats()
{
    TestProfile profile;
    Setup setup = optimiseSetup(profile.path());
    QCOMPARE(setup.table.rowCount(), 3);
    OptimiseSettings settings = zooAndSpe();
    OptimiseCheck check = checkOptimiseSettings(settings, setup, 3);
    QVERIFY2(check.error.isEmpty(), qPrintable(check.error));
    QCOMPARE(check.designCount, 6); // 2k + 2 for two rows
    QCOMPARE(check.batch, 3);
    QCOMPARE(check.rows.rows, (QList<int>{0, 1}));
    QCOMPARE(check.response, 0);
    // More seats than loops in the budget: a batch of the budget.
    settings.budget = 6;
    QCOMPARE(checkOptimiseSettings(settings, setup, 64).batch, 6);
    // A name with {loop} is set in every loop, no dimension.
    settings.rows[1].text = QStringLiteral("run{loop}");
    check = checkOptimiseSettings(settings, setup, 2);
    QCOMPARE(check.designCount, 4);
    QCOMPARE(check.rows.setRows, QList<int>{1});
}

void TestOptimiseRound::check_refusesBadSettings_data()
{
    QTest::addColumn<QString>("response");
    QTest::addColumn<QString>("zoo");
    QTest::addColumn<int>("budget");
    QTest::addColumn<int>("batch");
    QTest::addColumn<int>("design");
    QTest::addColumn<bool>("noResponses");
    QTest::addColumn<QString>("message");
    QTest::newRow("no response defined") << "y"
                                         << "0.50:2.00" << 20 << 0 << 0 << true << "No response is defined";
    QTest::newRow("unknown response")
        << "energy"
        << "0.50:2.00" << 20 << 0 << 0 << false << "No response is named \"energy\"; the set-up has y.";
    QTest::newRow("not an interval") << "y"
                                     << "a:b" << 20 << 0 << 0 << false << "Row 1. zoo, \"a:b\"";
    QTest::newRow("budget under design")
        << "y"
        << "0.50:2.00" << 5 << 0 << 0 << false
        << "The budget of 5 loops is smaller than the initial design of 6 loops.";
    QTest::newRow("given design") << "y"
                                  << "0.50:2.00" << 7 << 0 << 8 << false
                                  << "The budget of 7 loops is smaller than the initial design of 8 loops.";
    QTest::newRow("batch over budget") << "y"
                                       << "0.50:2.00" << 10 << 12 << 0 << false
                                       << "A batch of 12 loops is larger than the budget of 10 loops.";
    QTest::newRow("too few decimals") << "y"
                                      << "0:1" << 200 << 0 << 100 << false << "2 decimals";
}

void TestOptimiseRound::check_refusesBadSettings()
{
    QFETCH(QString, response);
    QFETCH(QString, zoo);
    QFETCH(int, budget);
    QFETCH(int, batch);
    QFETCH(int, design);
    QFETCH(bool, noResponses);
    QFETCH(QString, message);
    TestProfile profile;
    Setup setup = optimiseSetup(profile.path());
    if (noResponses)
        setup.responses.clear();
    OptimiseSettings settings = zooAndSpe(budget);
    settings.response = response;
    settings.rows[0].text = zoo;
    settings.batch = batch;
    settings.designCount = design;
    const QString error = checkOptimiseSettings(settings, setup, 2).error;
    QVERIFY2(error.contains(message), qPrintable(error));
}

void TestOptimiseRound::round_initialDesignWithoutResults()
{
    TestProfile profile;
    OptimiseRoundRequest request = roundOf(profile, optimiseSetup(profile.path()), 20);
    const OptimiseRound round = optimiseRound(request);
    QVERIFY2(round.error.isEmpty(), qPrintable(round.error));
    QVERIFY(round.initialDesign);
    QVERIFY(round.runFolder.isEmpty());
    // Loop 1 of the file stays first; six Latin hypercube loops follow, one per sixth of zoo.
    QCOMPARE(round.added, 6);
    QCOMPARE(round.loops.size(), 7);
    QCOMPARE(round.loops.constFirst(), request.setup.table.loops.constFirst());
    QList<int> bins(6, 0);
    for (qsizetype i = 1; i < round.loops.size(); ++i) {
        const double zoo = round.loops.at(i).at(0).toDouble();
        QVERIFY(zoo >= 0.5 && zoo <= 2.0);
        QCOMPARE(round.loops.at(i).at(0).size(), 4); // the interval's two decimals
        ++bins[std::min(5, int((zoo - 0.5) / 0.25))];
    }
    QCOMPARE(bins, QList<int>(6, 1));

    // The design in the table and not run yet: another press does not draw it again.
    request.setup.table.loops = round.loops;
    QVERIFY(optimiseRound(request).error.contains("have not run yet"));
}

void TestOptimiseRound::round_proposesFromTheNewestRunOfTheSession()
{
    TestProfile profile;
    Setup setup = optimiseSetup(profile.path());
    setup.table.loops =
        loopsOf({{"0.50", "1"}, {"1.00", "3"}, {"1.50", "5"}, {"2.00", "7"}, {"0.75", "9"}, {"1.25", "2"}});
    // Of the runs in the store, the newest of this session: not an older one,
    // nor a newer one of another session with the same rows.
    const QString older = writeOptimiseRun(profile.settingsDir(), setup, {"0", "0", "0", "0", "0", "0"});
    QVERIFY(!older.isEmpty());
    QVERIFY(!updateRunInfo(older, [](RunInfo &info) { info.first.started = "2026-01-02T03:04:05Z"; }));
    // y = (zoo - 1.3)^2 + spe / 100, one job failed.
    const QString run =
        writeOptimiseRun(profile.settingsDir(), setup, {"0.65", "0.12", "0.09", "0.56", "fail", "0.0225"});
    QVERIFY(!run.isEmpty());
    Setup other = setup;
    other.session.path = profile.filePath("other.ses");
    QVERIFY(!writeOptimiseRun(profile.settingsDir(), other, {"0", "0", "0", "0", "0", "0"}).isEmpty());
    // A loop added by hand and not run yet is pending, and counts against the budget.
    setup.table.loops += loopsOf({{"1.30", "4"}});

    OptimiseRoundRequest request = roundOf(profile, setup, 9);
    request.settings.batch = 3;
    OptimiseRound round = optimiseRound(request);
    QVERIFY2(round.error.isEmpty(), qPrintable(round.error));
    QCOMPARE(QDir(round.runFolder), QDir(run));
    QVERIFY(!round.initialDesign);
    QVERIFY2(round.best.startsWith("loop 6 (1. zoo=1.25, 2. spe=2): y = 0.0225"), qPrintable(round.best));
    // Seven loops used of nine: two more, not three.
    QCOMPARE(round.added, 2);
    QCOMPARE(round.loops.mid(0, 7), setup.table.loops);
    QSet<QStringList> seen(setup.table.loops.begin(), setup.table.loops.end());
    for (const QStringList &loop : round.loops.mid(7)) {
        QVERIFY2(!seen.contains(loop), qPrintable(loop.join(u' ')));
        seen.insert(loop);
        const double zoo = loop.at(0).toDouble();
        QVERIFY(zoo >= 0.5 && zoo <= 2.0);
        QVERIFY(loop.at(1).toInt() >= 1 && loop.at(1).toInt() <= 9);
    }

    // A run folder chosen by hand is taken as it is; one of other rows is refused.
    request.from = OptimiseFrom::Folder;
    request.folder = run;
    QCOMPARE(optimiseRound(request).added, 2);
    Setup wider = optimiseSetup(profile.path());
    QVERIFY(writeBytes(wider.session.path,
                       "vie zoo 1.00\nani spe 5\nwri png pictures/case.png\nvie rot 1 2 3\n"));
    setSession(wider, wider.session.path, request.commandSettings);
    wider.responses = setup.responses;
    request.folder = writeOptimiseRun(profile.settingsDir(), wider, {"1"});
    QVERIFY(optimiseRound(request).error.contains("its rows are not the Looper Table's"));
}

void TestOptimiseRound::round_budgetAndFailuresEndIt()
{
    TestProfile profile;
    Setup setup = optimiseSetup(profile.path());
    setup.table.loops = loopsOf({{"0.50", "1"}, {"1.00", "3"}, {"1.50", "5"}, {"2.00", "7"}});
    OptimiseRoundRequest request = roundOf(profile, setup, 6);
    request.settings.designCount = 4;

    // Every job failed or gave no number: said, nothing proposed.
    const QString failed = writeOptimiseRun(profile.settingsDir(), setup, {"fail", "none", "fail", "fail"});
    QVERIFY(!failed.isEmpty());
    OptimiseRound round = optimiseRound(request);
    QVERIFY2(round.error.contains("gave a value of y: 4 failed"), qPrintable(round.error));
    QVERIFY(round.loops.isEmpty());

    // Six loops run of a budget of six: spent.
    setup.table.loops += loopsOf({{"0.75", "2"}, {"1.75", "8"}});
    request.setup = setup;
    QVERIFY(!updateRunInfo(failed, [](RunInfo &info) { info.first.started = "2026-01-02T03:04:05Z"; }));
    QVERIFY(!writeOptimiseRun(profile.settingsDir(), setup, {"1", "2", "3", "4", "5", "6"}).isEmpty());
    round = optimiseRound(request);
    QVERIFY2(round.error.startsWith("The budget of 6 loops is spent"), qPrintable(round.error));
}

QTEST_GUILESS_MAIN(TestOptimiseRound)
#include "tst_optimiseround.moc"
