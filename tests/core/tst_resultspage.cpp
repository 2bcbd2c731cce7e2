/*
 * Checks the HTML results page of a study by searching its text for exact pieces of markup, so a
 * change to the page's markup has to be matched here. Most page tests fill a ResultsReport by
 * hand, while the two numbers tests let resultsReportOf build it from a RunPlan, a ResultsRequest
 * and real files; resultsPage then turns the report into text. The links, differing rows, job
 * marks, headings and layout bound are also tested by direct calls. Each test builds its own
 * report or temporary folder, so none relies on another having run first.
 */
#include "results/resultslayout.h"
#include "results/resultspage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Loop and directory are positions counted from 0, while number is the job's own and starts at 1
// in these tests. The job's values stay unset; tests that lay jobs out by parameter must fill them
// in afterwards.
OutputJob job(int number, int directory, int loop, const QString &folder, QList<OutputFile> files)
{
    OutputJob j;
    j.number = number;
    j.directory = directory;
    j.loop = loop;
    j.folder = folder;
    j.files = std::move(files);
    return j;
}

// The path is built from folder and name and nothing is created on disk: exists is simply what the
// test claims.
OutputFile file(const QString &name, const QString &folder, bool exists,
                OutputKind kind = OutputKind::Picture)
{
    return OutputFile{0, name, folder + '/' + name, kind, exists};
}

// Matches exact, case-sensitive text. Searching for "<tr>" therefore skips a row tag with
// attributes, while an open-ended "<td" takes cells of every class.
int count(const QString &page, const QString &what)
{
    return int(page.count(what));
}

} // namespace

// Qt Test runs a slot ending in _data before the slot of the same name and then calls that slot
// once per row. The column names must equal the names given to QFETCH.
class TestResultsPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void relativeLink_data();
    void relativeLink();
    void differingRows_data();
    void differingRows();
    void textsAreEscaped_data();
    void textsAreEscaped();
    void cellsAndSummary();
    void writtenWhole();
    void splitMarks_data();
    void splitMarks();
    void headings_data();
    void headings();
    void sampledStudyByParameter();
    void layoutPastItsBound();

    void numbers_chartPerRowAndNoScript();
    void numbers_curvesOverlaidColouredByARow();
};

void TestResultsPage::relativeLink_data()
{
    QTest::addColumn<QString>("pageDir");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("link");

    QTest::newRow("below the page") << "/p"
                                    << "/p/pics/a b.png"
                                    << "pics/a%20b.png";
    QTest::newRow("beside the page's folder") << "/p/pages"
                                              << "/p/a/x.png"
                                              << "../a/x.png";
    // The path is a plain file name, not an encoded one, so the percent sign in "%25" is encoded
    // again and gives "%2525". Left as it is, a browser would decode it and look for another file.
    QTest::newRow("characters a URL gives meaning") << "/p"
                                                    << "/p/#1?x=%25&y;z.png"
                                                    << "%231%3Fx%3D%2525%26y%3Bz.png";
    QTest::newRow("markup and quotes") << "/p"
                                       << "/p/<b>\"'.png"
                                       << "%3Cb%3E%22%27.png";
    // Unencoded, "c:x.png" would be read as an address with the scheme "c" instead of a file
    // beside the page.
    QTest::newRow("colon cannot start a scheme") << "/p"
                                                 << "/p/c:x.png"
                                                 << "c%3Ax.png";
    // Each UTF-8 byte is encoded by itself, so the euro sign becomes three groups, while the slash
    // between folder and file stays a separator.
    QTest::newRow("non-ASCII as UTF-8") << "/p" << QString::fromUtf8("/p/€/é.png") << "%E2%82%AC/%C3%A9.png";
}

void TestResultsPage::relativeLink()
{
    QFETCH(QString, pageDir);
    QFETCH(QString, path);
    QFETCH(QString, link);
    // The leading :: is needed because this slot has the same name as the function under test and
    // hides it.
    QCOMPARE(::relativeLink(pageDir, path), link);
}

void TestResultsPage::differingRows_data()
{
    QTest::addColumn<QList<QStringList>>("loops");
    QTest::addColumn<QList<int>>("rows");

    // With a single loop there is nothing to differ from, so the list is empty.
    QTest::newRow("one loop") << QList<QStringList>{{"a", "b"}} << QList<int>{};
    // Rows are counted from 0: row 0 is a, a, a and row 1 is b, c, b, which gives {1}.
    QTest::newRow("second row differs")
        << QList<QStringList>{{"a", "b"}, {"a", "c"}, {"a", "b"}} << QList<int>{1};
    // The second loop has no row 1 at all. Read as empty it equals the other two, so just row 0
    // (a, a, b) differs.
    QTest::newRow("short loop counts as empty")
        << QList<QStringList>{{"a", ""}, {"a"}, {"b", ""}} << QList<int>{0};
}

void TestResultsPage::differingRows()
{
    QFETCH(QList<QStringList>, loops);
    QFETCH(QList<int>, rows);
    QCOMPARE(::differingRows(loops), rows);
}

void TestResultsPage::textsAreEscaped_data()
{
    QTest::addColumn<QString>("where");
    for (const char *where : {"title", "label", "value", "directory", "file", "warning", "mark"})
        QTest::newRow(where) << QString(where);
}

// Whatever the set-up holds shows as typed and adds no markup of its own.
void TestResultsPage::textsAreEscaped()
{
    QFETCH(QString, where);
    // The ready-made "&amp;" is there to catch text passed through unescaped: to show as typed it
    // must come out as "&amp;amp;".
    const QString hostile = "<script>alert(1)</script>\"&amp;";
    ResultsReport report;
    report.title = where == "title" ? hostile : "t";
    report.rowLabels = {where == "label" ? hostile : "png"};
    report.loops = {{"a.png"}, {where == "value" ? hostile : "b.png"}};
    const QString dir = where == "directory" ? QString("/d/" + hostile) : QString("/d");
    report.directories = {dir};
    const QString name = where == "file" ? QString(hostile + ".png") : QString("p.png");
    // One file is there and one is missing, so the text passes through both ways of showing a
    // file.
    report.jobs = {job(1, 0, 0, dir, {file(name, dir, true)}), job(2, 0, 1, dir, {file(name, dir, false)})};
    if (where == "warning")
        report.warnings = {hostile};
    // Marks are keyed by job number, not by position in the job list.
    if (where == "mark")
        report.marks.insert(2, {JobMark::Failed, hostile});

    const QString page = resultsPage(report, "/d");
    QCOMPARE(count(page, "<script"), 0);
    // Each escaped copy of the text holds one opening script tag and one ampersand, so the counts
    // must agree. Escaping twice breaks the balance: the tag turns into "&amp;lt;script" and no
    // longer matches.
    QCOMPARE(count(page, "&amp;amp;"), count(page, "&lt;script&gt;"));
    QVERIFY(page.contains("&lt;script&gt;alert(1)&lt;/script&gt;&quot;&amp;amp;") ||
            page.contains("%3Cscript%3Ealert%281%29%3C%2Fscript%3E%22%26amp%3B"));
    // Element count does not depend on the texts.
    QCOMPARE(count(page, "<td"), 2);
    // Job 2's picture does not exist and must not become an image, which leaves job 1's.
    QCOMPARE(count(page, "<img"), 1);
}

void TestResultsPage::cellsAndSummary()
{
    ResultsReport report;
    report.title = "study.ses";
    report.rowLabels = {"png", "avi", "Title tex"};
    // The png and avi rows are the same in both loops, so "Title tex" is the one row that can tell
    // the loops apart in the column headers.
    report.loops = {{"p.png", "m.avi", "Run A"}, {"p.png", "m.avi", "Run B"}};
    report.directories = {"/d/a", "/d/b"};
    report.jobs = {
        job(1, 0, 0, "/d/a", {file("p.png", "/d/a", true), file("m.avi", "/d/a", true, OutputKind::Movie)}),
        job(2, 0, 1, "/d/a", {file("p.tif", "/d/a", true), file("q.png", "/d/a", false)}),
        job(3, 1, 0, "/d/b", {}), job(4, 1, 1, "/d/b", {file("p.png", "/d/b", false)})};
    report.warnings = {"loops 1 and 2 both write p.png in /d/a: the second overwrites the first"};
    report.marks.insert(3, {JobMark::NotRun, {}});
    report.marks.insert(4, {JobMark::Failed, "exit 3"});

    const QString page = resultsPage(report, "/d");
    // Jobs 1 and 2 list four files, one of them missing, job 3 lists none and job 4 a missing one:
    // 3 found, 2 missing. The warning is counted from the report's list.
    QVERIFY(page.contains("4 jobs, 3 files found, <span class=\"missing-count\">2 missing</span>, "
                          "1 overwrite warnings, 1 jobs failed, 0 running, 1 not run"));
    QVERIFY(
        page.contains("<li>loops 1 and 2 both write p.png in /d/a: the second overwrites the first</li>"));
    // One header row and one row for each of the two directories.
    QCOMPARE(count(page, "<tr>"), 3);
    // The closing quote is left out on purpose, so that "job not-run" and "job failed" are counted
    // as well.
    QCOMPARE(count(page, "<td class=\"job"), 4);
    QVERIFY(page.contains("<a href=\"a/p.png\"><img src=\"a/p.png\" loading=\"lazy\""));
    QVERIFY(page.contains("<video controls preload=\"none\" src=\"a/m.avi\">"));
    // p.tif has the Picture kind too, yet its figure goes straight to the linked name with no
    // image before it.
    QVERIFY(page.contains("<figure class=\"file\"><figcaption><a href=\"a/p.tif\">p.tif</a>"));
    QCOMPARE(count(page, "<figure class=\"missing\"><div class=\"gone\">missing</div><figcaption>"), 2);
    // A missing file is named without a link, as there is nothing to open.
    QVERIFY(page.contains("<figcaption>q.png</figcaption>"));
    QVERIFY(page.contains("<td class=\"job not-run\" id=\"job-3\"><div class=\"state\">not run</div>"));
    QVERIFY(
        page.contains("<td class=\"job failed\" id=\"job-4\"><div class=\"state\">failed (exit 3)</div>"));
    // Header: the loop's number and the value that tells it apart; every value on hover.
    QVERIFY(page.contains(
        "<th title=\"png: p.png&#10;avi: m.avi&#10;Title tex: Run B\"><div class=\"loop\">Loop 2"
        "</div><div class=\"vals\">Title tex: Run B</div></th>"));
    // All links are relative, so the page refers to nothing on the network.
    QVERIFY(!page.contains("http"));
}

void TestResultsPage::writtenWhole()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ResultsReport report;
    report.title = "t";
    report.loops = {{"x"}};
    // Directory -1 goes with a report that lists no directories.
    report.jobs = {job(1, -1, 0, dir.path(), {})};
    const QString path = dir.filePath("new/page.html");
    // A folder that is not there is named, not made.
    QCOMPARE(writeResultsPage(path, report),
             std::optional<QString>("the folder " + QDir::toNativeSeparators(dir.filePath("new")) +
                                    " does not exist"));
    QVERIFY(!QFileInfo::exists(dir.filePath("new")));
    QVERIFY(QDir(dir.path()).mkdir("new"));
    // An empty optional means the page was written; a text is the reason it was not.
    QCOMPARE(writeResultsPage(path, report), std::optional<QString>());
    QFile page(path);
    QVERIFY(page.open(QIODevice::ReadOnly));
    // The closing tag at the very end shows that the page was not cut short.
    QVERIFY(page.readAll().endsWith("</html>\n"));
    // Here page.html, a regular file by now, stands where a folder is needed, so writing has to
    // fail with a reason.
    QVERIFY(writeResultsPage(dir.filePath("new/page.html/page.html"), report).has_value());
}

void TestResultsPage::splitMarks_data()
{
    QTest::addColumn<QByteArray>("jobList");
    QTest::addColumn<QStringList>("statuses"); // status/1, status/2, ...; "-" for none
    QTest::addColumn<QString>("expected");     // "job:mark" for the four jobs of /d/a, /d/b x 2 loops

    const QByteArray all = "index\tdirectory\tloop\tfile\n1\t/d/a\t1\t0001.ses\n2\t/d/a\t2\t0002.ses\n"
                           "3\t/d/b\t1\t0003.ses\n4\t/d/b\t2\t0004.ses\n";
    // The first line of a status file holds the exit code. The line after it does not matter, and
    // a job that ended with 0 gets no mark.
    QTest::newRow("all done") << all << QStringList{"0\nstarted x", "0", "0", "0"} << "";
    // Exit code 3 becomes the detail "exit 3", and job 3, which has no status file, counts as not
    // run.
    QTest::newRow("failed, running, none")
        << all << QStringList{"3\nended y", "running", "-", "0"} << "1:failed exit 3 2:running 3:not run";
    // A status that is neither a number nor "running" fails the whole read, and the error names
    // the file.
    QTest::newRow("damaged status") << all << QStringList{"0", "0", "0", "x"} << "error status/4";
    // Index 1 in this list is /d/b with loop 1, which is job 3 of the report. Its status/1
    // therefore clears job 3 and not job 1: jobs are matched by directory and loop, with loops
    // counted from 1 in the list and from 0 in OutputJob.
    QTest::newRow("jobs the folder does not list did not run")
        << QByteArray("index\tdirectory\tloop\tfile\n1\t/d/b\t1\t0001.ses\n") << QStringList{"0"}
        << "1:not run 2:not run 4:not run";
    QTest::newRow("not a job list") << QByteArray("<html>") << QStringList{} << "error";
    // An empty array means jobs.tsv is not written at all.
    QTest::newRow("no job list") << QByteArray() << QStringList{} << "error";
}

void TestResultsPage::splitMarks()
{
    QFETCH(QByteArray, jobList);
    QFETCH(QStringList, statuses);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    // The status folder must be made first, since QFile does not create folders.
    QVERIFY(dir.isValid() && QDir(dir.path()).mkpath("status"));
    auto write = [&dir](const QString &name, const QByteArray &bytes) {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    if (!jobList.isEmpty())
        QVERIFY(write("jobs.tsv", jobList));
    // Status files are numbered from 1, hence i + 1.
    for (int i = 0; i < statuses.size(); ++i)
        if (statuses.at(i) != "-")
            QVERIFY(write("status/" + QString::number(i + 1), statuses.at(i).toUtf8()));

    const QList<OutputJob> jobs{job(1, 0, 0, "/d/a", {}), job(2, 0, 1, "/d/a", {}), job(3, 1, 0, "/d/b", {}),
                                job(4, 1, 1, "/d/b", {})};
    const SplitMarks read = splitJobMarks(dir.path(), jobs, {"/d/a", "/d/b"});
    // What follows the first space is the file the error must name: "error status/4" asks for
    // status/4, and a bare "error" for jobs.tsv.
    if (expected.startsWith("error")) {
        QVERIFY2(read.error.contains(expected.section(' ', 1).isEmpty() ? QString("jobs.tsv")
                                                                        : expected.section(' ', 1)),
                 qPrintable(read.error));
        return;
    }
    QCOMPARE(read.error, QString());
    QStringList actual;
    // Going through the jobs rather than the marks gives the text in job order, whatever order the
    // marks are kept in.
    for (const OutputJob &j : jobs) {
        const auto mark = read.marks.constFind(j.number);
        if (mark == read.marks.constEnd())
            continue;
        const QString kind = mark->kind == JobMark::Failed    ? "failed"
                             : mark->kind == JobMark::Running ? "running"
                                                              : "not run";
        actual << QString::number(j.number) + ':' +
                      (mark->detail.isEmpty() ? kind : kind + ' ' + mark->detail);
    }
    QCOMPARE(actual.join(' '), expected);
}

void TestResultsPage::headings_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QStringList>("headings");
    QTest::addColumn<bool>("ranges");
    // Counted down from 99 to 0, so headings left in input order would fail.
    QStringList hundred;
    for (int i = 99; i >= 0; --i)
        hundred.append(QString::number(i));
    QStringList tens;
    for (int g = 0; g < 10; ++g)
        tens.append(QStringLiteral("%1 to %2").arg(g * 10).arg(g * 10 + 9));
    // Ordered as text, 10 would come before 2. The repeated 1 gets a single heading.
    QTest::newRow("numbers by number, nan last") << QStringList{"3", "nan", "-1", "10", "1", "2", "1"}
                                                 << QStringList{"-1", "1", "2", "3", "10", "nan"} << false;
    // One word among the values is enough to drop number order: headings follow first appearance,
    // and the 1 stays last.
    QTest::newRow("words as they come")
        << QStringList{"b", "a", "b", "1"} << QStringList{"b", "a", "1"} << false;
    QTest::newRow("many numbers in ranges") << hundred << tens << true;
    // Neither nan nor inf fits in a range. Each gets a heading of its own after the ranges, inf
    // first although nan came first.
    QTest::newRow("and what is no number after them")
        << hundred + QStringList{"nan", "inf"} << tens + QStringList{"inf", "nan"} << true;
    // From position 87 on, the list holds the 13 values 12 down to 0. Ten headings must hold them,
    // so three take two values (3 to 4, 7 to 8, 11 to 12) and seven take one, written without
    // "to".
    QTest::newRow("a range of one value is that value")
        << hundred.mid(87) << QStringList{"0", "1", "2", "3 to 4", "5", "6", "7 to 8", "9", "10", "11 to 12"}
        << true;
    // The limit itself still gives single headings. The expected list comes from orderedValues, so
    // this row also ties the two functions together.
    QTest::newRow("twelve numbers a heading each")
        << hundred.mid(0, mostSingleHeadings) << orderedValues(hundred.mid(0, mostSingleHeadings)) << false;
}

void TestResultsPage::headings()
{
    QFETCH(QStringList, values);
    QFETCH(QStringList, headings);
    QFETCH(bool, ranges);
    const KeyHeadings made(values);
    QCOMPARE(made.headings(), headings);
    QCOMPARE(made.ranges(), ranges);
    // Every value falls under the heading that names it or the range that holds it.
    for (const QString &value : values) {
        // Checked for a negative result before it is used as an index below.
        const int at = made.headingOf(value);
        QVERIFY2(at >= 0, qPrintable(value));
        // A heading such as "3 to 4" splits into two ends, both inside the range; one without " to
        // " must equal the value exactly.
        const QStringList ends = made.headings().at(at).split(" to ");
        if (ends.size() == 1)
            QCOMPARE(ends.constFirst(), value);
        else
            QVERIFY(value.toDouble() >= ends.at(0).toDouble() && value.toDouble() <= ends.at(1).toDouble());
    }
}

// Forty sampled jobs in two run directories laid out by their zoom: ten
// ranges down, the directories across, every job told apart by its caption
// and by the varied row the layout does not show.
void TestResultsPage::sampledStudyByParameter()
{
    ResultsReport report;
    report.title = "sampled.ses";
    report.rowLabels = {"Title tex", "zoo", "png"};
    report.directories = {"/d/a", "/d/b"};
    for (int k = 0; k < 20; ++k)
        report.loops.append(
            {QStringLiteral("Run %1").arg(k + 1), QStringLiteral("%1").arg(1.0 + k * 0.137), "p.png"});
    // The directory is the outer loop, so jobs 1 to 20 belong to /d/a and 21 to 40 to /d/b. The
    // cut to one directory further down relies on this order.
    for (int d = 0; d < 2; ++d)
        for (int k = 0; k < 20; ++k) {
            OutputJob one = job(d * 20 + k + 1, d, k, report.directories.at(d),
                                {file("p.png", report.directories.at(d), true)});
            one.values = report.loops.at(k);
            report.jobs.append(one);
        }
    // Holds positions in rowLabels, so 1 stands for "zoo".
    report.by = {1};
    QCOMPARE(layoutRefusal(report), QString());
    const QString page = resultsPage(report, "/d");
    QVERIFY(page.contains("<th class=\"corner\">zoo (ranges) \\ Directory</th>"));
    // The header and ten ranges.
    QCOMPARE(count(page, "<tr>"), 11);
    // Twenty zoom values in ten ranges make two per range, and each directory has its own column:
    // 20 cells of 2 jobs hold all 40.
    QCOMPARE(count(page, "<div class=\"count\">2 jobs</div>"), 20);
    for (const char *who : {"Job 1, loop 1, /d/a", "Job 2, loop 2, /d/a", "Job 21, loop 1, /d/b"})
        QVERIFY2(page.contains(QStringLiteral("<div class=\"who\">%1</div>").arg(who)), who);
    QVERIFY(page.contains("<div class=\"vals\" title=\"Title tex: Run 2\">Title tex: Run 2</div>"));
    // One job a cell, and empty cells written as runs: the page grows with the jobs.
    report.directories = {"/d/a"};
    report.jobs = report.jobs.mid(0, 20);
    // Titles are words and get 20 rows, zoom gets ten range columns: 200 cells for 20 jobs.
    report.by = {0, 1};
    const QString sparse = resultsPage(report, "/d");
    QCOMPARE(count(sparse, "<div class=\"who\">"), 20);
    // A job in the first or last column leaves nine empty cells side by side, written as one.
    QVERIFY(sparse.contains("<td class=\"cell\" colspan=\"9\"></td>"));
    // A row needs at most three cells: an empty run, the job and another empty run.
    QVERIFY(count(sparse, "<td class=\"cell\"") <= 20 * 3);
}

void TestResultsPage::layoutPastItsBound()
{
    ResultsReport report;
    report.rowLabels = {"a", "b"};
    for (int k = 0; k < 1001; ++k) {
        OutputJob one = job(k + 1, -1, k, "/d", {});
        // The letters keep the values from being numbers, which would be gathered into ranges and
        // never reach the bound.
        one.values = {QStringLiteral("a%1").arg(k), QStringLiteral("b%1").arg(k)};
        report.jobs.append(one);
    }
    report.by = {0, 1};
    QCOMPARE(layoutRefusal(report),
             QString("1001 rows by 1001 columns make 1002001 cells; at most 1000000 can be laid out"));
    // Leaves 1000 by 1000, exactly 1000000 cells, which is still allowed.
    report.jobs.removeLast();
    QCOMPARE(layoutRefusal(report), QString());
}

// Runs on QCoreApplication, so no display is needed. The moc file has to be included because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestResultsPage)
#include "tst_resultspage.moc"

void TestResultsPage::numbers_chartPerRowAndNoScript()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    RunPlan plan;
    // Values repeat on purpose: four different zoo values over six loops, while sta alternates
    // between two. The fourth row never changes and so is not a varied one.
    const QStringList zoo{"0.5", "1.0", "1.5", "2.0", "0.5", "1.0"};
    const QStringList sta{"a", "b", "a", "b", "a", "b"};
    for (int loop = 0; loop < zoo.size(); ++loop)
        plan.loops.append({zoo.at(loop), sta.at(loop), QStringLiteral("out/%1.txt").arg(loop + 1), "fixed"});
    QVERIFY(QDir(dir.path()).mkdir("out"));
    // The last job wrote nothing: its value is missing, not made up.
    for (int loop = 1; loop < zoo.size(); ++loop) {
        QFile out(dir.filePath(QStringLiteral("out/%1.txt").arg(loop)));
        QVERIFY(out.open(QIODevice::WriteOnly));
        // The number on the "step" line must not be taken for the result: loop 2 has to read 20,
        // not 1.
        out.write("step 1\nresult " + QByteArray::number(loop * 10) + "\n");
    }
    ResultsRequest request;
    request.resultsDir = dir.path();
    request.title = "study.ses";
    request.rowLabels = {"1.zoo", "2.sta", "3.out", "4.<b>"};
    // "out" is the row that holds each loop's file name, so energy is read from the file named
    // there.
    request.responses = {*parseResponse("energy=out")};
    const ResultsReportOutcome made = resultsReportOf(plan, request);
    QVERIFY2(made.error.isEmpty(), qPrintable(made.error));
    const JobTable &table = made.report.numbers;
    QCOMPARE(table.jobs.size(), 6);
    QCOMPARE(*table.jobs.at(1).responses.at(0).value, 20.0);
    // A missing value stays empty instead of turning into 0, which would look like a real result.
    QVERIFY(!table.jobs.at(5).responses.at(0).value);

    const QString page = resultsPage(made.report, dir.path());
    // One chart per varied row that is a parameter (not the row of file
    // names), and the heat map over the two.
    QCOMPARE(count(page, "<svg "), 3);
    QVERIFY(page.contains(">energy against 1.zoo</text>"));
    QVERIFY(page.contains(">energy against 2.sta</text>"));
    QVERIFY(page.contains(">energy over 1.zoo and 2.sta</text>"));
    QVERIFY(page.contains("1 job has no value of energy"));
    QVERIFY(!page.contains("<script", Qt::CaseInsensitive));
    // Looks inside tags for attributes such as onclick=, which would run script without a script
    // element.
    QVERIFY(!page.contains(QRegularExpression("<[^>]*\\son[a-z]+\\s*=")));
    // The table: a line per job, its values and status.
    QCOMPARE(count(page, "<td>done</td>"), 6);
    QVERIFY(page.contains("<td class=\"n\">30</td>"));
    // Hovering a point names the job and its values.
    QVERIFY(page.contains("<title>Loop 2\n1.zoo: 1.0\n2.sta: b\n3.out: out/2.txt\nenergy: 20\ndone</title>"));
}

void TestResultsPage::numbers_curvesOverlaidColouredByARow()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("out"));
    RunPlan plan;
    const QStringList zoo{"0.5", "1.0", "1.5", "2.0"};
    for (int loop = 0; loop < zoo.size(); ++loop) {
        plan.loops.append({zoo.at(loop)});
        // The last job wrote no table: its curve is left out and said so.
        if (loop == 3)
            continue;
        QFile out(dir.filePath(QStringLiteral("out/%1.csv").arg(loop + 1)));
        QVERIFY(out.open(QIODevice::WriteOnly));
        // Only the middle force value changes with the loop. The maxima of the three written
        // tables are 1, 1 and 1.5, so two peaks are equal.
        out.write("t,force\n0,0\n1," + zoo.at(loop).toUtf8() + "\n2,1\n");
    }
    ResultsRequest request;
    request.resultsDir = dir.path();
    request.rowLabels = {"1.zoo"};
    // {loop} stands for the loop's number counted from 1, matching the file names written above.
    request.responses = {*parseResponse("peak=out/{loop}.csv:col=force:max")};
    const ResultsReportOutcome made = resultsReportOf(plan, request);
    QVERIFY2(made.error.isEmpty(), qPrintable(made.error));
    QCOMPARE(made.report.numberCurves.size(), 1);
    // The job without a table keeps its place in the list, though just three curves are drawn.
    QCOMPARE(made.report.numberCurves.at(0).size(), 4);

    const QString page = resultsPage(made.report, dir.path());
    QVERIFY(page.contains(">Curves of peak</text>"));
    QCOMPARE(count(page, "<polyline "), 3);
    // Coloured by the varied row, low to high: three curves, three colours.
    QSet<QString> colours;
    const QRegularExpression stroke("<polyline [^>]*stroke=\"([^\"]+)\"");
    for (auto it = stroke.globalMatch(page); it.hasNext();)
        colours.insert(it.next().captured(1));
    // A set drops repeats, so three entries mean three distinct colours. Two of the curves share
    // the peak 1, so colouring by peak would not give three.
    QCOMPARE(colours.size(), 3);
    QVERIFY(page.contains("1 job has no value of peak"));
    QVERIFY(!page.contains("<script", Qt::CaseInsensitive));
}
