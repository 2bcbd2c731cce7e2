#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Marks what the browser made of the page: every picture eager, then after
// loading one line naming the broken ones, the missing cells and the grid.
const char *const checkScript = R"js(<script>
window.addEventListener('load', () => {
  const images = [...document.images];
  const broken = images.filter(i => !i.complete || i.naturalWidth === 0).map(i => i.getAttribute('src'));
  const missing = [...document.querySelectorAll('figure.missing')]
      .map(f => f.closest('td').id + ':' + f.querySelector('figcaption').textContent);
  const rows = document.querySelectorAll('table.grid tbody tr').length;
  const columns = document.querySelectorAll('table.grid thead th').length - 1;
  const line = 'images=' + images.length + ' broken=' + broken.join(',') + ' missing=' + missing.join(',')
      + ' grid=' + rows + 'x' + columns;
  const result = document.createElement('pre');
  result.id = 'check' + 'ed';
  result.textContent = line;
  document.body.append(result);
});
</script>)js";

} // namespace

// A study run with the stand-in, its results page opened in a real browser.
class TestReportBrowser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void pageShowsEveryPictureAndMarksTheMissingOne();
    void pageByTwoRowsIsTheStudysTable();

private:
    // One folder serves both tests, so they use different file names in it.
    QTemporaryDir m_dir;
    QString m_chromium;

    // What `script`, added to the page and run by headless Chromium, wrote
    // into its <pre id="checked">; the end of the page when it wrote nothing.
    QString checkedInBrowser(QByteArray page, const char *script, const QString &name)
    {
        // The page was passed by value, so the caller's copy stays without the script. The tests
        // can therefore check first that the report itself holds none.
        page.replace("</body>", QByteArray(QByteArray(script) + "</body>"));
        // A failure comes back as text, which the caller's comparison then prints beside the
        // expected line.
        if (!writeBytes(m_dir.filePath(name), page))
            return QStringLiteral("cannot write ") + name;
        QByteArray dom;
        // The exit code is not looked at: after a timeout dom stays empty, and the missing line
        // fails the comparison.
        run(m_chromium,
            {"--headless", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + m_dir.filePath("browser"),
             "--window-size=1200,900", "--dump-dom", "file://" + m_dir.filePath(name)},
            &dom);
        // The scripts assemble the id from two pieces, so the dumped page holds the whole word
        // only where a script really ran.
        const QRegularExpressionMatch check =
            QRegularExpression("<pre id=\"checked\">([^<]*)</pre>").match(dom);
        return check.hasMatch() ? check.captured(1) : QString::fromUtf8(dom.right(2000));
    }

    QProcessEnvironment environment() const
    {
        // Home points into the temporary folder, so the user's own settings neither change the
        // result nor get changed, and the offscreen platform needs no display.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("USERPROFILE", m_dir.path());
        env.insert("HOME", m_dir.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("ANIMATOR_STANDIN_KEEP", m_dir.filePath("kept"));
        env.remove("GNS_APPLICATION");
        return env;
    }
    // Exit code, or -1 when it did not end in time (then it is stopped).
    int run(const QString &program, const QStringList &arguments, QByteArray *out = nullptr,
            QByteArray *err = nullptr)
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.setWorkingDirectory(m_dir.path());
        process.start(program, arguments);
        // After kill() the second wait collects the process, so it is not still running when
        // QProcess is destroyed.
        if (!process.waitForFinished(180000)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        if (out)
            *out = process.readAllStandardOutput();
        if (err)
            *err = process.readAllStandardError();
        // A crash gives -1 as well as a timeout, so neither can pass for one of the exit codes the
        // tests expect.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
};

void TestReportBrowser::init()
{
    m_chromium = QStandardPaths::findExecutable("chromium");
    if (m_chromium.isEmpty()) {
        // In CI a skip would hide that the page was not tested at all.
        if (qEnvironmentVariable("CI") == "true")
            QFAIL("chromium is not installed");
        QSKIP("chromium is not installed (scripts/setup.sh installs it)");
    }
}

void TestReportBrowser::pageShowsEveryPictureAndMarksTheMissingOne()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(writeBytes(m_dir.filePath("study.ses"), "tit tex Run A\n"
                                                    "col bac 1.0 1.0 1.0\n"
                                                    "wri png pictures/front.png\n"
                                                    "wri gif pictures/side.gif\n"
                                                    "wri jpg top.jpg\n"
                                                    "wri avi movies/crash.avi\n"));
    QByteArray csv;
    // The listing becomes the loops file: a heading line and one line for each of the six session
    // lines, seven in all. The values of a second loop are then added at the end of each line.
    QCOMPARE(run(BATCH_PATH, {"--list", "study.ses"}, &csv), 0);
    QList<QByteArray> lines = csv.trimmed().split('\n');
    // Also guards second.at(i) below, which has exactly seven entries.
    QCOMPARE(lines.size(), 7);
    const QList<QByteArray> second{
        "Loop 2",           "Run B", "0.8 0.9 1.0", "pictures/front2.png", "pictures/side2.gif", "top2.jpg",
        "movies/crash2.avi"};
    for (int i = 0; i < lines.size(); ++i)
        lines[i] += ',' + second.at(i);
    QVERIFY(writeBytes(m_dir.filePath("loops.csv"), lines.join('\n') + '\n'));
    // Two loops in two directories make 4 jobs with four files each, the 16 files of the message
    // below.
    const QStringList setup{"--loops", "loops.csv",           "--dir",    m_dir.filePath("a"),
                            "--dir",   m_dir.filePath("b c"), "study.ses"};

    QVERIFY(QDir(m_dir.path()).mkpath("a") && QDir(m_dir.path()).mkpath("b c"));
    QCOMPARE(run(STANDIN_PATH, QStringList{"--host", "received.txt", BATCH_PATH, "--no-pause"} + setup), 0);
    // Loop 2 in the second directory is job 4, so its cell is the one that must be marked.
    QVERIFY(QFile::remove(m_dir.filePath("b c/pictures/front2.png")));

    QByteArray err;
    QVERIFY(QDir(m_dir.path()).mkpath("out"));
    // A missing file gives exit code 1, but the page is written all the same.
    QCOMPARE(run(BATCH_PATH, QStringList{"--report", "out/page.html"} + setup, nullptr, &err), 1);
    QVERIFY2(err.contains("1 of 16 files are missing"), err.constData());
    QByteArray page = readBytes(m_dir.filePath("out/page.html"));
    // Links are relative to the page's own folder out/, hence the leading two dots, and a space in
    // a directory's name is written as %20.
    QVERIFY(page.contains("<img src=\"../a/pictures/front.png\" loading=\"lazy\""));
    QVERIFY(page.contains("src=\"../b%20c/top2.jpg\""));
    QVERIFY(!page.contains("<script"));

    // Lazy pictures outside the view might not be loaded when the load event comes, and the script
    // would call them broken.
    page.replace("loading=\"lazy\"", "loading=\"eager\"");
    // Three pictures for each of 4 jobs make 12, less the deleted one 11. The avi files do not
    // count as images.
    QCOMPARE(checkedInBrowser(page, checkScript, "out/check.html"),
             "images=11 broken= missing=job-4:pictures/front2.png grid=2x2");
}

void TestReportBrowser::pageByTwoRowsIsTheStudysTable()
{
    QVERIFY(writeBytes(m_dir.filePath("by.ses"), "tit tex Run A\n"
                                                 "col bac 1.0 1.0 1.0\n"
                                                 "wri png pictures/front.png\n"));
    const QStringList study{"--vary=1=Run A, Run B", "--vary=2=0.9, 0.5, 0.1", "--vary=3=a.png, b.png",
                            "--zip", "by.ses"};
    // A 2 x 3 grid: the zip above is refused for its lengths, so the grid it is.
    QByteArray err;
    // The zipped lists have 2, 3 and 2 values, so the arguments are refused with 2 and not with
    // the 1 of a page that lacks files.
    QCOMPARE(run(BATCH_PATH, QStringList{"--report", "out/by.html", "--by", "1,2"} + study, nullptr, &err),
             2);
    QVERIFY2(err.contains("different lengths"), err.constData());
    const QStringList grid{"--vary=1=Run A, Run B", "--vary=2=0.9, 0.5, 0.1", "by.ses"};
    // A row can be given by its name as well as its number. This study was never run, so its
    // pictures are missing and a written page ends with 1.
    QCOMPARE(
        run(BATCH_PATH, QStringList{"--report", "out/by.html", "--by", "1,Color bac"} + grid, nullptr, &err),
        1);
    QCOMPARE(
        run(BATCH_PATH, QStringList{"--report", "out/by.html", "--by", "1,nothing"} + grid, nullptr, &err),
        2);
    QVERIFY2(err.contains("no row is named \"nothing\""), err.constData());
    QCOMPARE(run(BATCH_PATH, QStringList{"--report", "out/by.html", "--by", "1,2"} + grid, nullptr, &err), 1);
    QByteArray page = readBytes(m_dir.filePath("out/by.html"));
    QVERIFY(!page.contains("<script"));
    // Sends back the column headings, then for each body row its heading and its number of cells.
    // The row's heading is a th, so it is not counted among the td cells.
    const char *const shape = R"js(<script>
window.addEventListener('load', () => {
  const head = [...document.querySelectorAll('table.grid thead th')].map(t => t.textContent);
  const body = [...document.querySelectorAll('table.grid tbody tr')]
      .map(r => r.querySelector('th').textContent + ':' + r.querySelectorAll('td').length);
  const result = document.createElement('pre');
  result.id = 'check' + 'ed';
  result.textContent = head.join('|') + ' / ' + body.join('|');
  document.body.append(result);
});
</script>)js";
    // Values by number: 0.1 first, whatever the study's order.
    QCOMPARE(checkedInBrowser(page, shape, "out/bycheck.html"),
             "1. Title tex \\ 2. Color bac|0.1|0.5|0.9 / Run A:3|Run B:3");
}

// No widgets are made here, so a core application is enough for the processes.
QTEST_GUILESS_MAIN(TestReportBrowser)
#include "tst_reportbrowser.moc"
