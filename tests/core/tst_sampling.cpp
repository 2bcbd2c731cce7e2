/*
 * Tests how a study draws its sample points: the random generator, Sobol points, Latin hypercubes,
 * Halton points, their refusals and the coverage figure. Cases go through sampled, which builds a
 * plan from row texts, and studyLoops, which turns the plan into loops of printed values. Those
 * printed values are what gets judged, with binOf and onePerBin finding their bins again from the
 * text alone, so rounding to the printed decimals is tested too. Extensions draw with a count of
 * loops already there and are compared with those loops.
 */
#include "study/sampling.h"
#include "study/study.h"

#include <QTest>

#include <cmath>

using Loops = QList<QStringList>;

namespace {

// One row varied, nothing else in the table.
StudyPlan sampled(SampleMethod method, qint64 count, const QStringList &texts, quint64 seed = 1,
                  qint64 kept = 0)
{
    // Each text becomes a row named by its place, 1.x1 then 2.x2, the names the error messages
    // quote. kept, the number of loops already there, goes both into the request and to planStudy
    // itself.
    QList<StudyRowSpec> rows;
    QStringList base;
    for (int r = 0; r < texts.size(); ++r) {
        rows.append({r, QStringLiteral("%1.x%1").arg(r + 1), texts.at(r)});
        base.append(QStringLiteral("0"));
    }
    StudyRequest request;
    request.sampling = {method, count, seed, kept};
    return planStudy(rows, request, base, int(base.size()), kept);
}

QStringList column(const Loops &loops, int row)
{
    QStringList values;
    for (const QStringList &loop : loops)
        values.append(loop.at(row));
    return values;
}

// Bin of a printed value among `bins` equal bins of LO:HI, in exact decimals
// (log: in the logarithm), the top edge in the last bin.
qint64 binOf(const QString &value, const QString &range, qint64 bins)
{
    const bool log = range.startsWith("log:");
    const QStringList ends = QString(range).remove("log:").split(':');
    // Values are counted in units of the finest decimal of either end, so edges compare exactly:
    // for 0.0:9.9 the value 5.0 becomes 50. Joining the digits as text keeps the sign of -0.5,
    // which becomes -05 and reads -5. A value must not have more decimals than its range.
    const int scale = int(std::max(ends.at(0).section('.', 1).size(), ends.at(1).section('.', 1).size()));
    auto scaled = [scale](const QString &text) {
        const QString whole = text.section('.', 0, 0);
        const QString fraction = text.section('.', 1);
        return QString(whole + fraction + QString(scale - fraction.size(), '0')).toLongLong();
    };
    const qint64 low = scaled(ends.at(0));
    const qint64 high = scaled(ends.at(1));
    const qint64 v = scaled(value);
    if (v < low || v > high)
        return -1;
    // The unit cancels in both ratios, and LO must be above zero. The 1e-9 keeps a value on an
    // edge in the upper bin: with 12 bins on log:1:1000, 10 lies at 4, which floating point may
    // give as slightly less.
    if (log) {
        const double where = std::log(double(v) / low) / std::log(double(high) / low) * bins;
        return std::min<qint64>(bins - 1, qint64(std::floor(where + 1e-9)));
    }
    // Multiplying before dividing keeps this in whole numbers. With 11 bins on 0:10, 9 gives 99 /
    // 10 = 9, while 10 gives 11 and is held to the last bin, 10.
    return std::min<qint64>(bins - 1, (v - low) * bins / (high - low));
}

// There are as many bins as values, so if no bin is hit twice and no value lies outside, each bin
// holds exactly one.
bool onePerBin(const QStringList &values, const QString &range)
{
    QList<int> hits(values.size(), 0);
    for (const QString &value : values) {
        const qint64 bin = binOf(value, range, values.size());
        if (bin < 0 || ++hits[bin] > 1)
            return false;
    }
    return true;
}

} // namespace

class TestSampling : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void randomIsPinned();
    void sobolMatchesPublishedPoints();
    void binsHoldAsPrinted_data();
    void binsHoldAsPrinted();
    void valuesCarryDecimals();
    void categoriesEvenly();
    void seeds_data();
    void seeds();
    void extend_data();
    void extend();
    void refusals_data();
    void refusals();
    void extensionOfAnotherStudy_data();
    void extensionOfAnotherStudy();
    void coverage();
};

// Extending a study draws its earlier loops again from the seed and compares them with the table.
// If the generator gave other numbers, studies already drawn would no longer be recognised, so
// these must not change.
void TestSampling::randomIsPinned()
{
    // The documented generator: the same numbers on every platform and version.
    StudyRandom a(1, 0);
    QCOMPARE(a.next(), 0xb3f2af6d0fc710c5ULL);
    QCOMPARE(a.next(), 0x853b559647364ceaULL);
    QCOMPARE(a.next(), 0x92f89756082a4514ULL);
    StudyRandom b(42, 7);
    QCOMPARE(b.next(), 0xab0b230f7fc48e9aULL);
    QCOMPARE(b.next(), 0x048b0576862255caULL);
    StudyRandom c(5, 1);
    for (int i = 0; i < 1000; ++i)
        QVERIFY(c.below(3) < 3);
}

void TestSampling::sobolMatchesPublishedPoints()
{
    // The first points of the published direction numbers, three dimensions.
    const QList<QList<double>> published = {{0, 0, 0},
                                            {0.5, 0.5, 0.5},
                                            {0.75, 0.25, 0.25},
                                            {0.25, 0.75, 0.75},
                                            {0.375, 0.375, 0.625},
                                            {0.875, 0.875, 0.125},
                                            {0.625, 0.125, 0.875},
                                            {0.125, 0.625, 0.375}};
    for (int i = 0; i < published.size(); ++i) {
        const QList<quint32> point = sobolPoint(i, 3);
        // The coordinates are 32-bit fractions, and 0x1.0p-32 is 2^-32, so 2^31 reads 0.5. A
        // double holds each of them exactly.
        for (int j = 0; j < 3; ++j)
            QCOMPARE(point.at(j) * 0x1.0p-32, published.at(i).at(j));
    }
}

// Some ranges have hardly more printable values than bins: 0:10 has 11 for 11, 0.00:1.00 has 101
// for 100 and -1.00:1.56 has 257 for 256. There, one value rounded into its neighbour's bin is
// enough to fail. The method travels as an int and is cast back by the test.
void TestSampling::binsHoldAsPrinted_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("ranges");

    const int lhs = int(SampleMethod::LatinHypercube);
    const int sobol = int(SampleMethod::Sobol);
    QTest::newRow("lhs six decimals") << lhs << 10 << QStringList{"0.000000:1.000000", "-5.0:5.0"};
    QTest::newRow("lhs integers exactly filled") << lhs << 11 << QStringList{"0:10", "100:200"};
    QTest::newRow("lhs bins on printed edges") << lhs << 100 << QStringList{"0.00:1.00", "0.0:9.9"};
    QTest::newRow("lhs log") << lhs << 12 << QStringList{"log:1.000:1000.000", "log:0.01:100.00"};
    QTest::newRow("lhs many") << lhs << 1000
                              << QStringList{"0.000:1.000", "3.0000:4.0000", "log:1.0000:10.0000"};
    QTest::newRow("sobol 16") << sobol << 16 << QStringList{"0.00:1.00", "0:15", "2.00:3.00"};
    QTest::newRow("sobol 256") << sobol << 256
                               << QStringList{"0.000:1.000", "log:1.0000:100.0000", "-1.00:1.56"};
}

void TestSampling::binsHoldAsPrinted()
{
    QFETCH(int, method);
    QFETCH(int, count);
    QFETCH(QStringList, ranges);
    for (quint64 seed : {1ULL, 2ULL, 987654321ULL}) {
        const StudyPlan plan = sampled(SampleMethod(method), count, ranges, seed);
        QVERIFY2(plan.ok(), qPrintable(plan.error));
        const Loops loops = studyLoops(plan);
        QCOMPARE(loops.size(), count);
        for (int r = 0; r < ranges.size(); ++r) {
            const QStringList values = column(loops, r);
            // A Latin hypercube is even only as a whole, so its prefixes are not checked.
            if (method == int(SampleMethod::LatinHypercube)) {
                QVERIFY2(onePerBin(values, ranges.at(r)), qPrintable(ranges.at(r)));
                continue;
            }
            // Sobol: every first 2^m of them one per bin.
            for (int m = 1; m <= count; m *= 2)
                QVERIFY2(onePerBin(values.mid(0, m), ranges.at(r)),
                         qPrintable(QStringLiteral("%1, first %2").arg(ranges.at(r)).arg(m)));
        }
    }
}

void TestSampling::valuesCarryDecimals()
{
    for (SampleMethod method :
         {SampleMethod::Random, SampleMethod::LatinHypercube, SampleMethod::Sobol, SampleMethod::Halton}) {
        const Loops loops = studyLoops(sampled(method, 64, {"0.000000:1.000000", "log:1:1000.0", "007:100"}));
        QCOMPARE(loops.size(), 64);
        // Printing follows the text of the ends. With six decimals a value has 8 characters, and
        // at equal width comparing strings gives the order of the numbers. log:1:1000.0 takes the
        // finer end's one decimal, and 007 asks for at least three digits; toInt still reads those
        // as decimal.
        for (const QStringList &loop : loops) {
            QCOMPARE(loop.at(0).size(), 8);
            QVERIFY(loop.at(0) >= "0.000000" && loop.at(0) <= "1.000000");
            QCOMPARE(loop.at(1).section('.', 1).size(), 1);
            QVERIFY(loop.at(1).toDouble() >= 1 && loop.at(1).toDouble() <= 1000);
            QVERIFY(loop.at(2).size() >= 3 && loop.at(2).toInt() >= 7 && loop.at(2).toInt() <= 100);
        }
    }
    // Evenly in the logarithm: as many below 10 as above 100.
    const QStringList values =
        column(studyLoops(sampled(SampleMethod::LatinHypercube, 300, {"log:1.000:1000.000"})), 0);
    int low = 0;
    int high = 0;
    for (const QString &value : values) {
        low += value.toDouble() < 10;
        high += value.toDouble() > 100;
    }
    QVERIFY2(std::abs(low - 100) <= 2 && std::abs(high - 100) <= 2,
             qPrintable(QStringLiteral("%1 %2").arg(low).arg(high)));
}

void TestSampling::categoriesEvenly()
{
    // The quotes keep the comma inside one category and are gone from the drawn value. Nine loops
    // over three categories give 3 each; below, 1:4:1 is the list 1, 2, 3, 4, and 16 Sobol points
    // give 4 each.
    const QStringList lhs =
        column(studyLoops(sampled(SampleMethod::LatinHypercube, 9, {"steel, \"al, 6061\", ti"})), 0);
    QCOMPARE(lhs.count("steel"), 3);
    QCOMPARE(lhs.count("al, 6061"), 3);
    QCOMPARE(lhs.count("ti"), 3);
    const QStringList sobol = column(studyLoops(sampled(SampleMethod::Sobol, 16, {"1:4:1"})), 0);
    for (const char *value : {"1", "2", "3", "4"})
        QCOMPARE(sobol.count(value), 4);
    const QStringList random = column(studyLoops(sampled(SampleMethod::Random, 200, {"a, b"})), 0);
    QCOMPARE(random.count("a") + random.count("b"), 200);
    // Random draws promise no even split, so 60 of 200 is a loose floor under the expected 100.
    // The seed is fixed, so the outcome does not vary between runs.
    QVERIFY(random.count("a") > 60 && random.count("b") > 60);
}

void TestSampling::seeds_data()
{
    QTest::addColumn<int>("method");
    QTest::newRow("random") << int(SampleMethod::Random);
    QTest::newRow("lhs") << int(SampleMethod::LatinHypercube);
    QTest::newRow("sobol") << int(SampleMethod::Sobol);
    QTest::newRow("halton") << int(SampleMethod::Halton);
}

void TestSampling::seeds()
{
    QFETCH(int, method);
    const QStringList rows{"0.0000:1.0000", "a, b, c, d", "log:1.0:50.0"};
    const Loops first = studyLoops(sampled(SampleMethod(method), 32, rows, 7));
    QCOMPARE(first.size(), 32);
    QCOMPARE(studyLoops(sampled(SampleMethod(method), 32, rows, 7)), first);
    QVERIFY(studyLoops(sampled(SampleMethod(method), 32, rows, 8)) != first);
    // Rows draw apart: two rows over the same interval differ.
    const Loops twin = studyLoops(sampled(SampleMethod(method), 32, {"0.0000:1.0000", "0.0000:1.0000"}, 7));
    QVERIFY(column(twin, 0) != column(twin, 1));
}

void TestSampling::extend_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("more");
    QTest::addColumn<bool>("continues"); // the extended study is the larger one drawn at once
    QTest::newRow("random") << int(SampleMethod::Random) << 10 << 15 << true;
    QTest::newRow("sobol") << int(SampleMethod::Sobol) << 16 << 16 << true;
    QTest::newRow("sobol to 64") << int(SampleMethod::Sobol) << 16 << 48 << true;
    QTest::newRow("halton") << int(SampleMethod::Halton) << 9 << 18 << true;
    // The bins of a Latin hypercube depend on how many points are drawn together, so 10 and then
    // 10 is not the same as 20 at once.
    QTest::newRow("lhs") << int(SampleMethod::LatinHypercube) << 10 << 10 << false;
}

void TestSampling::extend()
{
    QFETCH(int, method);
    QFETCH(int, first);
    QFETCH(int, more);
    QFETCH(bool, continues);
    const QStringList rows{"0.000:1.000", "x, y, z"};
    const Loops before = studyLoops(sampled(SampleMethod(method), first, rows, 3));
    // With first as kept and the same seed, the plan gives just the loops that follow those in
    // before.
    const StudyPlan extension = sampled(SampleMethod(method), more, rows, 3, first);
    QVERIFY2(extension.ok(), qPrintable(extension.error));
    QCOMPARE(studyExtensionRefusal(extension, before), QString());
    const Loops after = loopsWithStudy(before, extension, false);
    QCOMPARE(after.size(), first + more);
    // Extended again: a Latin hypercube drawn in parts is still found to be the study's.
    QCOMPARE(studyExtensionRefusal(sampled(SampleMethod(method), 7, rows, 3, first + more), after),
             QString());
    QCOMPARE(after.mid(0, first), before);
    if (continues)
        QCOMPARE(after, studyLoops(sampled(SampleMethod(method), first + more, rows, 3)));
    else {
        // The added part of a Latin hypercube has to be even by itself, in 10 bins of its own, and
        // must not repeat the values already there.
        QVERIFY(onePerBin(column(after.mid(first), 0), rows.at(0)));
        QVERIFY(column(after.mid(first), 0) != column(before, 0));
    }
    if (method == int(SampleMethod::Sobol))
        QVERIFY(onePerBin(column(after, 0), rows.at(0)));
}

void TestSampling::refusals_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("kept");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("error");

    const int sobol = int(SampleMethod::Sobol);
    const int lhs = int(SampleMethod::LatinHypercube);
    const int random = int(SampleMethod::Random);
    QTest::newRow("sobol not a power of two")
        << sobol << 20 << 0 << QStringList{"0.00:1.00"}
        << "Sobol points are even only in powers of two: 20 is not one; give 16 or 32.";
    // The power of two has to hold for the whole table, 16 + 10 = 26, not for the added count. 16
    // loops exist already, so 32 is the only near power to offer, reached by adding 16.
    QTest::newRow("sobol extended off a power of two")
        << sobol << 10 << 16 << QStringList{"0.00:1.00"}
        << "Sobol points are even only in powers of two: 26 loops in all is not one; add 16 to make 32.";
    // 17 + 20 = 37 lies between 32 and 64, and both can still be reached from 17: 32 - 17 = 15 and
    // 64 - 17 = 47.
    QTest::newRow("sobol extended from 17") << sobol << 20 << 17 << QStringList{"0.000:1.000"}
                                            << "Sobol points are even only in powers of two: 37 loops in all "
                                               "is not one; add 15 or 47 to make 32 or 64.";
    QTest::newRow("one decimal is one") << lhs << 10 << 0 << QStringList{"0:1"}
                                        << "Row 1.x1, \"0:1\": 10 equal bins are finer than its "
                                           "last decimal; give LO and HI with 1 decimal.";
    // HI already has 17 digits, so no decimal can be added. With 128 bins each ends at about 1.36
    // times its start, and the second, from 1.36 to 1.84, holds no whole number. With 64 the
    // factor is 1.84, and the second bin, up to 3.40, holds 2 and 3.
    QTest::newRow("decimals past the digits")
        << sobol << 128 << 0 << QStringList{"log:1:99999999999999999"}
        << "Row 1.x1, \"log:1:99999999999999999\": 128 equal bins are "
           "finer than its last decimal, and more decimals would take "
           "its values past 17 digits; narrow it (raise LO or lower HI) "
           "or draw fewer points (64 fit it as given).";
    QTest::newRow("words with a colon") << random << 4 << 0 << QStringList{"a:b"}
                                        << "Row 1.x1, \"a:b\": not an interval LO:HI or log:LO:HI (decimals "
                                           "take a point, not a comma); a category holding \":\" goes in "
                                           "double quotes.";
    QTest::newRow("decimal commas") << lhs << 4 << 0 << QStringList{"0,5:2,0"}
                                    << "Row 1.x1, \"0,5:2,0\": not an interval LO:HI or log:LO:HI (decimals "
                                       "take a point, not a comma); a category holding \":\" goes in double "
                                       "quotes.";
    // Either count alone is within 100000; only the sum is too large.
    QTest::newRow("extended past the table's loops")
        << random << 60000 << 50000 << QStringList{"0:100000"}
        << "The study gives 60000 loops; with the 50000 there the table would hold 110000; at most 100000.";
    // The size is reckoned with the longest category in each loop, 100000 * 2000 = 200000000,
    // whatever would be drawn. The limit, 134217728, is 2^27.
    QTest::newRow("categories past the characters")
        << random << 100000 << 0 << QStringList{QString(2000, u'v') + ", w"}
        << "The study gives 200000000 characters of values (100000 loops); at most 134217728.";
    QTest::newRow("bins finer than the decimals") << lhs << 100 << 0 << QStringList{"0:1"}
                                                  << "Row 1.x1, \"0:1\": 100 equal bins are finer than its "
                                                     "last decimal; give LO and HI with 2 decimals.";
    // Both rows are too coarse, with 11 and 21 values for 64 bins, and the first is reported. Two
    // decimals give it 101.
    QTest::newRow("sobol bins finer") << sobol << 64 << 0 << QStringList{"0.0:1.0", "0.0:2.0"}
                                      << "Row 1.x1, \"0.0:1.0\": 64 equal bins are finer than its last "
                                         "decimal; give LO and HI with 2 decimals.";
    QTest::newRow("no points") << random << 0 << 0 << QStringList{"0:1"}
                               << "The study needs at least 1 point.";
    QTest::newRow("over the loop limit") << random << 100001 << 0 << QStringList{"0:1"}
                                         << "The study gives 100001 loops; at most 100000 can be generated.";
    QTest::newRow("log not positive")
        << random << 4 << 0 << QStringList{"log:0:10"}
        << "Row 1.x1, \"log:0:10\": a logarithmic interval must lie above zero.";
    QTest::newRow("log of a list") << random << 4 << 0 << QStringList{"log:a, b"}
                                   << "Row 1.x1, \"log:a, b\": a logarithmic interval is log:LO:HI.";
    QTest::newRow("upside down") << random << 4 << 0 << QStringList{"5:1"}
                                 << "Row 1.x1, \"5:1\": LO must be below HI.";
    QTest::newRow("bad list") << random << 4 << 0 << QStringList{"\"a"}
                              << "Row 1.x1, \"\"a\": a quote is not closed.";
    QTest::newRow("nothing varied")
        << random << 4 << 0 << QStringList{" "}
        << "No row has values to sample: give one an interval LO:HI, log:LO:HI or a list.";
}

// Messages are compared whole, so rewording one means changing its row here. A refused plan must
// also yield no loops and no coverage text, so callers get nothing drawn from it.
void TestSampling::refusals()
{
    QFETCH(int, method);
    QFETCH(int, count);
    QFETCH(int, kept);
    QFETCH(QStringList, rows);
    QFETCH(QString, error);
    const StudyPlan plan = sampled(SampleMethod(method), count, rows, 1, kept);
    QCOMPARE(plan.error, error);
    QVERIFY(studyLoops(plan).isEmpty());
    QVERIFY(studyCoverage(plan).isEmpty());
}

void TestSampling::extensionOfAnotherStudy_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<quint64>("seed");
    QTest::addColumn<QString>("error"); // its start; empty: the loops are the study's
    const QStringList rows{"0.000:1.000", "x, y, z"};
    const int sobol = int(SampleMethod::Sobol);
    QTest::newRow("the same study") << sobol << rows << quint64(3) << QString();
    QTest::newRow("another seed") << sobol << rows << quint64(4) << "Loop 1 is not this study's: row 1.x1";
    // The same seed gives the same point, and an interval twice as wide prints it twice as large:
    // 0.923 against 1.846.
    QTest::newRow("another interval")
        << sobol << QStringList{"0.000:2.000", "x, y, z"} << quint64(3)
        << "Loop 1 is not this study's: row 1.x1 holds \"0.923\" where the study draws \"1.846\"";
    QTest::newRow("another method") << int(SampleMethod::Halton) << rows << quint64(3)
                                    << "Loop 1 is not this study's: row 1.x1";
    // Inside quotes the colon makes no interval, so this row is a list of x:1 and y. Row 1 is
    // unchanged and agrees, which is why the difference is reported for row 2.
    QTest::newRow("quoted words are categories") << sobol << QStringList{"0.000:1.000", "\"x:1\", y"}
                                                 << quint64(3) << "Loop 1 is not this study's: row 2.x2";
}

void TestSampling::extensionOfAnotherStudy()
{
    QFETCH(int, method);
    QFETCH(QStringList, rows);
    QFETCH(quint64, seed);
    QFETCH(QString, error);
    const Loops before = studyLoops(sampled(SampleMethod::Sobol, 16, {"0.000:1.000", "x, y, z"}, 3));
    const StudyPlan extension = sampled(SampleMethod(method), 16, rows, seed, 16);
    QVERIFY2(extension.ok(), qPrintable(extension.error));
    const QString refusal = studyExtensionRefusal(extension, before);
    // An empty expectation is checked apart, since any refusal starts with an empty string.
    QVERIFY2(error.isEmpty() ? refusal.isEmpty() : refusal.startsWith(error), qPrintable(refusal));
}

void TestSampling::coverage()
{
    const QStringList rows{"0.000000:1.000000", "0.000000:1.000000"};
    // The figure is the third word, after Relative discrepancy. A word that is no number would
    // read as 0, which the lower bound on random catches.
    auto figure = [&rows](SampleMethod method) {
        const QString text = studyCoverage(sampled(method, 256, rows));
        return text.section(' ', 2, 2).toDouble();
    };
    const double random = figure(SampleMethod::Random);
    const double lhs = figure(SampleMethod::LatinHypercube);
    const double sobol = figure(SampleMethod::Sobol);
    QVERIFY2(random > 0.5 && random < 2, qPrintable(QString::number(random)));
    QVERIFY2(lhs < random && sobol < 0.3, qPrintable(QStringLiteral("%1 %2").arg(lhs).arg(sobol)));
    QVERIFY(studyCoverage(sampled(SampleMethod::Sobol, 256, rows)).startsWith("Relative discrepancy "));
    // Many rows: fewer points are measured, and the figure says so.
    QCOMPARE(coverageSample(4096, 2), qint64(4096));
    // The work is held to points * points * rows <= 2^27. 4096 points in 2 rows make 2^25 and are
    // all measured, while 2400 rows leave room for at most 236. Below, 1024 points in 300 rows
    // would make 314572800, so fewer are used and the text gives their number.
    QVERIFY(coverageSample(4096, 2400) * coverageSample(4096, 2400) * 2400 <= qint64(1) << 27);
    QStringList many;
    for (int r = 0; r < 300; ++r)
        many.append("0.000:1.000");
    QVERIFY(studyCoverage(sampled(SampleMethod::Halton, 1024, many))
                .endsWith(QStringLiteral(", over the first %1 points.").arg(coverageSample(1024, 300))));
    // One point in 1 dimension: the discrepancy of the middle is known.
    QCOMPARE(centredDiscrepancy({{0.5}}), std::sqrt(13.0 / 12.0 - 2.0 + 1.0));
}

QTEST_GUILESS_MAIN(TestSampling)
#include "tst_sampling.moc"
