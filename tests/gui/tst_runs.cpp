/*
 * Tests the main window's run, export and results features by driving real widgets and then
 * checking what comes out. A test sets environment variables first, builds the window on a
 * temporary profile, and queues the answers the coming dialogs will take. It then triggers an
 * action and inspects three things: the recorded prompts, the bytes written to the output buffer,
 * and the files left in the profile. Answers are queued before the action because the dialogs are
 * answered while it runs. Profile, window and buffer are shared as members, and are renewed or
 * closed around each test and data row.
 */
#include "files/recentstore.h"
#include "main/quenlor.h"
#include "results/resultswindow.h"
#include "runs/animatorchannel.h"
#include "runs/jobs.h"
#include "runs/localjobs.h"
#include "runs/runengine.h"
#include "runs/runstore.h"
#include "scriptedprompts.h"
#include "testenvironment.h"
#include "testwindow.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

namespace {

// Returns the path so that a call can be nested where a file name is wanted, or an empty string if
// the file can't be opened. The QFile closes on return, so the text is on disk before the caller
// uses the path.
QString writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(text);
    return path;
}

// The text goes in unescaped, so callers can pass markup such as <b> and <br/> as part of the
// expected message.
QString errorSpan(const QString &text)
{
    return "<span style=\"font-size:10pt; color:#aa0000\">" + text + "</span>";
}

} // namespace

// Qt Test calls the private slots as tests, and a slot ending in _data supplies the rows for the
// test it is named after. Helpers therefore stay outside the slots section, or they would be run
// as tests too.
class TestRuns : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void hostedRunUsesEveryLoopAndRow();
    void overwriteQuestion_data();
    void overwriteQuestion();
    void runFailures_data();
    void runFailures();
    void noFreeSlot();
    void refusedDirectory_data();
    void refusedDirectory();
    void clearAnimator_data();
    void clearAnimator();
    void browseForAnimator();
    void exportClusterJobs();
    void resultsNameTheVariables();
    void resultsFollowTheSession();
    void newFolderChooserTakesANewName();
    void exportRefusals_data();
    void exportRefusals();
    void closingWithJobsRunningEndsTheRecord();

private:
    // Declared before the window, so that default destruction also removes the window first, while
    // its profile still exists.
    std::unique_ptr<TestProfile> m_profile;
    std::unique_ptr<Quenlor> m_window;
    // Null until makeWindow() has run, which has it filled in by makeRunWindow(). Answers can only
    // be queued after that call, and nothing here deletes the object.
    ScriptedPrompts *m_prompts = nullptr;
    // Stands in for standard output: session text the window sends is compared here byte for byte.
    QBuffer m_out;

    // Environment variables that choose the mode are set before this call. With no executables the
    // profile offers none to run; a given path turns up in the Animator box whether or not the
    // file exists.
    void makeWindow(const QStringList &executables = {})
    {
        m_window = makeRunWindow(*m_profile, executables, m_prompts, m_out);
    }
    // "rea ses" rows: one per line; two loops, the second with "<value>2".
    void loadTwoLoops()
    {
        const QString path = writeFile(m_profile->filePath("run.ses"), "$ c\nrea ses a.ses\nrea ses b.ses\n");
        m_window->loadSessionFile(path);
        const LooperProbe t = table();
        // Loop indices count from 0: loading the file fills loop 0 with a.ses and b.ses, and this
        // adds loop 1, which messages call loop 2.
        t.setLoop(1, {"a2.ses", "b2.ses"});
    }
    // Three rows (title, picture, number), two loops, one run directory.
    void loadStudy();
    // Gives null when no child of type T has this object name, so the names used in the tests must
    // stay in step with the window's own.
    template <typename T> T *child(const char *name) const
    {
        return m_window->findChild<T *>(QString::fromLatin1(name));
    }
    LooperProbe table() const { return looperTable(*m_window); }
    // Directories are listed as well as files, so anything left under a temporary session name
    // counts. A settings directory that doesn't exist gives an empty list.
    QStringList slotFiles() const
    {
        return QDir(m_profile->settingsDir()).entryList({"tmpSesFile*"}, QDir::Files | QDir::Dirs);
    }
};

// Qt Test calls this before each data row as well, so no row sees recent files or settings left by
// the one before.
void TestRuns::init()
{
    m_profile = std::make_unique<TestProfile>();
}

// Runs after a failed test too. The window goes first because it was handed both the buffer and
// the profile. The variables are unset so that hosted mode and the long job delay don't carry over
// into the next test.
void TestRuns::cleanup()
{
    m_window.reset();
    m_out.close();
    m_profile.reset();
    qunsetenv("GNS_APPLICATION");
    qunsetenv("ANIMATOR_STANDIN_DELAY_MS");
}

// In hosted mode the session text goes to the output buffer rather than to a started executable,
// so the whole run can be compared as one string.
void TestRuns::hostedRunUsesEveryLoopAndRow()
{
    qputenv("GNS_APPLICATION", "");
    makeWindow();
    loadTwoLoops();
    // Hiding a row only affects the display: the expected text below still holds b.ses and b2.ses.
    table().setRowHidden(1, true);
    // Switched off so that the second loop's text follows directly after the first loop's pause,
    // with no reset commands in between.
    child<QAction>("actionReset_before_loop")->setChecked(false);
    runToEnd(*m_window);

    // Each loop, the last included, ends by reading the pause session from the settings directory.
    // The path is quoted in the command.
    const QByteArray read = "rea ses '" + m_profile->settingsDir().toLocal8Bit() + "/pause.ses'\n";
    QCOMPARE(m_out.data(),
             "$ c\nrea ses a.ses\nrea ses b.ses\n" + read + "$ c\nrea ses a2.ses\nrea ses b2.ses\n" + read);
    auto *bar = child<QProgressBar>("QNL05_PBR_Process");
    QCOMPARE(bar->maximum(), 6);
    // The bar returns to 0 at the end of the run while its maximum stays.
    QCOMPARE(bar->value(), 0);
    QVERIFY(m_prompts->asked.isEmpty());
}

void TestRuns::overwriteQuestion_data()
{
    QTest::addColumn<QString>("secondFile");
    QTest::addColumn<int>("answer"); // NoButton: no question expected
    QTest::addColumn<bool>("runs");

    QTest::newRow("distinct files, no question") << "q.png" << int(QMessageBox::NoButton) << true;
    // p.png is also the value loaded for loop 1, so both loops would write one file. With q.png
    // the names differ and the run starts unasked.
    QTest::newRow("same file, run anyway") << "p.png" << int(QMessageBox::Yes) << true;
    QTest::newRow("same file, not run") << "p.png" << int(QMessageBox::No) << false;
}

void TestRuns::overwriteQuestion()
{
    QFETCH(QString, secondFile);
    QFETCH(int, answer);
    QFETCH(bool, runs);

    qputenv("GNS_APPLICATION", "");
    makeWindow();
    m_window->loadSessionFile(writeFile(m_profile->filePath("pics.ses"), "wri png p.png\n"));
    table().setLoop(1, {secondFile});
    // An answer is queued only where a question is due; the count below then shows whether one was
    // asked.
    if (answer != QMessageBox::NoButton)
        m_prompts->messageAnswers.enqueue(QMessageBox::StandardButton(answer));
    runToEnd(*m_window);

    QCOMPARE(m_prompts->messages().size(), answer == QMessageBox::NoButton ? 0 : 1);
    if (answer != QMessageBox::NoButton) {
        const Message asked = m_prompts->messages().constFirst().message;
        QCOMPARE(asked.buttons, QMessageBox::Yes | QMessageBox::No);
        // The text counts loops from 1, so table indices 0 and 1 appear as loops 1 and 2.
        QVERIFY(asked.informativeText.contains(
            "loops 1 and 2 both write p.png: the second overwrites the first"));
    }
    // Answering No stops the whole run, not just the loop that would overwrite: not even the first
    // "wri png" is sent.
    QCOMPARE(m_out.data().contains("wri png"), runs);
}

void TestRuns::runFailures_data()
{
    QTest::addColumn<QString>("executable"); // in the test profile
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("after"); // after the path
    // The directory "gone" is never made, so the path leads nowhere.
    QTest::newRow("missing") << "gone/anim.exe"
                             << "EXE File doesn't exists"
                             << "";
    // This file exists but has no execute permission, which separates "can't be started" from
    // "doesn't exist".
    QTest::newRow("cannot start") << "notes.txt"
                                  << "EXE File can't be started"
                                  << "";
#ifdef Q_OS_UNIX
    // Starts properly and then exits with 3, so the failure is only noticed while waiting for the
    // program to report in. It is a shell script, hence Unix only.
    QTest::newRow("ends before it reports in") << "ends"
                                               << "EXE File ended before it started the session"
                                               << " (exit code 3)";
#endif
}

// Both helper files are made for every row, and the row's executable column picks the path to run.
// The missing file simply matches neither.
void TestRuns::runFailures()
{
    QFETCH(QString, executable);
    QFETCH(QString, what);
    QFETCH(QString, after);
    writeFile(m_profile->filePath("ends"), "#!/bin/sh\nexit 3\n");
    QFile(m_profile->filePath("ends")).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeFile(m_profile->filePath("notes.txt"), "not a program\n");
    QFile(m_profile->filePath("notes.txt")).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const QString path = m_profile->filePath(executable);
    makeWindow({path});
    // The box shows the stored path even for the missing file; whether it can run is only found
    // out at the start of the run.
    QCOMPARE(child<QComboBox>("FE_CBX_Animator_EXE")->currentText(), path);
    loadTwoLoops();
    m_prompts->messageAnswers.enqueue(QMessageBox::Ok);
    runToEnd(*m_window);

    QCOMPARE(m_prompts->asked.size(), 1);
    const Message &message = m_prompts->asked.constFirst().message;
    QCOMPARE(message.icon, QMessageBox::Warning);
    QCOMPARE(message.windowIcon, QStringLiteral(":/images/images/startjob.ico"));
    QCOMPARE(message.buttons, QMessageBox::Ok);
    // For the "ends" row the bold part reads as the path followed by " (exit code 3)", because the
    // suffix goes inside the <b> element. The other rows have an empty suffix.
    QCOMPARE(message.text, errorSpan("Error : " + what + "<br/><b>" + path + after +
                                     "</b><br/>Please check file and try again"));
    // The temporary session file went again, and nothing reached standard output.
    QVERIFY(slotFiles().isEmpty());
    QVERIFY(m_out.data().isEmpty());
    QCOMPARE(child<QProgressBar>("QNL05_PBR_Process")->value(), 0);
}

// Every temporary session name is taken, so the run must give up with one message instead of
// reusing or waiting for a slot.
void TestRuns::noFreeSlot()
{
    QDir().mkpath(m_profile->settingsDir());
    // Creating "held" below the slot's path makes the path itself a directory that isn't empty. It
    // can neither be opened as a file nor removed like one.
    for (int slot = 0; slot < tempSlotCount; ++slot)
        QVERIFY(QDir().mkpath(tempSessionFile(m_profile->settingsDir(), slot) + "/held"));
    // This executable is never created, yet the message expected is the one about the session
    // file: the slot is claimed before the executable is looked at.
    makeWindow({m_profile->filePath("anim.exe")});
    loadTwoLoops();
    m_prompts->messageAnswers.enqueue(QMessageBox::Ok);
    runToEnd(*m_window);
    QCOMPARE(m_prompts->asked.size(), 1);
    QCOMPARE(m_prompts->asked.constFirst().message.text,
             errorSpan("Error : Can't create temp Session File <br/>"));
    QCOMPARE(m_prompts->asked.constFirst().message.windowIcon,
             QStringLiteral(":/images/images/startjob.ico"));
}

void TestRuns::refusedDirectory_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("quote") << "it's"
                           << "/w/it's";
    // Written into a session as it stands, this name would put "opt ses pau" on a line of its own,
    // as a command. The message shows the break as a backslash and an n, so the name stays on one
    // line.
    QTest::newRow("line break") << "a\nopt ses pau"
                                << "/w/a\\nopt ses pau";
}

// One bad directory refuses the run as a whole. The first row is valid, yet nothing may be sent
// for it either.
void TestRuns::refusedDirectory()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    qputenv("GNS_APPLICATION", "");
    makeWindow();
    loadTwoLoops();
    auto *dirs = child<QTableWidget>("DL_TBW_DirList");
    // The rows have to exist before setItem() can place anything in them. Column 0 holds the
    // directory's name and column 1 its parent, so "it's" under "/w" is reported as /w/it's.
    dirs->setRowCount(2);
    dirs->setItem(0, 0, new QTableWidgetItem("fine"));
    dirs->setItem(0, 1, new QTableWidgetItem("/w"));
    dirs->setItem(1, 0, new QTableWidgetItem(name));
    dirs->setItem(1, 1, new QTableWidgetItem("/w"));
    m_prompts->messageAnswers.enqueue(QMessageBox::Ok);
    runToEnd(*m_window);

    QCOMPARE(m_prompts->asked.size(), 1);
    const Message &message = m_prompts->asked.constFirst().message;
    QCOMPARE(message.icon, QMessageBox::Warning);
    QVERIFY2(message.text.contains("<b>" + shown + "</b>"), qPrintable(message.text));
    QVERIFY(m_out.data().isEmpty());
    QVERIFY(!QFile::exists(m_profile->settingsDir() + "pause.ses"));
}

void TestRuns::clearAnimator_data()
{
    QTest::addColumn<bool>("hosted");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("sent");
    QTest::newRow("ok") << true << int(QMessageBox::Ok) << true;
    QTest::newRow("ok, standalone too") << false << int(QMessageBox::Ok) << true;
    QTest::newRow("cancel") << true << int(QMessageBox::Cancel) << false;
    // NoButton plays a box closed without a choice, which must count as a refusal, like Cancel.
    QTest::newRow("closed") << true << int(QMessageBox::NoButton) << false;
}

void TestRuns::clearAnimator()
{
    QFETCH(bool, hosted);
    QFETCH(int, answer);
    QFETCH(bool, sent);
    // Left unset for the standalone row, which expects the same commands in the same buffer.
    if (hosted)
        qputenv("GNS_APPLICATION", "");
    makeWindow();
    m_prompts->messageAnswers.enqueue(QMessageBox::StandardButton(answer));
    child<QAction>("actionClear_Animator")->trigger();

    QCOMPARE(m_prompts->asked.size(), 1);
    const Message &message = m_prompts->asked.constFirst().message;
    QCOMPARE(message.icon, QMessageBox::Question);
    QCOMPARE(message.text,
             QStringLiteral("This button will <b>remove</b><br>all <b>Views/Presentation/Variables</b> "
                            "from Current Animator"));
    QCOMPARE(message.informativeText, QStringLiteral("<b>Are you sure?</b>"));
    QCOMPARE(message.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    // Compared in full, so the order of the commands counts too. {VA4DIR} is sent literally; the
    // window doesn't expand it.
    const QByteArray clear = "s[all]v[all]:xcm vie clo\n"
                             "s[all][std]v[all][std]p[all][std]:pre rem 1-100\n"
                             "s[all]v[all]:set var del all\n"
                             "s[all]v[all]:set pat del all\n"
                             "del slo all\n"
                             "xcm vie new mod\n"
                             "s[all][std]v[all][std]p[all][std]:rea ses \"{VA4DIR}/Sessions/options.ses\"\n";
    QCOMPARE(m_out.data(), sent ? clear : QByteArray());
}

void TestRuns::browseForAnimator()
{
    const QString old = writeFile(m_profile->filePath("old.sh"), "#!/bin/sh\n");
    const QString fresh = writeFile(m_profile->filePath("anim.bat"), "@echo off\n");
    makeWindow({old});
    auto *box = child<QComboBox>("FE_CBX_Animator_EXE");
    auto *run = child<QPushButton>("FE_PBT_RunSession");
    auto *runAction = child<QAction>("actionRun_Session_File");
    // Changing the index from code doesn't emit textActivated(), which QComboBox keeps for choices
    // made by the user. The signal is emitted by hand to reach the window's handler.
    auto activate = [box](int index) {
        box->setCurrentIndex(index);
        Q_EMIT box->textActivated(box->itemText(index));
    };
    // One known executable plus the "Browse.." entry, which sits last, at index 1 for now.
    QCOMPARE(box->count(), 2);
    QVERIFY(run->isEnabled());
    // Standalone: the menu command stays disabled, whatever the box holds.
    QVERIFY(!runAction->isEnabled());

    // Cancelled: nothing changes but the run button.
    m_prompts->fileAnswers.enqueue(QString());
    activate(1);
    QCOMPARE(m_prompts->asked.size(), 1);
    const auto &asked = m_prompts->asked.constFirst();
    QCOMPARE(asked.caption, QStringLiteral("Please select Animator Executable.."));
    QCOMPARE(asked.dir, m_window->lastDirectory());
#ifdef Q_OS_WIN
    QCOMPARE(asked.filter, QStringLiteral("Executable (*.EXE *.exe *.BAT *.bat)"));
#else
    // Programs carry no extension here: the first filter, the one shown, takes all files.
    QCOMPARE(asked.filter, QStringLiteral("All files (*);;Executable (*.EXE *.exe *.BAT *.bat)"));
#endif
    QCOMPARE(box->currentText(), QStringLiteral("Browse.."));
    QVERIFY(!run->isEnabled());
    QVERIFY(!runAction->isEnabled());
    // The lambda is called on the spot and keeps the store's bytes, so the next step can show that
    // choosing a known file leaves them as they were.
    const QByteArray storeBefore = [this] {
        QFile f(recentStorePath(m_profile->settingsDir()));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();

    // A file already known: it is selected, the list and the store stay.
    m_prompts->fileAnswers.enqueue(old);
    activate(1);
    QCOMPARE(box->count(), 2);
    QCOMPARE(box->currentText(), old);
    QVERIFY(run->isEnabled());
    QCOMPARE(m_window->lastDirectory(), QFileInfo(old).absolutePath());
    QCOMPARE(readRecentStore(recentStorePath(m_profile->settingsDir())).lists.executables, QStringList{old});
    {
        QFile f(recentStorePath(m_profile->settingsDir()));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), storeBefore);
    }

    // A new file: first and current item, stored last, ready to run.
    m_prompts->fileAnswers.enqueue(fresh);
    activate(1);
    QCOMPARE(box->count(), 3);
    QCOMPARE(box->itemText(0), fresh);
    QCOMPARE(box->currentIndex(), 0);
    QCOMPARE(box->itemText(2), QStringLiteral("Browse.."));
    // The two orders differ: the box shows the new file first, while the store appends it after
    // the old one.
    QCOMPARE(readRecentStore(recentStorePath(m_profile->settingsDir())).lists.executables,
             (QStringList{old, fresh}));
    QVERIFY(run->isEnabled());
    QVERIFY(!runAction->isEnabled());

    // Activating an executable enables the run, even one that has gone.
    QFile::remove(old);
    // Index 1 is now the old executable, since the new one took index 0 and moved "Browse.." to 2.
    // That is why the number of prompts stays at 3.
    activate(1);
    QCOMPARE(m_prompts->asked.size(), 3);
    QVERIFY(run->isEnabled());
    QVERIFY(!runAction->isEnabled());
}

void TestRuns::exportClusterJobs()
{
    // Nothing creates this program: an export only writes its path into the runner script and
    // doesn't start it.
    makeWindow({"/opt/animator/bin/animator"});
    loadTwoLoops();
    auto *dirs = child<QTableWidget>("DL_TBW_DirList");
    dirs->setRowCount(1);
    dirs->setItem(0, 0, new QTableWidgetItem("a"));
    dirs->setItem(0, 1, new QTableWidgetItem("/w"));
    const QString folder = m_profile->filePath("jobs");
    // The answers match the order of the dialogs: first the folder chooser, then the closing
    // message. The folder doesn't exist yet and is made by the export.
    m_prompts->fileAnswers.enqueue(folder);
    m_prompts->messageAnswers.enqueue(QMessageBox::Ok);
    auto *action = child<QAction>("actionExport_Cluster_Jobs");
    QCOMPARE(action->text(), QStringLiteral("&Export Cluster Jobs..."));
    // New entries come after the menu's own, the Results window last.
    const QList<QAction *> execute = child<QMenu>("menuExecute")->actions();
    QCOMPARE(execute.indexOf(action), execute.indexOf(child<QAction>("actionResults")) - 1);
    action->trigger();

    QCOMPARE(m_prompts->asked.size(), 2);
    QCOMPARE(m_prompts->asked.at(0).kind, QStringLiteral("newdir"));
    const Message &message = m_prompts->asked.at(1).message;
    QCOMPARE(message.icon, QMessageBox::Information);
    // Two loops in one run directory make two jobs.
    QCOMPARE(message.text, "2 jobs written to " + folder);
    QVERIFY(message.informativeText.contains(slurmCommand(folder)));
    QVERIFY(message.informativeText.contains(parallelCommand(folder, 2)));
    // Reads the folder back through readJobs(), so the export is checked against its own reader.
    // Job index 1 is the second loop, whose file is 0002.ses because file numbers start at 1.
    const JobsRead read = readJobs(folder);
    QCOMPARE(read.error, QString());
    QCOMPARE(read.jobs.size(), 2);
    QCOMPARE(read.jobs.at(1).job.directory, QStringLiteral("/w/a"));
    QFile job(folder + "/0002.ses");
    QVERIFY(job.open(QIODevice::ReadOnly));
    QVERIFY(job.readAll().contains("rea ses a2.ses\nrea ses b2.ses\n"));
    QFile runner(folder + "/run_one.sh");
    QVERIFY(runner.open(QIODevice::ReadOnly));
    QVERIFY(runner.readAll().contains("'/opt/animator/bin/animator'"));
    QVERIFY(m_out.data().isEmpty());

    // The Results window marks these jobs until another session is loaded.
    QCOMPARE(m_window->showResults(), 1);
    auto *results = m_window->findChild<ResultsWindow *>();
    QVERIFY(results);
    QCOMPARE(results->jobsFolder(), QDir(folder).absolutePath());
    results->close();
    // Loading even the same session file again drops the jobs folder and empties the grid of the
    // open Results window.
    loadTwoLoops();
    QCOMPARE(results->jobsFolder(), QString());
    QCOMPARE(results->grid()->columnCount(), 0);
    // The Cluster Jobs chooser opens at the folder last exported.
    m_prompts->fileAnswers.enqueue(QString());
    QCOMPARE(results->chooseJobsFolder(), 0);
    QCOMPARE(m_prompts->asked.constLast().dir, folder);
}

// The window closed with jobs running stopped them but left run.json
// without an end, as if the run went on.
void TestRuns::closingWithJobsRunningEndsTheRecord()
{
    // Twice the 30 seconds allowed below for the job to get going, so it is still busy when the
    // window is closed.
    qputenv("ANIMATOR_STANDIN_DELAY_MS", "60000");
    qputenv("ANIMATOR_STANDIN_NO_OUTPUTS", "1");
    qputenv("ANIMATOR_STANDIN_KEEP", m_profile->filePath("kept").toLocal8Bit());
    makeWindow({STANDIN_PATH});
    loadStudy();
    QCOMPARE(m_window->runJobs(), 1);
    QVERIFY(m_window->localJobs() && m_window->localJobs()->isRunning());
    const QString folder = m_window->localJobs()->folder();
    // Reads the status file anew on each call and gives an empty array while there is none, so it
    // can be polled until the job reports.
    const auto status = [&folder] {
        QFile file(folder + "/status/1");
        return file.open(QIODevice::ReadOnly) ? file.readLine().trimmed() : QByteArray();
    };
    QTRY_COMPARE_WITH_TIMEOUT(status(), "running", 30000);

    // Asked first: No keeps the window and its jobs.
    m_prompts->messageAnswers.enqueue(QMessageBox::No);
    QVERIFY(!m_window->close());
    QVERIFY(m_window->localJobs()->isRunning());
    QVERIFY(readRunInfo(folder).info->first.ended.isEmpty());
    // Two boxes appear this time, answered in the order queued: Yes to the running jobs, then
    // Discard.
    m_prompts->messageAnswers.enqueue(QMessageBox::Yes);
    m_prompts->messageAnswers.enqueue(QMessageBox::Discard);
    QVERIFY(m_window->close());
    // Checked straight after close() without polling, so the job must have stopped and its status
    // been written before close() returns.
    QCOMPARE(status(), "143");
    const RunInfoRead info = readRunInfo(folder);
    // Checked before the dereference below, with the read error as the failure text.
    QVERIFY2(info.info, qPrintable(info.error));
    QVERIFY(!info.info->first.ended.isEmpty());
    QCOMPARE(info.info->first.state, "cancelled");
}

void TestRuns::loadStudy()
{
    const QString path =
        writeFile(m_profile->filePath("study.ses"), "tit tex Run A\nwri png pictures/front.png\nani sta 1\n");
    m_window->loadSessionFile(path);
    const LooperProbe t = table();
    // The values go in row order: title, picture, number.
    t.setLoop(1, {"Run B", "pictures/front2.png", "2"});
    // Only the run directory is made, not "pictures" in it, so both pictures are missing until a
    // test writes one. The table row below joins the profile's path and "run" to this directory.
    QVERIFY(QDir(m_profile->path()).mkpath("run"));
    auto *dirs = child<QTableWidget>("DL_TBW_DirList");
    dirs->setRowCount(1);
    dirs->setItem(0, 0, new QTableWidgetItem("run"));
    dirs->setItem(0, 1, new QTableWidgetItem(m_profile->path()));
}

void TestRuns::resultsNameTheVariables()
{
    makeWindow();
    loadStudy();
    QCOMPARE(m_window->showResults(), 1);
    auto *results = m_window->findChild<ResultsWindow *>();
    QVERIFY(results);
    const QTableWidgetItem *header = results->grid()->horizontalHeaderItem(1);
    // Each row is shown as its number, the name taken from its command and the loop's value: "ani
    // sta 1" with the value 2 gives "3. sta: 2".
    QCOMPARE(header->text(), "Loop 2\n1. Title tex: Run B\n2. png: pictures/front2.png\n3. sta: 2");
    QVERIFY(header->toolTip().contains("3. sta: 2"));
    QVERIFY(results->grid()->item(0, 0)->toolTip().contains("1. Title tex: Run A"));

    // The page the window exports is the one quenlor-batch --report writes,
    // with the numbers the jobs wrote.
    QVERIFY(QDir(m_profile->path()).mkpath("run/results"));
    writeFile(m_profile->filePath("run/results/1.txt"), "energy 12.5\n");
    // A results file without a number covers the loop that has no response value, next to loop 1
    // with 12.5.
    writeFile(m_profile->filePath("run/results/2.txt"), "no number here\n");
    // {loop} is replaced by the loop number counted from 1, so loop 1 reads results/1.txt in the
    // run directory.
    results->setResponses({*parseResponse("energy=results/{loop}.txt")});
    m_prompts->fileAnswers.enqueue(m_profile->filePath("window.html"));
    QCOMPARE(results->exportReport(), 1);
    // The export goes on after exportReport() returns, so the page may only be read once it has
    // finished.
    QTRY_VERIFY(!results->exportingReport());
    // Gives the batch program the same variable names and values as the window's table; otherwise
    // the two pages could not be equal.
    const QString csv = writeFile(m_profile->filePath("loops.csv"),
                                  "Variable,Loop 1,Loop 2\n1. Title tex,Run A,Run B\n"
                                  "2. png,pictures/front.png,pictures/front2.png\n3. sta,1,2\n");
    QProcess batch;
    // The batch program is expected next to the test binary, so it has to be built into the same
    // directory.
    batch.start(QCoreApplication::applicationDirPath() + "/quenlor-batch",
                {"--report", m_profile->filePath("batch.html"), "--response", "energy=results/{loop}.txt",
                 "--loops", csv, "--dir", m_profile->filePath("run"), m_profile->filePath("study.ses")});
    QVERIFY(batch.waitForFinished(60000));
    QCOMPARE(batch.exitCode(), 1); // the pictures are missing
    const auto read = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // The contents are checked before the two pages are compared, because two files that can't be
    // read would both come back empty and match.
    const QByteArray page = read(m_profile->filePath("window.html"));
    QVERIFY(page.contains("3. sta: 2"));
    QVERIFY(!page.contains("Row 3"));
    QVERIFY(page.contains("<td class=\"n\">12.5</td>"));
    QVERIFY(page.contains("<svg"));
    QCOMPARE(page, read(m_profile->filePath("batch.html")));
}

void TestRuns::resultsFollowTheSession()
{
    qputenv("GNS_APPLICATION", "");
    makeWindow();
    loadStudy();
    QCOMPARE(m_window->showResults(), 1);
    auto *results = m_window->findChild<ResultsWindow *>();
    QVERIFY(results && results->isVisible());
    m_window->show();
    // The main window must be active before the run, or the check afterwards could not tell
    // whether updating the results had taken the focus.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));

    // A run brings the open window up to date where it stands.
    QVERIFY(QDir(m_profile->path()).mkpath("run/pictures"));
    QFile picture(m_profile->filePath("run/pictures/front.png"));
    QVERIFY(picture.open(QIODevice::WriteOnly) && picture.write("png") == 3);
    // Closing flushes the three bytes to disk before the run looks for the picture.
    picture.close();
    runToEnd(*m_window);
    QVERIFY(results->grid()->item(0, 0)->data(ResultsWindow::ExistsRole).toBool());
    // Gives a late activation request time to arrive, so the check doesn't pass merely by being
    // early.
    QTest::qWait(50);
    QCOMPARE(QApplication::activeWindow(), m_window.get());

    // Another session's results are not these.
    m_window->loadSessionFile(writeFile(m_profile->filePath("other.ses"), "wri png other.png\n"));
    QCOMPARE(results->grid()->columnCount(), 0);
    QCOMPARE(results->grid()->rowCount(), 0);
    QCOMPARE(results->windowTitle(), QStringLiteral("Results"));
    QVERIFY(m_prompts->asked.isEmpty());
}

// Uses the real dialog instead of scripted prompts. newDirectory() blocks until the dialog closes,
// so a timer started beforehand acts as the user from within the dialog's own event loop.
void TestRuns::newFolderChooserTakesANewName()
{
    const QString parent = m_profile->filePath("exports");
    QVERIFY(QDir().mkpath(parent));
    QStringList seen;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        // Records each modal window met, which lets the test check afterwards that no message box
        // came up on the way.
        seen.append(QString::fromLatin1(modal->metaObject()->className()));
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            box->reject(); // "Directory not found"
            return;
        }
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        // The name field is found by the object name it has in Qt's own file dialog. Any modal
        // window without it is closed, so the test can't hang.
        auto *name = dialog ? dialog->findChild<QLineEdit *>("fileNameEdit") : nullptr;
        if (!name) {
            modal->close();
            return;
        }
        name->setText("fresh");
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
        // Still visible means the name was refused. Rejecting ends the dialog, so the test fails
        // on the comparison below instead of trying again every 20 ms.
        if (dialog->isVisible())
            dialog->reject();
    });
    answer.start();
    QtPrompts prompts;
    const QString chosen = prompts.newDirectory(nullptr, "Export Cluster Jobs", parent);
    answer.stop();
    QCOMPARE(chosen, QDir(parent).filePath("fresh"));
    QVERIFY(!seen.contains("QMessageBox"));
    QVERIFY(!QFileInfo::exists(chosen)); // made by whoever asked, not by the dialog
}

void TestRuns::exportRefusals_data()
{
    QTest::addColumn<bool>("withExecutable");
    QTest::addColumn<QString>("directory");
    QTest::addColumn<bool>("intoProfile"); // a folder of other files
    QTest::addColumn<QString>("text");
    QTest::newRow("no executable") << false << "a" << false
                                   << "no Animator executable is chosen for the jobs";
    QTest::newRow("quote in a run directory") << true << "it's" << false << unsafeDirectoryText("/w/it's");
    // The expected text stays empty here because it contains the profile's path, and the rows are
    // built before init() makes the profile. The test fills it in.
    QTest::newRow("folder of other files") << true << "a" << true << QString();
}

void TestRuns::exportRefusals()
{
    QFETCH(bool, withExecutable);
    QFETCH(QString, directory);
    QFETCH(bool, intoProfile);
    QFETCH(QString, text);
    // Cleared so that a value from the developer's environment can't take the place of the missing
    // executable.
    qunsetenv("QUENLOR_ANIMATOR");
    makeWindow(withExecutable ? QStringList{"/opt/animator/bin/animator"} : QStringList{});
    loadTwoLoops();
    auto *dirs = child<QTableWidget>("DL_TBW_DirList");
    dirs->setRowCount(1);
    dirs->setItem(0, 0, new QTableWidgetItem(directory));
    dirs->setItem(0, 1, new QTableWidgetItem("/w"));
    if (intoProfile) {
        m_prompts->fileAnswers.enqueue(m_profile->path());
        text = folderRefusal(m_profile->path());
        QVERIFY(text.contains("is not empty and holds no earlier split"));
    }
    m_prompts->messageAnswers.enqueue(QMessageBox::Ok);
    // Taken after the window is built and the session written, so any difference later comes from
    // the export alone.
    const QStringList before = QDir(m_profile->path()).entryList();
    m_window->exportClusterJobs();

    // A missing executable or a refused run directory is reported before any folder is asked for,
    // giving one prompt. Only the folder of other files gets as far as the chooser and then the
    // warning.
    QCOMPARE(m_prompts->asked.size(), intoProfile ? 2 : 1);
    const Message &message = m_prompts->asked.constLast().message;
    QCOMPARE(message.icon, QMessageBox::Warning);
    QCOMPARE(message.text, text);
    QCOMPARE(QDir(m_profile->path()).entryList(), before);
}

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestRuns)
#include "tst_runs.moc"
