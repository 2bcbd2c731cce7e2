/*
 * Drives the main window the way a user would and checks what it shows, writes and remembers. A
 * test function builds a window on a throwaway profile, puts the replies to coming questions into
 * the scripted prompts, triggers an action, and then compares the table, title, status bar, files
 * or recorded prompts. Replies have to be queued before the action, because the prompts come up
 * while the action is still running. Runs are tested in two ways: hosted, where the session lines
 * land in a buffer, and standalone, where a small shell script plays the part of Animator.
 */
#include "files/recentstore.h"
#include "main/quenlor.h"
#include "runs/animatorchannel.h"
#include "runs/runswindow.h"
#include "scriptedprompts.h"
#include "testenvironment.h"
#include "testwindow.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include <csignal>

namespace {

// Returns the path when the file could be opened and an empty string when not, so the call can
// stand directly where a path is needed. Existing content is replaced. With executable set, the
// owner's execute bit is added to the permissions the new file already has, which a script needs
// before it can be started.
QString writeFile(const QString &path, const QByteArray &text, bool executable = false)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(text);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner);
    return path;
}

// A file that can't be opened and a file with nothing in it both give an empty array. Tests that
// must tell the two apart check that the file exists as well.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Twelve session lines, the first with a variable: the first barrier comes
// after the tenth line of the first loop.
const QByteArray twelveLines = "rea ses a.ses\nopt 2\nopt 3\nopt 4\nopt 5\nopt 6\nopt 7\nopt 8\nopt 9\n"
                               "opt 10\nopt 11\nopt 12\n";

} // namespace

// Qt Test calls the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name without the ending. A new test therefore needs
// its declaration here; a plain member function would not be run.
class TestWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function and again before every data row, so rows don't see each
    // other's settings, recent files or markers.
    void init();
    void cleanup();
    void executableEndingEarly_data();
    void executableEndingEarly();
    void workingRunNamesItsFile();
    void hostedCancel_data();
    void hostedCancel();
    void standaloneCancel();
    void cancelledRunSaysNothingElse();
    void unsavedChanges_data();
    void unsavedChanges();
    void saveAnswerSavesFirst();
    void undoBackToSavedStateIsUnchanged();
    void unreadableStateFileChangesNothing();
    void pickersRememberFolders();
    void droppedFileOpens_data();
    void droppedFileOpens();
    void missingSessionLeavesAnEmptyBar();
    void startOpensAfterShowing_data();
    void startOpensAfterShowing();
    void menusAsOnADesktop();
    void mnemonicOpensMenu();
    void helpMenu();
    void addedEntriesHaveAccessKeys();
    void quitAndRedoKeys();
    void splitterGivesTheTableTheRoom();
    void layoutKeptBetweenStarts();

private:
    std::unique_ptr<TestProfile> m_profile;
    std::unique_ptr<Quenlor> m_window;
    // Set by makeRunWindow along with the window and not deleted here. It takes replies from its
    // queues and records in asked what was put to the user.
    ScriptedPrompts *m_prompts = nullptr;
    // Receives the session lines of hosted runs. As a member it outlives a single test, so cleanup
    // closes it.
    QBuffer m_out;

    // The new window is built before the assignment destroys the one held so far, so two may exist
    // for a moment. Pointers got from child() belong to the old window and must be fetched again
    // after a second call.
    void makeWindow(const QStringList &executables = {})
    {
        m_window = makeRunWindow(*m_profile, executables, m_prompts, m_out);
    }
    // The file name is fixed, so a second call within a test overwrites the first session. The
    // default text yields two table rows, one for each "rea ses" line.
    QString session(const QByteArray &text = "$ c\nrea ses a.ses\nrea ses b.ses\n")
    {
        return writeFile(m_profile->filePath("run.ses"), text);
    }
    // Loading the session gives loop 1 its values from the file; the later loops are filled in
    // here, the same name in every row. With loops at 3, k runs over 1 and 2 and writes v2.ses and
    // v3.ses. The row count is read after loading, so it fits whatever session was passed.
    void loadLoops(int loops, const QByteArray &text = "$ c\nrea ses a.ses\nrea ses b.ses\n")
    {
        m_window->loadSessionFile(session(text));
        for (int k = 1; k < loops; ++k)
            table().setLoop(k, QStringList(table().rowCount(), QStringLiteral("v%1.ses").arg(k + 1)));
    }
    // Looks a child up by type and object name at any depth. The result is null if either doesn't
    // match, and most callers use it unchecked, so renaming a widget in the form makes these tests
    // crash rather than fail neatly.
    template <typename T> T *child(const char *name) const
    {
        return m_window->findChild<T *>(QString::fromLatin1(name));
    }
    LooperProbe table() const { return looperTable(*m_window); }
    QString status() const { return m_window->statusBar()->currentMessage(); }
    // Gives the names of temporary session files still lying in the settings folder; an empty list
    // means the run cleaned up after itself.
    QStringList slotFiles() const
    {
        return QDir(m_profile->settingsDir()).entryList({"tmpSesFile*"}, QDir::Files);
    }
};

void TestWindow::init()
{
    m_profile = std::make_unique<TestProfile>();
}

// The window goes first because it was built on both the buffer and the profile, which have to
// outlast it. The environment variable belongs to the whole process, so a hosted test would
// otherwise change the mode of the tests after it.
void TestWindow::cleanup()
{
    m_window.reset();
    m_out.close();
    m_profile.reset();
    qunsetenv("GNS_APPLICATION");
}

// Three ways to end without reporting in. Exit code 0 is an error too, since what counts is the
// missing start report and not the code. In the last row the shell sends signal 9 to itself, which
// has no exit code and is reported as a crash.
void TestWindow::executableEndingEarly_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("exitText");
    QTest::newRow("exit code") << QByteArray("#!/bin/sh\nexit 3\n") << " (exit code 3)";
    QTest::newRow("success without a report") << QByteArray("#!/bin/sh\nexit 0\n") << " (exit code 0)";
    QTest::newRow("killed") << QByteArray("#!/bin/sh\nkill -9 $$\n") << " (crashed)";
}

void TestWindow::executableEndingEarly()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, exitText);
    const QString exe = writeFile(m_profile->filePath("quits"), script, true);
    makeWindow({exe});
    loadLoops(2);
    // The warning comes up inside runToEnd, so its reply must be waiting beforehand.
    m_prompts->messageAnswers.enqueue(QMessageBox::Ok);
    runToEnd(*m_window);

    QCOMPARE(m_prompts->messages().size(), 1);
    const Message message = m_prompts->messages().constFirst().message;
    QCOMPARE(message.icon, QMessageBox::Warning);
    QCOMPARE(message.windowIcon, QStringLiteral(":/images/images/startjob.ico"));
    QCOMPARE(message.text, "<span style=\"font-size:10pt; color:#aa0000\">Error : EXE File ended before it "
                           "started the session<br/><b>" +
                               exe + exitText + "</b><br/>Please check file and try again</span>");
    // The failed start leaves neither a session file nor a marker, and the window is ready for
    // another run.
    QVERIFY(slotFiles().isEmpty());
    QVERIFY(!QFile::exists(startedMarker(m_profile->settingsDir(), 0)));
    QVERIFY(!m_window->runInProgress());
}

void TestWindow::workingRunNamesItsFile()
{
    // Reports in as Animator does: the first line of the file names the marker.
    const QString exe =
        writeFile(m_profile->filePath("reports"),
                  "#!/bin/sh\nread first < \"$2\"\nset -- $first\necho started > \"$3\"\n", true);
    // The script reads the first line of the file passed as its second argument, splits it at
    // blanks and writes to the path that is the third word. That is the start report the window
    // waits for; without it this run would end like those in executableEndingEarly.
    makeWindow({exe});
    loadLoops(2);
    runToEnd(*m_window);
    QVERIFY(m_prompts->asked.isEmpty());
    const QString file = tempSessionFile(m_profile->settingsDir(), 0);
    // The raw path holds a double slash. Checking this first makes sure that the next comparison
    // really tests the cleaning of the path in the status message.
    QVERIFY(file.contains("//"));
    QCOMPARE(status(), "Run started in Animator with " + QDir::toNativeSeparators(QDir::cleanPath(file)));
    // The file ends with loop 2, where both rows were filled with v2.ses, followed by the closing
    // pause line.
    QVERIFY(readFile(file).endsWith("$ c\nrea ses v2.ses\nrea ses v2.ses\nopt ses pau\n"));
}

void TestWindow::hostedCancel_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("Cancel button") << false;
    QTest::newRow("Escape") << true;
}

void TestWindow::hostedCancel()
{
    QFETCH(bool, escape);
    // With this variable set and no executable given, the run is a hosted one: its lines are
    // written to m_out, where they can be compared.
    qputenv("GNS_APPLICATION", "");
    makeWindow();
    loadLoops(3, twelveLines);
    m_window->show();
    m_window->activateWindow();
    // Key events such as Escape need an active window, and activation may take a while to arrive
    // from the window system.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    auto *cancel = child<QPushButton>("QNL05_PBT_Cancel");
    QVERIFY(!cancel->isVisible());

    // Nobody answers the first barrier, so the run waits there until cancelled.
    bool lockedWhileRunning = false;
    // The state is stored in a variable and checked later, because a QVERIFY in here would leave
    // just the lambda and not the test. The window is the timer's context, so the timer dies with
    // it.
    QTimer::singleShot(300, m_window.get(), [&] {
        lockedWhileRunning = m_window->runInProgress() && cancel->isVisible() && !table()->isEnabled() &&
                             !child<QAction>("actionLoadFile")->isEnabled();
        if (escape)
            QTest::keyClick(m_window.get(), Qt::Key_Escape);
        else
            cancel->click();
    });
    // The window goes on while the run waits.
    QSignalSpy done(m_window.get(), &Quenlor::runDone);
    // Returns while the run is still going. The spy was set up before, so an early runDone would
    // not be missed, and its wait runs the event loop that lets the timer above fire.
    m_window->runSessionFile();
    QVERIFY(m_window->runInProgress());
    QVERIFY(done.wait(60000));
    QVERIFY(!m_window->runInProgress());

    QVERIFY(lockedWhileRunning);
    QByteArray expected = twelveLines.left(twelveLines.indexOf("opt 11"));
    expected += barrierLine(m_profile->settingsDir()).toLocal8Bit() + '\n';
    QCOMPARE(m_out.data(), expected);
    QCOMPARE(status(), QStringLiteral("Cancelled after loop 1 of 3"));
    // Cancelling must not look like an answer to the barrier, and the controls that were locked
    // for the run have to be usable again.
    QVERIFY(!QFile::exists(doneMarker(m_profile->settingsDir())));
    QVERIFY(!cancel->isVisible());
    QVERIFY(table()->isEnabled());
    QVERIFY(child<QAction>("actionLoadFile")->isEnabled());
    QCOMPARE(child<QProgressBar>("QNL05_PBR_Process")->value(), 0);
    QVERIFY(m_prompts->asked.isEmpty());
}

void TestWindow::standaloneCancel()
{
    // Started, but never reports in: the run waits until cancelled.
    const QString pidFile = m_profile->filePath("pid");
    const QString exe =
        writeFile(m_profile->filePath("silent"),
                  "#!/bin/sh\necho $$ > \"" + pidFile.toLocal8Bit() + "\"\nexec sleep 60\n", true);
    // The script writes its process number and then replaces itself with sleep through exec, so
    // the number stays valid and names the process to be ended later.
    makeWindow({exe});
    loadLoops(2);
    QTimer::singleShot(300, m_window.get(), [this] { child<QPushButton>("QNL05_PBT_Cancel")->click(); });
    runToEnd(*m_window);

    // The shell creates the file before echo fills it, so existence alone could still give an
    // empty number. Cancelling did not end the process; the test ends it itself to leave no
    // sleeper behind.
    QTRY_VERIFY(QFile::exists(pidFile) && !readFile(pidFile).isEmpty());
    ::kill(readFile(pidFile).trimmed().toInt(), SIGTERM);
    // Both loops count as handed over because they are in one file, unlike the hosted run, which
    // stops at a barrier within loop 1.
    QCOMPARE(status(), QStringLiteral("Cancelled after loop 2 of 2"));
    QVERIFY(m_prompts->asked.isEmpty());
    // Animator was handed the whole run, so its file stays for it.
    const QString file = tempSessionFile(m_profile->settingsDir(), 0);
    const QByteArray text = readFile(file);
    const QByteArray first = text.left(text.indexOf('\n'));
    // The marker is this run's own: the slot's name and a token of the run.
    const QByteArray slotRequest = startedRequest(m_profile->settingsDir(), 0).toLocal8Bit();
    // The plain request ends in ".txt started", 12 characters. Cutting these off leaves the slot's
    // name, after which the real line must go on with a dash and the token before the same ending.
    QVERIFY(first.startsWith(QByteArray(slotRequest.chopped(int(qstrlen(".txt started"))) + '-')));
    QVERIFY(first.endsWith(".txt started"));
    // The rest begins with the line break that ended the first line. Loop 1 keeps the names from
    // the session, loop 2 has v2.ses in both rows, and both close with the pause line.
    QCOMPARE(text.mid(first.size()), "\n$ c\nrea ses a.ses\nrea ses b.ses\nopt ses pau\n"
                                     "$ c\nrea ses v2.ses\nrea ses v2.ses\nopt ses pau\n");
    QVERIFY(!QFile::exists(startedMarker(m_profile->settingsDir(), 0)));
}

void TestWindow::cancelledRunSaysNothingElse()
{
    qputenv("GNS_APPLICATION", "");
    makeWindow();
    loadLoops(2);
    m_window->show();
    // This short session finishes though nobody answers a barrier, and leaves the results link in
    // the status bar. The twelve-line session further down does stop at one, which gives the timer
    // time to cancel it.
    runToEnd(*m_window);
    const auto *link = m_window->statusBar()->findChild<QLabel *>("resultsLink");
    QVERIFY(link && !link->isHidden());
    QVERIFY(link->text().startsWith("Run finished"));

    loadLoops(3, twelveLines);
    QTimer::singleShot(300, m_window.get(), [this] { child<QPushButton>("QNL05_PBT_Cancel")->click(); });
    runToEnd(*m_window);
    QCOMPARE(status(), QStringLiteral("Cancelled after loop 1 of 3"));
    // The link belongs to the earlier, finished run. Left visible, it would contradict the message
    // about the cancelled one.
    QVERIFY(link->isHidden());
    QVERIFY(m_prompts->asked.isEmpty());
}

void TestWindow::unsavedChanges_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("goesOn");
    // Five actions with two replies each make ten rows. The reply is stored as a plain int and
    // turned back into a button in the test.
    for (const char *action : {"close", "load session", "open state", "clear", "update session"}) {
        QTest::addRow("%s, discard", action) << action << int(QMessageBox::Discard) << true;
        QTest::addRow("%s, cancel", action) << action << int(QMessageBox::Cancel) << false;
    }
}

void TestWindow::unsavedChanges()
{
    QFETCH(QString, action);
    QFETCH(int, answer);
    QFETCH(bool, goesOn);
    makeWindow();
    const QString first = session();
    m_window->loadSessionFile(first);
    QVERIFY(!m_window->isModified());
    QVERIFY(!m_window->windowTitle().startsWith('*'));
    table().setText(0, 0, "changed.ses");
    QVERIFY(m_window->isModified());
    QVERIFY(m_window->windowTitle().startsWith('*'));

    // This reply goes to the question about unsaved changes, which has to come first. Replies
    // queued in the branches below are for what follows it, and remain unused in the rows where
    // the user cancels.
    m_prompts->messageAnswers.enqueue(QMessageBox::StandardButton(answer));
    const QString other = writeFile(m_profile->filePath("other.ses"), "rea ses o.ses\n");
    if (action == "close") {
        m_window->show();
        // close() returns false when the window refuses to close, so its result is the same as
        // goesOn.
        QCOMPARE(m_window->close(), goesOn);
    } else if (action == "load session") {
        m_prompts->fileAnswers.enqueue(other);
        m_window->browseSessionFile();
        QCOMPARE(m_window->sessionFilePath(), goesOn ? other : first);
    } else if (action == "open state") {
        // An empty name stands for a dismissed file dialog. That is enough here, because the last
        // recorded prompt shows whether the dialog was reached: it is of kind "open" after Discard
        // and the question itself after Cancel.
        m_prompts->fileAnswers.enqueue(QString());
        m_window->openGUISettings();
        QCOMPARE(m_prompts->asked.constLast().kind == "open", goesOn);
    } else if (action == "clear") {
        // Clearing has a confirmation of its own, so this branch needs a second message reply.
        m_prompts->messageAnswers.enqueue(QMessageBox::Ok);
        m_window->guiClear();
        QCOMPARE(table().rowCount() == 0, goesOn);
    } else if (action == "update session") {
        // Accepting the dialog reads the session into the table again, so after Discard the edited
        // cell is back to a.ses.
        m_prompts->dialogAnswers.enqueue([](QDialog &) { return int(QDialog::Accepted); });
        m_window->triggerShowSesFile();
        QCOMPARE(table().text(0, 0), goesOn ? QStringLiteral("a.ses") : QStringLiteral("changed.ses"));
    }
    const auto questions = m_prompts->messages();
    QVERIFY(!questions.isEmpty());
    const Message &asked = questions.constFirst().message;
    QCOMPARE(asked.buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    QVERIFY(asked.text.contains("have changed"));
    // Cancel must leave both the edit and the modified mark as they were.
    if (!goesOn) {
        QCOMPARE(table().text(0, 0), QStringLiteral("changed.ses"));
        QVERIFY(m_window->isModified());
    }
}

void TestWindow::saveAnswerSavesFirst()
{
    makeWindow();
    m_window->loadSessionFile(session());
    table().setText(0, 0, "changed.ses");
    const QString saved = m_profile->filePath("kept.sesb");
    // Message replies are used in the order queued: Save for the unsaved changes, OK for the
    // success message, OK for the clearing. The file name and the accepted dialog are needed in
    // between, while saving.
    m_prompts->messageAnswers.enqueue(QMessageBox::Save);
    m_prompts->fileAnswers.enqueue(saved);
    m_prompts->dialogAnswers.enqueue([](QDialog &) { return int(QDialog::Accepted); });
    m_prompts->messageAnswers.enqueue(QMessageBox::Ok); // "GUI Saved Successfully"
    m_prompts->messageAnswers.enqueue(QMessageBox::Ok); // Clear GUI's own question
    m_window->guiClear();

    QVERIFY(QFile::exists(saved));
    QCOMPARE(table().rowCount(), 0);
    QVERIFY(!m_window->isModified());
    // Cancelling the save dialog cancels what was asked for.
    m_window->loadSessionFile(session());
    table().setText(0, 0, "again.ses");
    m_prompts->messageAnswers.enqueue(QMessageBox::Save);
    // No success message and no clearing question are queued here, since giving up the file name
    // has to stop the whole action before either.
    m_prompts->fileAnswers.enqueue(QString());
    m_window->guiClear();
    QCOMPARE(table().text(0, 0), QStringLiteral("again.ses"));
}

void TestWindow::undoBackToSavedStateIsUnchanged()
{
    makeWindow();
    m_window->loadSessionFile(session());
    auto *undo = child<QAction>("actionUndo");
    auto *redo = child<QAction>("actionRedo");
    // Goes through the window's own clearing of the selected cells, which puts a step on the undo
    // stack for the actions above to take back.
    const auto clearCell = [this](int row) {
        table().setCurrentCell(row, 0, QItemSelectionModel::ClearAndSelect);
        m_window->clearCells();
    };
    clearCell(0);
    QVERIFY(m_window->windowTitle().startsWith('*'));
    undo->trigger();
    QVERIFY(!m_window->isModified());
    QVERIFY(!m_window->windowTitle().startsWith('*'));
    redo->trigger();
    QVERIFY(m_window->isModified());
    undo->trigger();
    m_window->show();
    QVERIFY(m_window->close()); // no question: a message box would fail the test
    QVERIFY(m_prompts->asked.isEmpty());

    // Saved after an edit: the saved state is the clean one, on both sides.
    clearCell(0);
    m_prompts->fileAnswers.enqueue(m_profile->filePath("kept.sesb"));
    m_prompts->dialogAnswers.enqueue([](QDialog &) { return int(QDialog::Accepted); });
    m_prompts->messageAnswers.enqueue(QMessageBox::Ok);
    // Saving moves the clean point to after the first edit. Clearing row 1 leaves it, one undo
    // returns to it, a second undo goes past it to the state before the save, which counts as
    // modified, and redo comes back to it.
    m_window->saveGUISettings();
    QVERIFY(!m_window->isModified());
    clearCell(1);
    QVERIFY(m_window->isModified());
    undo->trigger();
    QVERIFY(!m_window->isModified());
    undo->trigger();
    QVERIFY(m_window->isModified());
    QVERIFY(m_window->windowTitle().startsWith('*'));
    redo->trigger();
    QVERIFY(!m_window->windowTitle().startsWith('*'));

    // Undo takes back the table's change only: an option changed meanwhile stays.
    clearCell(1);
    // The option is changed outside the undo stack. The stack is at its clean point again after
    // the undo, yet the window must stay modified because of the option.
    child<QAction>("actionReset_before_loop")->toggle();
    undo->trigger();
    QVERIFY(m_window->isModified());
}

void TestWindow::unreadableStateFileChangesNothing()
{
    makeWindow();
    const QString first = session();
    m_window->loadSessionFile(first);
    table().setText(0, 0, "changed.ses");
    auto *pause = child<QAction>("actionPause_after_Loop");
    auto *reset = child<QAction>("actionReset_before_loop");
    pause->setChecked(true);
    reset->setChecked(true);
    // Taken after all the edits, so the later comparison covers the file name and the modified
    // mark together.
    const QString title = m_window->windowTitle();

    const QString bad = writeFile(m_profile->filePath("broken.sesb"), QByteArray(64, 'x'));
    // The user agrees to discard, picks the bad file and dismisses the error. Even after Discard
    // the old state has to survive, which means that nothing may be given up before the file has
    // proved readable.
    m_prompts->messageAnswers.enqueue(QMessageBox::Discard);
    m_prompts->fileAnswers.enqueue(bad);
    m_prompts->messageAnswers.enqueue(QMessageBox::Ok);
    m_window->openGUISettings();

    // The first message is the question about unsaved changes, the second the load error.
    QCOMPARE(m_prompts->messages().size(), 2);
    QVERIFY(m_prompts->messages().at(1).message.text.contains("Can't Load the FILE Tag"));
    QVERIFY(pause->isChecked());
    QVERIFY(reset->isChecked());
    QCOMPARE(table().text(0, 0), QStringLiteral("changed.ses"));
    QCOMPARE(m_window->sessionFilePath(), first);
    QVERIFY(m_window->isModified());
    QCOMPARE(m_window->windowTitle(), title);
    // A file that failed to load must not be offered again among the recent files.
    const RecentLists recent = readRecentStore(recentStorePath(m_profile->settingsDir())).lists;
    QVERIFY(!recent.files.contains(QFileInfo(bad).absoluteFilePath()));
}

void TestWindow::pickersRememberFolders()
{
    QDir(m_profile->path()).mkpath("tools");
    QDir(m_profile->path()).mkpath("states");
    const QString exe = writeFile(m_profile->filePath("tools/anim"), "#!/bin/sh\n", true);
    makeWindow();
    auto *box = child<QComboBox>("FE_CBX_Animator_EXE");
    m_prompts->fileAnswers.enqueue(exe);
    // The last entry of the box opens the file picker. Setting the index from code does not emit
    // textActivated, which Qt reserves for a choice by the user, so the signal is sent by hand.
    box->setCurrentIndex(box->count() - 1);
    Q_EMIT box->textActivated(box->currentText());
    QCOMPARE(m_window->lastDirectory(), m_profile->filePath("tools"));
    QCOMPARE(box->currentText(), exe);
    QVERIFY(child<QPushButton>("FE_PBT_RunSession")->isEnabled());

    m_window->loadSessionFile(session());
    // The name is given without a suffix, and the file is expected as saved.sesb.
    m_prompts->fileAnswers.enqueue(m_profile->filePath("states/saved"));
    m_prompts->dialogAnswers.enqueue([](QDialog &) { return int(QDialog::Accepted); });
    m_prompts->messageAnswers.enqueue(QMessageBox::Ok);
    m_window->saveGUISettings();
    QCOMPARE(m_window->lastDirectory(), m_profile->filePath("states"));
    QVERIFY(QFile::exists(m_profile->filePath("states/saved.sesb")));

    m_prompts->fileAnswers.enqueue(QString());
    m_window->openGUISettings();
    // The dialog is dismissed, but its request is recorded, and it should start in the folder of
    // the last save and not in that of the executable.
    const ScriptedPrompts::Asked &open = m_prompts->asked.constLast();
    QCOMPARE(open.dir, m_profile->filePath("states"));
    // Qt separates file filters with two semicolons. The first filter takes both state formats,
    // the other two take one each.
    const QStringList filters = open.filter.split(";;");
    QCOMPARE(filters.size(), 3);
    QVERIFY(filters.at(0).contains("*.sesb") && filters.at(0).contains("*.qxml"));
    QVERIFY(filters.at(1).contains("*.sesb") && !filters.at(1).contains("*.qxml"));
    QVERIFY(filters.at(2).contains("*.qxml") && !filters.at(2).contains("*.sesb"));
}

void TestWindow::droppedFileOpens_data()
{
    QTest::addColumn<bool>("state");
    QTest::newRow("session file") << false;
    QTest::newRow("state file") << true;
}

void TestWindow::droppedFileOpens()
{
    QFETCH(bool, state);
    makeWindow();
    const QString ses = session("rea ses dropped.ses\n");
    QString path = ses;
    // A state file has to be made before it can be dropped: load, save, then clear the table so
    // that the row seen later can come from the drop alone. The prompts recorded on the way are
    // cleared so that the final check sees those of the drop.
    if (state) {
        m_window->loadSessionFile(ses);
        path = m_profile->filePath("dropped.sesb");
        m_prompts->fileAnswers.enqueue(path);
        m_prompts->dialogAnswers.enqueue([](QDialog &) { return int(QDialog::Accepted); });
        m_prompts->messageAnswers.enqueue(QMessageBox::Ok);
        m_window->saveGUISettings();
        m_prompts->asked.clear();
        m_prompts->messageAnswers.enqueue(QMessageBox::Ok);
        m_window->guiClear();
        m_prompts->asked.clear();
    }
    QVERIFY(m_window->acceptDrops());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    // Dragging is simulated with the events Qt would send. The drop is offered to a window after
    // it accepted the entering drag, so both steps are checked.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_window.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_window.get(), &drop);
    // The file need not be open when the drop event returns, so the row count is polled.
    QTRY_COMPARE(table().rowCount(), 1);
    QCOMPARE(table().text(0, 0), QStringLiteral("dropped.ses"));
    QVERIFY(readRecentStore(recentStorePath(m_profile->settingsDir())).lists.files.contains(path));
    QVERIFY(m_prompts->asked.isEmpty());

    // Other files are not taken.
    QMimeData other;
    other.setUrls({QUrl::fromLocalFile(writeFile(m_profile->filePath("notes.txt"), "x"))});
    QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &other, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_window.get(), &refused);
    QVERIFY(!refused.isAccepted());
}

void TestWindow::missingSessionLeavesAnEmptyBar()
{
    makeWindow();
    m_window->openFromCommandLine({m_profile->filePath("missing.ses")});
    auto *bar = child<QProgressBar>("QNL05_PBR_Process");
    // A progress bar with minimum and maximum both 0 shows Qt's moving busy display, so a session
    // that can't be loaded must leave a real range behind.
    QVERIFY(bar->maximum() > bar->minimum());
    QCOMPARE(bar->value(), 0);
}

void TestWindow::startOpensAfterShowing_data()
{
    QTest::addColumn<bool>("shown");
    QTest::newRow("shown") << true;
    QTest::newRow("hidden: at once") << false;
}

// The window paints before a large session is read into it; the session
// still comes, as from the command line.
void TestWindow::startOpensAfterShowing()
{
    QFETCH(bool, shown);
    makeWindow();
    if (shown)
        m_window->show();
    const QString path = session();
    m_window->openWhenShown({path});
    // A hidden window must have read the session by the time the call returns, hence a plain
    // comparison before the polling one, which serves the shown window.
    if (!shown)
        QCOMPARE(table().rowCount(), 2);
    QTRY_COMPARE(table().rowCount(), 2);
    QCOMPARE(status(), "Loaded " + QDir::toNativeSeparators(path) + ": 2 variables");
}

void TestWindow::menusAsOnADesktop()
{
    makeWindow();
    QStringList titles;
    for (const QAction *menu : child<QMenuBar>("centralMenuBar")->actions())
        titles.append(menu->text());
    QCOMPARE(titles, (QStringList{"&File", "&Edit", "E&xecute", "&Options", "&Help"}));

    // Quit is the last entry of File; recent files come in before it.
    auto *file = child<QMenu>("menuFile");
    QCOMPARE(file->actions().constLast()->objectName(), QStringLiteral("actionQuit"));
    QCOMPARE(file->actions().constLast()->text(), QStringLiteral("&Quit"));
    const QString loaded = session();
    m_window->loadSessionFile(loaded);
    // The list is fetched again because loading added a recent file. From the end it reads: Quit,
    // a separator, the path of the loaded session.
    const QList<QAction *> entries = file->actions();
    QCOMPARE(entries.constLast()->objectName(), QStringLiteral("actionQuit"));
    QCOMPARE(entries.at(entries.size() - 3)->text(), loaded);
    QVERIFY(entries.at(entries.size() - 2)->isSeparator());
}

void TestWindow::mnemonicOpensMenu()
{
    makeWindow();
    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    auto *file = child<QMenu>("menuFile");
    QTest::keyClick(m_window.get(), Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY(file->isVisible());
    // Closed before the next key, so that Alt+H starts from the menu bar and not from an open
    // menu.
    file->close();
    QTest::keyClick(m_window.get(), Qt::Key_H, Qt::AltModifier);
    QTRY_VERIFY(child<QMenu>("menuHelp")->isVisible());
    child<QMenu>("menuHelp")->close();
}

void TestWindow::helpMenu()
{
    makeWindow();
    const QList<QAction *> entries = child<QMenu>("menuHelp")->actions();
    QCOMPARE(entries.constFirst()->text(), QStringLiteral("Quenlor &Manual"));
    QCOMPARE(entries.constLast()->text(), QStringLiteral("&About Quenlor"));

    m_prompts->messageAnswers.enqueue(QMessageBox::Ok);
    child<QAction>("actionAbout")->trigger();
    // Copied out of the returned list, so the message stays valid for the checks below.
    const Message about = m_prompts->messages().constLast().message;
    QCOMPARE(about.title, QStringLiteral("About Quenlor"));
    for (const QString &part :
         {QStringLiteral(QUENLOR_VERSION), QString::fromLatin1(qVersion()), QStringLiteral("Licence")})
        QVERIFY2(about.text.contains(part), qPrintable(part));

    // The README beside the program, shown in a window of its own.
    child<QAction>("actionManual")->trigger();
    // The manual is a child of the main window and so can be found from it, though it is shown as
    // a separate top-level window.
    auto *manual = m_window->findChild<QTextBrowser *>("ManualWindow");
    QVERIFY(manual && manual->isVisible() && manual->isWindow());
    QVERIFY(manual->toPlainText().contains("Quenlor runs batches of work in Animator"));
    QVERIFY(manual->toPlainText().contains("Damaged or hostile files"));
    // The user's sections, not those for building and testing Quenlor.
    for (const char *left : {"Layout", "check-format", "fuzz"})
        QVERIFY2(!manual->toPlainText().contains(QLatin1String(left)), left);
    // Every picture it shows is there to be shown.
    int pictures = 0;
    // Picture names in the text are relative to the folder of the document, so they are looked up
    // there.
    const QDir beside = QFileInfo(manual->source().toLocalFile()).dir();
    // Pictures sit inside text blocks as fragments with an image format, so both levels are
    // walked.
    for (QTextBlock block = manual->document()->begin(); block.isValid(); block = block.next())
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
            if (fragment.fragment().charFormat().isImageFormat()) {
                const QString name = fragment.fragment().charFormat().toImageFormat().name();
                QVERIFY2(QFileInfo(beside.filePath(name)).isFile(), qPrintable(name));
                ++pictures;
            }
    // The count keeps the loop from passing when it met no pictures at all. It must be changed
    // along with the pictures in the manual.
    QCOMPARE(pictures, 10);
}

// Entries of the window's first form keep their texts; every later one has
// a key of its own in its menu, so Alt and two letters reach it.
void TestWindow::addedEntriesHaveAccessKeys()
{
    makeWindow();
    m_window->loadSessionFile(session()); // a recent file: the file's path, no key
    const QStringList firstForm{"actionLoadFile",
                                "actionCopy",
                                "actionPaste",
                                "actionPause_after_Loop",
                                "actionReset_before_loop",
                                "actionRead_Curve_View",
                                "actionSave_Session_File",
                                "actionClear_Animator",
                                "actionClear_GUI",
                                "actionShowHideRows",
                                "actionRun_Session_File",
                                "actionSaveGUI",
                                "actionOpenGUI",
                                "actionConvertMappedDrive",
                                "actionShow_Session_File"};
    QList<QMenu *> menus;
    for (const QAction *entry : child<QMenuBar>("centralMenuBar")->actions())
        menus.append(entry->menu());
    // The menu with Fill Right is not reached through the menu bar, so it is searched for by its
    // entry. With the bar's five menus that makes six, and the count would give away a second
    // match.
    for (QMenu *menu : m_window->findChildren<QMenu *>())
        if (menu->actions().contains(child<QAction>("actionFillRight")))
            menus.append(menu);
    QCOMPARE(menus.size(), 6);
    for (const QMenu *menu : menus) {
        QVERIFY(menu);
        // Started anew for each menu, since the same letter may serve in two different menus.
        QSet<QChar> keys;
        for (const QAction *entry : menu->actions()) {
            // Left out are entries that can't be chosen by themselves, submenus, the first form's
            // entries, and those without an object name, such as recent files.
            if (entry->isSeparator() || entry->menu() || firstForm.contains(entry->objectName()) ||
                entry->objectName().isEmpty())
                continue;
            const QString text = entry->text();
            // For "Quenlor &Manual" the mark is at index 8 and the key is the character at 9,
            // stored as "m". Lower case makes "&M" and "&m" count as the same key. A mark at the
            // very end has no letter after it and fails.
            const qsizetype at = text.indexOf(u'&');
            QVERIFY2(at >= 0 && at + 1 < text.size(), qPrintable(menu->objectName() + ": " + text));
            const QChar key = text.at(at + 1).toLower();
            QVERIFY2(!keys.contains(key), qPrintable(menu->objectName() + ": " + text));
            keys.insert(key);
        }
    }

    // Alt+X, then N: the Runs window.
    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTest::keyClick(m_window.get(), Qt::Key_X, Qt::AltModifier);
    auto *execute = child<QMenu>("menuExecute");
    QTRY_VERIFY(execute->isVisible());
    // Sent to the open menu itself, because it is the menu that turns a bare letter into a choice.
    QTest::keyClick(execute, Qt::Key_N);
    QTRY_VERIFY(m_window->runsWindow()->isVisible());
}

void TestWindow::quitAndRedoKeys()
{
    makeWindow();
    QVERIFY(child<QAction>("actionQuit")->shortcuts().contains(QKeySequence("Ctrl+Q")));
    const QList<QKeySequence> redo = child<QAction>("actionRedo")->shortcuts();
    QVERIFY(redo.contains(QKeySequence("Ctrl+Y")));
    // The platform's own keys for Redo must work too, not just Ctrl+Y.
    for (const QKeySequence &key : QKeySequence::keyBindings(QKeySequence::Redo))
        QVERIFY(redo.contains(key));

    // Quit closes as the close button does: unsaved changes are asked about.
    m_window->loadSessionFile(session());
    table().setText(0, 0, "changed.ses");
    m_window->show();
    // Cancel keeps the window open and Discard lets it close. The second reply is queued after the
    // first quit, so the two can't be mixed up.
    m_prompts->messageAnswers.enqueue(QMessageBox::Cancel);
    child<QAction>("actionQuit")->trigger();
    QVERIFY(m_window->isVisible());
    m_prompts->messageAnswers.enqueue(QMessageBox::Discard);
    child<QAction>("actionQuit")->trigger();
    QVERIFY(!m_window->isVisible());
}

void TestWindow::splitterGivesTheTableTheRoom()
{
    makeWindow();
    m_window->resize(700, 500);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    auto *splitter = child<QSplitter>("QNL02_SPL_MainBox");
    // Read once the window is exposed, when the layout has given the panes their real sizes.
    const QList<int> before = splitter->sizes();
    m_window->resize(790, 500);
    // The window grows from 700 to 790, and the whole 90 goes to the first pane while the second
    // keeps its width.
    QTRY_COMPARE(splitter->sizes().at(0), before.at(0) + 90);
    QCOMPARE(splitter->sizes().at(1), before.at(1));
    // Dragged wider, the table keeps growing on its side.
    splitter->setSizes({500, 282});
    // Read back rather than taken from the request, as the splitter may adjust the sizes it is
    // given. Narrowing from 790 to 770 must then take 20 from the first pane alone.
    const QList<int> dragged = splitter->sizes();
    m_window->resize(770, 500);
    QTRY_COMPARE(splitter->sizes().at(0), dragged.at(0) - 20);
    QCOMPARE(splitter->sizes().at(1), dragged.at(1));
}

void TestWindow::layoutKeptBetweenStarts()
{
    const auto shown = [this] {
        m_window->show();
        return QTest::qWaitForWindowExposed(m_window.get());
    };
    makeWindow();
    QVERIFY(shown());
    auto *splitter = child<QSplitter>("QNL02_SPL_MainBox");
    // The form's own layout, taken before anything is resized; the last check of the test compares
    // with it.
    const QList<int> first = splitter->sizes();
    m_window->resize(640, 480);
    QTRY_COMPARE(m_window->size(), QSize(640, 480));
    splitter->setSizes({400, 232});
    const QList<int> kept = splitter->sizes();
    // Closing is what writes the layout file, so the second window can be built from it.
    QVERIFY(m_window->close());
    const QString layout = QDir(m_profile->settingsDir()).filePath("window.ini");
    QVERIFY(QFileInfo(layout).isFile());

    makeWindow();
    // The size is restored while the window is built, before it is shown. The splitter is compared
    // after showing, when its panes have their final widths.
    QCOMPARE(m_window->size(), QSize(640, 480));
    QVERIFY(shown());
    QCOMPARE(child<QSplitter>("QNL02_SPL_MainBox")->sizes(), kept);

    // A layout file that is not one leaves the form's layout.
    m_window.reset();
    QVERIFY(QFile::remove(layout));
    // writeFile returns an empty string on failure, so the comparison proves that the 102400 bytes
    // of junk are in place; without the file the default layout would prove nothing.
    QCOMPARE(writeFile(layout, QByteArray(100 * 1024, 'x')), layout);
    makeWindow();
    QVERIFY(shown());
    QCOMPARE(child<QSplitter>("QNL02_SPL_MainBox")->sizes(), first);
}

// Supplies main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestWindow)
#include "tst_window.moc"
