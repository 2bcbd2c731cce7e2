/*
 * Shows studies in the results window and checks its grid, numbers and exported page, along with
 * the compare view and thumbnail cache it shows pictures with. Most tests build a small RunPlan
 * with studyPlan(), put files where the plan expects them, hand it to setPlan() and read the grid
 * cells through their item roles. Pictures, job folders, numbers and reports are read or written
 * in the background, so the checks wait for an idle state or a signal. Loops in captions count
 * from 1, jobs and grid indexes from 0; a job's index runs through the loops of one directory,
 * then the next.
 */
#include "results/chartview.h"
#include "results/compareview.h"
#include "results/contactsheet.h"
#include "results/numbersview.h"
#include "results/resultslayout.h"
#include "results/resultswindow.h"
#include "results/thumbnailcache.h"
#include "runs/jobs.h"
#include "runs/runengine.h"
#include "scriptedprompts.h"
#include "session/commandsettings.h"
#include "setup.h"
#include "testenvironment.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include <sys/stat.h>

namespace {

// RGB32 takes four bytes a pixel, which the thumbnail test needs for its count of bytes.
QImage filled(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

} // namespace

class TestResultsWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void gridAfterStandinRun();
    void noDirectoriesAsksForResults();
    void splitFolderMarks();
    void compareModes_data();
    void compareModes();
    void largeViewReadsAside();
    void layoutByParameters();
    void sampledStudyInRangesAndFilters();
    void thumbnailsSkipPipesAndKeepABound();
    void numbersTableAndCharts();

private:
    std::unique_ptr<TestProfile> m_profile;
    ScriptedPrompts m_prompts;
    // Declared last and so destroyed first: the window's callback refers to m_prompts.
    std::unique_ptr<ResultsWindow> m_window;

    // Makes a plan of two loops with three varied rows: title, picture and movie. The second loop
    // is the first with its names changed, so no two loops write the same file. An empty list of
    // directories is a run without any, for which setPlan() asks for a folder.
    RunPlan studyPlan(const QStringList &directories)
    {
        Setup setup;
        setSession(setup, m_profile->filePath("study.ses"),
                   {"tit tex Run A", "wri png pictures/front.png", "wri avi movies/crash.avi"},
                   readCommandSettings(commandSettingsPath(QCoreApplication::applicationDirPath())));
        RunPlan plan = runPlanOf(setup);
        QStringList second = plan.loops.first();
        // Each value holds just one of the three words, so the chain changes it once:
        // "pictures/front.png" becomes "pictures/front2.png".
        for (QString &value : second)
            value.replace("Run A", "Run B").replace("front", "front2").replace("crash", "crash2");
        plan.loops.append(second);
        plan.directories = directories;
        return plan;
    }
    // Null where the grid has no item, as in the unused line of a stacked cell.
    QTableWidgetItem *cell(int row, int column) { return m_window->grid()->item(row, column); }
};

void TestResultsWindow::init()
{
    m_profile = std::make_unique<TestProfile>();
    // Clears queued answers and noted questions, so that counts and indexes such as asked[1] start
    // afresh in each test.
    m_prompts = {};
    // The callback gives a reference to the member, so the window sees whatever a test queues
    // later.
    m_window = std::make_unique<ResultsWindow>([this]() -> Prompts & { return m_prompts; });
}

void TestResultsWindow::cleanup()
{
    m_window.reset();
    m_profile.reset();
}

void TestResultsWindow::gridAfterStandinRun()
{
    const QDir base(m_profile->path());
    QVERIFY(base.mkpath("a") && base.mkpath("b"));
    const RunPlan plan = studyPlan({base.filePath("a"), base.filePath("b")});
    m_window->setPlan(plan, "study.ses", {"tit tex", "wri png", "wri avi"});
    m_window->show();
    QCOMPARE(m_window->grid()->rowCount(), 4); // two files in each of two folders
    QCOMPARE(m_window->grid()->columnCount(), 2);
    // The grid is laid out from the plan alone; files not yet written have their cells already.
    QCOMPARE(cell(0, 0)->data(ResultsWindow::ExistsRole).toBool(), false);
    QVERIFY(cell(0, 1)->toolTip().contains("tit tex: Run B"));

    // Set for this process, so that programs started from it inherit the value. It stays set for
    // the tests that follow.
    qputenv("ANIMATOR_STANDIN_KEEP", m_profile->filePath("kept").toLocal8Bit());
    RunOptions options;
    options.executable = STANDIN_PATH;
    options.settingsDir = m_profile->settingsDir();
    options.pauseAfterLoop = false;
    QDir().mkpath(options.settingsDir);
    QCOMPARE(runSession(plan, options).outcome, RunOutcome::Done);

    // The files come while the study runs; the window sees them arrive.
    QTRY_VERIFY_WITH_TIMEOUT(cell(3, 1)->data(ResultsWindow::ExistsRole).toBool(), 20000);
    // Rows go by directory, then file: row 0 is the picture in a, row 3 the movie in b.
    QCOMPARE(cell(0, 0)->data(ResultsWindow::PathRole).toString(), base.filePath("a/pictures/front.png"));
    QCOMPARE(cell(3, 1)->data(ResultsWindow::KindRole).toInt(), int(OutputKind::Movie));
    // A thumbnail is null until it has been read, and asking for it starts the read. The retry
    // asks again until it is there.
    QTRY_VERIFY(!m_window->thumbnails().thumbnail(base.filePath("b/pictures/front2.png")).isNull());
    const QImage thumb = m_window->thumbnails().thumbnail(base.filePath("b/pictures/front2.png"));
    QVERIFY(thumb.width() <= 192 && thumb.height() <= 120);

    // Row 2 is the picture in b and column 1 is loop 2, so this is the cell that has to turn to
    // missing after a refresh.
    QVERIFY(QFile::remove(base.filePath("b/pictures/front2.png")));
    m_window->refresh();
    QCOMPARE(cell(2, 1)->data(ResultsWindow::ExistsRole).toBool(), false);
    QCOMPARE(cell(2, 1)->text(), QString("missing"));
    QVERIFY(cell(2, 1)->toolTip().endsWith("(missing)"));

    QVERIFY(base.mkpath("out"));
    // The name has no suffix; the page is written as page.html. It lies in out, so its link to the
    // picture goes up one folder.
    m_prompts.fileAnswers.enqueue(base.filePath("out/page"));
    QCOMPARE(m_window->exportReport(), 1);
    QTRY_VERIFY(!m_window->exportingReport());
    QFile page(base.filePath("out/page.html"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    QVERIFY(page.readAll().contains("../a/pictures/front.png"));

    // A page that cannot be written says why, once it has been tried.
    QFile blocker(base.filePath("blocker"));
    // A plain file stands where the page's folder would be, so the page can't be created.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    m_prompts.fileAnswers.enqueue(base.filePath("blocker/page.html"));
    m_prompts.messageAnswers.enqueue(QMessageBox::Ok);
    // The result is 1 here too, because it tells only that the export was started. The failure
    // comes later, as a message.
    QCOMPARE(m_window->exportReport(), 1);
    QTRY_VERIFY(!m_window->exportingReport());
    QCOMPARE(m_prompts.messages().size(), 1);
    QCOMPARE(m_prompts.messages().constFirst().message.title, QString("Export Report"));
    QVERIFY(m_prompts.messages().constFirst().message.text.startsWith("Cannot write "));
}

void TestResultsWindow::noDirectoriesAsksForResults()
{
    const QDir base(m_profile->path());
    QVERIFY(base.mkpath("results/pictures"));
    QVERIFY(filled({8, 8}, Qt::red).save(base.filePath("results/pictures/front.png")));
    // An empty answer is a cancelled folder choice, and setPlan() then gives false.
    m_prompts.fileAnswers.enqueue({});
    QVERIFY(!m_window->setPlan(studyPlan({}), "study.ses", {}, base.path()));
    m_prompts.fileAnswers.enqueue(base.filePath("results"));
    QVERIFY(m_window->setPlan(studyPlan({}), "study.ses", {}, base.path()));
    QCOMPARE(m_prompts.asked.size(), 2);
    QCOMPARE(m_prompts.asked[1].kind, QString("dir"));
    // The last argument of setPlan() is the folder where the choice starts.
    QCOMPARE(m_prompts.asked[1].dir, base.path());
    QCOMPARE(m_window->grid()->rowCount(), 2);
    QVERIFY(cell(0, 0)->data(ResultsWindow::ExistsRole).toBool());
    // Only front.png was made, so the same row is missing for loop 2, which expects front2.png.
    QVERIFY(!cell(0, 1)->data(ResultsWindow::ExistsRole).toBool());
}

void TestResultsWindow::splitFolderMarks()
{
    const QDir base(m_profile->path());
    QVERIFY(base.mkpath("a") && base.mkpath("b"));
    const RunPlan plan = studyPlan({base.filePath("a"), base.filePath("b")});
    RunOptions options;
    options.executable = STANDIN_PATH;
    const SplitResult split = writeSplit(plan, options, base.filePath("jobs"));
    QVERIFY2(split.error.isEmpty(), qPrintable(split.error));
    // Job 2 (a, loop 2) failed, job 3 (b, loop 1) never started.
    for (const auto &[job, status] : {std::pair{1, "0\n"}, {2, "3\n"}, {4, "0\n"}}) {
        // Status files are named by job, counted from 1 here: jobs 1 and 2 are a's loops, 3 and 4
        // are b's. Job 3 gets no file at all.
        QFile file(base.filePath("jobs/status/%1").arg(job));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(status) > 0);
    }
    m_window->setPlan(plan, "study.ses", {"tit tex", "wri png", "wri avi"});

    // Cluster Jobs... reads the folder on a worker: nothing of it is shown
    // when the choice returns, and a folder chosen again before the read
    // ended leaves only the latest read to be shown.
    const qsizetype messages = m_prompts.messages().size();
    // The folder a is not a split folder and would bring up a message. As the second choice
    // overtakes it, the count of messages has to stay the same.
    m_prompts.fileAnswers.enqueue(base.filePath("a"));
    QCOMPARE(m_window->chooseJobsFolder(), 1);
    QVERIFY(m_window->readingJobsFolder());
    m_prompts.fileAnswers.enqueue(base.filePath("jobs"));
    QCOMPARE(m_window->chooseJobsFolder(), 1);
    QVERIFY(m_window->readingJobsFolder());
    // The folder is taken over only when its read has ended, so neither its name nor a mark shows
    // yet.
    QCOMPARE(m_window->jobsFolder(), QString());
    QCOMPARE(cell(0, 1)->data(ResultsWindow::MarkRole).toString(), QString());
    QTRY_VERIFY(!m_window->readingJobsFolder());
    QCOMPARE(m_prompts.messages().size(), messages);
    QCOMPARE(m_window->jobsFolder(), base.filePath("jobs"));
    // Listed line by line with two loops each. Both files of a job carry its mark, so every pair
    // comes twice: a's picture and movie, then b's.
    const QStringList marks{"", "failed (exit 3)", "", "failed (exit 3)", "not run", "", "not run", ""};
    for (int i = 0; i < marks.size(); ++i) {
        const QTableWidgetItem *item = cell(i / 2, i % 2);
        QCOMPARE(item->data(ResultsWindow::MarkRole).toString(), marks[i]);
        // Compares two truth values: the tooltip ends with the job's mark exactly when there is a
        // mark.
        QCOMPARE(item->toolTip().endsWith("Job " + marks[i]), !marks[i].isEmpty());
    }

    // Not a split folder: said once the read ends; the marks shown stay.
    m_prompts.fileAnswers.enqueue(base.filePath("a"));
    m_prompts.messageAnswers.enqueue(QMessageBox::Ok);
    QCOMPARE(m_window->chooseJobsFolder(), 1);
    QTRY_VERIFY(!m_window->readingJobsFolder());
    QCOMPARE(m_prompts.messages().size(), messages + 1);
    QVERIFY(m_prompts.asked.last().message.text.contains("jobs.tsv"));
    QCOMPARE(m_window->jobsFolder(), base.filePath("jobs"));
    QCOMPARE(cell(0, 1)->data(ResultsWindow::MarkRole).toString(), marks[1]);

    // An empty folder takes the marks away at once, with no read to wait for.
    QVERIFY(m_window->setJobsFolder({}));
    QCOMPARE(cell(0, 1)->data(ResultsWindow::MarkRole).toString(), QString());
}

void TestResultsWindow::compareModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QSize>("otherSize");
    QTest::addColumn<QString>("note");
    QTest::newRow("side by side") << int(CompareView::Mode::SideBySide) << QSize(40, 30) << "40 \u00d7 30";
    QTest::newRow("other size")
        << int(CompareView::Mode::Blink) << QSize(20, 15)
        << "Shown at the reference's size 40 \u00d7 30; the other picture is 20 \u00d7 15";
    // The other picture's top left quarter is black: 20 * 15 = 300 of the 40 * 30 = 1200 pixels.
    QTest::newRow("difference") << int(CompareView::Mode::Difference) << QSize(40, 30)
                                << "300 of 1200 pixels differ";
    QTest::newRow("difference, other size")
        << int(CompareView::Mode::Difference) << QSize(20, 15) << "compared at the reference's size";
}

void TestResultsWindow::compareModes()
{
    QFETCH(int, mode);
    QFETCH(QSize, otherSize);
    QFETCH(QString, note);
    QImage reference = filled({40, 30}, Qt::white);
    QImage other = filled(otherSize, Qt::white);
    // Halves are rounded down, so a 20 x 15 picture gets a black block of 10 x 7.
    for (int y = 0; y < otherSize.height() / 2; ++y)
        for (int x = 0; x < otherSize.width() / 2; ++x)
            other.setPixel(x, y, qRgb(0, 0, 0));
    QVERIFY(reference.save(m_profile->filePath("ref.png")));
    QVERIFY(other.save(m_profile->filePath("other.png")));

    CompareView view;
    // Much larger than the pictures, so fitting them has to enlarge them and the zoom is above 1.
    view.resize(400, 300);
    view.show();
    view.setMode(CompareView::Mode(mode));
    view.setPictures(m_profile->filePath("ref.png"), m_profile->filePath("other.png"));
    QTRY_VERIFY(!view.loading());
    QVERIFY(view.comparing());
    QVERIFY2(view.note().contains(note), qPrintable(view.note()));

    // Fit, then 1:1 keeps the middle in the middle.
    QVERIFY(view.zoom() > 1.0);
    view.setActualSize(true);
    QCOMPARE(view.zoom(), 1.0);
    view.setActualSize(false);
    QVERIFY(view.zoom() > 1.0);

    // The two pictures take turns by time, so the check waits until the other one's turn comes.
    if (CompareView::Mode(mode) == CompareView::Mode::Blink)
        QTRY_VERIFY(view.showingOther());
    if (CompareView::Mode(mode) == CompareView::Mode::Difference) {
        QCOMPARE(view.difference().picture.size(), QSize(40, 30));
        // A pixel counts only if it differs by more than the threshold. Black against white
        // differs by 255, the most an 8-bit channel allows, so none is left.
        view.setThreshold(255);
        QCOMPARE(view.difference().differing, 0);
    }
}

void TestResultsWindow::largeViewReadsAside()
{
    QVERIFY(filled({400, 300}, Qt::red).save(m_profile->filePath("first.png")));
    QVERIFY(filled({40, 30}, Qt::blue).save(m_profile->filePath("second.png")));
    // The name says picture but the content doesn't, so the read itself has to fail.
    QFile broken(m_profile->filePath("broken.png"));
    QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write("not a picture") > 0);
    broken.close();

    CompareView view;
    view.resize(400, 300);
    view.show();
    QSignalSpy shown(&view, &CompareView::picturesShown);
    // The first request is overtaken before it is read: only the second shows.
    view.setPictures(m_profile->filePath("first.png"), {});
    view.setPictures(m_profile->filePath("second.png"), {});
    QVERIFY(view.loading());
    QTRY_COMPARE(shown.size(), 1);
    // The event loop runs a little longer, to catch a late signal from the overtaken request.
    QTest::qWait(50);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(view.note(), QString("second.png: 40 \u00d7 30"));

    // A picture on screen is not read again.
    view.setPictures(m_profile->filePath("second.png"), {});
    QVERIFY(!view.loading());
    // The signal comes at once, from within the call, as nothing has to be read.
    QCOMPARE(shown.size(), 2);
    // Unless it changed on disk.
    QVERIFY(filled({50, 40}, Qt::blue).save(m_profile->filePath("second.png")));
    // The path is the same as the one on screen; without forget() the view would go on showing the
    // old picture.
    view.forget(m_profile->filePath("second.png"));
    view.setPictures(m_profile->filePath("second.png"), {});
    QTRY_COMPARE(shown.size(), 3);
    QCOMPARE(view.note(), QString("second.png: 50 \u00d7 40"));

    view.setPictures(m_profile->filePath("broken.png"), {});
    QTRY_VERIFY(!view.loading());
    // The note is empty for a file that can't be read, and the view still stops loading.
    QCOMPARE(view.note(), QString());
}

void TestResultsWindow::layoutByParameters()
{
    const QDir base(m_profile->path());
    QVERIFY(base.mkpath("a"));
    RunPlan plan = studyPlan({base.filePath("a")});
    const QStringList first = plan.loops.first();
    plan.loops.clear();
    // A 2 x 3 study and one loop more that repeats a pair of values.
    for (const QString &title : QStringList{"Run A", "Run B"})
        for (const QString &picture : QStringList{"p1.png", "p2.png", "p3.png"}) {
            QStringList loop = first;
            // The varied rows keep the order of studyPlan(): title, picture, movie. For Run A and
            // p1.png the movie becomes "Ap1.png.avi".
            loop[0] = title;
            loop[1] = picture;
            loop[2] = title.right(1) + picture + ".avi";
            plan.loops.append(loop);
        }
    // Loop 7 has the title and picture of loop 1 and differs only in its movie, so the two meet in
    // one cell of the layout below.
    plan.loops.append(QStringList{"Run A", "p1.png", "again.avi"});
    for (const QString &picture : QStringList{"p1.png", "p2.png"})
        QVERIFY(filled({40, 30}, Qt::red).save(base.filePath("a/" + picture)));
    for (const QString &movie :
         QStringList{"Ap1.png.avi", "Ap2.png.avi", "Bp1.png.avi", "Bp2.png.avi", "again.avi"}) {
        QFile file(base.filePath("a/" + movie));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    m_window->setPlan(plan, "study.ses", {"tit tex", "wri png", "wri avi"});
    // Without layout keys each loop has its own column.
    QCOMPARE(m_window->grid()->columnCount(), 7);

    // Searching and filtering read nothing from disk: a picture gone
    // meanwhile shows as it was until the files are looked up again.
    const QString gone = base.filePath("a/p2.png");
    // Column 1 is loop 2, which writes p2.png. The row is found by its path, so the check doesn't
    // depend on the order of the rows.
    const auto goneShown = [this, &gone] {
        for (int row = 0; row < m_window->grid()->rowCount(); ++row)
            if (const QTableWidgetItem *item = cell(row, 1);
                item && item->data(ResultsWindow::PathRole).toString() == gone)
                return item->data(ResultsWindow::ExistsRole).toBool();
        return false;
    };
    QVERIFY(goneShown());
    QVERIFY(QFile::remove(gone));
    m_window->setSearch("p2");
    // Column 0 is loop 1, which has p1.png and so doesn't match the search.
    QCOMPARE(m_window->grid()->isColumnHidden(0), true);
    QVERIFY(goneShown());
    m_window->setHidden(true, false);
    m_window->setHidden(false, false);
    m_window->setSearch("");
    QVERIFY(goneShown());
    m_window->refresh();
    QVERIFY(!goneShown());
    QVERIFY(filled({40, 30}, Qt::red).save(gone));
    m_window->refresh();
    QVERIFY(goneShown());

    // Titles go down and pictures across. Run A with p1.png has two jobs, so Run A takes two
    // lines; with one for Run B that makes 3 rows by 3 columns.
    m_window->setLayoutKeys(0, 1);
    // Both jobs of the shared cell are shown, one under the other, each named.
    QCOMPARE(m_window->grid()->rowCount(), 3);
    QCOMPARE(m_window->grid()->columnCount(), 3);
    QCOMPARE(m_window->grid()->verticalHeaderItem(1)->text(), QString("Run A"));
    QCOMPARE(m_window->grid()->verticalHeaderItem(2)->text(), QString("Run B"));
    QCOMPARE(m_window->grid()->horizontalHeaderItem(2)->text(), QString("p3.png"));
    QCOMPARE(cell(0, 0)->data(ResultsWindow::StackRole).toInt(), 2);
    QCOMPARE(cell(0, 0)->data(ResultsWindow::CaptionRole).toString(), QString("Loop 1: p1.png"));
    QCOMPARE(cell(1, 0)->data(ResultsWindow::CaptionRole).toString(), QString("Loop 7: p1.png"));
    // Run A with p2.png has a single job, so the second line of the stack has no item there.
    QVERIFY(!cell(1, 1));
    QCOMPARE(cell(2, 2)->data(ResultsWindow::StackRole).toInt(), 1);
    // A caption is given only where jobs share a cell; alone, the headings say enough.
    QCOMPARE(cell(2, 2)->data(ResultsWindow::CaptionRole).toString(), QString());
    QCOMPARE(cell(2, 2)->data(ResultsWindow::ExistsRole).toBool(), false);

    // Run B has loops 4 to 6, which are jobs 3 to 5.
    m_window->setFilter(0, "Run B");
    QCOMPARE(m_window->grid()->rowCount(), 1);
    QCOMPARE(m_window->shownJobs(), QList<int>({3, 4, 5}));
    // A key of -1 lifts the filter, whatever the value.
    m_window->setFilter(-1, "all");
    // The upper case P shows that the search takes no account of case; one picture column is left.
    m_window->setSearch("P3");
    QCOMPARE(m_window->grid()->columnCount(), 1);
    m_window->setSearch("");
    // The first flag hides jobs whose files are there. Neither picture nor movie was made for
    // p3.png, which leaves loops 3 and 6, jobs 2 and 5.
    m_window->setHidden(true, false);
    QCOMPARE(m_window->shownJobs(), QList<int>({2, 5}));
    m_window->setHidden(false, false);
    m_window->setLayoutKeys(byDirectory, byJob);
    QCOMPARE(m_window->grid()->columnCount(), 7);

    m_window->setLayoutKeys(0, 1);
    // Row 2 is Run B and column 1 is p2.png, so loop 5 becomes the reference.
    m_window->grid()->setCurrentItem(cell(2, 1));
    QCOMPARE(m_window->useAsReference(), 1);
    m_window->grid()->clearSelection();
    // Loops 1 and 2 are selected. The reference is added by compare() without being selected,
    // which makes three pictures, with the reference first.
    for (auto [r, c] : {std::pair{0, 0}, std::pair{0, 1}})
        m_window->grid()->selectionModel()->select(m_window->grid()->model()->index(r, c),
                                                   QItemSelectionModel::Select);
    QCOMPARE(m_window->compare(), 1);
    ContactSheet *sheet = m_window->contactSheet();
    QVERIFY(sheet);
    QCOMPARE(sheet->pictureCount(), 3);
    QCOMPARE(sheet->sheet()->item(0)->text(),
             QString("REFERENCE\ntit tex: Run B\nwri png: p2.png\nwri avi: Bp2.png.avi"));
    QCOMPARE(sheet->sheet()->item(1)->text(),
             QString("tit tex: Run A\nwri png: p1.png\nwri avi: Ap1.png.avi"));
    sheet->setBlinking(true);
    QTest::keyClick(sheet, Qt::Key_Right);
    QCOMPARE(sheet->shown(), 1);
    // From 1 the first step goes to 0, and the second wraps round to the last picture, 2.
    QTest::keyClick(sheet, Qt::Key_Left);
    QTest::keyClick(sheet, Qt::Key_Left);
    QCOMPARE(sheet->shown(), 2);
}

// A sampled row of forty distinct numbers: ten ranges down, not forty
// headings; "Only:" picks a run directory, and tells long values apart.
void TestResultsWindow::sampledStudyInRangesAndFilters()
{
    const QDir base(m_profile->path());
    // Both run directories begin with the same 60 letters, so their names differ only at the end,
    // where a plain cut would lose the difference.
    const QString longFolder = QString(60, u'x');
    QVERIFY(base.mkpath(longFolder + "/results/a") && base.mkpath(longFolder + "/results/b"));
    RunPlan plan =
        studyPlan({base.filePath(longFolder + "/results/a"), base.filePath(longFolder + "/results/b")});
    const QStringList first = plan.loops.first();
    plan.loops.clear();
    for (int k = 0; k < 40; ++k) {
        QStringList loop = first;
        // Steps of 0.25 from 1 to 10.75. Forty values in ten ranges make four each: the first has
        // 1, 1.25, 1.5 and 1.75.
        loop[0] = QString::number(1.0 + 0.25 * k);
        loop[1] = QStringLiteral("p%1.png").arg(k);
        plan.loops.append(loop);
    }
    m_window->setPlan(plan, "sampled.ses", {"zoo", "wri png", "wri avi"});
    m_window->setLayoutKeys(0, byDirectory);
    QCOMPARE(m_window->grid()->columnCount(), 2);
    QCOMPARE(m_window->grid()->verticalHeaderItem(0)->text(), QString("1 to 1.75"));
    QVERIFY(m_window->grid()->verticalHeaderItem(0)->toolTip().startsWith("zoo, a range of values: "));
    // Each range holds four loops, one a line, in both run directories.
    QCOMPARE(m_window->grid()->rowCount(), 10 * 4);

    auto *values = m_window->findChild<QComboBox *>("FilterValue");
    const QString folderB = base.filePath(longFolder + "/results/b");
    m_window->setFilter(byDirectory, folderB);
    QCOMPARE(m_window->shownJobs().size(), 40);
    // The jobs of the first directory are 0 to 39, so those of b start at 40.
    QVERIFY(m_window->shownJobs().constFirst() == 40);
    QVERIFY(values->currentText() != values->itemText(1));
    QVERIFY(values->currentText().endsWith("results/b"));
    // A range's heading serves as the filter's value. The new filter takes the place of the one on
    // the directory, so loops 1 to 4 of both directories are shown.
    m_window->setFilter(0, "1 to 1.75");
    QCOMPARE(m_window->shownJobs(), QList<int>({0, 1, 2, 3, 40, 41, 42, 43}));
}

// Two pipes once held both reading threads for ever; kept thumbnails grew
// with every picture scrolled past.
void TestResultsWindow::thumbnailsSkipPipesAndKeepABound()
{
    const QSize bound(64, 40);
    // The bytes of one thumbnail, 64 * 40 * 4 = 10240; the cache below may keep three of them.
    const qint64 one = filled(bound, Qt::red).sizeInBytes();
    ThumbnailCache cache(bound, nullptr, 3 * one);
    QSignalSpy loaded(&cache, &ThumbnailCache::loaded);
    QStringList paths;
    for (int i = 0; i < 2; ++i) {
        paths.append(m_profile->filePath(QStringLiteral("pipe%1.png").arg(i)));
        // Opening a pipe to read it waits for a writer, and none ever comes here. A cache that
        // tried would never finish these two.
        QCOMPARE(::mkfifo(QFile::encodeName(paths.constLast()).constData(), 0600), 0);
    }
    for (int i = 0; i < 8; ++i) {
        paths.append(m_profile->filePath(QStringLiteral("p%1.png").arg(i)));
        // 640 x 400 has the same shape as the bound, so each thumbnail fills it exactly and all
        // take the same number of bytes.
        QVERIFY(filled({640, 400}, QColor::fromHsv(i * 40, 200, 200)).save(paths.constLast()));
    }
    for (const QString &path : paths)
        QVERIFY(cache.thumbnail(path).isNull());
    // The signal comes for paths that can't be read as well, so all ten are counted: two pipes and
    // eight pictures.
    QTRY_COMPARE(loaded.size(), paths.size());
    QVERIFY(cache.unreadable(paths.at(0)));
    QVERIFY(cache.unreadable(paths.at(1)));
    QVERIFY(cache.keptBytes() <= 3 * one);
    QCOMPARE(cache.keptCount(), 3);
    // The latest asked is read first, so it went first; scrolled back into view, it is read again.
    QVERIFY(cache.thumbnail(paths.constLast()).isNull());
    // The call above found nothing kept and asked for a new read; this waits for it.
    QTRY_COMPARE(cache.thumbnail(paths.constLast()).size(), bound);
    QVERIFY(cache.keptBytes() <= 3 * one);

    // A pipe clicked for the large view shows nothing and holds nothing up.
    CompareView view;
    view.setPictures(paths.at(0), {});
    QTRY_VERIFY(!view.loading());
}

// The include needs only the class declared above it, so a test's body may follow it.
QTEST_MAIN(TestResultsWindow)
#include "tst_resultswindow.moc"

void TestResultsWindow::numbersTableAndCharts()
{
    const QDir base(m_profile->path());
    QVERIFY(base.mkpath("a/results"));
    RunPlan plan = studyPlan({base.filePath("a")});
    const QStringList first = plan.loops.first();
    plan.loops.clear();
    // Four loops: a number that varies, each loop its own picture, a movie
    // name shared by two loops each.
    const QStringList zoo{"0.5", "1.0", "1.5", "2.0"};
    for (int k = 0; k < zoo.size(); ++k) {
        QStringList loop = first;
        loop[0] = zoo.at(k);
        loop[1] = QStringLiteral("p%1.png").arg(k + 1);
        // k counts from 0, so loops 1 and 3 share even.avi, and loops 2 and 4 share odd.avi.
        loop[2] = k % 2 ? "odd.avi" : "even.avi";
        plan.loops.append(loop);
        QVERIFY(filled({40, 30}, Qt::blue).save(base.filePath(loop[1])));
    }
    // Takes the loop as counted from 1, which is how {loop} in the response's source fills in the
    // file name.
    auto writeResult = [&base](int loop, double value) {
        QFile out(base.filePath(QStringLiteral("a/results/%1.txt").arg(loop)));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("energy " + QByteArray::number(value) + "\n");
    };
    // Loop 4 gets no file yet. It stays in the table with an empty value but has no point in the
    // charts.
    for (int loop = 1; loop <= 3; ++loop)
        writeResult(loop, loop * 10);
    QVERIFY(m_window->setPlan(plan, "study.ses", {"zoo", "wri png", "wri avi"}));
    m_window->setResponses({*parseResponse("energy=results/{loop}.txt")});
    QTRY_VERIFY(!m_window->readingNumbers());
    NumbersView *numbers = m_window->numbersView();
    QTableView *table = numbers->tableView();
    QCOMPARE(table->model()->rowCount(), 4);
    QCOMPARE(table->model()->columnCount(), 7); // directory, loop, three rows, energy, status
    // Row 1 is loop 2, and column 5 comes after directory, loop and the three varied rows.
    QCOMPARE(table->model()->index(1, 5).data().toString(), QString("20"));
    QCOMPARE(table->model()->index(3, 5).data().toString(), QString());

    // A chart against each row that is a parameter, not the pictures' names,
    // and the heat map over the two.
    QCOMPARE(numbers->charts().size(), 3);
    QCOMPARE(numbers->charts().at(0)->chart().title, QString("energy against zoo"));
    QCOMPARE(numbers->charts().at(1)->chart().x.categories, (QStringList{"even.avi", "odd.avi"}));
    QCOMPARE(numbers->charts().at(1)->chart().spreads.size(), 1); // even.avi: loops 1 and 3
    QCOMPARE(numbers->charts().at(2)->chart().kind, Chart::Kind::Heat);
    QCOMPARE(numbers->charts().at(0)->chart().points.size(), 3);

    // Numbers sort as numbers, and jobs without a value come last.
    table->sortByColumn(5, Qt::DescendingOrder);
    // The largest value, 30, is loop 3's. Loop 4 has none and mustn't come first just because the
    // order is reversed.
    QCOMPARE(table->model()->index(0, 1).data().toInt(), 3);
    table->sortByColumn(2, Qt::AscendingOrder);

    // The pictures' filters pick the jobs of the table and the charts alike.
    m_window->setFilter(0, "1.0");
    QCOMPARE(table->model()->rowCount(), 1);
    QCOMPARE(numbers->charts().at(0)->chart().points.size(), 1);
    m_window->setFilter(-1, "all");
    QCOMPARE(table->model()->rowCount(), 4);

    // Clicking a point selects that job's pictures, and its line of the
    // table however the table is sorted, scrolled to where it shows.
    m_window->showNumbers(true);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    table->sortByColumn(2, Qt::DescendingOrder);
    // Makes one line as high as the whole view, so the job's line can be seen only if the click
    // has scrolled to it.
    table->verticalHeader()->setDefaultSectionSize(table->viewport()->height());
    ChartView *chart = numbers->charts().at(0);
    // Points are asked for by job, so 1 is loop 2, the one with zoo 1.0 and p2.png.
    const QPointF at = chart->pointOf(1);
    QVERIFY(!at.isNull());
    QTest::mouseClick(chart, Qt::LeftButton, {}, at.toPoint());
    const QList<QTableWidgetItem *> selected = m_window->grid()->selectedItems();
    QVERIFY(!selected.isEmpty());
    for (const QTableWidgetItem *item : selected)
        QCOMPARE(item->data(ResultsWindow::JobRole).toInt(), 1);
    QVERIFY(m_window->grid()->currentItem()->data(ResultsWindow::PathRole).toString().endsWith("p2.png"));
    const QModelIndex current = table->currentIndex();
    QCOMPARE(current.row(), 2); // zoo 2.0, 1.5, 1.0, 0.5
    QCOMPARE(current.siblingAtColumn(1).data().toInt(), 2);
    // Only the clicked job's line may be selected, with nothing left from before.
    QCOMPARE(table->selectionModel()->selectedRows(), QModelIndexList{current.siblingAtColumn(0)});
    QVERIFY(table->viewport()->rect().intersects(table->visualRect(current)));
    // Filtered, the job's line is found among those left.
    m_window->setFilter(2, "odd.avi");
    // The chart and the point's place are looked up again, because the filter changes which points
    // are drawn.
    chart = numbers->charts().at(0);
    QTest::mouseClick(chart, Qt::LeftButton, {}, chart->pointOf(1).toPoint());
    QCOMPARE(table->currentIndex().row(), 1); // loops 4 and 2
    QCOMPARE(table->currentIndex().siblingAtColumn(1).data().toInt(), 2);
    m_window->setFilter(-1, "all");
    // Back to lines of normal height for the rest of the test.
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);

    // The charts follow the study while it runs.
    writeResult(4, 40);
    m_window->refresh();
    // Finds the chart by title, as the list may change while the numbers are read again. Without
    // such a chart it gives -1, and the wait goes on.
    auto pointsAgainstZoo = [numbers] {
        for (const ChartView *view : numbers->charts())
            if (view->chart().title == "energy against zoo")
                return view->chart().points.size();
        return qsizetype(-1);
    };
    QTRY_COMPARE(pointsAgainstZoo(), 4);
    QCOMPARE(table->model()->rowCount(), 4);

    // The exported page holds the numbers: their table and a chart against
    // each varied row, drawn inline with no script.
    m_prompts.fileAnswers.enqueue(base.filePath("page.html"));
    QCOMPARE(m_window->exportReport(), 1);
    QTRY_VERIFY(!m_window->exportingReport());
    QFile file(base.filePath("page.html"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(file.readAll());
    QVERIFY(page.contains("<table class=\"numbers\">"));
    QVERIFY(page.contains("<td class=\"n\">40</td>"));
    QCOMPARE(page.count("<svg"), 3); // zoo, the movie's name, and the heat map
    QVERIFY(page.contains("energy against zoo"));
    QVERIFY(page.contains("energy against wri avi"));
    QVERIFY(!page.contains("<script", Qt::CaseInsensitive));
}
