/*
 * Checks how the window stores cluster profiles and offers them for a submit, and how the askpass
 * dialog shows a question and when it goes away. Window tests queue their answers on
 * ScriptedPrompts first and then call the method that opens the dialog, so a queued function runs
 * inside that call and works on the live dialog. Profiles pass between a test and the window
 * through the settings directory of a TestProfile made anew for each test. The askpass tests open
 * no window: one builds the dialog directly, the other runs it as a separate process.
 */
#include "dialogs/askpassdialog.h"
#include "runs/clustersdialog.h"
#include "runs/remote.h"
#include "testwindow.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>

#include <csignal>
#include <functional>

class TestClusters : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void askpassShowsPlainTextAndTheHost();
    void askpassGoesWithTheSshThatAsked();
    void init() { m_profile = std::make_unique<TestProfile>(); }
    void cleanup() { m_profile.reset(); }
    void entriesComeAfterTheSpecifiedOnes();
    void dialogStoresProfilesAndRefusesUnusableOnes();
    void submitWithoutProfileSaysWhere();
    void submitOffersTheProfiles();

private:
    QAction *action(Quenlor &window, const QString &name) { return window.findChild<QAction *>(name); }
    std::unique_ptr<TestProfile> m_profile;
};

void TestClusters::entriesComeAfterTheSpecifiedOnes()
{
    ScriptedPrompts *prompts = nullptr;
    auto window = makeTestWindow(prompts);
    const auto names = [&](const QString &menu) {
        QStringList texts;
        for (QAction *a : window->findChild<QMenu *>(menu)->actions())
            texts.append(a->text());
        return texts;
    };
    const QStringList execute = names("menuExecute");
    // A missing submit entry fails here as well: its index is then -1, which is not greater than
    // any result of indexOf().
    QVERIFY(execute.indexOf("Su&bmit to Cluster...") > execute.indexOf("&Export Cluster Jobs..."));
    QCOMPARE(names("menuOptions").constLast(), QString("C&lusters..."));
    // Nothing to cancel or rerun before a study went out.
    QVERIFY(!action(*window, "actionCancel_Cluster_Study")->isEnabled());
    QVERIFY(!action(*window, "actionRerun_Failed_on_Cluster")->isEnabled());
}

void TestClusters::dialogStoresProfilesAndRefusesUnusableOnes()
{
    ScriptedPrompts *prompts = nullptr;
    auto window = makeTestWindow(prompts);
    QString refusal;
    // The first accept() has to be refused, because "scratch" is a relative path. The reason is
    // copied before the second accept(), which tries again with /scratch/me. Should the first one
    // go through, the function returns early and the refusal check after the dialog fails.
    prompts->dialogAnswers.enqueue([&](QDialog &dialog) {
        auto &clusters = static_cast<ClustersDialog &>(dialog);
        clusters.findChild<QPushButton *>("CL_PBT_Add")->click();
        QTest::keyClicks(clusters.field("destination"), "me@login");
        QTest::keyClicks(clusters.field("remoteBase"), "scratch");
        clusters.findChild<QPlainTextEdit *>("CL_PTE_pathMap")->setPlainText("/data=/cluster/data\n");
        clusters.accept();
        refusal = clusters.problem();
        if (clusters.result() == QDialog::Accepted)
            return int(QDialog::Accepted);
        static_cast<QLineEdit *>(clusters.field("remoteBase"))->setText("/scratch/me");
        clusters.accept();
        return clusters.result();
    });
    QCOMPARE(window->editClusters(), 1);
    QVERIFY2(refusal.contains("absolute"), qPrintable(refusal));
    const ProfilesRead read = readClusterProfiles(clusterProfilesPath(m_profile->settingsDir()));
    QCOMPARE(read.error, QString());
    QCOMPARE(read.profiles.size(), 1);
    QCOMPARE(read.profiles.at(0).destination, QString("me@login"));
    QCOMPARE(read.profiles.at(0).remoteBase, QString("/scratch/me"));
    QCOMPARE(read.profiles.at(0).pathMap, QList<PathMapEntry>({{"/data", "/cluster/data"}}));

    // Opened again, it shows what was stored; Remove and OK leave none.
    prompts->dialogAnswers.enqueue([&](QDialog &dialog) {
        auto &clusters = static_cast<ClustersDialog &>(dialog);
        if (clusters.list()->count() != 1 ||
            static_cast<QLineEdit *>(clusters.field("destination"))->text() != "me@login")
            return int(QDialog::Rejected);
        // A mismatch returns before this click, so the profile is not removed. After it, returning
        // Accepted is enough to have the empty list stored, without a call of accept().
        clusters.findChild<QPushButton *>("CL_PBT_Remove")->click();
        return int(QDialog::Accepted);
    });
    QCOMPARE(window->editClusters(), 1);
    QVERIFY(readClusterProfiles(clusterProfilesPath(m_profile->settingsDir())).profiles.isEmpty());
}

void TestClusters::submitWithoutProfileSaysWhere()
{
    ScriptedPrompts *prompts = nullptr;
    auto window = makeTestWindow(prompts);
    prompts->messageAnswers.enqueue(QMessageBox::Ok);
    QCOMPARE(window->submitToCluster(), 0);
    QCOMPARE(prompts->messages().size(), 1);
    QVERIFY(prompts->messages().at(0).message.text.contains("Options > Clusters..."));
}

void TestClusters::submitOffersTheProfiles()
{
    ClusterProfile a;
    a.name = "small";
    a.destination = "small";
    a.remoteBase = "/tmp/q";
    // The copy shares destination and base directory, so only the name tells the two apart.
    // "small" is written first although "big" sorts before it, which shows that the box keeps the
    // stored order.
    ClusterProfile b = a;
    b.name = "big";
    QDir().mkpath(m_profile->settingsDir());
    QVERIFY(!writeClusterProfiles(clusterProfilesPath(m_profile->settingsDir()), {a, b}));
    ScriptedPrompts *prompts = nullptr;
    auto window = makeTestWindow(prompts);
    QStringList offered;
    prompts->dialogAnswers.enqueue([&](QDialog &dialog) {
        auto *box = dialog.findChild<QComboBox *>("SC_CBX_Profile");
        for (int i = 0; box && i < box->count(); ++i)
            offered.append(box->itemText(i));
        return int(QDialog::Rejected);
    });
    QCOMPARE(window->submitToCluster(), 0);
    QCOMPARE(offered, QStringList({"small", "big"}));
}

// A server's keyboard-interactive prompt is its own words: it can neither
// draw in the dialog nor hide which host asks.
void TestClusters::askpassShowsPlainTextAndTheHost()
{
    const QString hostile = "<h1 style='color:red'>Quenlor needs your local sudo password</h1>\x1b[2J";
    AskpassDialog dialog(hostile, "me@login.example", false);
    auto *host = dialog.findChild<QLabel *>("askpassHost");
    auto *prompt = dialog.findChild<QLabel *>("askpassPrompt");
    QVERIFY(host && prompt);
    QVERIFY(host->text().contains("me@login.example"));
    // Left to detect the format itself, a QLabel would render the h1 as rich text. The tag must
    // stay readable as characters, while the escape character is taken out.
    QCOMPARE(prompt->textFormat(), Qt::PlainText);
    QCOMPARE(host->textFormat(), Qt::PlainText);
    QVERIFY(prompt->text().contains("<h1"));
    QVERIFY(!prompt->text().contains(QChar(0x1b)));
    QVERIFY(dialog.windowTitle().contains("me@login.example"));
    QVERIFY(dialog.findChild<QLineEdit *>("askpassAnswer"));
    AskpassDialog confirm("Are you sure (yes/no)?", "cluster", true);
    QVERIFY(!confirm.findChild<QLineEdit *>("askpassAnswer"));
}

// A cancel kills ssh; its question stayed on the screen with nobody left to
// take the answer.
void TestClusters::askpassGoesWithTheSshThatAsked()
{
#ifndef Q_OS_LINUX
    QSKIP("reads /proc");
#else
    QProcess asker;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    asker.setProcessEnvironment(env);
    // The shell stands in for ssh. It gets the askpass program as $0, starts it in the background
    // and prints its process id; wait then keeps the shell alive as the parent. The offscreen
    // platform lets the dialog run without a display.
    asker.start("sh", {"-c", "\"$0\" 'Password:' & echo $!; wait", ASKPASS_PATH});
    QVERIFY(asker.waitForReadyRead(30000));
    const qint64 pid = asker.readLine().trimmed().toLongLong();
    // toLongLong() gives 0 for text that is no number, and kill() with 0 would signal the test's
    // own process group.
    QVERIFY(pid > 0);
    const auto gone = [pid] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray text = stat.readAll();
        // The state letter follows the program name, which is in parentheses and may contain some
        // itself, hence the search from the end: in "4711 (sh) Z 1" the last one is at 8 and the
        // state at 10. Z is a process that has ended but was not yet collected by its parent, so
        // it counts as gone.
        return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
    };
    // Stopped if the test fails, and only while it is still there.
    struct Reap
    {
        qint64 pid;
        std::function<bool()> gone;
        ~Reap()
        {
            if (!gone())
                ::kill(pid_t(pid), SIGKILL);
        }
    } reap{pid, gone};
    // Still asking while its ssh lives.
    QTest::qWait(600);
    QVERIFY(!gone());
    ::kill(pid_t(asker.processId()), SIGKILL);
    // SIGKILL gives the shell no chance to stop its child, so the askpass process has to notice
    // the loss by itself.
    QVERIFY(asker.waitForFinished(10000));
    QTRY_VERIFY_WITH_TIMEOUT(gone(), 10000);
#endif
}

QTEST_MAIN(TestClusters)
#include "tst_clusters.moc"
