/*
 * Tests how the main window's state is saved to a file and restored, along with the dialog that
 * asks whether the session goes in as content or as a link. Each test that needs a window builds
 * it in a fresh profile, loads a session or hand-written state XML, and compares widgets, prompts
 * and files. A .sesb file holds the XML compressed with qCompress, a .qxml file holds it plain.
 * Answers are queued before the action that asks for them. Where a test makes a second window, the
 * restored state can come from nothing but the file.
 */
#include "dialogs/saveoptions.h"
#include "files/guistatefile.h"
#include "main/quenlor.h"
#include "scriptedprompts.h"
#include "testenvironment.h"
#include "testfiles.h"
#include "testwindow.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

namespace {

// Lines 2 to 7 carry variables; line 3 has two keys, line 5 is a curve row
// with two values, the bye line goes and line 8 keeps its own tag.
const QByteArray richSession = "$ Ünïcödé comment & <tag> \"quoted\"\n"
                               "rea ses 'a&b <c> \"d\" é.ses'\n"
                               "rea geo models/pole.geo;vie zoo 0.8\n"
                               "xcm vie clo\n"
                               "cur xax ran 0.0 0.12\n"
                               "bye\n"
                               "rea res results/lc01.res;rea res results/lc02.res\n"
                               "wri png out/€.png\n";

QStringList richSessionLines()
{
    // The eight lines of the session become seven without "bye". SkipEmptyParts drops the empty
    // piece after the last line break, which would otherwise count as a line.
    QStringList lines = QString::fromUtf8(richSession).split('\n', Qt::SkipEmptyParts);
    lines.removeAll("bye");
    return lines;
}

// Puts the parts in the order SETTING, FILE, rest, although the setting comes last among the
// arguments so that most callers can leave it out. The default setting reads as true, true, false,
// false in the order of options(). The result is plain XML: it suits a .qxml file as it is, while
// a .sesb file needs it passed through qCompress.
QByteArray stateXml(const QByteArray &file, const QByteArray &rest = {},
                    const QByteArray &setting = "<SETTING PauseAfterLoop=\"true\" ResetBeforeLoop=\"true\" "
                                                "ReadCurveView=\"false\" ConvertMappedDrive=\"false\"/>")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QNLG><GUI>" + setting + file + rest +
           "</GUI></QNLG>\n";
}

// A missing item reads as such instead of crashing the test.
QString cellText(const QTableWidget *t, int r, int c)
{
    const QTableWidgetItem *item = t->item(r, c);
    return item ? item->text() : QStringLiteral("(no item)");
}

QString headerText(const QTableWidget *t, int c)
{
    const QTableWidgetItem *item = t->horizontalHeaderItem(c);
    return item ? item->text() : QStringLiteral("(no item)");
}

} // namespace

class TestGuiState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void saveOptionsForm();
    void saveOptionsChoice_data();
    void saveOptionsChoice();
    void roundTrip_data();
    void roundTrip();
    void savedLinesCarryTheFileValues();
    void saveNames_data();
    void saveNames();
    void saveWritesNothingWhenCancelled();
    void failedSaveIsReported_data();
    void failedSaveIsReported();
    void linkedSession_data();
    void linkedSession();
    void refusedTypes_data();
    void refusedTypes();
    void damagedFileChangesNothing_data();
    void damagedFileChangesNothing();
    void otherEndingOnlyMovesLastDirectory();
    void storedTableMeetsParsedTable();
    void visibilityAndEntriesWithoutAttributes();
    void sessionWithoutVariables();
    void curveOptionLeavesRowsAlone();
    void clearGui_data();
    void clearGui();
    void openAsksForBinaryFile();
    void commandLineOpensStateFiles_data();
    void commandLineOpensStateFiles();

private:
    // Outlives the window, both in cleanup() and by the reverse order in which members are
    // destroyed.
    std::unique_ptr<TestProfile> m_profile;
    std::unique_ptr<Quenlor> m_window;
    // Belongs to the current window's setup and is null until makeWindow() has run, so answers can
    // be queued only after that.
    ScriptedPrompts *m_prompts = nullptr;

    // A second call builds the new window before the old one is destroyed, and points m_prompts at
    // the new prompts. Records of earlier questions are then gone, and answers meant for the new
    // window must be queued afterwards.
    void makeWindow() { m_window = makeTestWindow(m_prompts); }
    QString writeFile(const QString &name, const QByteArray &bytes) const
    {
        return writtenFile(m_profile->filePath(name), bytes);
    }
    // Made anew on each call, so it follows m_window when a test replaces the window.
    LooperProbe table() const { return looperTable(*m_window); }
    QTableWidget *dirs() const
    {
        return m_window->findChild<QTableWidget *>(QStringLiteral("DL_TBW_DirList"));
    }
    // Yields null for an unknown name, and the callers use the result at once, so the names must
    // match the object names of the window's actions.
    QAction *action(const char *name) const { return m_window->findChild<QAction *>(QLatin1String(name)); }
    // Recent files stand in the File menu under their absolute path.
    bool inRecentFiles(const QString &path) const
    {
        for (const QAction *a : m_window->findChild<QMenu *>(QStringLiteral("menuFile"))->actions())
            if (a->text() == path)
                return true;
        return false;
    }
    QList<bool> options() const
    {
        // The order is pause, reset, curve view, mapped drive. The expected lists in the tests
        // rely on it.
        return {action("actionPause_after_Loop")->isChecked(), action("actionReset_before_loop")->isChecked(),
                action("actionRead_Curve_View")->isChecked(),
                action("actionConvertMappedDrive")->isChecked()};
    }
    QStringList column(int c) const
    {
        QStringList texts;
        for (int r = 0; r < table().rowCount(); ++r)
            texts.append(table().text(r, c));
        return texts;
    }
    void setCell(int r, int c, const QString &text)
    {
        // Rewrites the whole loop to change one cell. A loop that does not exist yet reads as an
        // empty list and is padded up to the wanted row: setCell(0, 1, text) on a table with one
        // loop hands over a list of one entry as loop 1, and later calls lengthen it. The padding
        // never shortens a loop that is already longer.
        QStringList texts = table().model().loops().value(c);
        texts.resize(std::max<qsizetype>(texts.size(), r + 1));
        texts[r] = text;
        table().setLoop(c, texts);
    }
    void addDirectoryRow(const QString &name, const QString &path)
    {
        // The row index is taken before the table grows, so it names the new last row. The table
        // takes ownership of the items. Nothing goes through the search dialog, so the paths need
        // not exist on disk.
        const int row = dirs()->rowCount();
        dirs()->setRowCount(row + 1);
        dirs()->setItem(row, 0, new QTableWidgetItem(name));
        dirs()->setItem(row, 1, new QTableWidgetItem(path));
    }
    // Answers the save questions: the name, the options dialog, the result box.
    void scriptSave(const QString &name, bool asLink)
    {
        // Each kind of prompt has its own queue, so the order matters within a queue and not
        // between the three. All three must be used up by one save.
        m_prompts->fileAnswers.enqueue(name);
        m_prompts->dialogAnswers.enqueue([asLink](QDialog &d) {
            // The content choice needs no click because the dialog starts with it checked.
            if (asLink)
                d.findChild<QRadioButton *>(QStringLiteral("SC_RB_SesAsLink"))->setChecked(true);
            d.findChild<QDialogButtonBox *>(QStringLiteral("SO99_DBB_Results"))
                ->button(QDialogButtonBox::Save)
                ->click();
            // The click on Save has already closed the dialog by now, so its result is what the
            // window would get from a real user.
            return d.result();
        });
        m_prompts->messageAnswers.enqueue(QMessageBox::Ok);
    }
};

void TestGuiState::init()
{
    // Makes no window, because several tests write files first or need two windows; each calls
    // makeWindow() itself. The user and computer names are set beforehand, so that a window finds
    // the same values on any machine.
    m_profile = std::make_unique<TestProfile>();
    qputenv("USERNAME", "ann");
    qputenv("COMPUTERNAME", "box7");
}

void TestGuiState::cleanup()
{
    m_window.reset();
    m_profile.reset();
}

void TestGuiState::saveOptionsForm()
{
    saveOptions dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("saveOptions"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Save GUI Options"));
    QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
    QCOMPARE(dialog.size(), QSize(521, 159));
    QCOMPARE(dialog.font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(dialog.font().pointSize(), 10);
    QCOMPARE(dialog.findChild<QGroupBox *>("SO01_GB_SaveContent")->title(),
             QStringLiteral("Save loaded session file content with GUI ?"));
    auto *content = dialog.findChild<QRadioButton *>("SC_RB_SesWithGUI");
    auto *link = dialog.findChild<QRadioButton *>("SC_RB_SesAsLink");
    QCOMPARE(content->text(), QStringLiteral("Save session file content with GUI"));
    QCOMPARE(link->text(), QStringLiteral("Save session file as link"));
    QVERIFY(content->isChecked());
    QVERIFY(!link->isChecked());
    QVERIFY(link->toolTip().contains("can't be open when Session file is moved or deleted"));
    QVERIFY(content->toolTip().contains("modified/retreived"));
    auto *buttons = dialog.findChild<QDialogButtonBox *>("SO99_DBB_Results");
    QCOMPARE(buttons->standardButtons(), QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    // The two radio buttons exclude each other, so checking one has to clear the other.
    link->setChecked(true);
    QVERIFY(!content->isChecked());
}

void TestGuiState::saveOptionsChoice_data()
{
    QTest::addColumn<bool>("pickLink");
    QTest::addColumn<QString>("finish"); // "save", "cancel", "close"
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("content");
    QTest::newRow("save untouched") << false << "save" << int(QDialog::Accepted) << true;
    QTest::newRow("link, save") << true << "save" << int(QDialog::Accepted) << false;
    // For the two rejected rows the last column is a filler: the choice is compared only after
    // Save.
    QTest::newRow("cancel") << true << "cancel" << int(QDialog::Rejected) << true;
    QTest::newRow("window closed") << false << "close" << int(QDialog::Rejected) << true;
}

void TestGuiState::saveOptionsChoice()
{
    QFETCH(bool, pickLink);
    QFETCH(QString, finish);
    QFETCH(int, result);
    QFETCH(bool, content);
    saveOptions dialog;
    // Shown without exec(), so control stays with the test and it can click and close the dialog
    // itself.
    dialog.show();
    if (pickLink)
        dialog.findChild<QRadioButton *>("SC_RB_SesAsLink")->click();
    auto *buttons = dialog.findChild<QDialogButtonBox *>("SO99_DBB_Results");
    if (finish == "save")
        buttons->button(QDialogButtonBox::Save)->click();
    else if (finish == "cancel")
        buttons->button(QDialogButtonBox::Cancel)->click();
    else
        dialog.close();
    QCOMPARE(dialog.result(), result);
    if (result == QDialog::Accepted)
        QCOMPARE(dialog.contentChoice(), content);
}

// Both ways of storing the session must restore the same lines, tables and options; they differ in
// the session path afterwards.
void TestGuiState::roundTrip_data()
{
    QTest::addColumn<bool>("asLink");
    QTest::newRow("content") << false;
    QTest::newRow("link") << true;
}

void TestGuiState::roundTrip()
{
    QFETCH(bool, asLink);
    makeWindow();
    const QString session = writeFile("rt.ses", richSession);
    m_window->loadSessionFile(session);
    // One row per value: one from the "rea ses" line, two from the line with geo and zoo, two from
    // the curve line and two from the results line.
    QCOMPARE(table().rowCount(), 7);

    // Pause after loop is on in a new window, as checked further down, so storing it as off shows
    // that the file really sets it.
    action("actionPause_after_Loop")->setChecked(false);
    action("actionReset_before_loop")->setChecked(true);
    action("actionRead_Curve_View")->setChecked(true);
    action("actionConvertMappedDrive")->setChecked(false);
    // Loop 1 stays as parsed. The others hold what XML loses easily: markup characters, blanks
    // alone, a tab, an empty text, the "]]>" that ends a CDATA section, and characters outside
    // ASCII.
    const QList<QStringList> loops = {
        column(0),
        {"a<b&c", "   ", "\"quoted\"", "Ünï €", "0.5", "0.25", "日本.png"},
        {"", "]]>", "x", "\t", "1", "2", "3"},
    };
    for (int c = 1; c < loops.size(); ++c)
        for (int r = 0; r < loops.at(c).size(); ++r)
            setCell(r, c, loops.at(c).at(r));
    // With the curve option on, the curve rows 3 and 4 are both visible. Hiding 4 by hand and
    // leaving 3 shows that the stored visibility of single rows is restored, not just the state
    // the option would give.
    table().setRowHidden(0, true);
    table().setRowHidden(4, true); // a curve row
    addDirectoryRow("run & <1>", "/data/ü");
    addDirectoryRow("b", "/data");
    // The same directory a second time has to come back as a row of its own.
    addDirectoryRow("run & <1>", "/data/ü");

    // The name has no extension, so the file appears under "saved.sesb".
    scriptSave(m_profile->filePath("saved"), asLink);
    QCOMPARE(m_window->saveGUISettings(), 1);
    const QString path = m_profile->filePath("saved.sesb");
    QVERIFY(QFileInfo::exists(path));
    QVERIFY(inRecentFiles(path));
    QCOMPARE(m_prompts->messages().size(), 1);
    QCOMPARE(m_prompts->messages().at(0).message.icon, QMessageBox::Information);
    QCOMPARE(m_prompts->messages().at(0).message.title, QStringLiteral("Saved File Finished.."));
    QCOMPARE(m_prompts->messages().at(0).message.text,
             QStringLiteral("<span style=\" font-size:10pt; \">GUI Saved Successfully<br/></span>"));

    // The recorded prompts start empty here, which lets the check after loading show that
    // restoring asks nothing, in either mode.
    makeWindow();
    QVERIFY(action("actionPause_after_Loop")->isChecked());
    m_window->loadGUISettings(path);
    QVERIFY(m_prompts->asked.isEmpty());
    QCOMPARE(options(), (QList<bool>{false, true, true, false}));
    QCOMPARE(m_window->lastDirectory(), m_profile->path());
    // A link keeps the full path and the session is read again from there. Stored content has just
    // the file name, since the lines come from the state file itself.
    QCOMPARE(m_window->sessionFilePath(), asLink ? session : QStringLiteral("rt.ses"));
    QStringList restoredLines;
    for (int i = 0; i < m_window->session().lineCount(); ++i)
        restoredLines.append(m_window->session().lineWithOwnValues(i));
    // Compared with the values the lines came with, not with those in the table, which have their
    // own check below.
    QCOMPARE(restoredLines, richSessionLines());

    QCOMPARE(table().rowCount(), 7);
    QCOMPARE(table().columnCount(), 3);
    for (int c = 0; c < loops.size(); ++c)
        QCOMPARE(column(c), loops.at(c));
    QCOMPARE(table().header(2), QStringLiteral("Loop 3"));
    // Row 3 is a curve row and must stay visible; just the two rows hidden by hand may be hidden.
    for (int r = 0; r < table().rowCount(); ++r)
        QCOMPARE(table()->isRowHidden(r), r == 0 || r == 4);

    QCOMPARE(dirs()->rowCount(), 3);
    const QStringList names{"run & <1>", "b", "run & <1>"};
    const QStringList parents{"/data/ü", "/data", "/data/ü"};
    for (int r = 0; r < 3; ++r) {
        QCOMPARE(cellText(dirs(), r, 0), names.at(r));
        QCOMPARE(cellText(dirs(), r, 1), parents.at(r));
    }
    QCOMPARE(headerText(dirs(), 0), QStringLiteral("Directory Name"));
    QCOMPARE(headerText(dirs(), 1), QStringLiteral("Directory Path"));
}

void TestGuiState::savedLinesCarryTheFileValues()
{
    makeWindow();
    m_window->loadSessionFile(writeFile("lines.ses", richSession));
    // Overwrites each cell of the first loop, so the file lines and the table no longer agree and
    // it shows which of them each part of the file was taken from.
    for (int r = 0; r < table().rowCount(); ++r)
        setCell(r, 0, QStringLiteral("typed %1").arg(r));
    scriptSave(m_profile->filePath("lines.sesb"), false);
    m_window->saveGUISettings();

    const auto state = readGuiStateFile(m_profile->filePath("lines.sesb"));
    QVERIFY(state);
    QCOMPARE(state->fileType, QStringLiteral("Content"));
    QCOMPARE(state->fileName, QStringLiteral("lines.ses"));
    // The lines as the file held them, whatever the table now says.
    QCOMPARE(state->lines, richSessionLines());
    QCOMPARE(state->loops.size(), 1);
    // The typed text goes into the stored loop, while the lines above keep the original value.
    QCOMPARE(state->loops.at(0).at(3), QStringLiteral("typed 3"));
    // Not the row count: the table has seven rows here.
    QCOMPARE(state->vars, 6);
    // Rows 3 and 4 come from the curve line and are stored as hidden, because the option to read
    // the curve view is off.
    QCOMPARE(state->rowVisible, (QList<bool>{true, true, true, false, false, true, true}));
    QVERIFY(state->pauseAfterLoop);
    QVERIFY(!state->readCurveView);
}

void TestGuiState::saveNames_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    // The rule behind these rows: ".sesb" is added unless the name already ends in it, point
    // included and in either case. So "b.SESB" stays, while "c.sesb.old" and "dsesb" both get the
    // ending.
    QTest::newRow("no extension") << "a"
                                  << "a.sesb";
    QTest::newRow("upper case") << "b.SESB"
                                << "b.SESB";
    QTest::newRow("other extension") << "c.sesb.old"
                                     << "c.sesb.old.sesb";
    QTest::newRow("no point before sesb") << "dsesb"
                                          << "dsesb.sesb";
}

void TestGuiState::saveNames()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);
    makeWindow();
    m_window->loadSessionFile(writeFile("n.ses", "rea ses n.ses\n"));
    // Taken before the save, because saving moves the last directory to the folder of the written
    // file.
    const QString startDir = m_window->lastDirectory();
    scriptSave(m_profile->filePath(typed), false);
    m_window->saveGUISettings();
    QVERIFY(QFileInfo::exists(m_profile->filePath(written)));
    QCOMPARE(m_prompts->asked.at(0).kind, QStringLiteral("save"));
    QCOMPARE(m_prompts->asked.at(0).caption, QStringLiteral("Quenlor XML Save File.."));
    QCOMPARE(m_prompts->asked.at(0).filter, QStringLiteral("QNL Binary File (*.sesb)"));
    QCOMPARE(m_prompts->asked.at(0).dir, startDir);
    // The next picker opens in the saved file's folder.
    QCOMPARE(m_window->lastDirectory(), m_profile->path());
    QCOMPARE(m_prompts->asked.at(1).dialogName, QStringLiteral("saveOptions"));
}

void TestGuiState::saveWritesNothingWhenCancelled()
{
    makeWindow();
    // Empty table: nothing is asked at all.
    QCOMPARE(m_window->saveGUISettings(), 1);
    QVERIFY(m_prompts->asked.isEmpty());

    m_window->loadSessionFile(writeFile("c.ses", "rea ses c.ses\n"));
    // An empty name means the file picker was cancelled. The save stops there, so the options
    // dialog never opens and one question is on record.
    m_prompts->fileAnswers.enqueue(QString());
    m_window->saveGUISettings();
    QCOMPARE(m_prompts->asked.size(), 1);

    m_prompts->fileAnswers.enqueue(m_profile->filePath("c.sesb"));
    m_prompts->dialogAnswers.enqueue([](QDialog &d) {
        d.findChild<QDialogButtonBox *>("SO99_DBB_Results")->button(QDialogButtonBox::Cancel)->click();
        return d.result();
    });
    m_window->saveGUISettings();
    // The record adds up over the whole test: one picker from the first attempt, then a picker and
    // the options dialog from the second. Cancelling the options dialog brings no result message
    // and no file.
    QCOMPARE(m_prompts->asked.size(), 3);
    QVERIFY(m_prompts->messages().isEmpty());
    QVERIFY(!QFileInfo::exists(m_profile->filePath("c.sesb")));
}

void TestGuiState::failedSaveIsReported_data()
{
    QTest::addColumn<bool>("diskFull");
    QTest::newRow("folder missing") << false;
#ifdef Q_OS_UNIX
    // The size limit stands in for a full disk and is available on Unix alone, so the row is left
    // out elsewhere.
    QTest::newRow("disk full while writing") << true;
#endif
}

void TestGuiState::failedSaveIsReported()
{
    QFETCH(bool, diskFull);
    makeWindow();
    // Random comment lines: enough compressed bytes to run into the file size limit.
    QByteArray text = "rea ses big.ses\n";
    for (int i = 0; i < 3000; ++i)
        text += "$ " + QByteArray::number(quint64(qHash(i)) * 2654435761u, 36) + "\n";
    m_window->loadSessionFile(writeFile("big.ses", text));
    // For the full disk a file already exists under that name and has to survive. In the other row
    // the folder "no" is never created, so the file cannot be opened at all.
    const QString path =
        diskFull ? writeFile("old.sesb", "the previous file") : m_profile->filePath("no/old.sesb");
    scriptSave(path, false);
    {
        // The limit is lifted when this block ends. It must cover the save and nothing else: the
        // session file above is written before it starts, and the test log may still have to grow
        // afterwards.
        std::optional<FileSizeLimit> limit;
        if (diskFull)
            limit.emplace(4096);
        m_window->saveGUISettings();
    }
    QCOMPARE(m_prompts->messages().size(), 1);
    const Message m = m_prompts->messages().at(0).message;
    QCOMPARE(m.icon, QMessageBox::Warning);
    QCOMPARE(m.title, QStringLiteral("Error Saving File.."));
    QCOMPARE(
        m.text,
        QStringLiteral(
            "<span style=\" font-size:10pt; color:#aa0000; \">Can't Open File to save Settings<br/></span>"));
    // The path enters the recent files even though the save failed.
    QVERIFY(inRecentFiles(path));
    if (diskFull) {
        // The bytes must be the old ones, so a save that breaks off midway may not have truncated
        // or replaced the previous file.
        QFile old(path);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("the previous file"));
    } else {
        QVERIFY(!QFileInfo::exists(path));
    }
}

void TestGuiState::linkedSession_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("answer");     // to the question, when asked
    QTest::addColumn<bool>("pick");      // a replacement in the file dialog
    QTest::addColumn<QString>("parsed"); // session file path afterwards, empty: unchanged
    // The answer 0 is a filler, since an existing link raises no question.
    QTest::newRow("link exists") << true << 0 << false << "linked.ses";
    QTest::newRow("missing, No") << false << int(QMessageBox::No) << false << "";
    QTest::newRow("missing, Yes, cancelled") << false << int(QMessageBox::Yes) << false << "";
    // The replacement lies in a subfolder, so that the last directory afterwards shows whether the
    // pick was followed.
    QTest::newRow("missing, Yes, replacement") << false << int(QMessageBox::Yes) << true << "sub/other.ses";
}

void TestGuiState::linkedSession()
{
    QFETCH(bool, exists);
    QFETCH(int, answer);
    QFETCH(bool, pick);
    QFETCH(QString, parsed);
    makeWindow();
    const QString linked = m_profile->filePath("linked.ses");
    if (exists)
        writeFile("linked.ses", "rea ses linked.ses\n");
    QDir(m_profile->path()).mkdir("sub");
    const QString other = writeFile("sub/other.ses", "rea geo other.geo\n");
    // The path of a window that has loaded nothing. Declining or cancelling must leave it
    // unchanged.
    const QString before = m_window->sessionFilePath();
    const QString path =
        writeFile("link.qxml", stateXml("<FILE type=\"Link\" name=\"" + linked.toUtf8() + "\"/>"));

    if (!exists) {
        // The picker's answer is queued just for Yes, because No ends the exchange after the
        // warning. An empty name there plays a cancelled picker.
        m_prompts->messageAnswers.enqueue(QMessageBox::StandardButton(answer));
        if (answer == QMessageBox::Yes)
            m_prompts->fileAnswers.enqueue(pick ? other : QString());
    }
    m_window->loadGUISettings(path);
    // Checked before the rows part ways: the stored options take effect even when the link is
    // missing and no replacement is chosen.
    QCOMPARE(options(), (QList<bool>{true, true, false, false}));
    QCOMPARE(m_window->sessionFilePath(), parsed.isEmpty() ? before : m_profile->filePath(parsed));
    if (exists) {
        QVERIFY(m_prompts->asked.isEmpty());
        return;
    }
    const Message m = m_prompts->messages().at(0).message;
    QCOMPARE(m.icon, QMessageBox::Warning);
    QCOMPARE(m.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(m.text, QStringLiteral("<span style=\" font-size:10pt;color:red;\">Error Opening Session file : "
                                    "Can't load linked session file</span>"));
    // The warning alone after No, the warning and the picker after Yes.
    QCOMPARE(m_prompts->asked.size(), answer == QMessageBox::Yes ? 2 : 1);
    if (answer == QMessageBox::Yes) {
        QCOMPARE(m_prompts->asked.at(1).caption, QStringLiteral("Animator Session File.."));
        QCOMPARE(m_prompts->asked.at(1).filter, QStringLiteral("Session File (*.SES *.ses)"));
        QCOMPARE(m_prompts->asked.at(1).dir, m_profile->path());
    }
    // Without a pick it is the folder of the state file; with one, the folder of the replacement.
    QCOMPARE(m_window->lastDirectory(), pick ? m_profile->filePath("sub") : m_profile->path());
}

void TestGuiState::refusedTypes_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("unknown") << QByteArray("<FILE type=\"Binary\" name=\"a.ses\"/>");
}

void TestGuiState::refusedTypes()
{
    QFETCH(QByteArray, file);
    makeWindow();
    m_window->loadSessionFile(writeFile("keep.ses", "rea ses keep.ses\n"));
    // The session itself supplies "keep.ses" in this cell, so "kept" would be lost if the table
    // were parsed again.
    setCell(0, 0, "kept");
    const QList<bool> before = options();
    m_prompts->messageAnswers.enqueue(QMessageBox::Ok);
    // Unlike a missing link, an unknown type leaves the options alone too, although the file
    // carries a valid SETTING. The text of the warning is the same, but it offers just OK because
    // there is nothing to choose.
    m_window->loadGUISettings(writeFile("t.qxml", stateXml(file)));
    QCOMPARE(options(), before);
    QCOMPARE(m_prompts->messages().size(), 1);
    const Message m = m_prompts->messages().at(0).message;
    QCOMPARE(m.icon, QMessageBox::Warning);
    QCOMPARE(m.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(m.text, QStringLiteral("<span style=\" font-size:10pt;color:red;\">Error Opening Session file : "
                                    "Can't load linked session file</span>"));
    QCOMPARE(m_window->sessionFilePath(), m_profile->filePath("keep.ses"));
    QCOMPARE(table().text(0, 0), QStringLiteral("kept"));
}

void TestGuiState::damagedFileChangesNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    // The first file is readable XML with a table but no FILE element. The second has a good
    // element but plain bytes under an ending that calls for compressed ones. Both must give the
    // same message.
    QTest::newRow("no FILE element") << "nofile.qxml"
                                     << stateXml({}, "<TABLE><COLUMN><ROW>x</ROW></COLUMN></TABLE>");
    QTest::newRow("not compressed") << "raw.sesb" << stateXml("<FILE type=\"Content\" name=\"a.ses\"/>");
}

void TestGuiState::damagedFileChangesNothing()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    makeWindow();
    m_window->loadSessionFile(writeFile("keep.ses", "rea ses keep.ses\n"));
    // Session, typed cell and directory row mark the state beforehand, so that a partial load
    // would show in at least one of them.
    setCell(0, 0, "kept");
    addDirectoryRow("d", "/x");
    const QList<bool> before = options();
    const QString path = writeFile(name, bytes);
    m_prompts->messageAnswers.enqueue(QMessageBox::Ok);
    m_window->loadGUISettings(path);

    // The options too stay as they were, whatever part of the file was read.
    QCOMPARE(options(), before);
    QCOMPARE(m_prompts->messages().size(), 1);
    QCOMPARE(m_prompts->messages().at(0).message.icon, QMessageBox::Warning);
    QCOMPARE(
        m_prompts->messages().at(0).message.text,
        QStringLiteral("<span style=\" font-size:10pt;color:red;\">Error Opening file : Can't Load the FILE "
                       "Tag</span>"));
    QCOMPARE(m_window->lastDirectory(), QFileInfo(path).absolutePath());
    QCOMPARE(m_window->sessionFilePath(), m_profile->filePath("keep.ses"));
    QCOMPARE(table().text(0, 0), QStringLiteral("kept"));
    QCOMPARE(dirs()->rowCount(), 1);
}

void TestGuiState::otherEndingOnlyMovesLastDirectory()
{
    makeWindow();
    QDir(m_profile->path()).mkdir("elsewhere");
    // The content would load under a known ending, so the ending alone decides. No message
    // appears, and the folder "elsewhere" shows that the last directory still moves.
    const QString path =
        writeFile("elsewhere/state.xml", stateXml("<FILE type=\"Content\" name=\"a.ses\"/>"));
    const QList<bool> before = options();
    m_window->loadGUISettings(path);
    QVERIFY(m_prompts->asked.isEmpty());
    QCOMPARE(options(), before);
    QCOMPARE(m_window->lastDirectory(), m_profile->filePath("elsewhere"));
    // The session path a new window starts with.
    QCOMPARE(m_window->sessionFilePath(), QCoreApplication::applicationDirPath());
}

void TestGuiState::storedTableMeetsParsedTable()
{
    makeWindow();
    // Two rows parsed; three stored loops of four rows each.
    const QByteArray content = "<FILE type=\"Content\" name=\"two.ses\"><LINE>rea ses a.ses</LINE>"
                               "<LINE>rea geo b.geo</LINE></FILE>";
    m_window->loadGUISettings(writeFile(
        "more.qxml", stateXml(content, "<TABLE vars=\"99\"><COLUMN><ROW>a1</ROW><ROW>b1</ROW><ROW>c1</ROW>"
                                       "<ROW>d1</ROW></COLUMN><COLUMN><ROW>a2</ROW></COLUMN>"
                                       "<COLUMN><ROW>a3</ROW><ROW>b3</ROW><ROW>c3</ROW></COLUMN></TABLE>")));
    QVERIFY(m_prompts->asked.isEmpty());
    QCOMPARE(m_window->sessionFilePath(), QStringLiteral("two.ses"));
    // The two parsed lines fix the number of rows. The stored vars="99" does not change it, and
    // c1, d1 and c3 have no row to go to.
    QCOMPARE(table().rowCount(), 2);
    QCOMPARE(table().columnCount(), 3);
    // Stored values replace the parsed ones, a.ses and b.geo.
    QCOMPARE(column(0), (QStringList{"a1", "b1"}));
    // A loop is added as a copy of the last one, then filled as far as stored.
    QCOMPARE(column(1), (QStringList{"a2", "b1"}));
    // The copy came from loop 2, so it started as a2, b1; both cells are then overwritten, and the
    // third stored value is dropped.
    QCOMPARE(column(2), (QStringList{"a3", "b3"}));
    QCOMPARE(table().header(1), QStringLiteral("Loop 2"));
    QCOMPARE(table().header(2), QStringLiteral("Loop 3"));

    // No COLUMN: the table stays as parsed.
    m_window->loadGUISettings(writeFile("none.qxml", stateXml(content, "<TABLE vars=\"2\"/>")));
    // The second load starts afresh: the loops and values of the first file are gone.
    QCOMPARE(table().columnCount(), 1);
    QCOMPARE(column(0), (QStringList{"a.ses", "b.geo"}));
}

void TestGuiState::visibilityAndEntriesWithoutAttributes()
{
    makeWindow();
    const QByteArray content = "<FILE type=\"Content\" name=\"v.ses\"><LINE>rea ses a.ses</LINE>"
                               "<LINE>rea geo b.geo</LINE><LINE>rea res c.res</LINE></FILE>";
    // Five visibility entries meet three rows, and the last two have nothing to act on. Of the two
    // directory entries the first has no path.
    m_window->loadGUISettings(writeFile(
        "v.qxml", stateXml(content, "<VISIBILITY><ROW/><ROW visible=\"true\"/><ROW visible=\"TRUE\"/>"
                                    "<ROW visible=\"false\"/><ROW/></VISIBILITY>"
                                    "<DIRECTORY><ENTRY/><ENTRY path=\"/data/run1\"/></DIRECTORY>")));
    QVERIFY(m_prompts->asked.isEmpty());
    QCOMPARE(table().rowCount(), 3);
    // A row shows only for exactly "true". A missing attribute hides it, and so does "TRUE", since
    // the comparison minds the case.
    QVERIFY(table()->isRowHidden(0));
    QVERIFY(!table()->isRowHidden(1));
    QVERIFY(table()->isRowHidden(2));
    // An entry without a path still makes a row, with two empty cells. "/data/run1" is split at
    // its last slash into the name run1 and the parent /data.
    QCOMPARE(dirs()->rowCount(), 2);
    QCOMPARE(cellText(dirs(), 0, 0), QString());
    QCOMPARE(cellText(dirs(), 0, 1), QString());
    QCOMPARE(cellText(dirs(), 1, 0), QStringLiteral("run1"));
    QCOMPARE(cellText(dirs(), 1, 1), QStringLiteral("/data"));
}

void TestGuiState::sessionWithoutVariables()
{
    makeWindow();
    const QString session = writeFile("plain.ses", "$ only a comment\nxcm vie clo\n");
    m_window->loadSessionFile(session);
    QCOMPARE(table().rowCount(), 3); // the no-command message rows
    scriptSave(m_profile->filePath("plain.sesb"), false);
    m_window->saveGUISettings();
    const QString path = m_profile->filePath("plain.sesb");
    const auto state = readGuiStateFile(path);
    QVERIFY(state);
    // The session lines are kept even though none of them carries a variable, so the file can
    // still restore the session.
    QCOMPARE(state->lines, (QStringList{"$ only a comment", "xcm vie clo"}));
    // The three message rows are not data: neither their text nor their visibility is stored.
    QVERIFY(state->loops.isEmpty());
    QVERIFY(state->rowVisible.isEmpty());
    QCOMPARE(state->vars, 0);

    makeWindow();
    m_window->loadGUISettings(path);
    // The message rows come back because the restored lines are parsed again and once more hold no
    // command with a variable.
    QCOMPARE(table().rowCount(), 3);
    QCOMPARE(table().columnCount(), 1);
    QCOMPARE(table().text(0, 0), QStringLiteral("** Warning No command was found in the File"));
}

void TestGuiState::curveOptionLeavesRowsAlone()
{
    makeWindow();
    // The first line gives row 0, the curve line gives rows 1 and 2 for its values 0 and 10. Those
    // two are hidden while the option is off.
    m_window->loadSessionFile(writeFile("c.ses", "rea ses a.ses\ncur xax ran 0 10\n"));
    QVERIFY(table()->isRowHidden(1));
    // A refused file sets no option, so the curve rows stay as they were.
    m_prompts->messageAnswers.enqueue(QMessageBox::Ok);
    // The setting in the file asks for the curve view, but the unknown type has the whole file
    // refused. Applying the setting first and checking the type later would uncover the two rows.
    m_window->loadGUISettings(
        writeFile("c.qxml", stateXml("<FILE type=\"Other\"/>", {}, "<SETTING ReadCurveView=\"true\"/>")));
    QVERIFY(!action("actionRead_Curve_View")->isChecked());
    QVERIFY(table()->isRowHidden(1));
    QVERIFY(table()->isRowHidden(2));
    // Nothing holds the option back afterwards.
    action("actionRead_Curve_View")->setChecked(true);
    QVERIFY(!table()->isRowHidden(1));
}

void TestGuiState::clearGui_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("OK") << int(QMessageBox::Ok);
    QTest::newRow("Cancel") << int(QMessageBox::Cancel);
}

void TestGuiState::clearGui()
{
    QFETCH(int, answer);
    makeWindow();
    const QString session = writeFile("clr.ses", richSession);
    m_window->loadSessionFile(session);
    addDirectoryRow("d", "/x");
    action("actionReset_before_loop")->setChecked(true);
    // Options, last directory and lines are noted here because clearing must not touch them. They
    // are compared at the end of the OK case.
    const QList<bool> optionsBefore = options();
    const QString lastDir = m_window->lastDirectory();
    const QStringList lines = m_window->session().lines();

    // The directory and the option are unsaved changes: asked about first.
    m_prompts->messageAnswers.enqueue(QMessageBox::Discard);
    // The second answer belongs to the question whether to clear. Discard in the first box leads
    // on to it without saving.
    m_prompts->messageAnswers.enqueue(QMessageBox::StandardButton(answer));
    // Returns 1 for OK and for Cancel alike, so the result does not tell whether anything was
    // cleared.
    QCOMPARE(m_window->guiClear(), 1);
    QCOMPARE(m_prompts->messages().at(0).message.buttons,
             QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    const Message m = m_prompts->messages().at(1).message;
    QCOMPARE(m.icon, QMessageBox::Question);
    QCOMPARE(m.text, QStringLiteral("This button will <b>Clear</b> all the data from GUI"));
    QCOMPARE(m.informativeText, QStringLiteral("<b>Do you want to continue?</b>"));
    QCOMPARE(m.buttons, QMessageBox::Ok | QMessageBox::Cancel);

    if (answer != QMessageBox::Ok) {
        // The session viewer still opens after Cancel, which shows that the session is in place;
        // the script just closes it.
        m_prompts->dialogAnswers.enqueue([](QDialog &) { return int(QDialog::Rejected); });
        m_window->triggerShowSesFile();
        QCOMPARE(m_prompts->asked.constLast().kind, QStringLiteral("exec"));
        QCOMPARE(table().rowCount(), 7);
        QCOMPARE(dirs()->rowCount(), 1);
        QCOMPARE(m_window->sessionFilePath(), session);
        QCOMPARE(m_window->rowKeys().size(), 7);
        return;
    }
    QCOMPARE(table().rowCount(), 0);
    QCOMPARE(table().columnCount(), 0);
    QVERIFY(table()->horizontalHeader()->isHidden());
    QVERIFY(table()->verticalHeader()->isHidden());
    QCOMPARE(dirs()->rowCount(), 0);
    // Unlike the loop table, the directory list keeps its two columns when it is emptied.
    QCOMPARE(dirs()->columnCount(), 2);
    QVERIFY(m_window->rowKeys().isEmpty());
    QCOMPARE(m_window->session().variableCount(), 0);
    // A single blank, not an empty string, marks the cleared path.
    QCOMPARE(m_window->sessionFilePath(), QStringLiteral(" "));
    // What Clear GUI leaves alone.
    QCOMPARE(options(), optionsBefore);
    QCOMPARE(m_window->lastDirectory(), lastDir);
    // The line texts stay while the variables are gone, so a cleared window shows by its empty
    // table and blank path and not by an empty session.
    QCOMPARE(m_window->session().lines(), lines);
    QVERIFY(m_window->windowTitle().startsWith(session));

    // Nothing left to save or to show in the session viewer.
    m_window->saveGUISettings();
    m_window->triggerShowSesFile();
    // Still the two message boxes from clearing: neither the save nor the viewer asked or opened
    // anything.
    QCOMPARE(m_prompts->asked.size(), 2);

    // Directories added afterwards show in the two-column list again.
    QVERIFY(QDir(m_profile->path()).mkpath("tree/run1"));
    const QString tree = m_profile->filePath("tree");
    // Plays the user in the search dialog: one match for "run1" below the tree is found, selected
    // and added. The path is captured by value and so does not depend on the local variable.
    m_prompts->dialogAnswers.enqueue([tree](QDialog &d) {
        d.findChild<QLineEdit *>("FP_LED_InDir")->setText(tree);
        d.findChild<QLineEdit *>("FP_LED_FindStr")->setText("run1");
        d.findChild<QPushButton *>("FP_PBT_InitSearch")->click();
        d.findChild<QTableWidget *>("FP_TBL_FinalPaths")->selectAll();
        d.findChild<QPushButton *>("SB_PBT_AddToList")->click();
        return d.result();
    });
    m_window->directoryCollect();
    QCOMPARE(dirs()->rowCount(), 1);
    QCOMPARE(dirs()->columnCount(), 2);
    QCOMPARE(cellText(dirs(), 0, 0), QStringLiteral("run1"));
    QCOMPARE(cellText(dirs(), 0, 1), tree);
    QCOMPARE(headerText(dirs(), 0), QStringLiteral("Directory Name"));
    QCOMPARE(headerText(dirs(), 1), QStringLiteral("Directory Path"));
}

void TestGuiState::openAsksForBinaryFile()
{
    makeWindow();
    // An empty answer cancels the picker. The call still returns 1, and the last directory stays
    // at its starting value.
    m_prompts->fileAnswers.enqueue(QString());
    QCOMPARE(m_window->openGUISettings(), 1);
    QCOMPARE(m_prompts->asked.size(), 1);
    QCOMPARE(m_prompts->asked.at(0).kind, QStringLiteral("open"));
    QCOMPARE(m_prompts->asked.at(0).caption, QStringLiteral("Binary Animator Ses File.."));
    // Both state file forms together, then each alone.
    QCOMPARE(m_prompts->asked.at(0).filter,
             QStringLiteral("GUI State File (*.sesb *.SESB *.qxml *.QXML);;Binary Ses File (*.SESB *.sesb);;"
                            "XML GUI File (*.qxml *.QXML)"));
    QCOMPARE(m_prompts->asked.at(0).dir, m_window->lastDirectory());
    QCOMPARE(m_window->lastDirectory(), QFileInfo(QCoreApplication::applicationDirPath()).absoluteFilePath());

    // qCompress puts the uncompressed length in front of the zlib data, and reading a .sesb file
    // relies on that form. Plain XML under this name would be refused as damaged.
    const QString path = writeFile(
        "o.sesb",
        qCompress(stateXml("<FILE type=\"Content\" name=\"o.ses\"><LINE>rea ses o.ses</LINE></FILE>"), 9));
    m_prompts->fileAnswers.enqueue(path);
    m_window->openGUISettings();
    QCOMPARE(m_window->sessionFilePath(), QStringLiteral("o.ses"));
    QVERIFY(inRecentFiles(path));
    QCOMPARE(m_window->lastDirectory(), m_profile->path());
}

void TestGuiState::commandLineOpensStateFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("compressed");
    // The ending is matched without regard to case and decides how the bytes are read, so the flag
    // in each row has to agree with the name.
    QTest::newRow("compressed") << "cl.SesB" << true;
    QTest::newRow("plain") << "cl.qxml" << false;
    QTest::newRow("plain, upper case") << "cl.QXML" << false;
}

void TestGuiState::commandLineOpensStateFiles()
{
    QFETCH(QString, name);
    QFETCH(bool, compressed);
    makeWindow();
    const QByteArray text =
        stateXml("<FILE type=\"Content\" name=\"cl.ses\"><LINE>rea ses cl.ses</LINE></FILE>");
    // Takes the route of a file passed at program start. No picker or warning may appear, and the
    // first cell shows that the stored line was parsed into the table.
    m_window->openFromCommandLine({writeFile(name, compressed ? qCompress(text, 9) : text)});
    QVERIFY(m_prompts->asked.isEmpty());
    QCOMPARE(m_window->sessionFilePath(), QStringLiteral("cl.ses"));
    QCOMPARE(table().text(0, 0), QStringLiteral("cl.ses"));
}

// The moc output is included because the Q_OBJECT class lives in this source file and not in a
// header.
QTEST_MAIN(TestGuiState)
#include "tst_guistate.moc"
