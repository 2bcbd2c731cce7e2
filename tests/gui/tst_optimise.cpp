/*
 * Drives Execute > Optimise... through a whole test window, with queued answers in place of a
 * user. Tests that run the optimiser load a set-up, queue the answers for the dialogs and messages
 * to come, start the action or optimise() itself, and then look at the Looper Table, the undo
 * stack and the messages. An answer has to be queued before its dialog opens. The longest test
 * carries on from a written run to the runs window and the results window, where a point of the
 * best-so-far chart is clicked.
 */
#include "dialogs/optimisedialog.h"
#include "optimiseruns.h"
#include "results/chartview.h"
#include "results/numbersview.h"
#include "results/resultswindow.h"
#include "runs/runswindow.h"
#include "testwindow.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QSpinBox>
#include <QTableWidget>
#include <QUndoStack>

// Execute > Optimise...: the proposed loops come as Looper Table columns, the
// best so far as a chart of the Numbers view.
class TestOptimise : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void optimiseFollowsTheExecuteEntries();
    void proposalsAreLoopsUndoneInOneStep();
    void badSettingsAreSaid_data();
    void badSettingsAreSaid();
    void withoutResponseSaysHowToDefineOne();

private:
    // The window on the optimised session's set-up, as a run's setup.qxml holds it.
    void openSetup(const Setup &setup)
    {
        // A result that converts to true counts as a failure here, hence the negation.
        QVERIFY(!writeRunSetup(m_profile->path(), setup));
        QVERIFY(m_window->loadGUISettings(QDir(m_profile->path()).filePath(runSetupFileName)));
    }
    // Answers the next Optimise dialog with these row texts and figures.
    void answer(const QStringList &rows, int budget, int batch = 0, int design = 0)
    {
        // The values are captured by copy, because the answer runs when the dialog opens, after
        // this method has returned.
        m_prompts->dialogAnswers.enqueue([rows, budget, batch, design](QDialog &dialog) {
            auto *optimise = qobject_cast<OptimiseDialog *>(&dialog);
            // Some other dialog would use up this answer too; it is rejected so that the test
            // fails on its counts and not on a null pointer.
            if (!optimise)
                return int(QDialog::Rejected);
            // Column 1 holds the editable text of each row. The list may be shorter than the table
            // but not longer, as item() gives null past the last row.
            for (int i = 0; i < rows.size(); ++i)
                optimise->rowsTable()->item(i, 1)->setText(rows.at(i));
            dialog.findChild<QSpinBox *>("OD_SPB_Budget")->setValue(budget);
            dialog.findChild<QSpinBox *>("OD_SPB_Batch")->setValue(batch);
            dialog.findChild<QSpinBox *>("OD_SPB_DesignCount")->setValue(design);
            return int(QDialog::Accepted);
        });
    }

    std::unique_ptr<TestProfile> m_profile;
    std::unique_ptr<Quenlor> m_window;
    ScriptedPrompts *m_prompts = nullptr;
};

void TestOptimise::init()
{
    // The profile comes first, so that its folder exists when the window starts. makeTestWindow
    // also sets m_prompts, through which the tests queue their answers.
    m_profile = std::make_unique<TestProfile>();
    m_window = makeTestWindow(m_prompts);
}

void TestOptimise::cleanup()
{
    // Reverse order of init(): the window goes while its profile still exists.
    m_window.reset();
    m_profile.reset();
}

void TestOptimise::optimiseFollowsTheExecuteEntries()
{
    const QList<QAction *> entries = m_window->findChild<QMenu *>("menuExecute")->actions();
    // Gives the place of an entry in the menu by object name, or -1 if it isn't there.
    const auto at = [&entries](const char *name) {
        for (qsizetype i = 0; i < entries.size(); ++i)
            if (entries.at(i)->objectName() == QLatin1String(name))
                return i;
        return qsizetype(-1);
    };
    const qsizetype optimise = at("actionOptimise");
    QVERIFY(optimise >= 0);
    QCOMPARE(entries.at(optimise)->text(), "&Optimise...");
    // The test for >= 0 is needed beside the order: a missing entry gives -1, which would also
    // count as being before Optimise.
    for (const char *specified :
         {"actionRun_Session_File", "actionSave_Session_File", "actionShow_Session_File"})
        QVERIFY2(at(specified) >= 0 && at(specified) < optimise, specified);
}

void TestOptimise::proposalsAreLoopsUndoneInOneStep()
{
    openSetup(optimiseSetup(m_profile->path()));
    const LooperProbe table = looperTable(*m_window);
    const QList<QStringList> first = table.loops();
    QCOMPARE(first.size(), 1);

    // Nothing has run: the initial design, 2k + 2 loops, each its own picture.
    answer({"0.50:2.00", "1:9", "pictures/{loop:03}.png"}, 10);
    // Two rows vary, so k is 2 and the design has 2 * 2 + 2 = 6 loops. With the one loop of the
    // set-up the table ends at 7 columns.
    m_window->findChild<QAction *>("actionOptimise")->trigger();
    QTRY_COMPARE(table.columnCount(), 7);
    // Indexes count from 0 and loops from 1: column 6 is loop 7, and {loop:03} pads it to 007.
    QCOMPARE(table.text(2, 6), "pictures/007.png");
    // A single undo has to take away all six new loops, and a single redo has to bring them back.
    m_window->undoStack()->undo();
    QCOMPARE(table.loops(), first);
    m_window->undoStack()->redo();
    QCOMPARE(table.columnCount(), 7);

    // The design ran: a batch of two proposals from the run's numbers, the
    // dialog as it was left. The best-so-far chart follows the response.
    const QList<QStringList> design = table.loops();
    // The run is written with the design's loops and one response for each of the seven, in loop
    // order. The third loop failed, so the proposals have to cope with a gap in the numbers.
    Setup ran = optimiseSetup(m_profile->path());
    ran.table.loops = design;
    const QString run =
        writeOptimiseRun(m_profile->settingsDir(), ran, {"1.5", "0.9", "fail", "0.2", "0.7", "1.1", "0.4"});
    QVERIFY(!run.isEmpty());
    // The first row's text shows whether the dialog kept its entries. If not, the answer rejects,
    // no loop is added and the wait for nine columns below fails.
    m_prompts->dialogAnswers.enqueue([](QDialog &dialog) {
        auto *optimise = qobject_cast<OptimiseDialog *>(&dialog);
        if (!optimise || optimise->rowsTable()->item(0, 1)->text() != "0.50:2.00")
            return int(QDialog::Rejected);
        dialog.findChild<QSpinBox *>("OD_SPB_Batch")->setValue(2);
        return int(QDialog::Accepted);
    });
    m_window->findChild<QAction *>("actionOptimise")->trigger();
    QTRY_COMPARE(table.columnCount(), 9);
    QCOMPARE(table.loops().mid(0, 7), design);
    // A proposal has to be new against all seven loops that ran, and the two of the batch have to
    // differ from each other.
    const QSet<QStringList> before(design.begin(), design.end());
    QVERIFY(!before.contains(table.loops().at(7)));
    QVERIFY(!before.contains(table.loops().at(8)));
    QVERIFY(table.loops().at(7) != table.loops().at(8));
    QCOMPARE(table.text(2, 8), "pictures/009.png");
    m_window->undoStack()->undo();
    QCOMPARE(table.loops(), design);

    // The run's numbers: the best so far first, and a click on the best job
    // selects its pictures.
    m_window->showRuns();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->runsWindow()->selectRun(run), 20000);
    // A run without run directories wrote its files in its own folder.
    m_prompts->fileAnswers.enqueue(run);
    QVERIFY(m_window->runsWindow()->showResults());
    auto *results = m_window->findChild<ResultsWindow *>();
    QVERIFY(results);
    results->showNumbers(true);
    QTRY_VERIFY(!results->readingNumbers());
    NumbersView *numbers = results->numbersView();
    QTRY_VERIFY(!numbers->charts().isEmpty());
    ChartView *chart = numbers->charts().constFirst();
    QCOMPARE(chart->chart().title, "Lowest y so far");
    QVERIFY(QTest::qWaitForWindowExposed(results));
    // Jobs count from 0, so 3 is the fourth loop, whose response 0.2 is the lowest of the run.
    const QPointF best = chart->pointOf(3);
    QVERIFY(!best.isNull());
    QTest::mouseClick(chart, Qt::LeftButton, {}, best.toPoint());
    const QList<QTableWidgetItem *> selected = results->grid()->selectedItems();
    QVERIFY(!selected.isEmpty());
    for (const QTableWidgetItem *item : selected)
        QCOMPARE(item->data(ResultsWindow::JobRole).toInt(), 3);
}

void TestOptimise::badSettingsAreSaid_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("budget");
    QTest::addColumn<int>("batch");
    QTest::addColumn<QString>("message");
    // The interval is wrong in the second row only, and the message has to name that row as the
    // user counts it, from 1.
    QTest::newRow("not an interval") << QStringList{"0.50:2.00", "fast:slow"} << 10 << 0 << "Row 2. spe";
    QTest::newRow("no row moves") << QStringList{"", ""} << 10 << 0 << "No row has values to sample";
    // Two varied rows need 2 * 2 + 2 = 6 loops, one more than the budget of 5.
    QTest::newRow("budget under the design")
        << QStringList{"0.50:2.00", "1:9"} << 5 << 0 << "smaller than the initial design of 6 loops";
    // The budget of 10 covers the design of 6, so only the batch of 11 can be refused.
    QTest::newRow("batch over the budget") << QStringList{"0.50:2.00", "1:9"} << 10 << 11
                                           << "A batch of 11 loops is larger than the budget of 10 loops.";
}

void TestOptimise::badSettingsAreSaid()
{
    QFETCH(QStringList, rows);
    QFETCH(int, budget);
    QFETCH(int, batch);
    QFETCH(QString, message);
    openSetup(optimiseSetup(m_profile->path()));
    // This answer has to be queued before the one below: the first dialog takes the bad settings,
    // the second is the one that comes back after the message.
    answer(rows, budget, batch);
    m_prompts->messageAnswers.enqueue(QMessageBox::Ok);
    // Said, and the dialog comes back as it was left; Cancel ends it.
    m_prompts->dialogAnswers.enqueue([rows](QDialog &dialog) {
        auto *optimise = qobject_cast<OptimiseDialog *>(&dialog);
        return optimise && optimise->rowsTable()->item(1, 1)->text() == rows.at(1) ? int(QDialog::Rejected)
                                                                                   : int(QDialog::Accepted);
    });
    // 0 is the result of a cancelled dialog; the table below still has just the loop it started
    // with.
    QCOMPARE(m_window->optimise(), 0);
    QCOMPARE(m_prompts->messages().size(), 1);
    QVERIFY2(m_prompts->messages().constFirst().message.text.contains(message),
             qPrintable(m_prompts->messages().constFirst().message.text));
    QCOMPARE(looperTable(*m_window).columnCount(), 1);
    // An empty queue proves that the dialog did open a second time.
    QVERIFY(m_prompts->dialogAnswers.isEmpty());
}

void TestOptimise::withoutResponseSaysHowToDefineOne()
{
    Setup setup = optimiseSetup(m_profile->path());
    // All else in the set-up stays usable, so the refusal can come only from the lack of a
    // response. No dialog answer is queued, as the message comes in place of the dialog.
    setup.responses.clear();
    openSetup(setup);
    m_prompts->messageAnswers.enqueue(QMessageBox::Ok);
    QCOMPARE(m_window->optimise(), 0);
    const Message said = m_prompts->messages().constFirst().message;
    QVERIFY(said.text.startsWith("No response is defined"));
    QVERIFY(said.informativeText.contains("--response NAME=SOURCE[:RULE]"));
}

// The test class is declared in this source file and not in a header, so the moc output is
// included after it.
QTEST_MAIN(TestOptimise)
#include "tst_optimise.moc"
