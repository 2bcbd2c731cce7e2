/*
 * Drives Quenlor::saveSessionFile() through a real window whose prompts are answered from queues,
 * then checks the bytes on disk, the prompts asked, the last directory and the progress bar. Most
 * tests call load(), which builds the window and opens source.ses from the temporary profile, then
 * queue the file answer and save. Answers have to be queued before the call that asks for them. A
 * result of 0 stands for a save that stopped before a file was chosen, 1 for one that went on to
 * write. init() and cleanup() give each test and each data row its own profile and window.
 */
#include "main/quenlor.h"
#include "scriptedprompts.h"
#include "testenvironment.h"
#include "testfiles.h"
#include "testwindow.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {

// A file that cannot be opened gives a marker instead of empty bytes, so a failed comparison tells
// a missing file from an empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

class TestSaveSessionFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void sesSuffix_data();
    void sesSuffix();
    void asksInLastDirectoryAndKeepsFolder();
    void writesTheFileOwnValues_data();
    void writesTheFileOwnValues();
    void writesViewerChanges();
    void emptyTableDoesNothing_data();
    void emptyTableDoesNothing();
    void cancelledDialogWritesNothing();
    void progressCountsLines();
    void failedWriteIsReported_data();
    void failedWriteIsReported();

private:
    // Declared before the window, so that it outlives the window even if cleanup() has not reset
    // them.
    std::unique_ptr<TestProfile> m_profile;
    std::unique_ptr<Quenlor> m_window;
    // Filled in by makeTestWindow() through a reference: usable only after makeWindow() or load().
    ScriptedPrompts *m_prompts = nullptr;

    void makeWindow() { m_window = makeTestWindow(m_prompts); }
    void load(const QByteArray &text)
    {
        makeWindow();
        const QString path = m_profile->filePath(QStringLiteral("source.ses"));
        QVERIFY(writeBytes(path, text));
        m_window->loadSessionFile(path);
    }
    LooperProbe table() const { return looperTable(*m_window); }
    QProgressBar *progress() const
    {
        return m_window->findChild<QProgressBar *>(QStringLiteral("QNL05_PBR_Process"));
    }
    // Loops with other values than the file's, as a user would leave them.
    void fillLoops()
    {
        // Each loop gets one value per table row: with two rows the loops are {loop0, loop0},
        // {loop1, loop1} and {loop2, loop2}.
        const LooperProbe t = table();
        QList<QStringList> loops;
        for (int c = 0; c < 3; ++c)
            loops.append(QStringList(t.rowCount(), QStringLiteral("loop%1").arg(c)));
        t.model().setLoops(loops);
    }
};

void TestSaveSessionFile::init()
{
    m_profile = std::make_unique<TestProfile>();
}

void TestSaveSessionFile::cleanup()
{
    // The window goes first, while the profile it was working in still exists.
    m_window.reset();
    m_profile.reset();
}

// A name that ends in .ses, in upper, lower or mixed case, is kept as typed. Otherwise .ses is
// appended and no suffix is replaced: run1.txt becomes run1.txt.ses, and buses, which lacks the
// dot, becomes buses.ses.
void TestSaveSessionFile::sesSuffix_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::newRow("no suffix") << "run1"
                               << "run1.ses";
    QTest::newRow("lower") << "run1.ses"
                           << "run1.ses";
    QTest::newRow("upper") << "run1.SES"
                           << "run1.SES";
    QTest::newRow("mixed") << "run1.sEs"
                           << "run1.sEs";
    QTest::newRow("other suffix") << "run1.txt"
                                  << "run1.txt.ses";
    QTest::newRow("ends in ses without dot") << "buses"
                                             << "buses.ses";
    QTest::newRow("state file") << "run1.sesb"
                                << "run1.sesb.ses";
}

void TestSaveSessionFile::sesSuffix()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    load("rea ses a.ses\n");
    m_prompts->fileAnswers.enqueue(m_profile->filePath(chosen));
    QCOMPARE(m_window->saveSessionFile(), 1);
    QCOMPARE(readAll(m_profile->filePath(written)), QByteArray("rea ses a.ses\n"));
    // Where a suffix was added, nothing may be left under the name as it was typed.
    if (chosen != written)
        QVERIFY(!QFileInfo::exists(m_profile->filePath(chosen)));
}

void TestSaveSessionFile::asksInLastDirectoryAndKeepsFolder()
{
    load("rea ses a.ses\n");
    // Taken before the save, which changes it: the dialog has to open in the old directory.
    const QString before = m_window->lastDirectory();
    QVERIFY(QDir(m_profile->path()).mkpath(QStringLiteral("out/deeper")));
    // The detour through deeper/.. has to be resolved: the directory remembered is out, not
    // out/deeper/...
    m_prompts->fileAnswers.enqueue(m_profile->filePath(QStringLiteral("out/deeper/../x.ses")));
    QCOMPARE(m_window->saveSessionFile(), 1);
    QCOMPARE(m_prompts->asked.size(), 1);
    const auto &asked = m_prompts->asked.constFirst();
    QCOMPARE(asked.kind, QStringLiteral("save"));
    QCOMPARE(asked.caption, QStringLiteral("Animator Session File.."));
    QCOMPARE(asked.filter, QStringLiteral("Session File (*.SES *.ses)"));
    QCOMPARE(asked.dir, before);
    QCOMPARE(m_window->lastDirectory(), m_profile->filePath(QStringLiteral("out")));
    QVERIFY(QFileInfo::exists(m_profile->filePath(QStringLiteral("out/x.ses"))));
}

// Apart from bye lines and line ends, the text comes back byte for byte, including empty lines,
// leading blanks and runs of blanks.
void TestSaveSessionFile::writesTheFileOwnValues_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("saved");
    QTest::newRow("two values on line 3")
        << QByteArray("a\nb\nani sta 10 20\nd\ne\n") << QByteArray("a\nb\nani sta 10 20\nd\ne\n");
    QTest::newRow("lines without variables")
        << QByteArray("$ rea ses c.ses\n\nxcm vie clo\n  odd   blanks \nvie zoo 2\n")
        << QByteArray("$ rea ses c.ses\n\nxcm vie clo\n  odd   blanks \nvie zoo 2\n");
    QTest::newRow("two keys on one line") << QByteArray("rea res r.res;ani sta 1 40\nvie zoo 1.2\n")
                                          << QByteArray("rea res r.res;ani sta 1 40\nvie zoo 1.2\n");
    // Only the bye line itself is dropped; the commands after it are still written.
    QTest::newRow("after a bye line") << QByteArray("rea ses a.ses\nbye\nvie zoo 3\nwri png p.png\n")
                                      << QByteArray("rea ses a.ses\nvie zoo 3\nwri png p.png\n");
    // CRLF is written back as a plain LF.
    QTest::newRow("no command at all") << QByteArray("x\r\ny\n") << QByteArray("x\ny\n");
}

void TestSaveSessionFile::writesTheFileOwnValues()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, saved);
    load(source);
    // With loop0 to loop2 in the table, a save that took its values from there would differ from
    // the expected text, which has the file's own, such as 10 and 20.
    fillLoops();
    const QString target = m_profile->filePath(QStringLiteral("saved.ses"));
    m_prompts->fileAnswers.enqueue(target);
    QCOMPARE(m_window->saveSessionFile(), 1);
    QCOMPARE(readAll(target), saved);
    QVERIFY(m_prompts->messages().isEmpty());
}

void TestSaveSessionFile::writesViewerChanges()
{
    load("rea ses a.ses\nvie zoo 1.2\n");
    m_prompts->messageAnswers.enqueue(QMessageBox::Ok);
    // Works the viewer while it is open: Comment puts a $ before the selected first line, the
    // second is edited in place, and Update comes last, once both changes are in the list.
    m_prompts->dialogAnswers.enqueue([](QDialog &dialog) {
        auto *list = dialog.findChild<QListWidget *>(QStringLiteral("LF_LW_SessionContent"));
        list->item(0)->setSelected(true);
        dialog.findChild<QPushButton *>(QStringLiteral("BF04_PB_Comment"))->click();
        list->item(1)->setText(QStringLiteral("vie zoo 4"));
        dialog.findChild<QPushButton *>(QStringLiteral("BF02_PB_UpdateSession"))->click();
        return dialog.result();
    });
    m_window->triggerShowSesFile();
    fillLoops();
    const QString target = m_profile->filePath(QStringLiteral("saved.ses"));
    m_prompts->fileAnswers.enqueue(target);
    QCOMPARE(m_window->saveSessionFile(), 1);
    QCOMPARE(readAll(target), QByteArray("$rea ses a.ses\nvie zoo 4\n"));
}

// Two ways to have no loops: no file was opened, or one was and its loops were removed from the
// first on.
void TestSaveSessionFile::emptyTableDoesNothing_data()
{
    QTest::addColumn<bool>("loaded");
    QTest::newRow("nothing loaded") << false;
    QTest::newRow("no loops left") << true;
}

void TestSaveSessionFile::emptyTableDoesNothing()
{
    QFETCH(bool, loaded);
    if (loaded) {
        load("rea ses a.ses\n");
        table().model().removeLoopsFrom(0);
    } else {
        makeWindow();
    }
    // Gives the bar a value first, so that the check below can see the save reset it: with a
    // minimum of 0, a reset bar reads -1.
    progress()->setValue(0);
    const QString lastDir = m_window->lastDirectory();
    QCOMPARE(m_window->saveSessionFile(), 0);
    // The save gives up before it opens the file dialog.
    QVERIFY(m_prompts->asked.isEmpty());
    QCOMPARE(progress()->value(), progress()->minimum() - 1); // reset: no value shown
    QCOMPARE(m_window->lastDirectory(), lastDir);
}

void TestSaveSessionFile::cancelledDialogWritesNothing()
{
    load("rea ses a.ses\n");
    const QString lastDir = m_window->lastDirectory();
    // An empty file name is how a cancelled dialog answers.
    m_prompts->fileAnswers.enqueue(QString());
    QCOMPARE(m_window->saveSessionFile(), 0);
    QCOMPARE(m_window->lastDirectory(), lastDir);
    QCOMPARE(progress()->value(), progress()->minimum() - 1);
    // source.ses is the one load() wrote; the save added none beside it.
    QCOMPARE(QDir(m_profile->path()).entryList({QStringLiteral("*.ses")}, QDir::Files),
             QStringList{"source.ses"});
}

void TestSaveSessionFile::progressCountsLines()
{
    load("a\nrea ses a.ses\nbye\nc\nd\n");
    fillLoops(); // three loops: the save still writes one pass
    QList<int> seen;
    int maximum = 0;
    QObject listening; // the connection ends with this function
    // The values are recorded as they change, because the bar is back at 0 by the time the save
    // returns.
    connect(progress(), &QProgressBar::valueChanged, &listening, [&seen, &maximum, this](int value) {
        seen.append(value);
        maximum = progress()->maximum();
    });
    m_prompts->fileAnswers.enqueue(m_profile->filePath(QStringLiteral("p.ses")));
    QCOMPARE(m_window->saveSessionFile(), 1);
    // Five lines less the bye make 4. Counting all three loops would give 12.
    QCOMPARE(maximum, 4);
    QVERIFY(seen.contains(4));
    // A save that got as far as writing leaves the bar at 0, unlike a cancelled one, which leaves
    // it reset below its minimum.
    QCOMPARE(seen.constLast(), 0);
    QCOMPARE(progress()->value(), 0);
}

void TestSaveSessionFile::failedWriteIsReported_data()
{
    // These names all end in .ses, so no suffix is added and the message has to show the path just
    // as it was chosen.
    QTest::addColumn<QString>("target"); // relative to the profile folder
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::newRow("missing folder") << "missing/out.ses" << false;
    QTest::newRow("target is a folder") << "earlier/folder.ses" << false;
    QTest::newRow("read-only folder") << "earlier/earlier.ses" << true;
}

void TestSaveSessionFile::failedWriteIsReported()
{
    QFETCH(QString, target);
    QFETCH(bool, readOnlyFolder);
    load("rea ses new.ses\n");
    const QString folder = m_profile->filePath(QStringLiteral("earlier"));
    QVERIFY(QDir(folder).mkpath(QStringLiteral("folder.ses")));
    const QString earlier = folder + QStringLiteral("/earlier.ses");
    QVERIFY(writeBytes(earlier, "rea ses old.ses\n"));
    // Locked only once folder.ses and earlier.ses are in place, since neither could be created
    // afterwards. As a local it is gone before cleanup() drops the profile.
    std::optional<ReadOnlyFolder> locked;
    if (readOnlyFolder) {
        locked.emplace(folder);
        if (!locked->holds())
            QSKIP("this user can write into read-only folders");
    }

    const QString path = m_profile->filePath(target);
    m_prompts->fileAnswers.enqueue(path);
    m_prompts->messageAnswers.enqueue(QMessageBox::Ok);
    // Still 1 although nothing was written: the result does not tell a failed write from a good
    // one, only the warning does.
    QCOMPARE(m_window->saveSessionFile(), 1);
    const auto messages = m_prompts->messages();
    QCOMPARE(messages.size(), 1);
    const Message &message = messages.constFirst().message;
    QCOMPARE(message.icon, QMessageBox::Warning);
    QCOMPARE(message.title, QStringLiteral("Error Saving File.."));
    QCOMPARE(message.text,
             QStringLiteral("<span style=\"font-size:10pt; color:#aa0000\">Error : Can't save Session "
                            "File<br/><b>") +
                 path + QStringLiteral("</b><br/>Please check file and try again</span>"));
    QVERIFY(!message.informativeText.isEmpty());
    QCOMPARE(message.buttons, QMessageBox::Ok);
    // Holds for all rows, but matters most for the read-only one, where this file is the target: a
    // failed save must leave the earlier contents whole.
    QCOMPARE(readAll(earlier), QByteArray("rea ses old.ses\n"));
    QCOMPARE(progress()->value(), 0);
}

QTEST_MAIN(TestSaveSessionFile)
#include "tst_savesessionfile.moc"
