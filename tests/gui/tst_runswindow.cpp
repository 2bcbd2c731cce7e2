#include "runs/localjobs.h"
#include "runs/remoterun.h"
#include "runs/runsmodel.h"
#include "runs/runstore.h"
#include "runs/runswindow.h"
#include "setup.h"
#include "testfiles.h"
#include "testwindow.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

// The Runs window over runs made for real with the stand-in for Animator.
class TestRunsWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listOpenLogRerunDelete();
    void deleteKeepsAClusterStudyItCannotCancel();
    void followsTheStoreAndTheRunningJobs();
    void modelReadsOffTheGuiThreadOneRunAtATime();

private:
    static QString text(const QTableView *table, int row, int column)
    {
        return table->model()->index(row, column).data().toString();
    }
    static int rows(const QTableView *table) { return table->model()->rowCount(); }
    static int currentRow(const QTableView *table) { return table->currentIndex().row(); }

    // A finished run of `name` with one job per exit code.
    QString makeRun(const TestProfile &profile, const QString &name, const QStringList &exits)
    {
        const QString path = profile.filePath(name + ".ses");
        if (!writeBytes(path, "standin sleep 0\nstandin exit 0\n"))
            return {};
        Setup setup;
        setSession(setup, path,
                   parseCommandSettings(R"(<setting><CMD><ENTRY cmd="standin"><CHECK checkvalue="sleep"
                       checkindex="2" varname="2" varvalue="3"/><CHECK checkvalue="exit" checkindex="2"
                       varname="2" varvalue="3"/></ENTRY></CMD></setting>)"));
        QList<QStringList> loops;
        for (const QString &exit : exits)
            loops.append({"0", exit});
        fillLoops(setup.table, loops);
        LocalJobsOptions options;
        options.settingsDir = profile.settingsDir();
        options.executable = STANDIN_PATH;
        options.seats = 2;
        LocalJobs jobs(options);
        const QString error = jobs.startNew(setup, {}, false);
        if (!error.isEmpty()) {
            qWarning() << error;
            return {};
        }
        if (!QTest::qWaitFor([&] { return !jobs.isRunning(); }, 60000))
            return {};
        return jobs.folder();
    }
};

void TestRunsWindow::listOpenLogRerunDelete()
{
    TestProfile profile;
    qputenv("ANIMATOR_STANDIN_KEEP", profile.filePath("kept").toLocal8Bit());
    qputenv("ANIMATOR_STANDIN_NO_OUTPUTS", "1");
    const QString wing = makeRun(profile, "wing", {"0", "5", "0"});
    QVERIFY(!wing.isEmpty());
    const QString other = makeRun(profile, "other", {"0"});
    QVERIFY(!other.isEmpty());
    // An earlier start than the other's, so the order is certain.
    QVERIFY(!updateRunInfo(wing, [](RunInfo &info) { info.first.started = "2026-01-02T03:04:05Z"; }));

    ScriptedPrompts *prompts = nullptr;
    auto window = makeTestWindow(prompts);
    QVERIFY(window->findChild<QAction *>("actionRun_Jobs"));
    QVERIFY(window->findChild<QAction *>("actionRun_Jobs_Settings"));
    window->showRuns();
    RunsWindow *runs = window->runsWindow();
    QTableView *table = runs->runsTable();
    QTRY_COMPARE_WITH_TIMEOUT(rows(table), 2, 20000);
    QCOMPARE(text(table, 0, 1), "other");
    QCOMPARE(text(table, 1, 1), "wing");
    const QStringList counts = {text(table, 1, 2), text(table, 1, 3), text(table, 1, 4), text(table, 1, 5),
                                text(table, 1, 7)};
    QCOMPARE(counts, QStringList({"3", "2", "1", "0", "2"}));
    QCOMPARE(text(table, 1, 8), readRunInfo(wing).info->first.host);

    runs->filterBox()->setText("WIN");
    QVERIFY(table->isRowHidden(0));
    QVERIFY(!table->isRowHidden(1));
    QVERIFY(runs->selectRun(wing));

    // Open Set-up: the run's table comes back whole.
    QVERIFY(runs->openSetup());
    QCOMPARE(looperTable(*window).columnCount(), 3);
    QCOMPARE(looperTable(*window).text(1, 1), "5");

    // Each job with the values that set its loop apart.
    QTRY_COMPARE_WITH_TIMEOUT(runs->jobsTable()->rowCount(), 3, 20000);
    const QString second = runs->jobsTable()->item(1, 4)->text();
    QVERIFY2(second.endsWith("exit=5") || second == "2=5", qPrintable(second));
    QCOMPARE(runs->jobsTable()->item(2, 4)->text(), QString(second).replace("=5", "=0"));

    // The log of the failed job.
    runs->jobsTable()->selectRow(1);
    QVERIFY(runs->showLog());
    auto *viewer = runs->findChild<QDialog *>("runLogViewer");
    QVERIFY(viewer);
    QVERIFY(viewer->findChild<QPlainTextEdit *>()->toPlainText().contains("animator-standin: kept"));

    // Rerun Failed runs job 2 alone, now that it no longer fails.
    QVERIFY(writeBytes(wing + "/0002.ses", "standin sleep 0\n"));
    const QByteArray firstLog = readBytes(wing + "/logs/1.log");
    // The Animator is the one given here, never the record's.
    qputenv("QUENLOR_ANIMATOR", STANDIN_PATH);
    QVERIFY(runs->rerunFailed());
    qunsetenv("QUENLOR_ANIMATOR");
    QVERIFY(window->localJobs());
    QTRY_VERIFY_WITH_TIMEOUT(!window->localJobs()->isRunning(), 60000);
    QVERIFY(allDone(readJobs(wing).jobs));
    QCOMPARE(readBytes(wing + "/logs/1.log"), firstLog);
    QCOMPARE(readRunInfo(wing).info->reruns.size(), 1);
    QVERIFY(runs->selectRun(wing));
    QTRY_COMPARE(text(table, currentRow(table), 4), "0");
    // Every job done: nothing to rerun, and no empty rerun in the record.
    QTRY_VERIFY(!runs->findChild<QPushButton *>("runsRerunFailed")->isEnabled());
    QCOMPARE(runs->rerunFailed(), 0);
    QCOMPARE(readRunInfo(wing).info->reruns.size(), 1);

    // Delete asks, and a No keeps the run.
    prompts->messageAnswers.enqueue(QMessageBox::No);
    QCOMPARE(runs->deleteRun(), 0);
    QVERIFY(QFileInfo::exists(wing));
    prompts->messageAnswers.enqueue(QMessageBox::Yes);
    QVERIFY(runs->deleteRun());
    QVERIFY(!QFileInfo::exists(wing));
    runs->filterBox()->clear();
    QTRY_COMPARE_WITH_TIMEOUT(rows(table), 1, 20000);
    QVERIFY(QFileInfo::exists(other));
}

// Jobs still queued on a cluster are cancelled before their record goes; a
// cluster that cannot be reached keeps the run, and says why.
void TestRunsWindow::deleteKeepsAClusterStudyItCannotCancel()
{
    TestProfile profile;
    const NewRunFolder made = createRunFolder(runsStoreDir(profile.settingsDir()), "far");
    QVERIFY(made.error.isEmpty());
    const QString folder = made.folder;
    QVERIFY(writeBytes(folder + "/jobs.tsv", "index\tdirectory\tloop\tfile\n1\t/remote/a\t1\t0001.ses\n"));
    RunInfo info;
    info.first.started = utcNow();
    info.sessionName = "far";
    info.jobs = 1;
    QVERIFY(!writeRunInfo(folder, info));
    // Nothing listens on port 1 of this machine.
    const QString config =
        writtenFile(profile.filePath("ssh_config"), "Host unreachable\n    HostName 127.0.0.1\n    Port 1\n"
                                                    "    BatchMode yes\n");
    QVERIFY(!config.isEmpty());
    RemoteRecord record;
    record.profile.name = "far cluster";
    record.profile.destination = "unreachable";
    record.profile.sshConfig = config;
    record.profile.remoteBase = "/scratch";
    record.remoteFolder = "/scratch/" + QFileInfo(folder).fileName();
    record.jobIds = {"7"};
    record.queued = {"7"};
    QVERIFY(!writeRemoteRecord(folder, record));

    ScriptedPrompts *prompts = nullptr;
    auto window = makeTestWindow(prompts);
    window->showRuns();
    RunsWindow *runs = window->runsWindow();
    QTRY_VERIFY_WITH_TIMEOUT(runs->selectRun(folder), 20000);
    // It takes no seats here: the cluster is named where it ran.
    QCOMPARE(text(runs->runsTable(), currentRow(runs->runsTable()), 7), "");
    QCOMPARE(text(runs->runsTable(), currentRow(runs->runsTable()), 8), "cluster far cluster");
    prompts->messageAnswers.enqueue(QMessageBox::No);
    QCOMPARE(runs->deleteRun(), 0);
    QCOMPARE(prompts->messages().size(), 1);
    QVERIFY(
        prompts->messages().at(0).message.text.contains("may still be queued or running on the cluster (7)"));
    QVERIFY(prompts->messages().at(0).message.informativeText.contains(record.remoteFolder));

    prompts->messageAnswers.enqueue(QMessageBox::Yes);
    // The cluster its record names is none of the user's: asked before use.
    prompts->messageAnswers.enqueue(QMessageBox::Yes);
    prompts->messageAnswers.enqueue(QMessageBox::Ok);
    QVERIFY(runs->deleteRun());
    QTRY_COMPARE_WITH_TIMEOUT(prompts->messages().size(), 4, 60000);
    QVERIFY(prompts->messages().at(2).message.text.contains("none of your profiles"));
    const QString warning = prompts->messages().at(3).message.text;
    QVERIFY2(warning.contains("could not be cancelled, so the run") && warning.contains("unreachable"),
             qPrintable(warning));
    QVERIFY(QFileInfo::exists(folder + "/run.json"));
    QCOMPARE(readRemoteRecord(folder)->queued, QStringList({"7"}));
}

// A run another process starts shows up, and the window's own jobs are
// followed as they go: counts, jobs waiting to run again, the progress bar, Escape.
void TestRunsWindow::followsTheStoreAndTheRunningJobs()
{
    TestProfile profile;
    qputenv("ANIMATOR_STANDIN_KEEP", profile.filePath("kept").toLocal8Bit());
    qputenv("ANIMATOR_STANDIN_NO_OUTPUTS", "1");
    ScriptedPrompts *prompts = nullptr;
    auto window = makeTestWindow(prompts);
    window->showRuns();
    RunsWindow *runs = window->runsWindow();
    QTableView *table = runs->runsTable();
    QCOMPARE(rows(table), 0);

    // As quenlor-batch --run-jobs would: not through this window.
    const QString wing = makeRun(profile, "wing", {"0", "3", "4"});
    QVERIFY(!wing.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(rows(table), 1, 20000);
    QVERIFY(runs->selectRun(wing));
    // Listed while its jobs were running, it is read again once selected.
    QTRY_COMPARE(text(table, 0, 4), "2");

    // Gone behind its back: Refresh reads the store again.
    QVERIFY(!deleteRun(wing));
    runs->findChild<QPushButton *>("runsRefresh")->click();
    QTRY_COMPARE_WITH_TIMEOUT(rows(table), 0, 20000);

    // Rerun Failed from this window: the failed jobs wait, then run, and
    // the run's row counts as the status bar does.
    const QString tail = makeRun(profile, "tail", {"0", "3", "4"});
    QVERIFY(!tail.isEmpty());
    runs->refresh();
    QTRY_VERIFY_WITH_TIMEOUT(runs->selectRun(tail), 20000);
    QVERIFY(writeBytes(tail + "/0002.ses", "standin sleep 1500\n"));
    QVERIFY(writeBytes(tail + "/0003.ses", "standin sleep 1500\n"));
    QVERIFY(writeLocalJobsSettings(profile.settingsDir(), {1, 0, 1}) == std::nullopt);
    qputenv("QUENLOR_ANIMATOR", STANDIN_PATH);
    QVERIFY(runs->rerunFailed());
    qunsetenv("QUENLOR_ANIMATOR");
    QVERIFY(window->localJobs() && window->localJobs()->isRunning());
    const auto stateOf = [runs](int job) {
        const QTableWidgetItem *item = runs->jobsTable()->item(job - 1, 3);
        return item ? item->text() : QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(2), "running", 20000);
    QCOMPARE(stateOf(3), "waiting to run again (failed (exit 4))");
    auto *bar = window->findChild<QProgressBar *>("QNL05_PBR_Process");
    QTRY_COMPARE(bar->maximum(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(bar->value(), 1, 20000);
    const auto row = [table](int column) { return text(table, currentRow(table), column); };
    QTRY_COMPARE_WITH_TIMEOUT(row(3), "2", 20000);
    QVERIFY(window->statusBar()->currentMessage().startsWith("Jobs: 1/2 done"));
    QTRY_VERIFY_WITH_TIMEOUT(!window->localJobs()->isRunning(), 20000);
    QCOMPARE(bar->value(), 2);
    QVERIFY2(!window->statusBar()->currentMessage().contains(" left"),
             qPrintable(window->statusBar()->currentMessage()));
    QTRY_COMPARE(row(3), "3");

    // Escape starts no new job, and a second one stops the running one.
    QVERIFY(writeBytes(tail + "/0001.ses", "standin sleep 60000\n"));
    QVERIFY(writeBytes(tail + "/status/1", "1\n"));
    QVERIFY(writeBytes(tail + "/0002.ses", "standin sleep 0\n"));
    QVERIFY(writeBytes(tail + "/status/2", "1\n"));
    // The window learns of the failed jobs from its watch on the statuses.
    qputenv("QUENLOR_ANIMATOR", STANDIN_PATH);
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(2), "failed (exit 1)", 20000);
    QVERIFY(runs->rerunFailed());
    qunsetenv("QUENLOR_ANIMATOR");
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(1), "running", 20000);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QVERIFY(window->localJobs()->progress().cancelling);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!window->localJobs()->isRunning(), 30000);
    // Job 2 never started again: it stays as it ended before.
    QTRY_COMPARE(stateOf(1), "failed (exit 143)");
    // Read in the background: a read begun while the run was ending may still show job 2 waiting.
    QTRY_COMPARE(stateOf(2), "failed (exit 1)");
}

// Runs made by hand: one job each, with its status when given.
void TestRunsWindow::modelReadsOffTheGuiThreadOneRunAtATime()
{
    TestProfile profile;
    const QString store = runsStoreDir(profile.settingsDir());
    QStringList folders;
    for (int n = 0; n < 3; ++n) {
        const NewRunFolder made = createRunFolder(store, QStringLiteral("s%1").arg(n));
        QVERIFY(made.error.isEmpty());
        QVERIFY(writeBytes(made.folder + "/jobs.tsv", "index\tdirectory\tloop\tfile\n1\t/d\t1\t0001.ses\n"));
        RunInfo info;
        info.first.started = QStringLiteral("2026-12-1%1T09:00:00Z").arg(n);
        info.first.state = "done";
        info.sessionName = QStringLiteral("s%1").arg(n);
        info.jobs = 1;
        QVERIFY(!writeRunInfo(made.folder, info));
        folders.prepend(made.folder); // newest first
    }

    // A hidden window reads nothing; shown, it reads the store.
    ScriptedPrompts prompts;
    RunsWindow window(store, [&prompts]() -> Prompts & { return prompts; }, {});
    RunsModel *model = window.runsModel();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(!model->isLoading());
    QCOMPARE(model->rowCount(), 0);
    window.show();
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 3, 20000);
    for (int row = 0; row < 3; ++row)
        QCOMPARE(model->folderAt(row), folders.at(row));

    // A job of the middle run ends: its row alone is read and changed.
    QVERIFY(QDir().mkpath(folders.at(1) + "/status"));
    QVERIFY(writeBytes(folders.at(1) + "/status/1", "0\n"));
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    window.runChanged(folders.at(1));
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 20000);
    QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
    QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 1);
    QCOMPARE(reset.count(), 0);
    QCOMPARE(model->index(1, RunsModel::Done).data().toString(), "1");
    QCOMPARE(model->index(0, RunsModel::Done).data().toString(), "0");

    // Two reads of the store: only the latest is shown, whenever the first ends.
    QSignalSpy reloaded(model, &RunsModel::reloaded);
    model->reload();
    QVERIFY(!deleteRun(folders.at(2)));
    model->reload();
    QTRY_VERIFY_WITH_TIMEOUT(!model->isLoading(), 20000);
    QCOMPARE(reloaded.count(), 1);
    QCOMPARE(model->rowCount(), 2);

    // Hidden again, a change is read when the window shows again.
    window.hide();
    QVERIFY(QDir().mkpath(folders.at(0) + "/status"));
    QVERIFY(writeBytes(folders.at(0) + "/status/1", "3\n"));
    window.runChanged(folders.at(0));
    QVERIFY(!model->isLoading());
    window.show();
    QTRY_COMPARE_WITH_TIMEOUT(model->index(0, RunsModel::Failed).data().toString(), QString("1"), 20000);
}

QTEST_MAIN(TestRunsWindow)
#include "tst_runswindow.moc"
