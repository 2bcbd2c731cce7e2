/*
 * Checks how one line of text per table row becomes a set of loops. parseValueSpec reads the text
 * as a list, a start:stop:step range or a start:stop/n count. planStudy combines the rows over a
 * base loop as grid, zip or one at a time, and records a loop count or an error. studyLoops builds
 * the loops from that plan, and loopsWithStudy merges them into an existing table. In a Loops
 * value the outer index is the loop and the inner one the table row.
 */
#include "study/study.h"

#include <QTest>

using Loops = QList<QStringList>;

// Qt Test runs a slot once for each newRow made by the slot of the same name plus _data. QFETCH
// finds a column by name and checks its type, so addColumn, the order of the << values and the
// QFETCH lines have to change together.
class TestStudy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void specValues_data();
    void specValues();
    void specErrors_data();
    void specErrors();
    void modes_data();
    void modes();
    void errorsNameRowAndText_data();
    void errorsNameRowAndText();
    void refusedAboveLimit_data();
    void refusedAboveLimit();
    void oneAtATimeCountsBeforeItBuilds();
    void replaceOrAppendKeepsUntouchedRows_data();
    void replaceOrAppendKeepsUntouchedRows();
};

void TestStudy::specValues_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("values");

    QTest::newRow("empty") << "   " << QStringList{};
    QTest::newRow("one value") << "steel" << QStringList{"steel"};
    QTest::newRow("list trimmed") << " a ,b,  c " << QStringList{"a", "b", "c"};
    // A trailing comma still adds an empty value, so three commas give four values.
    QTest::newRow("empty entries") << "a,,b," << QStringList{"a", "", "b", ""};
    QTest::newRow("quoted comma and blanks") << R"("x, y", " z ")" << QStringList{"x, y", " z "};
    QTest::newRow("doubled quote") << R"("say ""hi""", b)" << QStringList{R"(say "hi")", "b"};
    // A quote opens a quoted value only at the start of an entry. Here it follows 12 and stays in
    // the text.
    QTest::newRow("quote inside plain value") << R"(12" pipe, 3)" << QStringList{R"(12" pipe)", "3"};
    QTest::newRow("path with drive") << "C:/data/run" << QStringList{"C:/data/run"};
    QTest::newRow("quoted colons") << R"("1:2:3")" << QStringList{"1:2:3"};
    // The comma makes this a list, and colons inside its entries are then plain text. With no
    // comma, specErrors_data has 0:10 refused as an incomplete range.
    QTest::newRow("list of numbers with colons") << "10:30, 11:00" << QStringList{"10:30", "11:00"};
    QTest::newRow("integers") << "1:5:1" << QStringList{"1", "2", "3", "4", "5"};
    // The stop is a bound, not a promised value: after 8 the next would be 12, past 10.
    QTest::newRow("step misses stop") << "0:10:4" << QStringList{"0", "4", "8"};
    // Adding 0.1 three times in binary floating point gives 0.30000000000000004, so these texts
    // need decimal arithmetic.
    QTest::newRow("exact decimals") << "0.1:0.5:0.1" << QStringList{"0.1", "0.2", "0.3", "0.4", "0.5"};
    // Start and step lend their decimals to the whole list: 0.25 has two, so 1 is written 1.00.
    QTest::newRow("decimals of the step")
        << "1:2:0.25" << QStringList{"1.00", "1.25", "1.50", "1.75", "2.00"};
    // The stop lends no decimals: 0.35 has two, yet the values keep the one of the step. The next
    // value, 0.4, would pass the stop.
    QTest::newRow("stop more precise") << "0:0.35:0.1" << QStringList{"0.0", "0.1", "0.2", "0.3"};
    QTest::newRow("zero padding") << "001:012:1" << QStringList{"001", "002", "003", "004", "005", "006",
                                                                "007", "008", "009", "010", "011", "012"};
    QTest::newRow("padding grows past width") << "08:12:2" << QStringList{"08", "10", "12"};
    QTest::newRow("negative step") << "5:1:-2" << QStringList{"5", "3", "1"};
    // Zero is written without a minus sign even when the range comes from below.
    QTest::newRow("through zero") << "-0.2:0.2:0.1" << QStringList{"-0.2", "-0.1", "0.0", "0.1", "0.2"};
    QTest::newRow("single point") << "3:3:1" << QStringList{"3"};
    QTest::newRow("blanks around parts") << " 1 : 3 : 1 " << QStringList{"1", "2", "3"};
    // Both ends are included, so five values have four gaps: (1 - 0) / 4 = 0.25.
    QTest::newRow("count") << "0:1/5" << QStringList{"0.00", "0.25", "0.50", "0.75", "1.00"};
    QTest::newRow("count of integers") << "10:50/3" << QStringList{"10", "30", "50"};
    // One value means the start alone. There are no gaps, so a step of (stop - start) / (n - 1)
    // would divide by zero.
    QTest::newRow("count of one") << "2:9/1" << QStringList{"2"};
    // A third has no finite decimal form, so the values are rounded to six decimals and the exact
    // ends are written the same way.
    QTest::newRow("count rounded") << "0:1/4" << QStringList{"0.000000", "0.333333", "0.666667", "1.000000"};
    QTest::newRow("count downwards") << "1:-1/3" << QStringList{"1", "0", "-1"};
    QTest::newRow("count keeps padding") << "000:100/3" << QStringList{"000", "050", "100"};
    // Once written past a fixed buffer, or cut short.
    const QString tiny = "0." + QString(70, u'0');
    // The limit on digits in specErrors_data concerns significant ones. These numbers have 71
    // decimals but a single significant digit, so they are accepted.
    QTest::newRow("seventy decimals")
        << tiny + "1:" + tiny + "3:" + tiny + "1" << QStringList{tiny + "1", tiny + "2", tiny + "3"};
    QTest::newRow("seventy decimals, negative")
        << "-" + tiny + "2:0:" + tiny + "1" << QStringList{"-" + tiny + "2", "-" + tiny + "1", tiny + "0"};
    const QString zeros(80, u'0');
    QTest::newRow("padding of 81 characters")
        << zeros + "1:" + zeros + "3:1" << QStringList{zeros + "1", zeros + "2", zeros + "3"};
}

// Beyond the values themselves, checks that count, countOf and isEmpty agree with the list, since
// planning relies on counts without building it.
void TestStudy::specValues()
{
    QFETCH(QString, text);
    QFETCH(QStringList, values);
    QString error;
    const auto valueSpec = parseValueSpec(text, &error);
    QVERIFY2(valueSpec, qPrintable(error));
    QCOMPARE(valueSpec->values(), values);
    QCOMPARE(valueSpec->count(), values.size());
    // Repeated values have to be counted too: in "a,,b," the empty text occurs twice.
    for (const QString &value : values)
        QCOMPARE(valueSpec->countOf(value), values.count(value));
    // Matching is by text, not by number: for 0.1:0.5:0.1 this asks for "0.10", which equals the
    // first value as a number but is not in the list.
    QCOMPARE(valueSpec->countOf(values.isEmpty() ? QString() : values.constFirst() + "0"), 0);
    QCOMPARE(valueSpec->isEmpty(), values.isEmpty());
}

void TestStudy::specErrors_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");

    QTest::newRow("zero step") << "0:1:0"
                               << "the step is zero";
    // Going from 1 by -1 leads away from 5. The reversed range 5:1:-2 in specValues_data is fine.
    QTest::newRow("step away from stop") << "1:5:-1"
                                         << "the step points away from 5";
    QTest::newRow("count zero") << "0:1/0"
                                << "the number of values must be at least 1";
    QTest::newRow("count negative") << "0:1/-2"
                                    << "the number of values must be at least 1";
    QTest::newRow("count not whole") << "0:1/2.5"
                                     << "\"2.5\" is not a whole number of values";
    QTest::newRow("unbalanced quote") << R"(a, "b)"
                                      << "a quote is not closed";
    QTest::newRow("text after quote") << R"("a"b, c)"
                                      << "text after a closing quote";
    QTest::newRow("word in range") << "1:x:1"
                                   << "\"x\" is not a number";
    // Only plain decimal notation counts as a number in a range.
    QTest::newRow("exponent in range") << "1:1e3:1"
                                       << "\"1e3\" is not a number";
    QTest::newRow("missing step") << "0:10"
                                  << "a range is start:stop:step and a count start:stop/n";
    QTest::newRow("four parts") << "0:1:2:3"
                                << "a range is start:stop:step and a count start:stop/n";
    // The stop has 20 significant digits against the 18 allowed.
    QTest::newRow("too many digits") << "0:12345678901234567890:1"
                                     << "a number has too many digits (at most 18 significant)";
}

void TestStudy::specErrors()
{
    QFETCH(QString, text);
    QFETCH(QString, reason);
    QString error;
    QVERIFY(!parseValueSpec(text, &error));
    // The parser gives the bare reason. The row label, the quoted text and the full stop are added
    // by planStudy, as errorsNameRowAndText_data shows.
    QCOMPARE(error, reason);
}

void TestStudy::modes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("specs"); // one per row of the base loop
    QTest::addColumn<Loops>("loops");

    const int grid = int(StudyMode::Grid);
    const int zip = int(StudyMode::Zip);
    const int oat = int(StudyMode::OneAtATime);
    // 2 x 3 = 6 loops. The last row changes in each loop and the first after three; the blank
    // middle row keeps its base text "k".
    QTest::newRow("grid, first row slowest") << grid << QStringList{"1,2", "", "a,b,c"}
                                             << Loops{{"1", "k", "a"}, {"1", "k", "b"}, {"1", "k", "c"},
                                                      {"2", "k", "a"}, {"2", "k", "b"}, {"2", "k", "c"}};
    // With no row varied the product is that of no factors, 1, so the plan holds one loop and not
    // zero.
    QTest::newRow("grid of nothing is the base")
        << grid << QStringList{"", "", ""} << Loops{{"b0", "k", "b2"}};
    QTest::newRow("zip side by side") << zip << QStringList{"1:3:1", "x,y,z", ""}
                                      << Loops{{"1", "x", "b2"}, {"2", "y", "b2"}, {"3", "z", "b2"}};
    // The base loop comes first, then each value of one row with the other rows at base: 1 + 2 + 2
    // = 5 loops.
    QTest::newRow("one at a time")
        << oat << QStringList{"1,2", "", "a,b"}
        << Loops{{"b0", "k", "b2"}, {"1", "k", "b2"}, {"2", "k", "b2"}, {"b0", "k", "a"}, {"b0", "k", "b"}};
    // "b0" and "k" equal the base texts of their rows and would repeat the first loop, so 1 + 1 +
    // 1 = 3 loops remain.
    QTest::newRow("one at a time skips the base")
        << oat << QStringList{"b0, 5", "k, m", ""}
        << Loops{{"b0", "k", "b2"}, {"5", "k", "b2"}, {"b0", "m", "b2"}};
}

// The last two arguments of planStudy are the table's row count and the number of loops kept
// beside the study; here the study stands alone.
void TestStudy::modes()
{
    QFETCH(int, mode);
    QFETCH(QStringList, specs);
    QFETCH(Loops, loops);
    const QStringList base{"b0", "k", "b2"};
    QList<StudyRowSpec> rows;
    // Given out of order: the table's order decides which row varies slowest.
    for (int r = int(specs.size()) - 1; r >= 0; --r)
        rows.append({r, QString::number(r + 1), specs.at(r)});
    const StudyPlan plan = planStudy(rows, StudyMode(mode), base, 3, 0);
    QVERIFY2(plan.ok(), qPrintable(plan.error));
    QCOMPARE(plan.loopCount, loops.size());
    QCOMPARE(studyLoops(plan), loops);
    // The second argument caps how many loops are built and yields a prefix. A cap above the count
    // is harmless, as the one-loop grid shows.
    QCOMPARE(studyLoops(plan, 2), loops.mid(0, 2));
}

void TestStudy::errorsNameRowAndText_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("error");

    QTest::newRow("bad range") << int(StudyMode::Grid) << "1,2"
                               << "0:1:0"
                               << "Row 2.thick, \"0:1:0\": the step is zero.";
    // The row's text is put between quotes unchanged, so its own leading quote shows up doubled.
    QTest::newRow("bad list") << int(StudyMode::Grid) << "\"a"
                              << "1"
                              << "Row 1.mat, \"\"a\": a quote is not closed.";
    QTest::newRow("zip lengths") << int(StudyMode::Zip) << "a,b,c"
                                 << "1:4:1"
                                 << "The lists have different lengths: 3 (row 1.mat), 4 (row 2.thick).";
}

void TestStudy::errorsNameRowAndText()
{
    QFETCH(int, mode);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, error);
    const StudyPlan plan =
        planStudy({{0, "1.mat", first}, {1, "2.thick", second}}, StudyMode(mode), {"steel", "1"}, 2, 0);
    QCOMPARE(plan.error, error);
    QVERIFY(studyLoops(plan).isEmpty());
    // A refused plan must leave the table as it was, even when asked to replace it.
    QCOMPARE(loopsWithStudy({{"steel", "1"}}, plan, true), Loops({{"steel", "1"}}));
}

// Three limits are covered: loops, table cells and characters of values. The character total is an
// estimate from above that takes each row's longest value: "20000" has 5 characters, so 20000
// loops x (120000 + 5) = 2400100000.
void TestStudy::refusedAboveLimit_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("specs");
    QTest::addColumn<int>("tableRows");
    QTest::addColumn<int>("keptLoops");
    QTest::addColumn<QString>("error");

    // 1000 x 100 is exactly 100000, which is still accepted; the empty error stands for that. The
    // next case has 101 values in its second row.
    QTest::newRow("grid at the limit")
        << int(StudyMode::Grid) << QStringList{"1:1000:1", "1:100:1"} << 2 << 0 << "";
    QTest::newRow("grid over") << int(StudyMode::Grid) << QStringList{"1:1000:1", "0:100:1"} << 2 << 0
                               << "The study gives 101000 loops; at most 100000 can be generated.";
    QTest::newRow("huge count, no list built")
        << int(StudyMode::Grid) << QStringList{"0:1/1000000000000", "1,2"} << 2 << 0
        << "The study gives 2000000000000 loops; at most 100000 can be "
           "generated.";
    // The product, 10 to the power 24, does not fit a signed 64-bit integer, so the message names
    // that type's largest value instead of a wrapped count.
    QTest::newRow("grid overflow")
        << int(StudyMode::Grid) << QStringList{"0:1/1000000000000", "0:1/1000000000000"} << 2 << 0
        << "The study gives more than 9223372036854775807 loops; at most 100000 can "
           "be generated.";
    // The base text "0" is in neither range, so nothing is skipped: 1 + 60000 + 60000.
    QTest::newRow("one at a time over")
        << int(StudyMode::OneAtATime) << QStringList{"1:60000:1", "1:60000:1"} << 2 << 0
        << "The study gives 120001 loops; at most 100000 can be generated.";
    // Kept loops count towards the table: (1000 + 200) x 9000 = 10800000 cells, though 1000 loops
    // alone would give 9000000 and pass.
    QTest::newRow("cells over")
        << int(StudyMode::Zip) << QStringList{"1:1000:1", "1:1000:1"} << 9000 << 200
        << "The study gives a table of 10800000 cells (9000 rows, 1200 loops); at most "
           "10000000 cells.";
    // Once built loop by loop to gigabytes before anything could say no.
    QTest::newRow("characters over")
        << int(StudyMode::Grid) << QStringList{"1:20000:1", QString(120000, u'v')} << 2 << 0
        << "The study gives 2400100000 characters of values (20000 loops); at most 134217728.";
}

void TestStudy::refusedAboveLimit()
{
    QFETCH(int, mode);
    QFETCH(QStringList, specs);
    QFETCH(int, tableRows);
    QFETCH(int, keptLoops);
    QFETCH(QString, error);
    const StudyPlan plan = planStudy({{0, "1.a", specs.at(0)}, {1, "2.b", specs.at(1)}}, StudyMode(mode),
                                     {"0", "0"}, tableRows, keptLoops);
    QCOMPARE(plan.error, error);
}

// Thousands of long rows are refused from their counts; the values equal to
// loop 1 are counted, not made.
void TestStudy::oneAtATimeCountsBeforeItBuilds()
{
    QList<StudyRowSpec> rows;
    QStringList base;
    for (int r = 0; r < 3000; ++r) {
        rows.append({r, QString::number(r + 1), "1:100001:1"});
        // Row 0's base "7" occurs once in its range and "x" in none. The total is 1 base loop +
        // 3000 x 100001 values - 1 duplicate = 300003000.
        base.append(r == 0 ? "7" : "x");
    }
    const StudyPlan plan = planStudy(rows, StudyMode::OneAtATime, base, 3000, 0);
    QCOMPARE(plan.error, "The study gives 300003000 loops; at most 100000 can be generated.");

    // The base "0.333333" matches the rounded second value of 0:1/4, which leaves 3 of 4. "5"
    // matches one of 1, 3, 5, 7, 9, which leaves 4.
    const StudyPlan small =
        planStudy({{0, "1", "0:1/4"}, {1, "2", "1:9:2"}}, StudyMode::OneAtATime, {"0.333333", "5"}, 2, 0);
    QCOMPARE(small.loopCount, 1 + 3 + 4);
    QCOMPARE(studyLoops(small).size(), 8);
}

void TestStudy::replaceOrAppendKeepsUntouchedRows_data()
{
    QTest::addColumn<bool>("replace");
    QTest::addColumn<Loops>("loops");

    // Row 1 is hidden: it keeps its texts, and beyond the old loops the last one's.
    QTest::newRow("replace") << true << Loops{{"1", "h1", "c"}, {"2", "h2", "c"}, {"3", "h2", "c"}};
    // The old loops stay untouched in front. In the new ones the hidden row repeats "h2" from the
    // last old loop, while the visible row without a study takes "c" from the base, the first
    // loop.
    QTest::newRow("append")
        << false
        << Loops{{"a", "h1", "c"}, {"b", "h2", "d"}, {"1", "h2", "c"}, {"2", "h2", "c"}, {"3", "h2", "c"}};
}

void TestStudy::replaceOrAppendKeepsUntouchedRows()
{
    QFETCH(bool, replace);
    QFETCH(Loops, loops);
    const Loops current{{"a", "h1", "c"}, {"b", "h2", "d"}};
    const StudyPlan plan = planStudy({{0, "1.x", "1:3:1"}}, StudyMode::Grid, current.constFirst(), 3,
                                     replace ? 0 : current.size());
    QVERIFY2(plan.ok(), qPrintable(plan.error));
    // The last argument lists the hidden rows. Without it row 1 would be filled from the base like
    // row 2.
    QCOMPARE(loopsWithStudy(current, plan, replace, {1}), loops);
}

// Provides a main with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestStudy)
#include "tst_study.moc"
