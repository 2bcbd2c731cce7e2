/*
 * Follows one response through its life: entered and refused in the Responses dialog, previewed
 * against files on disk, applied, undone and redone, saved in a state file and loaded back. A
 * single test does this in sequence, and each stage builds on the window as the one before left
 * it. The dialog is worked from inside a queued answer, which notes what it saw in a Seen record.
 * The checks on that record come after the dialog has closed.
 */
#include "dialogs/responsesdialog.h"
#include "main/quenlor.h"
#include "scriptedprompts.h"
#include "testenvironment.h"
#include "testfiles.h"
#include "testwindow.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QUndoStack>

namespace {

// Rows: 1. zoo, 2. png, the file each loop writes (a text here).
const QByteArray sessionText = "vie zoo 1.2\nwri png out/a.txt\n";

// What the dialog showed, read inside the scripted answer.
struct Seen
{
    QStringList values;   // the first response's column of the preview, top down
    QList<bool> failures; // whether each of those was marked as one
    QString previewText;
    QString refusalOfUnknownRow;
    // Starts as true, the value the test doesn't want, so the check also fails if the answer never
    // ran.
    bool applyWithUnknownRow = true;
    QString refusalOfBadPattern;
    QString refusalOfTwins;
};

} // namespace

class TestResponses : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void editedWithAPreviewUndoneAndKept();

private:
    std::unique_ptr<TestProfile> m_profile;
    std::unique_ptr<Quenlor> m_window;
    ScriptedPrompts *m_prompts = nullptr;
    QString m_session;

    // The responses as text, such as "energy=png". A rule left at its default doesn't show in it.
    QStringList responseNames() const
    {
        QStringList names;
        for (const Response &response : m_window->responses())
            names.append(responseText(response));
        return names;
    }
};

void TestResponses::init()
{
    m_profile = std::make_unique<TestProfile>();
    m_window = makeTestWindow(m_prompts);
    m_window->show();
    // The session lies in the profile folder, and its relative out/ paths are looked for from
    // there.
    m_session = writtenFile(m_profile->filePath("study.ses"), sessionText);
    QVERIFY(!m_session.isEmpty());
}

void TestResponses::cleanup()
{
    m_window.reset();
    m_profile.reset();
}

void TestResponses::editedWithAPreviewUndoneAndKept()
{
    // The entry comes after the Edit menu's others.
    const QList<QAction *> edit = m_window->findChild<QMenu *>("menuEdit")->actions();
    QCOMPARE(edit.constLast()->objectName(), QString("actionResponses"));
    // The entry before the last is checked as well, so a new entry put between or after the two
    // breaks the test.
    QCOMPARE(edit.at(edit.size() - 2)->objectName(), QString("actionGenerateLoops"));

    m_window->loadSessionFile(m_session);
    // The session starts with one loop; two more columns make three.
    m_window->VVTAddColumn();
    m_window->VVTAddColumn();
    LooperProbe table = looperTable(*m_window);
    table.setText(1, 1, "out/b.txt");
    table.setText(1, 2, "out/c.txt");
    // Loop 1 wrote a number, loop 2 none, loop 3 no file at all.
    QVERIFY(writeFileMakingFolders(m_profile->filePath("out/a.txt"), "step 1\nresult 5\n"));
    QVERIFY(writeFileMakingFolders(m_profile->filePath("out/b.txt"), "nothing here\n"));
    // The new columns count as changes too. From this mark on, isModified() tells of the response
    // edit alone.
    m_window->undoStack()->setClean();

    Seen seen;
    // Captures by reference are in order here: the answer runs inside editResponses(), while seen
    // and the window are still alive.
    m_prompts->dialogAnswers.enqueue([&](QDialog &d) {
        auto &dialog = static_cast<ResponsesDialog &>(d);
        QPushButton *apply = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        dialog.setResponse(0, "x", "y", "z"); // no row to set: nothing happens
        dialog.addResponse("energy", "nosuchrow");
        seen.refusalOfUnknownRow = dialog.refusal();
        seen.applyWithUnknownRow = apply->isEnabled();
        // The bracket is left open, so the pattern can't compile.
        dialog.setResponse(0, "energy", "png", "regex=(a");
        seen.refusalOfBadPattern = dialog.refusal();
        dialog.setResponse(0, "energy", "png", "");
        // The second response has a valid source and rule, so only its name, the same as the first
        // one's, can be refused.
        dialog.addResponse("energy", "out/{loop}.txt", "max");
        seen.refusalOfTwins = dialog.refusal();
        dialog.removeResponse(1);
        // A row added and left empty is no response.
        dialog.addResponse();
        // The preview reads files in the background, and its cells are complete only when it has
        // ended. A preview that takes over 30 seconds rejects the dialog, and the checks below
        // then fail.
        if (!QTest::qWaitFor([&dialog] { return !dialog.previewing(); }, 30000))
            return int(QDialog::Rejected);
        const QTableWidget *preview = dialog.previewTable();
        for (int row = 0; row < preview->rowCount(); ++row) {
            // The first columns of the preview are fixed; the first response has the column right
            // after them, one row for each loop.
            const QTableWidgetItem *item = preview->item(row, ResponsesDialog::previewFixedColumns);
            seen.values.append(item ? item->text() : QString());
            // A failure has to show in both ways, dark red text and an icon.
            seen.failures.append(item && item->foreground().color() == QColor(0xaa, 0, 0) &&
                                 !item->icon().isNull());
        }
        seen.previewText = dialog.previewText();
        // Goes through the button and not accept(), so a disabled button would leave the result
        // unaccepted.
        apply->click();
        return dialog.result();
    });
    QCOMPARE(m_window->editResponses(), 1);
    QCOMPARE(m_prompts->asked.constLast().dialogName, QString("ResponsesDialog"));
    QVERIFY2(seen.refusalOfUnknownRow.contains("no row \"nosuchrow\""), qPrintable(seen.refusalOfUnknownRow));
    QVERIFY(!seen.applyWithUnknownRow);
    QVERIFY2(seen.refusalOfBadPattern.contains("does not compile"), qPrintable(seen.refusalOfBadPattern));
    QCOMPARE(seen.refusalOfTwins, QString("two responses are named energy"));
    QCOMPARE(seen.values, QStringList({"5", "no number in the file", "missing"}));
    QCOMPARE(seen.failures, QList<bool>({false, true, true}));
    QVERIFY2(seen.previewText.contains("2 files gave no value"), qPrintable(seen.previewText));

    // Only one response is left: the twin was removed and the empty row was dropped on applying.
    QCOMPARE(responseNames(), QStringList{"energy=png"});
    QVERIFY(m_window->isModified());
    QUndoStack *undo = m_window->undoStack();
    QCOMPARE(undo->undoText(), QString("Edit Responses"));
    // The undo goes back to the clean mark set above, so the window counts as unmodified again.
    undo->undo();
    QVERIFY(m_window->responses().isEmpty());
    QVERIFY(!m_window->isModified());
    undo->redo();
    QCOMPARE(responseNames(), QStringList{"energy=png"});

    // Save GUI keeps them; another session starts without; the state brings them back.
    const QString state = m_profile->filePath("study.qxml");
    // Saving asks for a file, shows a dialog and ends with a message; all three answers have to
    // wait in their queues before the call.
    m_prompts->fileAnswers.enqueue(state);
    m_prompts->dialogAnswers.enqueue([](QDialog &d) {
        d.findChild<QDialogButtonBox *>("SO99_DBB_Results")->button(QDialogButtonBox::Save)->click();
        return d.result();
    });
    m_prompts->messageAnswers.enqueue(QMessageBox::Ok);
    m_window->saveGUISettings();
    // The default rule is written out in the file as "last", though the short text leaves it out.
    QVERIFY(readBytes(state).contains("<RESPONSE name=\"energy\" source=\"png\" rule=\"last\"/>"));
    // Loading a session drops the responses even when it is the same file again.
    m_window->loadSessionFile(m_session);
    QVERIFY(m_window->responses().isEmpty());
    QVERIFY(m_window->loadGUISettings(state));
    QCOMPARE(responseNames(), QStringList{"energy=png"});

    // Cancelled or unchanged: nothing to undo.
    int shown = 0;
    m_prompts->dialogAnswers.enqueue([&](QDialog &d) {
        shown = static_cast<ResponsesDialog &>(d).responseCount();
        return int(QDialog::Rejected);
    });
    QCOMPARE(m_window->editResponses(), 0);
    QCOMPARE(shown, 1);
    m_prompts->dialogAnswers.enqueue([](QDialog &d) {
        d.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        return d.result();
    });
    // OK gives 1 even with nothing changed, so the empty undo stack is what shows that no step was
    // made. The two loads above left it empty.
    QCOMPARE(m_window->editResponses(), 1);
    QCOMPARE(undo->count(), 0);
}

QTEST_MAIN(TestResponses)
#include "tst_responses.moc"
