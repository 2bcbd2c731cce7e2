/*
 * Tests the path from a study to its results: rows are planned into loops, loops name files, and
 * rules turn those files into one number per job and response. The numbers end up in a job table,
 * which is compared as CSV or handed to the sensitivity estimates. Parsing and rule tests feed
 * literal text straight to the functions, while the sensitivity tests fill the table from a
 * formula whose indices are known. The table tests write small files in a temporary directory, and
 * the cluster test also goes through a prepared submission, job statuses and the mirror folder.
 * The test functions share no state, so they can run alone or in any order.
 */
#include "files/guistatefile.h"
#include "results/jobtable.h"
#include "results/outputs.h"
#include "results/responses.h"
#include "results/resultspage.h"
#include "results/sensitivity.h"
#include "runs/jobs.h"
#include "runs/remoterun.h"
#include "runs/runstore.h"
#include "session/sessionparser.h"
#include "setup.h"
#include "study/study.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <numbers>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using Loops = QList<QStringList>;

namespace {

// Here x3 appears only multiplied by sin(x1). By itself it does not move the mean of y, so its S1
// is 0, yet it has a total effect through x1. The index tests rely on this difference.
double ishigami(double x1, double x2, double x3)
{
    return std::sin(x1) + 7 * std::sin(x2) * std::sin(x2) + 0.1 * std::pow(x3, 4) * std::sin(x1);
}

// The known indices hold for inputs uniform between -pi and pi, so these bounds must stay as they
// are. The row numbers 0 to 2 match the variedRows that ishigamiTable sets.
QList<StudyRowSpec> ishigamiRows()
{
    const QString interval = QStringLiteral("-3.14159265:3.14159265");
    return {{0, "x1", interval}, {1, "x2", interval}, {2, "x3", interval}};
}

// A table of jobs as a study of the Ishigami function leaves it, without files.
JobTable ishigamiTable(const StudyPlan &plan)
{
    // The rows, the labels and the values of a job run in parallel: position j in each belongs to
    // the same input.
    JobTable table;
    table.variedRows = {0, 1, 2};
    table.variedLabels = {"x1", "x2", "x3"};
    table.responses = {Response{"y", "out.txt", {}}};
    int loop = 0;
    // Jobs are appended in the order of the plan. For a Saltelli plan that order carries the
    // design, since loops belong together by position (see saltelliLayout).
    for (const QStringList &values : studyLoops(plan)) {
        JobRow row;
        row.loop = ++loop;
        row.varied = values.mid(0, 3);
        row.state = JobState::Done;
        // y is computed from the loop's text, not from the unrounded sample, so inputs and
        // response agree exactly as they would for a job that read the same text.
        row.responses.append(ResponseValue{
            ishigami(values.at(0).toDouble(), values.at(1).toDouble(), values.at(2).toDouble()), {}});
        // The job is appended finished and with its value set, so no file is read for it.
        table.jobs.append(row);
    }
    return table;
}

// Returns a pointer into the report's own lines, so the report must outlive it. A pair of row and
// measure that is not in the report gives nullptr, and of several equal pairs the first wins.
const IndexEstimate *find(const SensitivityReport &report, const QString &row, const QString &measure)
{
    for (const SensitivityLine &line : report.lines)
        if (line.row == row && line.measure == measure)
            return &line.estimate;
    return nullptr;
}

// A short write counts as failure. Missing directories are not created, which is why callers make
// them with mkpath first.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Qt Test calls the private slots in the order declared here. A slot ending in _data runs before
// its namesake and supplies the rows that one is repeated for.
class TestFindings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void partsAsTheWindowEditsThem();
    void rules_data();
    void rules();
    void hostileFiles();
    void loopNumbers_data();
    void loopNumbers();
    void studyNumbersEachLoopsFiles();
    void oneValueRowIsNoDimension();
    void ownFileSuggestion();
    void saltelliLayout();
    void saltelliRefusedOffPowersOfTwo();
    void saltelliExtendGoesOn();
    void ishigamiSaltelliIndices();
    void ishigamiGivenDataIndices();
    void oneAtATimeEffects();
    void tableReadsEachJobsFile();
    void clusterRunIsReadInItsMirror();
    void responsesKeptInStateFiles();
};

// Where both columns are equal, the row checks that writing a response gives back exactly what was
// read. The other rows pin the wording of the error.
void TestFindings::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // the text read back, or the error
    QTest::newRow("row, default rule") << "peak=png"
                                       << "peak=png";
    // The colon inside {loop:03} must not end the source. Only the last part, max, is the rule.
    QTest::newRow("path with {loop}, max") << "peak=out/{loop:03}.txt:max"
                                           << "peak=out/{loop:03}.txt:max";
    // The text after the first colon is no rule, so it stays in the source: the source is
    // out/b:c.txt and the rule is first.
    QTest::newRow("colon in the source") << "a=out/b:c.txt:first"
                                         << "a=out/b:c.txt:first";
    // A column rule itself has two parts, the column and how to reduce it, so the source ends two
    // colons before the end of the text.
    QTest::newRow("column by name, integral") << "e=c.csv:col=force:integral"
                                              << "e=c.csv:col=force:integral";
    QTest::newRow("column at x") << "m=c.csv:col=2:at=0.5"
                                 << "m=c.csv:col=2:at=0.5";
    // A pattern runs to the end of the text, colons and blanks included. Splitting at the last
    // colon would cut this one in half.
    QTest::newRow("regex with colons") << "t=log.txt:regex=time: (\\S+)"
                                       << "t=log.txt:regex=time: (\\S+)";
    QTest::newRow("no equals") << "peak"
                               << "error: \"peak\" is not NAME=SOURCE[:RULE]";
    QTest::newRow("no name") << "=x.txt"
                             << "error: \"=x.txt\" has no name before '='";
    QTest::newRow("no source") << "a=:max"
                               << "error: response a has no source: give a row or a file";
    QTest::newRow("comma in the name")
        << "a,b=x.txt"
        << "error: the name \"a,b\" may hold no comma, quote, '=' or control character";
    // The pattern has two characters, so character 3, counted from 1, is the place just past its
    // end where the parenthesis was expected.
    QTest::newRow("bad pattern") << "t=x.txt:regex=(a"
                                 << "error: response t: the pattern \"(a\" does not compile: missing closing "
                                    "parenthesis at character 3";
    QTest::newRow("unknown reduce")
        << "a=c.csv:col=2:median"
        << "error: response a: unknown reduction \"median\": use last, first, max, min, mean, integral, "
           "argmax or at=X";
    QTest::newRow("column zero") << "a=c.csv:col=0:max"
                                 << "error: response a: column 0: columns count from 1";
    QTest::newRow("at without a number") << "a=c.csv:col=2:at=x"
                                         << "error: response a: at= needs a number, not \"x\"";
}

// Folds both outcomes into one string, so a single column can expect either a response or an
// error. A refused text that was accepted by mistake shows up as its written form.
void TestFindings::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QString error;
    const std::optional<Response> response = parseResponse(text, &error);
    QCOMPARE(response ? responseText(*response) : QStringLiteral("error: ") + error, expected);
}

void TestFindings::partsAsTheWindowEditsThem()
{
    QString error;
    // Blanks around the name and the source are dropped, and an empty rule means the default one.
    // That is left out again when the response is written, so no ":last" appears below.
    const std::optional<Response> plain = responseOf(" peak ", " out/{loop}.txt ", "");
    QVERIFY(plain);
    QCOMPARE(responseText(*plain), QStringLiteral("peak=out/{loop}.txt"));
    // The form --response reads could not give the name back.
    QVERIFY(!responseOf("a=b", "x.txt", "max", &error));
    QCOMPARE(error, QStringLiteral("the name \"a=b\" may hold no comma, quote, '=' or control character"));
    QVERIFY(!responseOf("", "x.txt", "max", &error));
    QCOMPARE(error, QStringLiteral("a response has no name"));
    // The rule goes through the same refusal as in the one-text form. Only the start of the
    // message is compared here, since parse_data pins the full wording.
    QVERIFY(!responseOf("a", "x.txt", "median", &error));
    QVERIFY2(error.startsWith("response a: "), qPrintable(error));
}

void TestFindings::rules_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("expected"); // the value, or "empty: reason"

    // Only 1, 3.5 and -42.5 count as numbers here. The digits in run01 and x2 belong to names, and
    // 1.2.3 is no number, so last gives -42.5 and not something out of the version line.
    const QByteArray log = "run01 step 1 x2 value 3.5\nresult = -4.25e1\nversion 1.2.3 done\n";
    QTest::newRow("last skips names and dotted words") << log << "last"
                                                       << "-42.5";
    QTest::newRow("first") << log << "first"
                           << "1";
    QTest::newRow("max") << log << "max"
                         << "3.5";
    QTest::newRow("min") << log << "min"
                         << "-42.5";
    // (1 + 2 + 3 + 6) / 4 = 3.
    QTest::newRow("mean") << QByteArray("1 2 3 6") << "mean"
                          << "3";
    QTest::newRow("no number") << QByteArray("no numbers here\n") << "last"
                               << "empty: no number in the file";
    // The length 6 is needed because the literal holds a zero byte. Without it the array would end
    // after "1.5", and the row would test a plain text file.
    QTest::newRow("binary") << QByteArray("1.5\0\x01\x02", 6) << "last"
                            << "empty: a binary file, not text";
    // The 100,000 letters between the two numbers make sure the end of a long file is reached: the
    // answer is 8, not the 7 at the start.
    QTest::newRow("last in a long file") << QByteArray("7\n") + QByteArray(100000, 'x') + "\n8 end\n"
                                         << "last"
                                         << "8";

    // The first column is the x axis for integral, argmax and at, and the header gives the names
    // that col= accepts.
    const QByteArray csv = "time,force\n0,0\n1,2\n2,6\n3,4\n";
    QTest::newRow("col by name, last") << csv << "col=force:last"
                                       << "4";
    QTest::newRow("col by number, max") << csv << "col=2:max"
                                        << "6";
    // The strips between times 0, 1, 2 and 3 have the areas (0+2)/2, (2+6)/2 and (6+4)/2, so 1 + 4
    // + 5 = 10.
    QTest::newRow("integral by trapezoids") << csv << "col=force:integral"
                                            << "10";
    // The largest force is 6, and argmax gives the time it occurs at, 2, rather than the force or
    // the number of the line.
    QTest::newRow("argmax") << csv << "col=2:argmax"
                            << "2";
    // 1.5 lies halfway between the points (1, 2) and (2, 6), so the value is 2 + 0.5 * 4 = 4.
    QTest::newRow("at, interpolated") << csv << "col=2:at=1.5"
                                      << "4";
    // Outside the range of the first column there is no value. Nothing is extrapolated, and the
    // nearest end is not taken either.
    QTest::newRow("at, outside") << csv << "col=2:at=9"
                                 << "empty: 9 lies outside the first column (0 to 3)";
    QTest::newRow("unknown column name") << csv << "col=speed:max"
                                         << "empty: no column named \"speed\" (columns: time, force)";
    QTest::newRow("column past the table") << csv << "col=5:max"
                                           << "empty: no column 5: the table has 2";
    // The line starting with # gives no data, so the mean is (1 + 3) / 2 = 2.
    QTest::newRow("blank-separated, comments") << QByteArray("# t y\n0 1\n1 3\n") << "col=2:mean"
                                               << "2";
    // Both lines match, and the last one counts. The value is the text of the group in
    // parentheses, not of the whole match.
    QTest::newRow("regex, first group of the last match")
        << QByteArray("time: 1.5\ntime: 2.25\n") << "regex=time: (\\S+)"
        << "2.25";
    QTest::newRow("regex, no match") << QByteArray("x") << "regex=time: (\\S+)"
                                     << "empty: no match of \"time: (\\S+)\"";
    QTest::newRow("regex, not a number")
        << QByteArray("time: soon") << "regex=time: (\\S+)"
        << "empty: the last match of \"time: (\\S+)\" is not a number: \"soon\"";
}

// An empty value comes with a reason, and the two are folded into one string. QString::number
// prints six significant digits, so the expected numbers are compared to that precision.
void TestFindings::rules()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, rule);
    QFETCH(QString, expected);
    const std::optional<ResponseRule> parsed = parseResponseRule(rule);
    QVERIFY(parsed);
    const ResponseValue value = evaluateResponse(content, *parsed);
    QCOMPARE(value.value ? QString::number(*value.value) : QStringLiteral("empty: ") + value.reason,
             expected);
}

// Paths a study may name by mistake must end in a reason and not in a hang or a huge read. The
// checks go from a missing path through special files to an ordinary one.
void TestFindings::hostileFiles()
{
    QTemporaryDir dir;
    const ResponseRule last;
    QCOMPARE(readResponse(dir.filePath("none.txt"), last).reason, QStringLiteral("missing"));
    QCOMPARE(readResponse(dir.path(), last).reason, QStringLiteral("not a regular file"));
    // Refused by its size before a byte is read: the file is sparse.
    QFile huge(dir.filePath("huge.txt"));
    // resize sets the length to 1 GiB without writing data, so the test needs hardly any disk
    // space where the file system supports sparse files.
    QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(qint64(1) << 30));
    huge.close();
    QCOMPARE(readResponse(huge.fileName(), last).reason,
             QStringLiteral("larger than %1 bytes").arg(responseFileCap));
#ifdef Q_OS_UNIX
    // Opening a pipe for reading blocks until somebody writes to it. The kind of file must
    // therefore be known before it is opened, or this test would never return.
    const QString fifo = dir.filePath("fifo.txt");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QCOMPARE(readResponse(fifo, last).reason, QStringLiteral("not a regular file"));
    // The link points to none.txt, which was never created. A link is judged by its target, so the
    // reason is the same as for the missing file itself.
    QVERIFY(QFile::link(dir.filePath("none.txt"), dir.filePath("dangling.txt")));
    QCOMPARE(readResponse(dir.filePath("dangling.txt"), last).reason, QStringLiteral("missing"));
#endif
    // An ordinary file passes through the same call, which shows that the refusals above do not
    // come from the directory or the rule.
    QVERIFY(writeFile(dir.filePath("ok.txt"), "4.5\n"));
    QCOMPARE(readResponse(dir.filePath("ok.txt"), last).value, std::optional<double>(4.5));
}

// The width after "{loop:0" is the least number of digits: 1 with 05 becomes 00001, while 123 with
// 02 stays 123 because digits are never cut off.
void TestFindings::loopNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("loop");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "out/{loop}.txt" << 7 << "out/7.txt";
    QTest::newRow("padded") << "out/{loop:05}.txt" << 1 << "out/00001.txt";
    QTest::newRow("padding narrower than the number") << "{loop:02}" << 123 << "123";
    QTest::newRow("twice") << "{loop}/{loop:03}" << 4 << "4/004";
    // Braces that do not spell the placeholder exactly are passed through untouched, because
    // session values may hold braces of their own. The two rows below show near misses.
    QTest::newRow("the user's braces stay") << "{VA4DIR}/{loop}" << 2 << "{VA4DIR}/2";
    QTest::newRow("unpadded width is no brace") << "{loop:3}" << 2 << "{loop:3}";
    QTest::newRow("unclosed") << "{loop" << 2 << "{loop";
}

void TestFindings::loopNumbers()
{
    QFETCH(QString, text);
    QFETCH(int, loop);
    QFETCH(QString, expected);
    QCOMPARE(withLoopNumbers(text, loop), expected);
}

void TestFindings::studyNumbersEachLoopsFiles()
{
    // Appended loops are numbered where they land in the table.
    const QList<StudyRowSpec> rows{{0, "a", "1, 2"}, {1, "png", "p/{loop:03}.png"}};
    // The last argument is the number of loops already in the table. With one there, the first new
    // loop is number 2 and its picture is p/002.png.
    const StudyPlan plan = planStudy(rows, StudyMode::Grid, {"0", "p.png"}, 2, 1);
    QVERIFY2(plan.ok(), qPrintable(plan.error));
    // With false the study's loops go after those in the table, and with true, as used below, they
    // take their place.
    const Loops after = loopsWithStudy({{"0", "p.png"}}, plan, false);
    QCOMPARE(after, (Loops{{"0", "p.png"}, {"1", "p/002.png"}, {"2", "p/003.png"}}));
    // Zip takes a one-value row beside lists of any length.
    const StudyPlan zip = planStudy(rows, StudyMode::Zip, {"0", "p.png"}, 2, 0);
    QVERIFY2(zip.ok(), qPrintable(zip.error));
    // Planned with 0 loops before it, the same study counts from 1, so the numbers in the paths
    // again fit the places in the table.
    QCOMPARE(loopsWithStudy({{"0", "p.png"}}, zip, true), (Loops{{"1", "p/001.png"}, {"2", "p/002.png"}}));
}

// A row whose text gives one value per loop is filled in beside the sampled ones. Were it taken as
// an axis, the samples would have another dimension and the zoo values could change.
void TestFindings::oneValueRowIsNoDimension()
{
    StudyRequest request;
    request.sampling = {SampleMethod::LatinHypercube, 4, 1, 0};
    const QList<StudyRowSpec> plain{{0, "zoo", "0.50:2.00"}};
    QList<StudyRowSpec> withName = plain;
    withName.append({1, "png", "pictures/{loop:03}/frontal.png"});
    // Both plans come from the same request, so a difference between their zoo values could only
    // be caused by the extra row.
    const StudyPlan a = planStudy(plain, request, {"1", "p.png"}, 2, 0);
    const StudyPlan b = planStudy(withName, request, {"1", "p.png"}, 2, 0);
    QVERIFY2(b.ok(), qPrintable(b.error));
    QCOMPARE(b.axes.size(), 1);
    const Loops loops = loopsWithStudy({{"1", "p.png"}}, b, true);
    const Loops plainLoops = loopsWithStudy({{"1", "p.png"}}, a, true);
    for (int k = 0; k < 4; ++k) {
        QCOMPARE(loops.at(k).at(0), plainLoops.at(k).at(0));
        // Loop k of the list is number k + 1, padded to three digits: k = 0 gives
        // pictures/001/frontal.png.
        QCOMPARE(loops.at(k).at(1), QStringLiteral("pictures/%1/frontal.png").arg(k + 1, 3, 10, QChar(u'0')));
    }
}

void TestFindings::ownFileSuggestion()
{
    const Session session =
        parseSession("t.ses", QStringList{"wri png p.png", "wri csv \"c d.csv\"", "wri png q{loop}.png"},
                     parseCommandSettings(R"(<s><CMD><ENTRY cmd="wri">
            <CHECK checkvalue="png" checkindex="2" varname="2" varvalue="3"/>
            <CHECK checkvalue="csv" checkindex="2" varname="2" varvalue="3"/></ENTRY></CMD></s>)"));
    // With 1200 loops the suggested number needs four digits. The third value already holds a
    // placeholder, so no suggestion is expected for row 2.
    const Loops loops(1200, {"p.png", "\"c d.csv\"", "q{loop}.png"});
    // The number goes before the ending, and for a quoted name it stays inside the quotes, so the
    // name remains one word of the command.
    const QList<std::pair<int, QString>> expected{{0, "p{loop:04}.png"}, {1, "\"c d{loop:04}.csv\""}};
    QCOMPARE(ownFileSuggestions(session, loops), expected);
    // Even for 4 loops the number gets three digits. The dot in run.01 belongs to a directory and
    // starts no ending, so the placeholder goes to the very end.
    QCOMPARE(ownFileName("pictures/run.01/frontal", 4), QStringLiteral("pictures/run.01/frontal{loop:03}"));
}

// A study of k inputs comes in groups of k + 2 loops: a point A, a point B, and then A with one
// value at a time taken from B. Three inputs give groups of 5, and 8 points give 40 loops.
void TestFindings::saltelliLayout()
{
    StudyRequest request;
    request.sampling = {SampleMethod::Saltelli, 8, 3, 0};
    const StudyPlan plan = planStudy(ishigamiRows(), request, {"0", "0", "0"}, 3, 0);
    QVERIFY2(plan.ok(), qPrintable(plan.error));
    QCOMPARE(plan.loopCount, 8 * 5);
    const Loops loops = studyLoops(plan);
    QCOMPARE(loops.size(), 40);
    for (int g = 0; g < 40; g += 5) {
        const QStringList &a = loops.at(g);
        const QStringList &b = loops.at(g + 1);
        for (int j = 0; j < 3; ++j) {
            // If A and B agreed in a column, the mixed loop would equal A and tell nothing about
            // that input.
            QVERIFY(a.at(j) != b.at(j));
            QStringList mixed = a;
            mixed[j] = b.at(j);
            // The loop at offset 2 + j takes column j from B. For j = 1 that is offset 3, holding
            // A's x1 and x3 and B's x2.
            QCOMPARE(loops.at(g + 2 + j), mixed);
        }
    }
}

// 12 points would make 12 x 5 = 60 loops. The message offers the powers of two on either side, 8
// and 16, as the loop totals 40 and 80.
void TestFindings::saltelliRefusedOffPowersOfTwo()
{
    StudyRequest request;
    request.sampling = {SampleMethod::Saltelli, 12, 1, 0};
    const StudyPlan plan = planStudy(ishigamiRows(), request, {"0", "0", "0"}, 3, 0);
    QCOMPARE(plan.error, QStringLiteral("A Saltelli study of 3 rows gives N x 5 loops, N a power of two: 60 "
                                        "loops in all is not that; give 40 or 80."));
}

// Four points and then four more must equal eight points drawn at once, value for value. Otherwise
// an extended study would lose its even cover of the ranges.
void TestFindings::saltelliExtendGoesOn()
{
    StudyRequest request;
    request.sampling = {SampleMethod::Saltelli, 8, 1, 0};
    const Loops whole = studyLoops(planStudy(ishigamiRows(), request, {"0", "0", "0"}, 3, 0));
    request.sampling = {SampleMethod::Saltelli, 4, 1, 0};
    const Loops first = studyLoops(planStudy(ishigamiRows(), request, {"0", "0", "0"}, 3, 0));
    // The start counts loops, not points: the first four points took 4 x 5 = 20 loops, and the
    // table holds those 20 when the study goes on.
    request.sampling = {SampleMethod::Saltelli, 4, 1, 20};
    const StudyPlan more = planStudy(ishigamiRows(), request, {"0", "0", "0"}, 3, 20);
    QVERIFY2(more.ok(), qPrintable(more.error));
    QCOMPARE(first + studyLoops(more), whole);
}

void TestFindings::ishigamiSaltelliIndices()
{
    // Analytic values for a = 7, b = 0.1 (Ishigami and Homma, 1990).
    StudyRequest request;
    request.sampling = {SampleMethod::Saltelli, 1024, 1, 0};
    const StudyPlan plan = planStudy(ishigamiRows(), request, {"0", "0", "0"}, 3, 0);
    QVERIFY2(plan.ok(), qPrintable(plan.error));
    const JobTable table = ishigamiTable(plan);
    // The table holds no mention of the plan, so the design must be recognised from the jobs
    // themselves.
    QCOMPARE(designOf(table, sensitivityInputs(table), QString()), SensitivityDesign::Saltelli);
    const SensitivityReport report = sensitivityOf(table);
    // The total variance is about 13.84. x1 alone gives 4.35 of it, or 0.314, and x2 gives 6.125,
    // or 0.442. The remaining 0.244 is shared by x1 and x3, which makes the total of x1 0.314 +
    // 0.244 = 0.558.
    const double s1[] = {0.314, 0.442, 0.0};
    const double st[] = {0.558, 0.442, 0.244};
    for (int j = 0; j < 3; ++j) {
        const QString row = QStringLiteral("x%1").arg(j + 1);
        const IndexEstimate *first = find(report, row, "S1");
        const IndexEstimate *total = find(report, row, "ST");
        QVERIFY(first && total);
        QVERIFY2(std::fabs(first->value - s1[j]) < 0.05, qPrintable(row + QString::number(first->value)));
        QVERIFY2(std::fabs(total->value - st[j]) < 0.05, qPrintable(row + QString::number(total->value)));
        QVERIFY(*first->low <= first->value && first->value <= *first->high);
        // The interval of the total index must enclose the exact value, whereas the line above
        // only asks that the S1 interval encloses its own estimate.
        QVERIFY(*total->low < st[j] && st[j] < *total->high);
    }
    // The width of an interval falls with the square root of the number of points. Half the width
    // takes 4 x 1024 points, which is 3 x 1024 more than there are.
    QCOMPARE(report.pointsToHalveWidest, 3 * 1024);
    // A point costs 5 loops with three inputs, so the extra points come to 15360 loops.
    QCOMPARE(report.loopsToHalveWidest, 3 * 1024 * 5);
}

// A Latin hypercube has no paired loops, so the indices are estimated from the scatter of y over
// each input. Only S1 is checked here, with a wider tolerance than for the Saltelli design.
void TestFindings::ishigamiGivenDataIndices()
{
    StudyRequest request;
    request.sampling = {SampleMethod::LatinHypercube, 4096, 1, 0};
    const StudyPlan plan = planStudy(ishigamiRows(), request, {"0", "0", "0"}, 3, 0);
    QVERIFY2(plan.ok(), qPrintable(plan.error));
    const JobTable table = ishigamiTable(plan);
    QCOMPARE(designOf(table, sensitivityInputs(table), QString()), SensitivityDesign::GivenData);
    const SensitivityReport report = sensitivityOf(table);
    const double s1[] = {0.314, 0.442, 0.0};
    for (int j = 0; j < 3; ++j) {
        const IndexEstimate *first = find(report, QStringLiteral("x%1").arg(j + 1), "S1");
        QVERIFY(first);
        QVERIFY2(std::fabs(first->value - s1[j]) < 0.08, qPrintable(QString::number(first->value)));
        QVERIFY(first->low && first->high);
    }
    // The method named in the report shows that the estimate for given data was used and not the
    // one for paired loops.
    QVERIFY(report.lines.constFirst().method.startsWith("correlation-ratio"));
}

void TestFindings::oneAtATimeEffects()
{
    // y = 2 x1 - 3 x2 about (1, 1): every effect of x1 is 2, of x2 -3.
    const StudyPlan plan =
        planStudy({{0, "x1", "0, 2, 5"}, {1, "x2", "3, 4"}}, StudyMode::OneAtATime, {"1", "1"}, 2, 0);
    QVERIFY2(plan.ok(), qPrintable(plan.error));
    JobTable table;
    table.variedRows = {0, 1};
    table.variedLabels = {"x1", "x2"};
    table.responses = {Response{"y", "y.txt", {}}};
    // y is computed from the planned loops, the one at the base values (1, 1) being the reference.
    // There y = -1, and at x1 = 5 it is 7, so the effect is (7 - (-1)) / (5 - 1) = 2.
    for (const QStringList &values : studyLoops(plan)) {
        JobRow row;
        row.varied = values;
        row.state = JobState::Done;
        row.responses.append(ResponseValue{2 * values.at(0).toDouble() - 3 * values.at(1).toDouble(), {}});
        table.jobs.append(row);
    }
    const SensitivityReport report = sensitivityOf(table);
    QCOMPARE(find(report, "x1", "mu_star")->value, 2.0);
    // y is linear, so all steps of x1 have the same effect and their spread is 0, although the
    // steps differ in size.
    QCOMPARE(find(report, "x1", "sigma")->value, 0.0);
    // mu_star averages absolute effects, so the effect -3 appears as 3.
    QCOMPARE(find(report, "x2", "mu_star")->value, 3.0);
    QCOMPARE(find(report, "x2", "sigma")->value, 0.0);
}

void TestFindings::tableReadsEachJobsFile()
{
    QTemporaryDir dir;
    RunPlan plan;
    plan.session =
        parseSession("t.ses", QStringList{"set x 1", "wri txt out.txt"}, parseCommandSettings(R"(<s><CMD>
                                    <ENTRY cmd="set"><CHECK checkvalue="x" checkindex="2" varname="2" varvalue="3"/></ENTRY>
                                    <ENTRY cmd="wri"><CHECK checkvalue="txt" checkindex="2" varname="2" varvalue="3"/></ENTRY>
                                    </CMD></s>)"));
    // The second value of each loop is the file its job writes. No file is made for the third
    // loop.
    plan.loops = {{"1", "o/1.txt"}, {"2", "o/2.txt"}, {"3", "o/3.txt"}};
    QVERIFY(QDir(dir.path()).mkpath("o"));
    QVERIFY(writeFile(dir.filePath("o/1.txt"), "0.1\n"));
    QVERIFY(writeFile(dir.filePath("o/2.txt"), "nothing\n"));
    // The states run parallel to the loops. The third is left as constructed, which the table
    // shows as "not run".
    QList<JobStatus> states(3);
    for (int l = 0; l < 3; ++l)
        states[l].job.loop = l + 1;
    states[0].state = JobState::Done;
    states[1].state = JobState::Failed;
    ResponseRule max;
    max.kind = ResponseRule::Kind::Max;
    // The source "2" means row 2, whose value in each loop is a path, while the other source is a
    // path with a placeholder. Both lead to the same files, so y and z must agree.
    const QList<Response> responses{{"y", "2", {}}, {"z", "o/{loop}.txt", max}};
    QVERIFY(!responsesRefusal(responses, {"1. x", "2. txt"}));
    const JobTable table = buildJobTable(plan, {"1. x", "2. txt"}, responses, states, dir.path());
    // The plan names no directories, so the first column is empty. A value that could not be read
    // leaves its cell empty too, and never a 0.
    QCOMPARE(QString::fromUtf8(jobTableCsv(table)), QStringLiteral("directory,loop,1. x,2. txt,y,z,status\n"
                                                                   ",1,1,o/1.txt,0.1,0.1,done\n"
                                                                   ",2,2,o/2.txt,,,failed\n"
                                                                   ",3,3,o/3.txt,,,not run\n"));
    // The file of a failed job is still read, so the reason speaks of the content and not of the
    // failure.
    QCOMPARE(table.jobs.at(1).responses.at(0).reason, QStringLiteral("no number in the file"));
    // What the window previews: only jobs that finished, the first so many.
    for (const int most : {50, 1}) {
        // Done and failed both count as finished, so the limit 50 gives two jobs and leaves out
        // the one that never ran. The limit 1 keeps the first alone.
        const JobTable finished =
            finishedJobsTable(plan, {"1. x", "2. txt"}, responses, states, dir.path(), most);
        QCOMPARE(finished.variedLabels, table.variedLabels);
        QCOMPARE(finished.jobs.size(), most == 1 ? 1 : 2);
        for (int j = 0; j < finished.jobs.size(); ++j) {
            QCOMPARE(finished.jobs.at(j).loop, j + 1);
            QCOMPARE(finished.jobs.at(j).responses.at(1).reason, table.jobs.at(j).responses.at(1).reason);
        }
    }
    QCOMPARE(
        responsesRefusal({{"y", "speed", {}}}, {"1. x"}),
        std::optional<QString>("response y: no row \"speed\" (a row as --list prints it, its number, or a "
                               "file such as out/{loop}.txt)"));
    // Names must be unique within the list, since they head the columns of the table.
    QCOMPARE(responsesRefusal({{"y", "a.txt", {}}, {"y", "b.txt", {}}}, {}),
             std::optional<QString>("two responses are named y"));
}

// A study sent to a cluster: what its jobs wrote is what the fetches brought
// into the run's mirror, and the states name the cluster's directories.
void TestFindings::clusterRunIsReadInItsMirror()
{
    QTemporaryDir dir;
    // This folder stands for the user's side of the path map. Nothing is created under it until
    // the misleading file further down.
    const QString local = dir.filePath("local");
    Setup setup;
    setSession(setup, "t.ses", {"set x 1", "wri txt out.txt"}, parseCommandSettings(R"(<s><CMD>
                                    <ENTRY cmd="set"><CHECK checkvalue="x" checkindex="2" varname="2" varvalue="3"/></ENTRY>
                                    <ENTRY cmd="wri"><CHECK checkvalue="txt" checkindex="2" varname="2" varvalue="3"/></ENTRY>
                                    </CMD></s>)"));
    // The second path is absolute, so neither the run directory nor the path map changes it.
    setup.table.loops = {{"1", "o/1.txt"}, {"2", "/abs/o/2.txt"}, {"3", "o/3.txt"}};
    // Two directories with three loops make six jobs, numbered through the first directory and
    // then the second: job 4 is loop 1 of run b.
    setup.directories = {local + "/run a", local + "/run b"};
    setup.responses = {{"y", "2", {}}};
    SubmitRequest request;
    request.profile.name = "hpc";
    request.profile.destination = "me@login";
    request.profile.remoteBase = "/scratch/me";
    request.profile.pathMap = {{local, "/cluster/data"}};
    request.folder = dir.filePath("run");
    request.executable = "/bin/true";
    const PreparedSubmission prepared = prepareSubmission(setup, request);
    QCOMPARE(prepared.outcome.error, QString());

    // The fetches are told of each response's file, as the cluster names it.
    QStringList listed;
    for (const ClusterOutput &output : readClusterOutputs(request.folder))
        listed.append(QString::number(output.job) + ' ' + output.path);
    // A relative path gets the run directory in front, with its local part replaced: local/run
    // a/o/1.txt becomes /cluster/data/run a/o/1.txt. Jobs 2 and 5 share one absolute path.
    QCOMPARE(listed, QStringList({"1 /cluster/data/run a/o/1.txt", "2 /abs/o/2.txt",
                                  "3 /cluster/data/run a/o/3.txt", "4 /cluster/data/run b/o/1.txt",
                                  "5 /abs/o/2.txt", "6 /cluster/data/run b/o/3.txt"}));

    // The mirror holds a fetched file under its full cluster path, so files of the same name from
    // different run directories stay apart.
    const QString mirror = resultsMirror(request.folder);
    QVERIFY(QDir().mkpath(mirror + "/cluster/data/run a/o"));
    QVERIFY(QDir().mkpath(mirror + "/abs/o"));
    QVERIFY(writeFile(mirror + "/cluster/data/run a/o/1.txt", "1.5\n"));
    QVERIFY(writeFile(mirror + "/abs/o/2.txt", "2.5\n"));
    // What is here under the local names is no job's output.
    QVERIFY(QDir().mkpath(local + "/run a/o"));
    // If the table looked under the local path, job 3 would show 9. Its cell must stay empty,
    // because its file is not in the mirror.
    QVERIFY(writeFile(local + "/run a/o/3.txt", "9\n"));

    // The statuses come back named by the cluster's directories.
    for (int job = 1; job <= 5; ++job)
        QVERIFY(!writeJobStatus(request.folder, job, jobStatusText(job == 5 ? "running" : "0", utcNow())));
    // Jobs 1 to 4 have ended with 0, job 5 is running and job 6 has no status, so the table has a
    // row for each of the three cases.
    const RunPlan plan = runPlanOf(setup);
    const QList<JobStatus> states = jobStatesOf(plan, request.folder);
    // A response given after the submission: its files were never asked for.
    const QList<Response> responses{setup.responses.first(), {"late", "late/{loop}.txt", {}}};
    // The folder of the run is what sends the reading to the mirror. The working directory before
    // it stays empty.
    const JobTable table =
        buildJobTable(plan, rowLabelsOf(setup), responses, states, QString(), request.folder);
    // The table shows the user's own directories, not the cluster's. Job 5 has no value although
    // /abs/o/2.txt is in the mirror: job 2 wrote that file, and job 5 is still running.
    QCOMPARE(QString::fromUtf8(jobTableCsv(table)),
             QString("directory,loop,1. x,2. txt,y,late,status\n" + local + "/run a,1,1,o/1.txt,1.5,,done\n" +
                     local + "/run a,2,2,/abs/o/2.txt,2.5,,done\n" + local + "/run a,3,3,o/3.txt,,,done\n" +
                     local + "/run b,1,1,o/1.txt,,,done\n" + local + "/run b,2,2,/abs/o/2.txt,,,running\n" +
                     local + "/run b,3,3,o/3.txt,,,not run\n"));
    QCOMPARE(table.jobs.at(0).files.at(0), mirror + "/cluster/data/run a/o/1.txt");
    QCOMPARE(table.jobs.at(2).responses.at(0).reason, QString("not fetched yet"));
    // The path is filled in even though the file is not there yet, so it tells where the file will
    // appear.
    QCOMPARE(table.jobs.at(2).files.at(0), mirror + "/cluster/data/run a/o/3.txt");
    // The files to fetch were listed at submission. A response added later gets a reason of its
    // own, because waiting for the next fetch would not bring its file.
    QCOMPARE(table.jobs.at(0).responses.at(1).reason,
             QString("not fetched: not among the files the run brings back from the cluster"));
    QCOMPARE(table.jobs.at(4).responses.at(0).reason, QString("not run"));
    // The page and the window's Numbers view read the same; so does the
    // preview of the Responses dialog.
    ResultsRequest page;
    page.rowLabels = rowLabelsOf(setup);
    page.jobsDir = request.folder;
    page.responses = responses;
    QCOMPARE(jobTableCsv(resultsReportOf(plan, page).report.numbers), jobTableCsv(table));
    // The limit of 2 ends the preview after job 2, whose value must come from the mirror just as
    // in the full table.
    const JobTable preview =
        finishedJobsTable(plan, rowLabelsOf(setup), responses, states, QString(), 2, request.folder);
    QCOMPARE(preview.jobs.size(), 2);
    QCOMPARE(preview.jobs.at(1).responses.at(0).value, std::optional<double>(2.5));
}

void TestFindings::responsesKeptInStateFiles()
{
    GuiState state;
    state.directories = {"/d"};
    // In the state the rule is kept as text. The second one holds quotes and a backslash, which
    // must survive being written as XML.
    state.responses = {{"peak", "out/{loop}.csv", "col=force:max"}, {"t", "log.txt", "regex=t=\"(\\S+)\""}};
    const QByteArray xml = guiStateToXml(state);
    // After the elements older readers know.
    QVERIFY(xml.indexOf("<RESPONSES>") > xml.indexOf("<DIRECTORY>"));
    const std::optional<GuiState> back = guiStateFromXml(xml);
    QVERIFY(back);
    QCOMPARE(back->responses.size(), 2);
    QCOMPARE(back->responses.at(1).rule, state.responses.at(1).rule);
    QCOMPARE(back->responses.at(0).source, state.responses.at(0).source);
    QCOMPARE(back->directories, state.directories);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TestFindings)
#include "tst_findings.moc"
