/*
 * Checks the chart code from tick choice up to the drawn result. The table-driven tests cover tick
 * positions, tick labels and the choice between linear, logarithmic and category scales. The later
 * ones build axes and whole charts, then check where values land, what the SVG text holds and
 * which mark lies under a point. The tests share no state, so each can be run alone.
 */
#include "results/chart.h"
#include "results/chartaxis.h"

#include <QRegularExpression>
#include <QTest>

#include <cmath>

// Qt Test calls the slot ending in _data first and then runs the slot of the same name once for
// each row it added, so the two names must stay in step.
class TestCharts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void linearTicks_roundNumbersCoverTheRange_data();
    void linearTicks_roundNumbersCoverTheRange();
    void logTicks_decades_data();
    void logTicks_decades();
    void tickLabel_decimalsFollowTheStep_data();
    void tickLabel_decimalsFollowTheStep();
    void scaleOf_decidesFromTheValues_data();
    void scaleOf_decidesFromTheValues();
    void axis_placesValuesAndCategories();
    void svg_isInertAndEscaped();
    void scene_marksFailedJobsAndFindsPoints();
};

// The expected ends are the outermost ticks, at or beyond the data: 0.53 to 1.97 with a step of
// 0.5 widens to 0.5 and 2.0.
void TestCharts::linearTicks_roundNumbersCoverTheRange_data()
{
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<double>("axisLow");
    QTest::addColumn<double>("axisHigh");
    QTest::newRow("unit") << 0.0 << 1.0 << QStringList{"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"} << 0.0
                          << 1.0;
    QTest::newRow("ragged ends") << 0.53 << 1.97 << QStringList{"0.5", "1.0", "1.5", "2.0"} << 0.5 << 2.0;
    QTest::newRow("negative") << -7.0 << 3.0 << QStringList{"-8", "-6", "-4", "-2", "0", "2", "4"} << -8.0
                              << 4.0;
    QTest::newRow("thousands") << 0.0 << 31.0 << QStringList{"0", "10", "20", "30", "40"} << 0.0 << 40.0;
    // A single value has no span to divide, yet the axis needs a width: 5 gets 4.4 to 5.6 in steps
    // of 0.2, with the value in the middle.
    QTest::newRow("one value") << 5.0 << 5.0 << QStringList{"4.4", "4.6", "4.8", "5.0", "5.2", "5.4", "5.6"}
                               << 4.4 << 5.6;
    QTest::newRow("zero") << 0.0 << 0.0 << QStringList{"-1.0", "-0.5", "0.0", "0.5", "1.0"} << -1.0 << 1.0;
    // Ends given the wrong way round come back in ascending order.
    QTest::newRow("reversed") << 10.0 << 0.0 << QStringList{"0", "2", "4", "6", "8", "10"} << 0.0 << 10.0;
    QTest::newRow("tiny") << 1e-9 << 5e-9 << QStringList{"1e-09", "2e-09", "3e-09", "4e-09", "5e-09"} << 1e-9
                          << 5e-9;
    // The middle tick must read "0.0", even if the arithmetic leaves a tiny negative number there.
    QTest::newRow("no -0") << -0.3 << 0.3 << QStringList{"-0.4", "-0.2", "0.0", "0.2", "0.4"} << -0.4 << 0.4;
}

// linearTicks moves low and high out to the ends of the axis, so the fetched variables are
// compared again after the call.
void TestCharts::linearTicks_roundNumbersCoverTheRange()
{
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(QStringList, labels);
    QFETCH(double, axisLow);
    QFETCH(double, axisHigh);
    const QList<AxisTick> ticks = linearTicks(low, high);
    QStringList got;
    for (const AxisTick &tick : ticks)
        got.append(tick.label);
    QCOMPARE(got, labels);
    // The tolerance is relative for large ends but never below 1e-12: an end of 40 may be off by
    // 4e-11, while one of 1e-9 still has to match to a thousandth of itself.
    QVERIFY(std::fabs(low - axisLow) < 1e-12 * std::max(1.0, std::fabs(axisLow)));
    QVERIFY(std::fabs(high - axisHigh) < 1e-12 * std::max(1.0, std::fabs(axisHigh)));
}

// Labels thin out as the range grows: 1, 2 and 5 in each decade for a short range, powers of ten
// alone for six decades, every second power for twelve.
void TestCharts::logTicks_decades_data()
{
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("two decades") << 1.0 << 100.0 << QStringList{"1", "2", "5", "10", "20", "50", "100"};
    // The ends widen to whole decades, so 2 to 7 is labelled from 1 to 10.
    QTest::newRow("inside a decade") << 2.0 << 7.0 << QStringList{"1", "2", "5", "10"};
    QTest::newRow("six decades") << 0.001 << 999.0
                                 << QStringList{"0.001", "0.01", "0.1", "1", "10", "100", "1000"};
    QTest::newRow("thinned") << 1.0 << 1e12
                             << QStringList{"1", "100", "10000", "1e+06", "1e+08", "1e+10", "1e+12"};
}

void TestCharts::logTicks_decades()
{
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(QStringList, labels);
    QStringList got;
    for (const AxisTick &tick : logTicks(low, high))
        got.append(tick.label);
    QCOMPARE(got, labels);
}

// The step, not the value, sets the number of decimals: a step of 0.05 needs two, so 1.25 keeps
// both.
void TestCharts::tickLabel_decimalsFollowTheStep_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("step");
    QTest::addColumn<QString>("label");
    QTest::newRow("whole") << 20.0 << 10.0 << "20";
    QTest::newRow("tenths") << 0.5 << 0.1 << "0.5";
    QTest::newRow("hundredths") << 1.25 << 0.05 << "1.25";
    // This is what 0.1 + 0.2 gives in doubles; the label must not show the excess digits.
    QTest::newRow("rounding noise") << 0.30000000000000004 << 0.1 << "0.3";
    QTest::newRow("huge") << 2.5e9 << 5e8 << "2.5e+09";
    // Rounds to zero at one decimal, and must do so without a minus sign.
    QTest::newRow("almost zero") << -1e-17 << 0.1 << "0.0";
}

void TestCharts::tickLabel_decimalsFollowTheStep()
{
    QFETCH(double, value);
    QFETCH(double, step);
    QFETCH(QString, label);
    QCOMPARE(tickLabel(value, step), label);
}

// The enums travel as int and are cast back in the test, so the table holds only plain column
// types.
void TestCharts::scaleOf_decidesFromTheValues_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<int>("hint");
    QTest::addColumn<int>("kind");
    const int autoHint = int(ScaleHint::Auto);
    QTest::newRow("numbers") << QStringList{"0.5", "1.25", "2.00"} << autoHint << int(ScaleKind::Linear);
    QTest::newRow("words") << QStringList{"red", "1", "blue"} << autoHint << int(ScaleKind::Categories);
    QTest::newRow("empty value") << QStringList{"1", ""} << autoHint << int(ScaleKind::Categories);
    QTest::newRow("log grid") << QStringList{"1", "10", "100", "1000"} << autoHint << int(ScaleKind::Log);
    // Unevenly spaced values can still be logarithmic: 870 / 1.3 is about 669, nearly three
    // decades, with values spread through all of them.
    QTest::newRow("log sample") << QStringList{"1.3", "4.1", "17", "52", "230", "870"} << autoHint
                                << int(ScaleKind::Log);
    // A wide span alone is not enough: 10 / 0.01 is three decades, but two of the three values sit
    // close together at the top.
    QTest::newRow("linear wide") << QStringList{"0.01", "5", "10"} << autoHint << int(ScaleKind::Linear);
    // 30 / 1 is only about one and a half decades, although the values are spaced evenly on a log
    // scale.
    QTest::newRow("under two decades")
        << QStringList{"1", "3", "10", "30"} << autoHint << int(ScaleKind::Linear);
    // Zero has no logarithm, so even an explicit hint gives way.
    QTest::newRow("zero refuses log")
        << QStringList{"0", "10", "100"} << int(ScaleHint::Log) << int(ScaleKind::Linear);
    // Here the hint wins, though the span is far below what the automatic choice accepts.
    QTest::newRow("hinted log") << QStringList{"1", "2", "3"} << int(ScaleHint::Log) << int(ScaleKind::Log);
    QTest::newRow("hinted linear") << QStringList{"1", "10", "100"} << int(ScaleHint::Linear)
                                   << int(ScaleKind::Linear);
    // Qt's number parsing accepts "nan", so a successful conversion alone does not make a text a
    // number.
    QTest::newRow("nan is no number") << QStringList{"1", "nan"} << autoHint << int(ScaleKind::Categories);
}

void TestCharts::scaleOf_decidesFromTheValues()
{
    QFETCH(QStringList, values);
    QFETCH(int, hint);
    QFETCH(int, kind);
    QCOMPARE(int(scaleOf(values, ScaleHint(hint))), kind);
}

// axisValue turns a text into a value on the axis, which for categories is the index, or into
// nothing if it has no place there; position then turns that value into a fraction of the axis
// length.
void TestCharts::axis_placesValuesAndCategories()
{
    // Categories keep the order a reader expects, numbers by value.
    const ChartAxis sorted = valueAxis(QStringLiteral("sta"), {"10", "2", "2", "1"});
    QCOMPARE(sorted.kind, ScaleKind::Linear);
    // Sorted as text, "2" would come last; by value 10 is the upper end, hence position 1.0.
    QCOMPARE(sorted.position(*axisValue(sorted, QStringLiteral("10"))), 1.0);
    const ChartAxis words = valueAxis(QStringLiteral("res"), {"b.res", "a.res", "b.res"});
    // Categories stay in order of first appearance, and the second "b.res" adds none.
    QCOMPARE(words.categories, (QStringList{"b.res", "a.res"}));
    QCOMPARE(*axisValue(words, QStringLiteral("a.res")), 1.0);
    QVERIFY(!axisValue(words, QStringLiteral("c.res")));
    // Each category sits in the middle of its own slot: with two, the first slot runs from 0 to
    // 0.5 and its centre is 0.25.
    QCOMPARE(words.position(0), 0.25);
    // A log axis places decades evenly and has no place for zero.
    const ChartAxis log = numberAxis(QStringLiteral("zoo"), 1, 100, ScaleKind::Log);
    QCOMPARE(log.position(10), 0.5);
    QVERIFY(!axisValue(log, QStringLiteral("0")));
    // Many categories: only some are labelled, and every one still has a place.
    QStringList many;
    for (int i = 0; i < 100; ++i)
        many.append(QStringLiteral("dir%1").arg(i));
    const ChartAxis dirs = categoryAxis(QStringLiteral("Run directory"), many, 10);
    QCOMPARE(dirs.ticks.size(), 10);
    QCOMPARE(*axisValue(dirs, QStringLiteral("dir99")), 99.0);
}

// Puts markup into the title, an axis name, the categories and the tooltips, and a control
// character into the note, then checks that none of it reaches the SVG as live markup.
void TestCharts::svg_isInertAndEscaped()
{
    Chart chart;
    chart.title = QStringLiteral("<script>alert(1)</script>");
    chart.x =
        categoryAxis(QStringLiteral("x\" onload=\"alert(1)"), {QStringLiteral("<b>"), QStringLiteral("a&b")});
    chart.y = numberAxis(QStringLiteral("y"), 0, 1, ScaleKind::Linear);
    chart.points = {{0, 0.5, 0, false}, {1, std::nan(""), 1, true}};
    chart.note = QStringLiteral("bell \x07 here");
    const QString svg = chartSvg(chart, {400, 300},
                                 [](const ChartPoint &p) { return QStringLiteral("<job %1>").arg(p.job); });
    QVERIFY(svg.startsWith(QStringLiteral("<svg ")));
    QVERIFY(svg.endsWith(QStringLiteral("</svg>")));
    QVERIFY(!svg.contains(QStringLiteral("<script"), Qt::CaseInsensitive));
    // Matches an event attribute only inside a tag, so the same words may still appear as escaped
    // text.
    QVERIFY(!svg.contains(QRegularExpression(QStringLiteral("<[^>]*\\son[a-z]+\\s*="))));
    QVERIFY(!svg.contains(QStringLiteral("href")));
    // XML 1.0 does not allow this character even as a numeric reference, so it has to be dropped
    // rather than escaped.
    QVERIFY(!svg.contains(QChar(0x07)));
    QVERIFY(svg.contains(QStringLiteral("&lt;script&gt;")));
    QVERIFY(svg.contains(QStringLiteral("<title>&lt;job 0&gt;</title>")));
    QVERIFY(svg.contains(QStringLiteral("a&amp;b")));
    // The exact counts also ensure that the failed point, which has no value, is drawn once and
    // not as a second circle.
    QCOMPARE(svg.count(QStringLiteral("<circle")), 1);
    QCOMPARE(svg.count(QStringLiteral("class=\"failed\"")), 1);
}

// Uses job numbers 7 to 9 so that they cannot be confused with the mark indexes 0 to 2.
void TestCharts::scene_marksFailedJobsAndFindsPoints()
{
    Chart chart;
    chart.x = numberAxis(QStringLiteral("x"), 0, 10, ScaleKind::Linear);
    chart.y = numberAxis(QStringLiteral("y"), 0, 10, ScaleKind::Linear);
    chart.points = {{0, 0, 7, false}, {10, 10, 8, false}, {5, std::nan(""), 9, true}};
    const ChartScene scene = chartScene(chart, {300, 200});
    QCOMPARE(scene.marks.size(), 3);
    const SceneMark &low = scene.marks.at(0);
    // Scene coordinates grow downwards, so the smallest y value lies at the plot's bottom edge.
    QCOMPARE(low.at, scene.plot.bottomLeft());
    QCOMPARE(scene.marks.at(1).at, scene.plot.topRight());
    // A failed job without a value sits on the floor, marked.
    QVERIFY(scene.marks.at(2).failed);
    QCOMPARE(scene.marks.at(2).at.y(), scene.plot.bottom());
    // A point slightly off the mark still finds it, and the result is the index into marks, not
    // job number 8.
    QCOMPARE(markAt(scene, scene.plot.topRight() + QPointF(2, 2)), 1);
    QCOMPARE(markAt(scene, scene.plot.center()), -1);
    // The plot stays inside the chart however small it is drawn.
    const ChartScene tiny = chartScene(chart, {10, 10});
    QVERIFY(tiny.plot.width() > 0 && tiny.plot.height() > 0);
}

// Runs without a GUI application object, so the chart code tested here must not come to depend on
// one.
QTEST_GUILESS_MAIN(TestCharts)
#include "tst_charts.moc"
