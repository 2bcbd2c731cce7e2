/*
 * Checks how the list of recent files and animator executables passes between its XML store, the
 * File menu and the executable box. The store is read when a window starts, so a test that needs
 * given contents writes the store first and calls makeWindow() after it. Loading a session file
 * adds it to both menu and store, and choosing a menu entry loads its file or, if the file is
 * gone, drops the entry from both. Every test has its own profile, and so its own store.
 */
#include "files/recentstore.h"
#include "main/quenlor.h"
#include "scriptedprompts.h"
#include "testenvironment.h"
#include "testwindow.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTest>

namespace {

// Returns the path, so that a call can stand where a path is wanted, or an empty string if the
// file can't be opened. An existing file is overwritten; missing folders are not made.
QString writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(text);
    return path;
}

} // namespace

class TestRecentFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void startFillsMenuAndBox_data();
    void startFillsMenuAndBox();
    void loadedFilesJoinTheStore();
    void twentyFiveFiles();
    void openRecentFile_data();
    void openRecentFile();

private:
    std::unique_ptr<TestProfile> m_profile;
    std::unique_ptr<Quenlor> m_window;
    ScriptedPrompts *m_prompts = nullptr;

    QString storePath() const { return recentStorePath(m_profile->settingsDir()); }
    // May be called again within a test: the new window is made first, then the assignment
    // destroys the old one. This stands for a second start of the program on the same store.
    void makeWindow() { m_window = makeTestWindow(m_prompts); }
    // The recent-file entries: every action between the form's separator and Quit's.
    QList<QAction *> recentActions() const
    {
        // The entries carry no mark of their own and are known by place alone. Actions before the
        // first separator and after the second are left out, so another separator in the form's
        // part of the menu would shift the result.
        const QList<QAction *> all = m_window->findChild<QMenu *>("menuFile")->actions();
        QList<QAction *> recent;
        int separators = 0;
        for (QAction *a : all) {
            if (a->isSeparator())
                ++separators;
            else if (separators == 1)
                recent.append(a);
        }
        return recent;
    }
    QStringList recentTexts() const
    {
        QStringList texts;
        for (QAction *a : recentActions())
            texts.append(a->text());
        return texts;
    }
    QStringList sessionFiles(int count)
    {
        QStringList paths;
        // Numbers run from 1, so paths.at(0) is f1.ses.
        for (int i = 1; i <= count; ++i)
            paths.append(writeFile(m_profile->filePath(QStringLiteral("f%1.ses").arg(i)), "rea ses a.ses\n"));
        return paths;
    }
};

void TestRecentFiles::init()
{
    m_profile = std::make_unique<TestProfile>();
    // The settings folder is made here because writeFile() makes none. No window is made yet, as
    // it would read the store before the test has written it.
    QVERIFY(QDir().mkpath(m_profile->settingsDir()));
}

void TestRecentFiles::cleanup()
{
    m_window.reset();
    m_profile.reset();
}

void TestRecentFiles::startFillsMenuAndBox_data()
{
    QTest::addColumn<QByteArray>("store"); // empty: no Recent.xml
    QTest::addColumn<QStringList>("menu");
    QTest::addColumn<QStringList>("box");
    QTest::addColumn<bool>("runEnabled");
    // Without a store the box still offers its browse entry, and with no executable known the
    // session can't be run.
    QTest::newRow("no store") << QByteArray() << QStringList{} << QStringList{"Browse.."} << false;
    QTest::newRow("two of each")
        << QByteArray("<QNLG><GUI><ENTRY>/w/a.ses</ENTRY><ENTRY>/w/b.sesb</ENTRY></GUI>"
                      "<ANIM><ENTRY>/bin/anim1</ENTRY><ENTRY>/bin/anim2.bat</ENTRY></ANIM></QNLG>")
        << QStringList{"/w/a.ses", "/w/b.sesb"} << QStringList{"/bin/anim1", "/bin/anim2.bat", "Browse.."}
        << true;
    // The browse entry is added only if the store doesn't list it: it appears once, in its stored
    // first place and not at the end.
    QTest::newRow("Browse.. already stored stays where it is")
        << QByteArray("<QNLG><GUI/><ANIM><ENTRY>Browse..</ENTRY><ENTRY>/bin/anim</ENTRY></ANIM></QNLG>")
        << QStringList{} << QStringList{"Browse..", "/bin/anim"} << true;
    // The XML breaks off inside the first entry. Nothing of it is used, not even the path that
    // could still be read.
    QTest::newRow("unreadable store")
        << QByteArray("<QNLG><GUI><ENTRY>/w/a.ses") << QStringList{} << QStringList{"Browse.."} << false;
}

void TestRecentFiles::startFillsMenuAndBox()
{
    QFETCH(QByteArray, store);
    QFETCH(QStringList, menu);
    QFETCH(QStringList, box);
    QFETCH(bool, runEnabled);
    if (!store.isEmpty())
        writeFile(storePath(), store);
    makeWindow();

    QCOMPARE(recentTexts(), menu);
    auto *exe = m_window->findChild<QComboBox *>("FE_CBX_Animator_EXE");
    QStringList items;
    for (int i = 0; i < exe->count(); ++i)
        items.append(exe->itemText(i));
    QCOMPARE(items, box);
    // The first entry of the box is the current one after a start.
    QCOMPARE(exe->currentIndex(), 0);
    QCOMPARE(m_window->findChild<QPushButton *>("FE_PBT_RunSession")->isEnabled(), runEnabled);

    QFile file(storePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A missing store is created empty; one we cannot read stays as it was.
    QCOMPARE(file.readAll(),
             store.isEmpty() ? QByteArray("<QNLG>\n    <GUI/>\n    <ANIM/>\n</QNLG>\n") : store);
}

void TestRecentFiles::loadedFilesJoinTheStore()
{
    // The longer name is known first: the shorter one must still get its entry.
    const QString longer = writeFile(m_profile->filePath("a.sesb"), "");
    // The store takes the files first, then the executables. "a.sesb" begins with "a.ses", so a
    // search for the new path as a part of the known entries would wrongly find it.
    QVERIFY(writeRecentStore(storePath(), {{longer}, {"/bin/anim"}}));
    makeWindow();
    const QString session = writeFile(m_profile->filePath("a.ses"), "rea ses x.ses\n");
    // Loaded twice on purpose: the second load must not add a second entry.
    m_window->loadSessionFile(session);
    m_window->loadSessionFile(session);
    QCOMPARE(recentTexts(), (QStringList{longer, session}));
    const RecentLists stored = readRecentStore(storePath()).lists;
    QCOMPARE(stored.files, (QStringList{longer, session}));
    QCOMPARE(stored.executables, QStringList{"/bin/anim"});
}

void TestRecentFiles::twentyFiveFiles()
{
    makeWindow();
    const QStringList paths = sessionFiles(25);
    for (const QString &path : paths)
        m_window->loadSessionFile(path);
    // The menu of the running window keeps all 25 files, while the store keeps the latest 20:
    // mid(5) drops f1 to f5 and leaves f6 to f25.
    QCOMPARE(recentTexts(), paths);
    QCOMPARE(readRecentStore(storePath()).lists.files, paths.mid(5));

    // A new window knows only what was stored, so its menu starts with 20 entries.
    makeWindow();
    QCOMPARE(recentTexts(), paths.mid(5));
}

void TestRecentFiles::openRecentFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("loads");
    // The suffix is matched without regard to case.
    QTest::newRow("session file") << "b.SES" << true << true;
    QTest::newRow("plain state file does nothing") << "b.qxml" << true << false;
    QTest::newRow("missing file") << "gone.ses" << false << false;
}

void TestRecentFiles::openRecentFile()
{
    QFETCH(QString, name);
    QFETCH(bool, exists);
    QFETCH(bool, loads);
    const QString path = m_profile->filePath(name);
    if (exists)
        writeFile(path, "rea ses x.ses\n");
    const QString other = writeFile(m_profile->filePath("other.ses"), "rea ses y.ses\n");
    // The file under test is stored first, so it is the first recent entry. The second one shows
    // that removing a missing file leaves its neighbour alone.
    QVERIFY(writeRecentStore(storePath(), {{path, other}, {}}));
    makeWindow();
    QCOMPARE(recentActions().size(), 2);
    // Only the missing file leads to a message; in the other cases no answer is queued and none
    // may be asked for.
    if (!exists)
        m_prompts->messageAnswers.enqueue(QMessageBox::Ok);
    recentActions().constFirst()->trigger();
    // Lets work that the entry put on the event queue run before the checks.
    QCoreApplication::processEvents();

    // One comparison serves both ways: the window's session is this path exactly when the row
    // expects a load.
    QCOMPARE(m_window->sessionFilePath() == path, loads);
    if (exists) {
        QVERIFY(m_prompts->asked.isEmpty());
        QCOMPARE(recentTexts(), (QStringList{path, other}));
        return;
    }
    QCOMPARE(m_prompts->asked.size(), 1);
    const Message &message = m_prompts->asked.constFirst().message;
    QCOMPARE(message.icon, QMessageBox::Warning);
    QCOMPARE(message.windowIcon, QStringLiteral(":/images/images/OpenSessionFile.ico"));
    QCOMPARE(message.text,
             "<span style=\"font-size:10pt; color:#aa0000\">Error : File doesn't exists<br/><b>" + path +
                 "</b><br/>Please check file and try again</span>");
    // The missing file leaves the menu at once and the store with it, so that the next start
    // doesn't offer it again.
    QCOMPARE(recentTexts(), QStringList{other});
    QCOMPARE(readRecentStore(storePath()).lists.files, QStringList{other});
}

QTEST_MAIN(TestRecentFiles)
#include "tst_recentfiles.moc"
