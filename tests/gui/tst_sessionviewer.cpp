/*
 * Drives the session viewer dialog in two ways: on its own with fixed lines, and through the main
 * window, where carrying over the lines makes the window parse the session again. The tests find
 * the list and buttons by object name and read a row's background as the sign of whether its text
 * differs from the line as read. Answers to message boxes and whole dialogs are queued before the
 * action that asks for them, since that action only returns once they are dealt with. The profile
 * is made anew before each test; the viewer or window is built by the test itself.
 */
#include "dialogs/showsessionfile.h"
#include "main/quenlor.h"
#include "scriptedprompts.h"
#include "testenvironment.h"
#include "testfiles.h"
#include "testwindow.h"

#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {

// QColor comparison includes alpha, so red only matches at alpha 125. An item without a background
// of its own reports the black of a default QBrush, so a match with white means the dialog set
// white explicitly.
const QColor white(255, 255, 255, 255);
const QColor red(255, 0, 0, 125);

// Takes a plain QDialog because the scripted dialog answers receive one, while the direct tests
// pass the viewer itself. Gives null when the dialog has no such list.
QListWidget *listOf(QDialog &dialog)
{
    return dialog.findChild<QListWidget *>(QStringLiteral("LF_LW_SessionContent"));
}

// The named button must exist in the dialog. click() runs the connected slots before it returns,
// so results can be checked on the next line; on a disabled button it does nothing.
void click(QDialog &dialog, const char *button)
{
    dialog.findChild<QPushButton *>(QString::fromLatin1(button))->click();
}

QStringList texts(QListWidget *list)
{
    QStringList out;
    for (int r = 0; r < list->count(); ++r)
        out.append(list->item(r)->text());
    return out;
}

QColor background(QListWidget *list, int row)
{
    return list->item(row)->background().color();
}

// Replaces the selection instead of adding to it. Several rows can only stay selected together
// because the list uses extended selection, which form() checks.
void selectRows(QListWidget *list, const QList<int> &rows)
{
    list->clearSelection();
    for (int r : rows)
        list->item(r)->setSelected(true);
}

// A bye line, which the parser drops, sits between the variables.
const QByteArray sessionText = "$ comment\nrea ses run1.ses\nvie zoo 1.2\nbye\nani sta 1 40\n";
// Row indexes in the tests refer to this list: row 1, the rea line, is the one usually commented
// out, and row 0 is already a comment when read.
const QStringList linesAsRead{"$ comment", "rea ses run1.ses", "vie zoo 1.2", "ani sta 1 40"};

} // namespace

class TestSessionViewer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void form();
    void buttons_data();
    void buttons();
    void commentAndUnComment_data();
    void commentAndUnComment();
    void commentActsOnSelectedRowsOnly();
    void editsColourAndRestoresWhite();
    void resetUndoesAllEdits();
    void updateSessionAsksOnlyAfterChanges_data();
    void updateSessionAsksOnlyAfterChanges();

    void openWithoutSessionShowsNothing();
    void showsLinesAsReadWithoutByeLines();
    void updateSessionParsesAgain_data();
    void updateSessionParsesAgain();
    void cancelChangesNothing();
    void editsNotCarriedOverAreGoneNextTime();

private:
    std::unique_ptr<TestProfile> m_profile;
    std::unique_ptr<Quenlor> m_window;
    std::unique_ptr<showSessionFile> m_viewer;
    // Set by makeTestWindow, so it is only usable in tests that build a window, and only until
    // cleanup() resets that window.
    ScriptedPrompts *m_prompts = nullptr;
    // Serves viewers built without a window. makeViewer hands it out by reference, so answers
    // queued after the viewer exists still reach it.
    ScriptedPrompts m_viewerPrompts;

    // Builds a viewer with no window behind it. The lines are handed over first and refill() then
    // puts them into the list, so the order of the last two calls matters.
    void makeViewer(const QStringList &lines)
    {
        m_viewer = std::make_unique<showSessionFile>();
        m_viewer->setPrompts([this]() -> Prompts & { return m_viewerPrompts; });
        m_viewer->setViewerLines(lines);
        m_viewer->refill();
    }
    // Needs m_profile from init(), as the session file is written under the profile's path.
    // Afterwards m_prompts belongs to this window and holds no answers yet.
    void makeWindowWithSession()
    {
        m_window = makeTestWindow(m_prompts);
        const QString path = writtenFile(m_profile->filePath(QStringLiteral("case.ses")), sessionText);
        QVERIFY(!path.isEmpty());
        m_window->loadSessionFile(path);
    }
    LooperProbe table() const { return looperTable(*m_window); }
    QTableWidget *directories() const
    {
        return m_window->findChild<QTableWidget *>(QStringLiteral("DL_TBW_DirList"));
    }
    // What a parse throws away: added loops and listed run directories.
    void addLoopsAndDirectory()
    {
        // Two empty loops on top of the one from the session give three columns, the number
        // cancelChangesNothing() expects to find untouched.
        table().model().appendLoops({{}, {}});
        directories()->setRowCount(1);
        // The table widget takes ownership of the item. The row has to exist first, hence
        // setRowCount before setItem.
        directories()->setItem(0, 0, new QTableWidgetItem(QStringLiteral("run1")));
    }
};

void TestSessionViewer::init()
{
    m_profile = std::make_unique<TestProfile>();
    m_viewerPrompts = ScriptedPrompts();
}

void TestSessionViewer::cleanup()
{
    // The profile goes last, since the window has loaded a file that lies under its path.
    m_viewer.reset();
    m_window.reset();
    m_profile.reset();
}

void TestSessionViewer::form()
{
    makeViewer(linesAsRead);
    // The object name is also what the scripted prompts report as dialogName, which
    // showsLinesAsReadWithoutByeLines() relies on.
    QCOMPARE(m_viewer->objectName(), QStringLiteral("showSessionFile"));
    QCOMPARE(m_viewer->windowTitle(), QStringLiteral("Session File Content"));
    QCOMPARE(m_viewer->windowModality(), Qt::ApplicationModal);
    QCOMPARE(m_viewer->size(), QSize(673, 483));
    QVERIFY(!m_viewer->windowIcon().isNull());
    QVERIFY(!m_viewer->parent());
    QListWidget *list = listOf(*m_viewer);
    QVERIFY(list);
    QCOMPARE(list->font().family(), QStringLiteral("Courier New"));
    QCOMPARE(list->font().pointSize(), 10);
    QCOMPARE(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(list->editTriggers(), QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                                       QAbstractItemView::EditKeyPressed);
    QVERIFY(list->alternatingRowColors());
    QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    QVERIFY(list->isSelectionRectVisible());
    QVERIFY(m_viewer->findChild<QFrame *>(QStringLiteral("SSF01_QF_ListFrame")));
    QVERIFY(m_viewer->findChild<QFrame *>(QStringLiteral("SSF02_QF_ButtonFrame")));
    QCOMPARE(texts(list), linesAsRead);
    for (int r = 0; r < list->count(); ++r) {
        // A freshly filled list must already be white and editable; the colour tests start from
        // this state.
        QCOMPARE(background(list, r), white);
        QVERIFY(list->item(r)->flags() & Qt::ItemIsEditable);
    }
}

void TestSessionViewer::buttons_data()
{
    // Each row names a button by object name and gives its exact text. The blanks around some
    // texts are part of the comparison.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("toolTip");
    QTest::newRow("update") << "BF02_PB_UpdateSession"
                            << " Update Session "
                            << "Carry over modifications to session file";
    QTest::newRow("comment") << "BF04_PB_Comment"
                             << " Comment "
                             << "Comment the selected rows";
    QTest::newRow("uncomment") << "BF05_PB_unComment"
                               << " Un-Comment "
                               << "Uncomment the selected rows";
    QTest::newRow("reset") << "BF06_PB_Reset"
                           << "Reset"
                           << "Undo all modifications in session";
    QTest::newRow("cancel") << "BF99_PB_Done"
                            << "Cancel"
                            << "";
}

void TestSessionViewer::buttons()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, toolTip);
    makeViewer(linesAsRead);
    // The lookup searches all levels of children, so the parent is checked separately below to
    // prove the button sits in the button frame.
    auto *button = m_viewer->findChild<QPushButton *>(name);
    QVERIFY(button);
    QCOMPARE(button->text(), text);
    QCOMPARE(button->toolTip(), toolTip);
    QCOMPARE(button->font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(button->font().pointSize(), 10);
    QVERIFY(button->icon().isNull());
    QCOMPARE(button->parentWidget()->objectName(), QStringLiteral("SSF02_QF_ButtonFrame"));
}

void TestSessionViewer::commentAndUnComment_data()
{
    // Each row starts from one line, plays a string of clicks on it and gives the text shown at
    // the end. "changed" compares that text with the starting line, not with the number of clicks:
    // "cu" ends where it began and counts as unchanged.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("clicks"); // c: Comment, u: Un-Comment
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("changed");
    QTest::newRow("comment") << "rea ses run1.ses"
                             << "c"
                             << "$rea ses run1.ses" << true;
    QTest::newRow("comment, un-comment") << "rea ses run1.ses"
                                         << "cu"
                                         << "rea ses run1.ses" << false;
    QTest::newRow("comment a comment") << "$rea ses run1.ses"
                                       << "c"
                                       << "$$rea ses run1.ses" << true;
    // One click removes one $, so "$$rea" becomes "$rea" and needs a second click to become "rea".
    QTest::newRow("un-comment takes one $") << "$$rea ses run1.ses"
                                            << "u"
                                            << "$rea ses run1.ses" << true;
    QTest::newRow("un-comment twice") << "$$rea ses run1.ses"
                                      << "uu"
                                      << "rea ses run1.ses" << true;
    QTest::newRow("un-comment, comment") << "$rea ses run1.ses"
                                         << "uc"
                                         << "$rea ses run1.ses" << false;
    QTest::newRow("nothing to un-comment") << "rea ses run1.ses"
                                           << "u"
                                           << "rea ses run1.ses" << false;
    // Only a $ in the very first position counts as a comment mark; here the first character is a
    // blank, so the click leaves the line alone.
    QTest::newRow("blank before $ stays") << " $x"
                                          << "u"
                                          << " $x" << false;
    QTest::newRow("empty line") << ""
                                << "c"
                                << "$" << true;
}

void TestSessionViewer::commentAndUnComment()
{
    QFETCH(QString, line);
    QFETCH(QString, clicks);
    QFETCH(QString, shown);
    QFETCH(bool, changed);
    makeViewer({QStringLiteral("first"), line});
    QListWidget *list = listOf(*m_viewer);
    // Selected once for all clicks, so the dialog must keep the selection when it rewrites a row;
    // otherwise the second click of "uu" would have nothing to act on.
    selectRows(list, {1});
    for (QChar c : clicks)
        click(*m_viewer, c == u'c' ? "BF04_PB_Comment" : "BF05_PB_unComment");
    QCOMPARE(list->item(1)->text(), shown);
    QCOMPARE(background(list, 1), changed ? red : white);
    QCOMPARE(m_viewer->hasChangedRows(), changed);
    // Clicks change only the list. The viewer's own lines stay as handed in until Update Session
    // carries the edits over.
    QCOMPARE(m_viewer->viewerLines(), (QStringList{"first", line}));
}

void TestSessionViewer::commentActsOnSelectedRowsOnly()
{
    makeViewer(linesAsRead);
    QListWidget *list = listOf(*m_viewer);
    // Row 1 is left out and must keep both text and colour. Row 0 already starts with $ and gets a
    // second one.
    selectRows(list, {0, 2, 3});
    click(*m_viewer, "BF04_PB_Comment");
    QCOMPARE(texts(list), (QStringList{"$$ comment", "rea ses run1.ses", "$vie zoo 1.2", "$ani sta 1 40"}));
    QCOMPARE(background(list, 1), white);
    // A different selection on purpose: row 1 has no $ to lose, rows 0 and 2 return to their
    // original text and so to white, and row 3, not selected, stays commented and red.
    selectRows(list, {0, 1, 2});
    click(*m_viewer, "BF05_PB_unComment");
    QCOMPARE(texts(list), (QStringList{"$ comment", "rea ses run1.ses", "vie zoo 1.2", "$ani sta 1 40"}));
    QCOMPARE(background(list, 0), white);
    QCOMPARE(background(list, 2), white);
    QCOMPARE(background(list, 3), red);
    QVERIFY(m_viewer->hasChangedRows());
}

void TestSessionViewer::editsColourAndRestoresWhite()
{
    makeViewer(linesAsRead);
    QListWidget *list = listOf(*m_viewer);
    // Setting the text directly changes the item without any button, so the colouring has to
    // follow the item's change itself.
    list->item(2)->setText(QStringLiteral("vie zoo 2.0"));
    QCOMPARE(background(list, 2), red);
    list->item(1)->setText(QStringLiteral("rea ses other.ses"));
    list->item(2)->setText(QStringLiteral("vie zoo 1.2"));
    // Each row is compared with its own original: row 2 is back to white while row 1, still
    // edited, keeps red and keeps hasChangedRows() true.
    QCOMPARE(background(list, 2), white);
    QCOMPARE(background(list, 1), red);
    QVERIFY(m_viewer->hasChangedRows());
    list->item(1)->setText(QStringLiteral("rea ses run1.ses"));
    QCOMPARE(background(list, 1), white);
    QVERIFY(!m_viewer->hasChangedRows());
    // Exact comparison: a trailing blank is a change.
    list->item(0)->setText(QStringLiteral("$ comment "));
    QCOMPARE(background(list, 0), red);
}

void TestSessionViewer::resetUndoesAllEdits()
{
    makeViewer(linesAsRead);
    QListWidget *list = listOf(*m_viewer);
    // Mixes a direct edit with button edits on other rows, so Reset has to restore both kinds,
    // whatever is selected at the time.
    list->item(0)->setText(QStringLiteral("edited"));
    selectRows(list, {1, 3});
    click(*m_viewer, "BF04_PB_Comment");
    click(*m_viewer, "BF06_PB_Reset");
    QCOMPARE(texts(list), linesAsRead);
    for (int r = 0; r < list->count(); ++r)
        QCOMPARE(background(list, r), white);
    QVERIFY(!m_viewer->hasChangedRows());
    QCOMPARE(m_viewer->viewerLines(), linesAsRead);
}

void TestSessionViewer::updateSessionAsksOnlyAfterChanges_data()
{
    QTest::addColumn<bool>("change");
    QTest::addColumn<int>("answer"); // QMessageBox::StandardButton, unused without a change
    QTest::addColumn<QStringList>("viewerLines");
    const QStringList changed{"$ comment", "$rea ses run1.ses", "vie zoo 1.2", "ani sta 1 40"};
    QTest::newRow("no change") << false << 0 << linesAsRead;
    QTest::newRow("change, OK") << true << int(QMessageBox::Ok) << changed;
    QTest::newRow("change, Cancel") << true << int(QMessageBox::Cancel) << linesAsRead;
}

void TestSessionViewer::updateSessionAsksOnlyAfterChanges()
{
    QFETCH(bool, change);
    QFETCH(int, answer);
    QFETCH(QStringList, viewerLines);
    makeViewer(linesAsRead);
    if (change) {
        selectRows(listOf(*m_viewer), {1});
        click(*m_viewer, "BF04_PB_Comment");
        // Queued only when a question is expected; the number of messages is checked below, so an
        // unexpected question or a missing one fails the test.
        m_viewerPrompts.messageAnswers.enqueue(QMessageBox::StandardButton(answer));
    }
    // Starts from Rejected so that Accepted below can only come from the click.
    m_viewer->setResult(QDialog::Rejected);
    click(*m_viewer, "BF02_PB_UpdateSession");
    // Declined or not, the dialog closes as accepted.
    QCOMPARE(m_viewer->result(), int(QDialog::Accepted));
    QCOMPARE(m_viewer->viewerLines(), viewerLines);
    // Kept in a local because the reference to the first message below points into it.
    const auto asked = m_viewerPrompts.messages();
    QCOMPARE(asked.size(), change ? 1 : 0);
    if (change) {
        const Message &question = asked.constFirst().message;
        QCOMPARE(question.icon, QMessageBox::Question);
        QCOMPARE(question.text, QStringLiteral("This will update the content of Session File"));
        QCOMPARE(question.informativeText,
                 QStringLiteral("The session is read again: the loops, their values and the run directories "
                                "are emptied.<br/><b>Are you sure?</b>"));
        QCOMPARE(question.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    }
}

void TestSessionViewer::openWithoutSessionShowsNothing()
{
    m_window = makeTestWindow(m_prompts);
    // The trigger reports 1 even without a session; what shows that nothing opened is the empty
    // list of prompts.
    QCOMPARE(m_window->triggerShowSesFile(), 1);
    QVERIFY(m_prompts->asked.isEmpty());
}

void TestSessionViewer::showsLinesAsReadWithoutByeLines()
{
    makeWindowWithSession();
    QStringList shown;
    QString title;
    // Runs while triggerShowSesFile() is still executing, so capturing the locals by reference is
    // fine. The returned value serves as the dialog's result.
    m_prompts->dialogAnswers.enqueue([&](QDialog &dialog) {
        shown = texts(listOf(dialog));
        title = dialog.windowTitle();
        return int(QDialog::Rejected);
    });
    m_window->triggerShowSesFile();
    QCOMPARE(title, QStringLiteral("Session File Content"));
    QCOMPARE(shown, linesAsRead);
    QCOMPARE(m_prompts->asked.constFirst().dialogName, QStringLiteral("showSessionFile"));
}

void TestSessionViewer::updateSessionParsesAgain_data()
{
    QTest::addColumn<bool>("change");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("rowKeys");
    // Keys carry the line's number among the lines as read: the bye line is not counted, so ani
    // sta is 4 although it is fifth in the file. It yields two rows because it has two values. A
    // commented line keeps its number, so the others are not renumbered.
    const QStringList unchanged{"00002. ses", "00003. zoo", "00004. sta", "00004. sta"};
    QTest::newRow("no change") << false << 0 << unchanged;
    // The commented line no longer yields a row.
    QTest::newRow("change, OK") << true << int(QMessageBox::Ok)
                                << QStringList{"00003. zoo", "00004. sta", "00004. sta"};
    QTest::newRow("change, Cancel") << true << int(QMessageBox::Cancel) << unchanged;
}

void TestSessionViewer::updateSessionParsesAgain()
{
    QFETCH(bool, change);
    QFETCH(int, answer);
    QFETCH(QStringList, rowKeys);
    makeWindowWithSession();
    addLoopsAndDirectory();
    const QString path = m_window->sessionFilePath();
    // The order of the queue is the order of the questions: first the viewer's own, if a line was
    // changed, then the window's about unsaved work.
    if (change)
        m_prompts->messageAnswers.enqueue(QMessageBox::StandardButton(answer));
    // The added loops and directory are unsaved: let them go.
    m_prompts->messageAnswers.enqueue(QMessageBox::Discard);
    m_prompts->dialogAnswers.enqueue([&](QDialog &dialog) {
        if (change) {
            selectRows(listOf(dialog), {1});
            click(dialog, "BF04_PB_Comment");
        }
        // Clicked in every case. Even without a change, or with the question declined, the window
        // parses again and drops the added loops and the directory.
        click(dialog, "BF02_PB_UpdateSession");
        return dialog.result();
    });
    QCOMPARE(m_window->triggerShowSesFile(), 1);
    QCOMPARE(m_prompts->messages().size(), change ? 2 : 1);
    // Every Update Session is a parse: one loop, no run directories.
    QCOMPARE(m_window->rowKeys(), rowKeys);
    QCOMPARE(table().rowCount(), rowKeys.size());
    QCOMPARE(table().columnCount(), 1);
    QCOMPARE(directories()->rowCount(), 0);
    QCOMPARE(m_window->sessionFilePath(), path);

    // The next opening shows the lines of that parse.
    QStringList shown;
    m_prompts->dialogAnswers.enqueue([&](QDialog &dialog) {
        shown = texts(listOf(dialog));
        return int(QDialog::Rejected);
    });
    m_window->triggerShowSesFile();
    QCOMPARE(shown, m_window->session().viewerLines());
    QCOMPARE(shown.at(1), change && answer == QMessageBox::Ok ? QStringLiteral("$rea ses run1.ses")
                                                              : QStringLiteral("rea ses run1.ses"));
}

void TestSessionViewer::cancelChangesNothing()
{
    makeWindowWithSession();
    addLoopsAndDirectory();
    const QStringList keys = m_window->rowKeys();
    // The row is commented first, so Cancel has an edit to throw away. It must do so without a
    // question and without a parse: three loops and one directory remain.
    m_prompts->dialogAnswers.enqueue([](QDialog &dialog) {
        selectRows(listOf(dialog), {1});
        click(dialog, "BF04_PB_Comment");
        click(dialog, "BF99_PB_Done");
        return dialog.result();
    });
    QCOMPARE(m_window->triggerShowSesFile(), 1);
    QVERIFY(m_prompts->messages().isEmpty());
    QCOMPARE(m_window->rowKeys(), keys);
    QCOMPARE(table().columnCount(), 3);
    QCOMPARE(directories()->rowCount(), 1);
}

void TestSessionViewer::editsNotCarriedOverAreGoneNextTime()
{
    makeWindowWithSession();
    m_prompts->dialogAnswers.enqueue([](QDialog &dialog) {
        // No button is clicked, so the edit lives only in this dialog's list when it is rejected.
        listOf(dialog)->item(0)->setText(QStringLiteral("edited"));
        return int(QDialog::Rejected);
    });
    m_window->triggerShowSesFile();
    QStringList shown;
    bool allWhite = true;
    m_prompts->dialogAnswers.enqueue([&](QDialog &dialog) {
        QListWidget *list = listOf(dialog);
        shown = texts(list);
        for (int r = 0; r < list->count(); ++r)
            allWhite &= background(list, r) == white;
        return int(QDialog::Rejected);
    });
    m_window->triggerShowSesFile();
    QCOMPARE(shown, linesAsRead);
    // Checked out here because the scripted answer has to return an int. An empty list would leave
    // allWhite true; the comparison of the shown lines just before rules that out.
    QVERIFY(allWhite);
}

// The moc include after this is needed because the Q_OBJECT class is declared in this source file
// and not in a header.
QTEST_MAIN(TestSessionViewer)
#include "tst_sessionviewer.moc"
