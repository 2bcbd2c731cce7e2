/*
 * Sends a study from a test window to a cluster, follows it in rounds until nothing of it is
 * queued, then takes further studies through cancelling and deleting. Signals of the
 * RemoteController fill two lists, m_submitted and m_rounds, and submit() and watchedToEnd() run
 * the event loop until those lists show what they wait for. The scenario is one long test whose
 * steps build on each other: marker files written to the work directory change what the animator
 * script does for the jobs that start after them, so the order of the steps matters. Without its
 * two environment variables the test is skipped.
 */
#include "files/guistatefile.h"
#include "results/resultswindow.h"
#include "runs/jobs.h"
#include "runs/remote.h"
#include "runs/remotecontroller.h"
#include "runs/remoterun.h"
#include "runs/runstore.h"
#include "runs/runswindow.h"
#include "setup.h"
#include "study/looper.h"
#include "testfiles.h"
#include "testwindow.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

// A study sent from the window to the sshd and single-node Slurm that
// remotewindow.sh started (QUENLOR_TEST_WORK, QUENLOR_TEST_SSH_CONFIG), with
// the run directories under another prefix there: watched to its end, its
// failed job rerun from the Runs window, then studies cancelled and deleted.
class TestRemoteWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void submitWatchRerunCancelDelete();

private:
    // Submit to Cluster with the first profile; the run's folder once sbatch took it.
    QString submit();
    // Waits for the study's round that finds nothing of it queued.
    bool watchedToEnd(const QString &folder, int timeout = 180000);
    // QStatusBar::currentMessage() gives the temporary message alone, so this is empty when none
    // is shown.
    QString statusText() const { return m_window->statusBar()->currentMessage(); }
    // Cells of the Results window that show a file, and those marked.
    QPair<int, int> shownAndMarked() const;

    QString m_work;
    QString m_sshConfig;
    // Declared before m_window, so the window is destroyed first if a failed check ends the test
    // early, while the profile's settings still exist.
    std::unique_ptr<TestProfile> m_profile;
    std::unique_ptr<Quenlor> m_window;
    ScriptedPrompts *m_prompts = nullptr;
    // Found as a child of the window, which owns it, so the pointer is dead once m_window is
    // reset.
    RemoteController *m_remote = nullptr;
    // Grows through the whole test and is not cleared: submit() and the rerun check tell a new
    // submission by the list's size.
    QList<SubmitOutcome> m_submitted;
    // Cleared before the rerun and before the slow study, so that a finished round of an earlier
    // step cannot satisfy the next wait.
    QList<RoundOutcome> m_rounds;
};

void TestRemoteWindow::initTestCase()
{
    m_work = qEnvironmentVariable("QUENLOR_TEST_WORK");
    m_sshConfig = qEnvironmentVariable("QUENLOR_TEST_SSH_CONFIG");
    // A skip in initTestCase() makes Qt Test skip the test functions too, so the scenario can rely
    // on both values being set.
    if (m_work.isEmpty() || m_sshConfig.isEmpty())
        QSKIP("needs the sshd and Slurm of remotewindow.sh");
}

QString TestRemoteWindow::submit()
{
    // Remembered before the action runs, since the outcome is recognised only by the list growing
    // past this size; a failed submission counts as an outcome as well.
    const qsizetype before = m_submitted.size();
    // The answer has to be queued before the action is triggered, because the dialog asks for it
    // while it opens. It accepts only with the loopback profile selected, so a study cannot go out
    // under another one.
    m_prompts->dialogAnswers.enqueue([](QDialog &dialog) {
        auto *profiles = dialog.findChild<QComboBox *>("SC_CBX_Profile");
        return profiles && profiles->currentText() == "loopback" ? int(QDialog::Accepted)
                                                                 : int(QDialog::Rejected);
    });
    // The action is found by its object name; a missing or disabled one gives an empty folder,
    // which the callers check for.
    QAction *action = m_window->findChild<QAction *>("actionSubmit_to_Cluster");
    if (!action || !action->isEnabled())
        return {};
    action->trigger();
    if (!QTest::qWaitFor([&] { return m_submitted.size() > before; }, 120000))
        return {};
    const SubmitOutcome &outcome = m_submitted.constLast();
    if (!outcome.error.isEmpty())
        qWarning() << outcome.error;
    // An error is printed above and then turned into an empty folder, so callers have one thing to
    // test.
    return outcome.error.isEmpty() ? outcome.folder : QString();
}

bool TestRemoteWindow::watchedToEnd(const QString &folder, int timeout)
{
    return QTest::qWaitFor(
        [&] {
            // All four conditions are needed: a round may still be under way, the controller may
            // follow another study, and before the first round there is no last element to ask.
            return !m_remote->busy() && m_remote->folder() == folder && !m_rounds.isEmpty() &&
                   m_rounds.constLast().finished();
        },
        timeout);
}

QPair<int, int> TestRemoteWindow::shownAndMarked() const
{
    // Without a Results window both counts stay 0, which fails the comparisons instead of
    // crashing.
    auto *results = m_window->findChild<ResultsWindow *>();
    QPair<int, int> counts{0, 0};
    if (!results)
        return counts;
    QTableWidget *grid = results->grid();
    for (int row = 0; row < grid->rowCount(); ++row)
        for (int column = 0; column < grid->columnCount(); ++column) {
            // QTableWidget gives null for a cell that was never filled, and cells without a
            // JobRole value belong to no job.
            const QTableWidgetItem *item = grid->item(row, column);
            if (!item || !item->data(ResultsWindow::JobRole).isValid())
                continue;
            // The file must exist and lie below a results folder, so a picture found at some other
            // path does not pass for one that came back from the cluster.
            if (item->data(ResultsWindow::ExistsRole).toBool() &&
                item->data(ResultsWindow::PathRole).toString().contains("/results/"))
                ++counts.first;
            // Counted apart from the file, so one cell can add to both numbers or to neither.
            if (!item->data(ResultsWindow::MarkRole).toString().isEmpty())
                ++counts.second;
        }
    return counts;
}

void TestRemoteWindow::submitWatchRerunCancelDelete()
{
    m_profile = std::make_unique<TestProfile>();
    // The same two run directories exist under both prefixes; the path map below turns the local
    // one into the remote one. Their names hold a space, so each quoting step on the way is
    // exercised too.
    const QString local = m_work + "/window-local";
    const QString remote = m_work + "/window-remote";
    for (const QString &dir :
         QStringList{local + "/run a", local + "/run b", remote + "/run a", remote + "/run b"})
        QVERIFY(QDir().mkpath(dir));
    // Run b fails on loop 2 until it is mended; a slow study sleeps first.
    const QString animator = writtenFile(m_work + "/window-animator",
                                         "#!/bin/sh\n"
                                         "[ -e '" +
                                             m_work.toUtf8() +
                                             "/slow' ] && sleep 120\n"
                                             "if [ ! -e '" +
                                             m_work.toUtf8() +
                                             "/mended' ] && grep -q 'run b' \"$2\" "
                                             "&& grep -q L2 \"$2\"; then\n"
                                             "    echo 'animator: cannot run L2 in run b' >&2\n"
                                             "    exit 3\n"
                                             "fi\n"
                                             "exec '" +
                                             qgetenv("STANDIN_PATH") + "' \"$@\"\n",
                                         true);
    QVERIFY(!animator.isEmpty());

    ClusterProfile profile;
    profile.name = "loopback";
    profile.destination = "cluster";
    profile.sshConfig = m_sshConfig;
    profile.remoteBase = m_work + "/window-base";
    profile.animator = animator;
    profile.pathMap = {{local, remote}};
    // The shortest interval allowed, since each wait for a round takes at least one poll.
    profile.pollSeconds = minimumPollSeconds;
    QVERIFY(QDir().mkpath(m_profile->settingsDir()));
    // A result that tests true here is a failure. The profile is on disk before the window is made
    // and before the dialog offers its profiles.
    QVERIFY(!writeClusterProfiles(clusterProfilesPath(m_profile->settingsDir()), {profile}));

    m_window = makeTestWindow(m_prompts);
    m_remote = m_window->findChild<RemoteController *>();
    QVERIFY(m_remote);
    connect(m_remote, &RemoteController::submitted, this,
            [this](const SubmitOutcome &outcome) { m_submitted.append(outcome); });
    connect(m_remote, &RemoteController::roundDone, this,
            [this](const RoundOutcome &round) { m_rounds.append(round); });

    // Two run directories by three loops, opened as a state file.
    const QString session = writtenFile(m_work + "/window.ses", "tit tex Title\nwri png pictures/p.png\n");
    QVERIFY(!session.isEmpty());
    Setup setup;
    setSession(setup, session, m_window->commandSettings());
    // Two directories by three loops make 6 jobs: 1 to 3 in run a, 4 to 6 in run b. Loop L2 in run
    // b is therefore job 5, the one that fails and whose log is read below.
    fillLoops(setup.table, {{"L1", "pictures/p1.png"}, {"L2", "pictures/p2.png"}, {"L3", "pictures/p3.png"}});
    setup.directories = {local + "/run a", local + "/run b"};
    setup.pause = false;
    const QString state = m_work + "/window.qxml";
    QVERIFY(writeBytes(state, guiStateToXml(guiStateOf(setup, false))));
    QVERIFY(m_window->loadGUISettings(state));

    // Submitted in two arrays, watched until nothing is queued.
    const QString folder = submit();
    QVERIFY(!folder.isEmpty());
    // The run's folder lies directly in the profile's store; cleanPath() brings both sides to the
    // same spelling.
    QCOMPARE(QFileInfo(folder).absolutePath(), QDir::cleanPath(runsStoreDir(m_profile->settingsDir())));
    QCOMPARE(m_submitted.constLast().jobs, 6);
    QCOMPARE(m_submitted.constLast().sbatchCalls, 2);
    QVERIFY(watchedToEnd(folder));
    QVERIFY2(statusText().contains("6 jobs: 5 done, 1 failed"), qPrintable(statusText()));
    QVERIFY2(statusText().contains("5 result files here"), qPrintable(statusText()));
    QVERIFY(m_prompts->messages().isEmpty());
    QVERIFY(readBytes(folder + "/logs/5.log").contains("cannot run L2 in run b"));
    // The mirror keeps files under their full path on the cluster, so the remote prefix follows
    // the mirror's own path.
    QVERIFY(QFileInfo(resultsMirror(folder) + remote + "/run a/pictures/p2.png").isFile());

    // The Results window shows what came back and marks the failed job.
    QVERIFY(m_window->showResults());
    // Each job writes one picture: five came back, and the sixth cell is the failed job's, marked.
    QCOMPARE(shownAndMarked(), qMakePair(5, 1));

    // The Runs window knows the study, and its Rerun Failed goes to the cluster.
    QVERIFY(m_window->showRuns());
    RunsWindow *runs = m_window->runsWindow();
    QTRY_VERIFY_WITH_TIMEOUT(runs->selectRun(folder), 20000);
    // Reads from the current row, so a run must have been selected first.
    const auto cell = [runs](int column) {
        return runs->runsTable()
            ->model()
            ->index(runs->runsTable()->currentIndex().row(), column)
            .data()
            .toString();
    };
    // This column holds 1 while job 5 has failed and 0 after its rerun.
    QCOMPARE(cell(4), QString("1"));
    QVERIFY(!cell(6).isEmpty()); // its duration
    // From now on the script lets L2 in run b through, so the rerun can succeed.
    QVERIFY(writeBytes(m_work + "/mended", ""));
    m_rounds.clear();
    QVERIFY(runs->rerunFailed());
    // No local jobs exist, which shows that the rerun did not start on this machine.
    QVERIFY(!m_window->localJobs());
    QTRY_COMPARE_WITH_TIMEOUT(m_submitted.size(), 2, 120000);
    QCOMPARE(m_submitted.constLast().error, QString());
    QCOMPARE(m_submitted.constLast().jobs, 1);
    QVERIFY(watchedToEnd(folder));
    QVERIFY(allDone(readJobs(folder).jobs));
    QVERIFY2(statusText().contains("6 jobs: 6 done"), qPrintable(statusText()));
    // Two ids from the first submission and one from the rerun.
    QCOMPARE(readRemoteRecord(folder)->jobIds.size(), 3);
    const RunInfo info = *readRunInfo(folder).info;
    QCOMPARE(info.reruns.size(), 1);
    QVERIFY(!info.reruns.at(0).ended.isEmpty());
    QCOMPARE(shownAndMarked(), qMakePair(6, 0));
    QVERIFY(runs->selectRun(folder));
    QTRY_COMPARE(cell(4), QString("0"));

    // A slow study cancelled from the menu: nothing of it stays queued, and
    // Delete then asks the plain question.
    QVERIFY(writeBytes(m_work + "/slow", ""));
    m_rounds.clear();
    const QString slow = submit();
    QVERIFY(!slow.isEmpty());
    QVERIFY(QTest::qWaitFor([&] { return !m_rounds.isEmpty() && !m_remote->busy(); }, 60000));
    QVERIFY(!m_rounds.constLast().queued.isEmpty());
    QVERIFY(m_window->findChild<QAction *>("actionCancel_Cluster_Study")->isEnabled());
    m_window->findChild<QAction *>("actionCancel_Cluster_Study")->trigger();
    QVERIFY(watchedToEnd(slow, 60000));
    QVERIFY(readRemoteRecord(slow)->queued.isEmpty());
    // Cancelled jobs must not count as done, though nothing of them is queued any more.
    QVERIFY(!allDone(readJobs(slow).jobs));
    runs->refresh();
    QTRY_VERIFY_WITH_TIMEOUT(runs->selectRun(slow), 20000);
    // Queued first, because deleteRun() asks its question before it returns.
    m_prompts->messageAnswers.enqueue(QMessageBox::Yes);
    QVERIFY(runs->deleteRun());
    QVERIFY(m_prompts->messages().constLast().message.text.startsWith("Delete the run in"));
    QVERIFY(m_prompts->messages().constLast().message.informativeText.contains(profile.remoteBase));
    QVERIFY(!QFileInfo::exists(slow));

    // One still queued: Delete asks to cancel it, cancels and deletes.
    const QString queued = submit();
    QVERIFY(!queued.isEmpty());
    // Read now, because the record goes with the folder and the ids are needed afterwards to
    // search the queue.
    const QStringList ids = readRemoteRecord(queued)->jobIds;
    QCOMPARE(ids.size(), 2);
    QVERIFY(QTest::qWaitFor([&] { return !m_remote->busy(); }, 60000));
    runs->refresh();
    QTRY_VERIFY_WITH_TIMEOUT(runs->selectRun(queued), 20000);
    // Compared again after the deletion, so a second question at any point would fail the test.
    const qsizetype asked = m_prompts->messages().size();
    m_prompts->messageAnswers.enqueue(QMessageBox::Yes);
    QVERIFY(runs->deleteRun());
    QCOMPARE(m_prompts->messages().size(), asked + 1);
    QVERIFY(m_prompts->messages().constLast().message.text.contains("may still be queued or running"));
    // Here the cancel comes before the deletion, so the folder may outlive the call for a while
    // and the check is retried.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(queued), 60000);
    QCOMPARE(m_prompts->messages().size(), asked + 1);
    QVERIFY(m_remote->folder().isEmpty());
    // Slurm prints the job id for %A and the array's base id for %F, so an array is found by its
    // base id whichever of its tasks is listed.
    const auto inQueue = [&ids] {
        QProcess squeue;
        squeue.start("squeue", {"-h", "-o", "%A %F"});
        squeue.waitForFinished(30000);
        const QByteArray out = squeue.readAllStandardOutput();
        for (const QString &id : ids)
            if (out.contains(id.toUtf8()))
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!inQueue(), 30000);

    // The first study is still whole; the window followed none after the delete.
    QVERIFY(allDone(readJobs(folder).jobs));
    // Ends the window while the profile is still there; m_remote must not be used after this.
    m_window.reset();
}

QTEST_MAIN(TestRemoteWindow)
#include "tst_remotewindow.moc"
