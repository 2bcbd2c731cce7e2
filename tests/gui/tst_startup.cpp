/*
 * Drives a session-file window through Qt Test: its starting state, controls that depend on the
 * environment, command-line arguments, loading and browsing for files, and the table that results.
 * Qt Test calls init() and cleanup() around every test function and data row, so each run has its
 * own profile. Tests that need a window call makeWindow() themselves, after any change to the
 * environment, and then read the Looper table back through table(). File dialogs are answered from
 * a queue filled beforehand. The help and version test builds no window and starts the program as
 * a separate process instead.
 */
#include "main/quenlor.h"
#include "scriptedprompts.h"
#include "testenvironment.h"
#include "testwindow.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>

#include <algorithm>

namespace {

// Returns the full path of the written file, or an empty string if it can't be opened. A file of
// the same name is overwritten.
QString writeSession(const QString &dir, const QString &name, const QByteArray &text)
{
    const QString path = dir + u'/' + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(text);
    // The QFile destructor closes the file on return, so the text is on disk before a caller loads
    // the path.
    return path;
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void initialState();
    void modeDecidesRunControls_data();
    void modeDecidesRunControls();
    void commandLine_data();
    void commandLine();
    void programAnswersHelpAndVersion_data();
    void programAnswersHelpAndVersion();
    void unopenableSessionSaysWhy_data();
    void unopenableSessionSaysWhy();
    void loadShowsVariables();
    void loadWithoutCommandsShowsMessageRows();
    void browseAsksAndRemembersDirectory();
    void curveRowsFollowOption();

private:
    // Declared before m_window, so that the window is also destroyed first when the members are
    // destroyed in reverse order.
    std::unique_ptr<TestProfile> m_profile;
    std::unique_ptr<Quenlor> m_window;
    // Set by makeWindow() and not deleted here. cleanup() leaves it unchanged, so use it only
    // after makeWindow() in the same test.
    ScriptedPrompts *m_prompts = nullptr;

    void makeWindow() { m_window = makeTestWindow(m_prompts); }
    // Dereferences m_window, so makeWindow() has to come first.
    LooperProbe table() const { return looperTable(*m_window); }
};

void TestStartup::init()
{
    m_profile = std::make_unique<TestProfile>();
    // Fixed names, because initialState() expects "[by ann@box7]" in the window title.
    qputenv("USERNAME", "ann");
    qputenv("COMPUTERNAME", "box7");
}

void TestStartup::cleanup()
{
    // The window goes while the profile it was built under still exists.
    m_window.reset();
    m_profile.reset();
    qunsetenv("GNS_APPLICATION");
}

void TestStartup::initialState()
{
    makeWindow();
    // As the form has it, unless the screen is smaller.
    QCOMPARE(m_window->size(), QSize(922, 588).boundedTo(m_window->screen()->availableGeometry().size()));
    // With no session loaded, the title shows the application directory where the session path
    // stands later.
    QCOMPARE(m_window->windowTitle(),
             QCoreApplication::applicationDirPath() + QStringLiteral(" - Quenlor v0.8a [by ann@box7]"));
    auto *splitter = m_window->findChild<QSplitter *>(QStringLiteral("QNL02_SPL_MainBox"));
    // 276 : 645 asked for at construction; shown, the Looper group gets its
    // share unless its buttons need more.
    m_window->show();
    // The splitter has its real sizes only once the window is laid out and shown, so they are read
    // after this wait.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    const QList<int> sizes = splitter->sizes();
    QCOMPARE(sizes.size(), 2);
    QVERIFY(sizes.at(0) < sizes.at(1));
    // The limit is 278, two pixels above the share asked for, or the pane's minimum width if that
    // is larger. With a minimum of 310, a pane of 310 still passes.
    QVERIFY(sizes.at(0) <= qMax(278, splitter->widget(0)->minimumSizeHint().width()));
    QCOMPARE(table().rowCount(), 0);
    QCOMPARE(table().columnCount(), 0);
    QVERIFY(table()->horizontalHeader()->isHidden());
    QVERIFY(table()->verticalHeader()->isHidden());
    auto *dirs = m_window->findChild<QTableWidget *>(QStringLiteral("DL_TBW_DirList"));
    QCOMPARE(dirs->columnCount(), 2);
    QVERIFY(dirs->horizontalHeader()->isHidden());
    QVERIFY(QDir(m_profile->settingsDir()).exists());
    QVERIFY(!m_window->findChild<QAction *>(QStringLiteral("actionCopy"))->isEnabled());
    QVERIFY(m_window->findChild<QAction *>(QStringLiteral("actionPause_after_Loop"))->isChecked());
    QVERIFY(!m_window->findChild<QAction *>(QStringLiteral("actionReset_before_loop"))->isChecked());
    QVERIFY(m_window->findChild<QAction *>(QStringLiteral("actionConvertMappedDrive"))->isChecked());
    QCOMPARE(m_window->findChild<QAction *>(QStringLiteral("actionConvertMappedDrive"))->text(),
             QStringLiteral("Exapnd Mapped Drive"));
    // The delivered settings are found beside the executable.
    QVERIFY(m_window->commandSettings().rules.contains(QStringLiteral("rea")));
}

void TestStartup::modeDecidesRunControls_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("hosted");
    // An empty name means that the test sets no variable.
    QTest::newRow("not set") << QByteArray() << false;
    // The presence of the variable decides, not its value.
    QTest::newRow("set, empty value") << QByteArray("GNS_APPLICATION") << true;
    // Holds where environment names are case-sensitive, as on Unix.
    QTest::newRow("other letter case") << QByteArray("gns_application") << false;
}

void TestStartup::modeDecidesRunControls()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, hosted);
    if (!name.isEmpty())
        qputenv(name.constData(), "");
    makeWindow();
    // The variable is gone before the checks, so the window must have recorded the mode while it
    // was built. Reading the environment later would fail the hosted row.
    qunsetenv(name.constData());
    QCOMPARE(m_window->hostedMode(), hosted);
    auto *run = m_window->findChild<QPushButton *>(QStringLiteral("FE_PBT_RunSession"));
    auto *exe = m_window->findChild<QComboBox *>(QStringLiteral("FE_CBX_Animator_EXE"));
    auto *runAction = m_window->findChild<QAction *>(QStringLiteral("actionRun_Session_File"));
    QCOMPARE(run->isEnabled(), hosted);
    // The animator choice is enabled exactly when the run button and run action are disabled.
    QCOMPARE(exe->isEnabled(), !hosted);
    QCOMPARE(runAction->isEnabled(), hosted);
}

void TestStartup::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("loaded");
    QTest::newRow("none") << QStringList{} << false;
    QTest::newRow("lower") << QStringList{"a.ses"} << true;
    QTest::newRow("upper") << QStringList{"CASE.SES"} << true;
    // There is no dot in "buses"; the last three letters are enough to have it loaded.
    QTest::newRow("no extension, ends in ses") << QStringList{"buses"} << true;
    QTest::newRow("other ending") << QStringList{"state.txt"} << false;
    // Only the first argument counts: x.txt is turned down and a.ses is not tried in its place.
    QTest::newRow("second argument ignored") << QStringList{"x.txt", "a.ses"} << false;
}

void TestStartup::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, loaded);
    makeWindow();
    QStringList paths;
    // Every named file is created, so a row that expects no load is decided by the name and not by
    // a missing file.
    for (const QString &a : arguments)
        paths.append(writeSession(m_profile->path(), a, "rea ses a.ses\n"));
    m_window->openFromCommandLine(paths);
    // The session path equals the application directory until a file is loaded, so a difference
    // means loaded.
    QCOMPARE(m_window->sessionFilePath() != QCoreApplication::applicationDirPath(), loaded);
    if (loaded) {
        QCOMPARE(m_window->sessionFilePath(), paths.constFirst());
        QVERIFY(m_window->windowTitle().startsWith(paths.constFirst() + QStringLiteral(" - Quenlor")));
    }
}

void TestStartup::programAnswersHelpAndVersion_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("firstLine");
    QTest::newRow("help") << QStringList{"--help"} << QByteArray("Usage: quenlor [FILE]");
    // The two literals are joined at compile time, so QUENLOR_VERSION has to be a string literal.
    QTest::newRow("version") << QStringList{"--version"} << QByteArray("quenlor " QUENLOR_VERSION);
    QTest::newRow("help, then a file")
        << QStringList{"--help", "a.ses"} << QByteArray("Usage: quenlor [FILE]");
}

void TestStartup::programAnswersHelpAndVersion()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, firstLine);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("USERPROFILE", m_profile->path());
    // No display at all: the answer needs no window.
    env.insert("QT_QPA_PLATFORM", "xcb");
    // The xcb plugin can't connect without a display and Qt would abort, so a normal exit shows
    // that the answer came before any GUI start-up.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    program.setProcessEnvironment(env);
    program.start(QCoreApplication::applicationDirPath() + "/quenlor", arguments);
    // Also false if the program could not be started. After kill(), the second wait lets the
    // process end before the QProcess is destroyed.
    if (!program.waitForFinished(20000)) {
        program.kill();
        program.waitForFinished();
        QFAIL("the program did not end");
    }
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    const QList<QByteArray> lines = program.readAllStandardOutput().split('\n');
    QCOMPARE(lines.constFirst(), firstLine);
    if (arguments.constFirst() == "--help") {
        // Splitting leaves an empty last piece after a final line break, so more than four pieces
        // means at least four line breaks.
        QVERIFY(lines.size() > 4);
        for (const char *each : {"FILE", "--help", "--version"})
            QVERIFY(std::any_of(lines.begin() + 1, lines.end(),
                                [each](const QByteArray &line) { return line.trimmed().startsWith(each); }));
    }
    QCOMPARE(program.readAllStandardError(), QByteArray());
}

void TestStartup::unopenableSessionSaysWhy_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "gone/../nosuch.ses"
                             << "No such file or directory";
    QTest::newRow("a folder") << "folder.ses"
                              << "it is a folder";
}

void TestStartup::unopenableSessionSaysWhy()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QVERIFY(QDir(m_profile->path()).mkpath("folder.ses"));
    QVERIFY(QDir(m_profile->path()).mkpath("gone"));
    makeWindow();
    // The doubled slash and the "gone/.." step make the path untidy on purpose. The message must
    // show it cleaned, so the first row expects the profile path followed by /nosuch.ses.
    const QString path = m_profile->path() + "//" + name;
    m_window->loadSessionFile(path);
    QCOMPARE(m_window->statusBar()->currentMessage(),
             "Could not open " + QDir::toNativeSeparators(QDir::cleanPath(path)) + ": " + reason);
    // The table shows what it shows for a file without commands.
    QCOMPARE(table().text(0, 0), QStringLiteral("** Warning No command was found in the File"));
}

void TestStartup::loadShowsVariables()
{
    makeWindow();
    const QString path = writeSession(m_profile->path(), QStringLiteral("case.ses"),
                                      "$ comment\nrea ses run1.ses\nxcm vie clo\nrea ses 'two words.ses'\n");
    m_window->loadSessionFile(path);
    const LooperProbe t = table();
    // Four lines give two rows: the comment and the xcm line yield none. Labels count the rows (1,
    // 2), while the row keys carry the line numbers, 00002 and 00004.
    QCOMPARE(t.rowCount(), 2);
    QCOMPARE(t.columnCount(), 1);
    QCOMPARE(t.header(0), QStringLiteral("Loop 1"));
    QCOMPARE(t.label(0), QStringLiteral("1. ses"));
    QCOMPARE(t.label(1), QStringLiteral("2. ses"));
    QCOMPARE(t.text(0, 0), QStringLiteral("run1.ses"));
    // The quotes stay part of the value, and the blank inside them doesn't split it.
    QCOMPARE(t.text(1, 0), QStringLiteral("'two words.ses'"));
    QCOMPARE(t.toolTip(0, 0), QStringLiteral("line 2. rea ses [Value 1]"));
    QCOMPARE(t.alignment(0, 0), int(Qt::AlignCenter));
    QVERIFY(!t->horizontalHeader()->isHidden());
    QVERIFY(!t->verticalHeader()->isHidden());
    QCOMPARE(m_window->rowKeys(), (QStringList{"00002. ses", "00004. ses"}));
    QVERIFY(m_window->findChild<QPushButton *>(QStringLiteral("VS_PBT_SelectVariable"))->isEnabled());
    QCOMPARE(m_window->findChild<QProgressBar *>(QStringLiteral("QNL05_PBR_Process"))->value(), 0);
}

void TestStartup::loadWithoutCommandsShowsMessageRows()
{
    makeWindow();
    // This file is never written, so the load fails and the table is filled with messages.
    m_window->loadSessionFile(m_profile->filePath(QStringLiteral("missing.ses")));
    const LooperProbe t = table();
    QCOMPARE(t.rowCount(), 3);
    QCOMPARE(t.text(0, 0), QStringLiteral("** Warning No command was found in the File"));
    QVERIFY(t.text(1, 0).startsWith(QStringLiteral("** Can't find any ")));
    // Message rows have no keys, so rowKeys() can't be indexed by table row in this state.
    QVERIFY(m_window->rowKeys().isEmpty());
    QVERIFY(!m_window->findChild<QPushButton *>(QStringLiteral("VS_PBT_SelectVariable"))->isEnabled());
}

void TestStartup::browseAsksAndRemembersDirectory()
{
    makeWindow();
    // An empty answer stands for a cancelled dialog, for which browseSessionFile() returns 0.
    m_prompts->fileAnswers.enqueue(QString());
    QCOMPARE(m_window->browseSessionFile(), 0);
    const QString path = writeSession(m_profile->path(), QStringLiteral("b.ses"), "rea ses b.ses\n");
    m_prompts->fileAnswers.enqueue(path);
    QCOMPARE(m_window->browseSessionFile(), 1);
    // The cancelled request is recorded too, so entry 0 shows the directory offered before any
    // file was chosen.
    QCOMPARE(m_prompts->asked.size(), 2);
    QCOMPARE(m_prompts->asked.at(0).caption, QStringLiteral("Animator Session File.."));
    QCOMPARE(m_prompts->asked.at(0).filter, QStringLiteral("Session File (*.SES *.ses)"));
    QCOMPARE(m_prompts->asked.at(0).dir,
             QFileInfo(QCoreApplication::applicationDirPath()).absoluteFilePath());
    QCOMPARE(m_window->lastDirectory(), m_profile->path());
    QCOMPARE(table().text(0, 0), QStringLiteral("b.ses"));
}

void TestStartup::curveRowsFollowOption()
{
    makeWindow();
    const QString path =
        writeSession(m_profile->path(), QStringLiteral("c.ses"), "rea ses a.ses\ncur xax time 0 10\n");
    m_window->loadSessionFile(path);
    const LooperProbe t = table();
    QVERIFY(t.rowCount() >= 2);
    bool anyCurve = false;
    for (int r = 0; r < t.rowCount(); ++r) {
        // Once commands are found, keys and table rows run in parallel, hidden rows included.
        const bool curve = m_window->rowKeys().at(r).contains(QStringLiteral("X-Axis"));
        anyCurve |= curve;
        QCOMPARE(t->isRowHidden(r), curve);
    }
    // Without this check the loop above would also pass if the cur line had produced no curve row
    // at all.
    QVERIFY(anyCurve);
    // Switching the option has to reveal the rows at once, with no second load.
    m_window->findChild<QAction *>(QStringLiteral("actionRead_Curve_View"))->setChecked(true);
    for (int r = 0; r < t.rowCount(); ++r)
        QVERIFY(!t->isRowHidden(r));
}

// Supplies main() with the application object that widgets need. The moc include has to follow
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
