/*
 * Exercises the main window's loop table, where each row is a variable of the session and each
 * column is a loop. Texts reach it by typing, through the clipboard or from the study dialog, and
 * the tests read back texts, selection, column widths and the undo stack. init() gives every test
 * a shown window and a session file on disk, but each test loads that file itself. Dialogs, file
 * pickers and messages are answered by queues that must be filled before the call that opens them.
 * The last tests follow a study into a saved state and out to the batch program.
 */
#include "dialogs/studydialog.h"
#include "main/quenlor.h"
#include "scriptedprompts.h"
#include "testenvironment.h"
#include "testfiles.h"
#include "testwindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QUndoStack>

#include <algorithm>
#include <functional>

using Loops = QList<QStringList>;
using CellAt = QPair<int, int>; // row, column
using Cells = QList<CellAt>;

namespace {

// Five lines give seven rows: the second line holds two statements separated by a semicolon, and
// ani sta has two values, which become the rows sta and sta(2).
const QByteArray sessionText = "rea geo models/frontal/barrier.geo\n"
                               "rea res results/run01/frontal.res;ani sta 1 40\n"
                               "tit tex Frontal impact run 01\n"
                               "vie zoo 1.2\n"
                               "wri png pictures/run01/frontal.png\n";
// Rows: 1. geo, 2. res, 3. sta, 4. sta(2), 5. Title tex, 6. zoo, 7. png
const int rowCount = 7;

} // namespace

class TestSpreadsheet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void eachLoopItsOwnFile();

    void copyAndPasteEnabledWhenUseful();
    void copyPasteRoundTripThroughClipboard();
    void paste_data();
    void paste();
    void undoAndRedoEveryChange_data();
    void undoAndRedoEveryChange();
    void newParseStartsFreshHistory();
    void studyFromDialog_data();
    void studyFromDialog();
    void cliVaryPrintsWhatWindowStudyRuns();
    void newLoopsAsWideAsTheirValues_data();
    void newLoopsAsWideAsTheirValues();
    void pastedAndGeneratedCellsSelected_data();
    void pastedAndGeneratedCellsSelected();
    void controlShiftEndAndHomeExtendSelection_data();
    void controlShiftEndAndHomeExtendSelection();
    void sampledStudyAndExtend();
    void sampledStudyKeptWithTheState();
    void generateLoopsStaysReadable();

private:
    std::unique_ptr<TestProfile> m_profile;
    std::unique_ptr<Quenlor> m_window;
    // Set by makeTestWindow in init(), so it changes with every test and must not be used after
    // cleanup().
    ScriptedPrompts *m_prompts = nullptr;
    QString m_session;

    LooperProbe table() const { return looperTable(*m_window); }
    QAction *action(const QString &name) const { return m_window->findChild<QAction *>(name); }
    // Indexed loop first, then row: loops().at(c).at(r). Hidden rows are included, so row indexes
    // here are those of the table and not those of the study dialog.
    Loops loops() const
    {
        Loops all;
        for (int c = 0; c < table().columnCount(); ++c) {
            QStringList loop;
            for (int r = 0; r < table().rowCount(); ++r)
                loop.append(table().text(r, c));
            all.append(loop);
        }
        return all;
    }
    void setText(int row, int column, const QString &text) { table().setText(row, column, text); }
    // Reads what the view displays, which is the text whose width counts for the column, through
    // the model's default role.
    QString cell(int row, int column) const { return table()->model()->index(row, column).data().toString(); }
    // Selected cells as (row, column), in the order rows then columns.
    Cells selectedCells() const
    {
        Cells cells;
        // The selection model promises no order, so the cells are sorted by row and then column to
        // be comparable with block().
        for (const QModelIndex &index : table()->selectionModel()->selectedIndexes())
            cells.append({index.row(), index.column()});
        std::sort(cells.begin(), cells.end());
        return cells;
    }
    // Both column bounds are included. Rows come as a list so that hidden ones can be left out:
    // block({1, 3}, 0, 1) gives (1,0), (1,1), (3,0), (3,1). With ascending rows the result is
    // already in the order of selectedCells().
    static Cells block(const QList<int> &rows, int left, int right)
    {
        Cells cells;
        for (int r : rows)
            for (int c = left; c <= right; ++c)
                cells.append({r, c});
        return cells;
    }
    void selectBlock(int top, int left, int bottom, int right)
    {
        const QItemSelection block(table()->model()->index(top, left),
                                   table()->model()->index(bottom, right));
        // Replaces the earlier selection but leaves the current cell where it was; tests that
        // depend on the current cell set it themselves.
        table()->selectionModel()->select(block, QItemSelectionModel::ClearAndSelect);
    }
    // The 16 Sobol points of `first` and 16 more are the 32 drawn at once:
    // the table's sta row has one value in each of 32 bins.
    void verifyExtendedSobol(const Loops &first) const
    {
        const Loops after = loops();
        QCOMPARE(after.size(), 32);
        // Extending must only add: the first 16 loops keep texts and order.
        QCOMPARE(after.mid(0, 16), first);
        QList<int> bins;
        // Row 2 is sta, sampled from 0 to 1, so times 32 gives its bin: 0.50 falls into bin 16.
        // The upper end 1.00 would give 32 and is counted in bin 31.
        for (const QStringList &loop : after)
            bins.append(std::min(31, int(loop.at(2).toDouble() * 32)));
        std::sort(bins.begin(), bins.end());
        // After sorting, 32 values that equal 0 to 31 in turn mean that no bin is empty and none
        // is used twice.
        for (int k = 0; k < 32; ++k)
            QCOMPARE(bins.at(k), k);
    }
    // Save GUI into `path`, the session's lines kept in the file.
    void saveGui(const QString &path)
    {
        // All three answers have to be queued before saveGUISettings() starts, because it asks for
        // the file, shows the options dialog and puts up a message before it returns.
        m_prompts->fileAnswers.enqueue(path);
        m_prompts->dialogAnswers.enqueue([](QDialog &d) {
            d.findChild<QDialogButtonBox *>("SO99_DBB_Results")->button(QDialogButtonBox::Save)->click();
            return d.result();
        });
        m_prompts->messageAnswers.enqueue(QMessageBox::Ok);
        m_window->saveGUISettings();
    }
    // Answers the dialog with one text per visible row (empty: left as it is).
    void scriptStudy(const QStringList &specs, StudyMode mode, bool replace, bool apply = true)
    {
        // Captures by value because the lambda runs later, when the dialog opens and scriptStudy()
        // has long returned. The cast requires that the next dialog opened is the study dialog.
        // Specs are numbered by visible row, so a hidden row shifts the ones below it.
        m_prompts->dialogAnswers.enqueue([=](QDialog &d) {
            auto &dialog = static_cast<StudyDialog &>(d);
            for (int i = 0; i < specs.size(); ++i)
                dialog.setSpec(i, specs.at(i));
            dialog.setMode(mode);
            dialog.setReplace(replace);
            if (!apply)
                return int(QDialog::Rejected);
            dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
            return dialog.result();
        });
    }
};

void TestSpreadsheet::init()
{
    m_profile = std::make_unique<TestProfile>();
    m_window = makeTestWindow(m_prompts);
    // Several tests open a cell editor or a context menu, send keys or measure columns, which need
    // the table laid out on screen.
    m_window->show();
    m_session = writtenFile(m_profile->filePath("study.ses"), sessionText);
    QVERIFY(!m_session.isEmpty());
    // The clipboard outlives the window, so text left by an earlier test would otherwise decide
    // whether Paste is enabled.
    QGuiApplication::clipboard()->clear();
}

void TestSpreadsheet::cleanup()
{
    m_window.reset();
    m_profile.reset();
}

void TestSpreadsheet::copyAndPasteEnabledWhenUseful()
{
    QGuiApplication::clipboard()->setText("a\tb\n");
    // There is text to paste, yet no table to paste into, so all three actions stay off until a
    // session is loaded.
    QVERIFY(!action("actionCopy")->isEnabled());
    QVERIFY(!action("actionPaste")->isEnabled());
    QVERIFY(!action("actionGenerateLoops")->isEnabled());
    m_window->loadSessionFile(m_session);
    QVERIFY(action("actionPaste")->isEnabled());
    QVERIFY(action("actionGenerateLoops")->isEnabled());
    // Loading selects no cell, so there is nothing to copy until a cell is made current.
    QVERIFY(!action("actionCopy")->isEnabled());
    table().setCurrentCell(1, 0);
    QVERIFY(action("actionCopy")->isEnabled());
    // Paste has to follow the clipboard alone; nothing in the table changes here.
    QGuiApplication::clipboard()->clear();
    QVERIFY(!action("actionPaste")->isEnabled());
    QCOMPARE(table()->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(action("actionCopy")->shortcut(), QKeySequence("Ctrl+C"));
    QCOMPARE(action("actionPaste")->shortcut(), QKeySequence("Ctrl+V"));
}

void TestSpreadsheet::copyPasteRoundTripThroughClipboard()
{
    m_window->loadSessionFile(m_session);
    m_window->VVTAddColumn();
    m_window->VVTAddColumn();
    // The texts are chosen for what the clipboard format must protect: a tab, a line break, quotes
    // and an empty cell, all within rows 1 and 2 of the first two loops.
    setText(1, 0, "tab\there");
    setText(2, 0, "two\nlines");
    setText(1, 1, "\"quoted\"");
    setText(2, 1, "");
    selectBlock(1, 0, 2, 1);
    action("actionCopy")->trigger();
    // Cells with a tab, line break or quote are put in quotes and inner quotes are doubled, so
    // "quoted" with its own quotes ends up with three on each side. The empty cell leaves nothing
    // after the tab, and every row ends with a line break.
    QCOMPARE(QGuiApplication::clipboard()->text(), "\"tab\there\"\t\"\"\"quoted\"\"\"\n\"two\nlines\"\t\n");

    // Two columns from loop 2 on fit exactly into the three loops, so no loop is added and no
    // message appears.
    table().setCurrentCell(4, 1);
    action("actionPaste")->trigger();
    const Loops now = loops();
    QCOMPARE(now.size(), 3);
    QCOMPARE(now.at(1).mid(4, 2), QStringList({"tab\there", "two\nlines"}));
    QCOMPARE(now.at(2).mid(4, 2), QStringList({"\"quoted\"", ""}));
    QVERIFY(m_prompts->messages().isEmpty());
}

void TestSpreadsheet::paste_data()
{
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("hiddenRow"); // -1: none
    QTest::addColumn<int>("loopCount");
    QTest::addColumn<QStringList>("lastLoop");
    QTest::addColumn<QString>("message");

    // The single loop as loaded. Each case changes only the cells the paste should reach, so
    // untouched rows are checked as well.
    const QStringList base{
        "models/frontal/barrier.geo", "results/run01/frontal.res", "1", "40", "Frontal impact run 01", "1.2",
        "pictures/run01/frontal.png"};
    // Three columns onto one loop add two more. New loops start with the texts of the last loop,
    // so loop 3 equals the base except for the pasted "c".
    QStringList wide = base;
    wide[0] = "c";
    QTest::newRow("wider than the table adds loops") << "a\tb\tc\n" << 0 << 0 << -1 << 3 << wide << "";
    QStringList low = base;
    low[5] = "x";
    low[6] = "y";
    // Starting at row 5 only rows 5 and 6 are left for four lines: x and y land, z and w are
    // counted in the message. The mix of line endings must not add stray characters or lines.
    QTest::newRow("rows beyond the table left out")
        << "x\ny\nz\r\nw\r\n"
        << 5 << 0 << -1 << 1 << low << "2 pasted rows are beyond the table's last row and were left out.";
    QStringList skip = base;
    skip[4] = "x";
    skip[6] = "y";
    // Row 5 is hidden, so y moves on to row 6 instead of being written out of sight.
    QTest::newRow("hidden row skipped") << "x\ny" << 4 << 0 << 5 << 1 << skip << "";
    QStringList one = base;
    one[3] = "x";
    QTest::newRow("one row left out") << "x\ny" << 3 << 0 << 3 << 1 << one
                                      << "1 pasted row is beyond the table's last row and was left out.";
}

void TestSpreadsheet::paste()
{
    QFETCH(QString, clipboard);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, hiddenRow);
    QFETCH(int, loopCount);
    QFETCH(QStringList, lastLoop);
    QFETCH(QString, message);
    m_window->loadSessionFile(m_session);
    if (hiddenRow == 3) {
        // Everything below row 3 hidden: only rows 2 and 3 take lines.
        for (int r = 4; r < rowCount; ++r)
            table().setRowHidden(r, true);
    } else if (hiddenRow >= 0) {
        table().setRowHidden(hiddenRow, true);
    }
    QGuiApplication::clipboard()->setText(clipboard);
    table().setCurrentCell(row, column);
    // Only queued when a message is expected; without one, the comparison further down sees an
    // empty text.
    if (!message.isEmpty())
        m_prompts->messageAnswers.enqueue(QMessageBox::Ok);
    QCOMPARE(m_window->pasteCells(), 1);
    QCOMPARE(table().columnCount(), loopCount);
    QCOMPARE(loops().constLast(), lastLoop);
    const auto asked = m_prompts->messages();
    QCOMPARE(asked.isEmpty() ? QString() : asked.constFirst().message.text, message);
    if (loopCount > 1)
        QCOMPARE(table().header(loopCount - 1), QString("Loop %1").arg(loopCount));
}

void TestSpreadsheet::undoAndRedoEveryChange_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("typing in a cell") << "edit";
    QTest::newRow("file picker") << "picker";
    QTest::newRow("add loop") << "add";
    QTest::newRow("remove loop") << "remove";
    QTest::newRow("move loop") << "move";
    QTest::newRow("paste") << "paste";
    QTest::newRow("Delete clears") << "clear";
    QTest::newRow("fill right") << "fill";
    QTest::newRow("generated study") << "study";
}

void TestSpreadsheet::undoAndRedoEveryChange()
{
    QFETCH(QString, change);
    m_window->loadSessionFile(m_session);
    m_window->VVTAddColumn();
    m_window->VVTAddColumn();
    setText(0, 1, "second");
    setText(0, 2, "third");
    const Loops before = loops();
    m_window->undoStack()->clear();
    m_window->undoStack()->setClean();

    // The keys must match the names in the data function, as the chosen change is looked up by
    // them below. Each entry performs one user action on the same three loops.
    const QMap<QString, std::function<void()>> changes{
        {"edit",
         [&] {
             table().setCurrentCell(2, 1);
             table().edit(2, 1);
             auto *editor = table()->viewport()->findChild<QLineEdit *>();
             QVERIFY(editor);
             editor->setText("typed");
             QTest::keyClick(editor, Qt::Key_Return);
             // The delegate commits on the next turn of the event loop.
             QCoreApplication::processEvents();
         }},
        {"picker",
         [&] {
             m_prompts->fileAnswers.enqueue("/data/model.key");
             const QRect cell = table().cellRect(3, 2);
             // The context menu call does not return until the menu is dealt with, so the timer is
             // set up first and fires inside the menu's own event loop. There it finds the menu as
             // the active popup, closes it and triggers the entry.
             QTimer::singleShot(0, this, [] {
                 auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                 QVERIFY(menu);
                 menu->close();
                 for (QAction *a : menu->actions())
                     if (a->text() == ".. Select File Full Name")
                         a->trigger();
             });
             m_window->VVTableContextMenu(cell.center());
             // The picker returned a path with a directory, but the cell takes only the file name.
             QCOMPARE(table().text(3, 2), QString("model.key"));
         }},
        {"add", [&] { m_window->VVTAddColumn(); }},
        {"remove",
         [&] {
             table().setCurrentCell(0, 1);
             m_window->VVTRemColumn();
         }},
        {"move",
         [&] {
             table().setCurrentCell(0, 1);
             m_window->VVTRightColumn();
         }},
        {"paste",
         [&] {
             // Four values from loop 2 on reach loop 5, so this paste also adds two loops; both
             // parts have to fit into one undo step.
             QGuiApplication::clipboard()->setText("p\tq\tr\ts\n");
             table().setCurrentCell(1, 1);
             action("actionPaste")->trigger();
         }},
        {"clear",
         [&] {
             selectBlock(0, 1, 2, 2);
             QTest::keyClick(table().view(), Qt::Key_Delete);
         }},
        {"fill",
         [&] {
             selectBlock(0, 0, 1, 2);
             action("actionFillRight")->trigger();
         }},
        {"study",
         [&] {
             // Two values times three give six loops appended to the three, again as a single
             // step.
             scriptStudy({"a, b", "", "1:3:1"}, StudyMode::Grid, false);
             action("actionGenerateLoops")->trigger();
         }},
    };
    changes.value(change)();
    const Loops after = loops();
    QVERIFY(after != before);
    // The stack was emptied after the setup, so a count of 1 proves that the whole change, however
    // many cells or loops it touched, is one step.
    QCOMPARE(m_window->undoStack()->count(), 1);
    QVERIFY(!m_window->undoStack()->isClean());

    m_window->undoStack()->undo();
    QCOMPARE(loops(), before);
    // Undoing back to the clean mark must make the stack clean again, not just restore the texts.
    QVERIFY(m_window->undoStack()->isClean());
    m_window->undoStack()->redo();
    QCOMPARE(loops(), after);
    // Headers are numbered by position, so the last one must match the column count after loops
    // have come and gone.
    QCOMPARE(table().header(table().columnCount() - 1), QString("Loop %1").arg(table().columnCount()));
}

void TestSpreadsheet::newParseStartsFreshHistory()
{
    m_window->loadSessionFile(m_session);
    m_window->VVTAddColumn();
    QVERIFY(action("actionUndo")->isEnabled());
    QCOMPARE(action("actionUndo")->shortcut(), QKeySequence(QKeySequence::Undo));
    QCOMPARE(action("actionRedo")->shortcut(), QKeySequence(QKeySequence::Redo));
    // Created while the stack is dirty from the added loop, so the second load gives exactly one
    // change to clean.
    QSignalSpy clean(m_window->undoStack(), &QUndoStack::cleanChanged);
    m_window->loadSessionFile(m_session);
    QCOMPARE(m_window->undoStack()->count(), 0);
    QVERIFY(!action("actionUndo")->isEnabled());
    QCOMPARE(clean.count(), 1);
    m_window->VVTAddColumn();
    // Clearing with an unsaved loop asks twice: the first answer lets the loop go, the second
    // confirms the clearing.
    m_prompts->messageAnswers.enqueue(QMessageBox::Discard);
    m_prompts->messageAnswers.enqueue(QMessageBox::Ok);
    m_window->guiClear();
    QCOMPARE(m_window->undoStack()->count(), 0);
}

void TestSpreadsheet::studyFromDialog_data()
{
    QTest::addColumn<bool>("replace");
    QTest::addColumn<int>("loopCount");
    // Three values times four times five are 60 loops; appended to the two that exist they make
    // 62.
    QTest::newRow("replace") << true << 60;
    QTest::newRow("append") << false << 62;
}

void TestSpreadsheet::eachLoopItsOwnFile()
{
    m_window->loadSessionFile(m_session);
    // Visible rows: geo, res, sta, sta(2), Title tex, zoo, png.
    m_prompts->dialogAnswers.enqueue([&](QDialog &d) {
        auto &dialog = static_cast<StudyDialog &>(d);
        // Nothing is hidden here, so spec 5 is the zoo row.
        dialog.setSpec(5, "0.50:2.00");
        dialog.setSampling(SampleMethod::LatinHypercube, 4);
        // A missing or disabled button rejects the dialog, which leaves the one loaded loop and
        // fails the size check below.
        auto *ownFiles = dialog.findChild<QPushButton *>("SD_BTN_OwnFiles");
        if (!ownFiles || !ownFiles->isEnabled())
            return int(QDialog::Rejected);
        ownFiles->click();
        dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        return dialog.result();
    });
    QCOMPARE(m_window->generateLoops(), 1);
    const Loops now = loops();
    QCOMPARE(now.size(), 4);
    // The number is padded to three digits and goes before the extension: loop 1 writes
    // frontal001.png.
    for (int k = 0; k < 4; ++k)
        QCOMPARE(now.at(k).constLast(),
                 QString("pictures/run01/frontal%1.png").arg(k + 1, 3, 10, QChar(u'0')));
}

void TestSpreadsheet::studyFromDialog()
{
    QFETCH(bool, replace);
    QFETCH(int, loopCount);
    m_window->loadSessionFile(m_session);
    m_window->VVTAddColumn();
    setText(3, 1, "hidden in loop 2");
    // Row 3 is sta(2). Once hidden it drops out of the dialog, so zoo becomes spec 4 there while
    // it stays row 5 in the table.
    table().setRowHidden(3, true);
    const Loops before = loops();

    QString status;
    Loops preview;
    // Visible rows: geo, res, sta, Title tex, zoo, png.
    m_prompts->dialogAnswers.enqueue([&](QDialog &d) {
        auto &dialog = static_cast<StudyDialog &>(d);
        dialog.setSpec(1, "a, b, c");
        dialog.setSpec(2, "1:4:1");
        dialog.setSpec(4, "1.0:2.0:0.25");
        dialog.setReplace(replace);
        // Read inside the answer because the dialog can only be reached while it is open.
        status = dialog.statusText();
        preview = dialog.preview();
        dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        return dialog.result();
    });
    QCOMPARE(m_window->generateLoops(), 1);
    QCOMPARE(m_prompts->asked.constLast().dialogName, QString("StudyDialog"));
    QCOMPARE(status, QString("60 loops"));
    QCOMPARE(preview.size(), StudyDialog::previewLoops);
    // The last varied row changes fastest: the second loop still has "a" and "1" but already 1.25.
    // There are six texts, not seven, as the hidden row is not part of the preview.
    QCOMPARE(preview.at(1), QStringList({"models/frontal/barrier.geo", "a", "1", "Frontal impact run 01",
                                         "1.25", "pictures/run01/frontal.png"}));

    const Loops now = loops();
    QCOMPARE(now.size(), loopCount);
    const int first = replace ? 0 : 2;
    // The sixtieth loop of the study holds the last value of every varied row. 2.00 is written
    // with the two decimals of the step 0.25.
    QCOMPARE(now.at(first + 59).at(1), QString("c"));
    QCOMPARE(now.at(first + 59).at(2), QString("4"));
    QCOMPARE(now.at(first + 59).at(5), QString("2.00"));
    // The hidden row keeps its texts; new loops take the old last loop's.
    QCOMPARE(now.at(1).at(3), QString("hidden in loop 2"));
    // Holds when replacing too: loops 1 and 2 keep their own hidden text, and only loops beyond
    // the old ones copy it from the last.
    QCOMPARE(now.at(0).at(3), QString("40"));
    QCOMPARE(now.constLast().at(3), QString("hidden in loop 2"));

    m_window->undoStack()->undo();
    QCOMPARE(loops(), before);

    // A refused study changes nothing and cannot be applied.
    bool applyEnabled = true;
    m_prompts->dialogAnswers.enqueue([&](QDialog &d) {
        auto &dialog = static_cast<StudyDialog &>(d);
        // 1000 times 101 is 101000, just above the limit, so the dialog must give the reason and
        // disable OK instead of generating a part.
        dialog.setSpec(0, "1:1000:1");
        dialog.setSpec(1, "1:101:1");
        status = dialog.statusText();
        applyEnabled = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->isEnabled();
        return int(QDialog::Rejected);
    });
    m_window->generateLoops();
    QVERIFY(!applyEnabled);
    QCOMPARE(status, QString("The study gives 101000 loops; at most 100000 can be generated."));
    QCOMPARE(loops(), before);
}

void TestSpreadsheet::newLoopsAsWideAsTheirValues_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("add button") << "add";
    QTest::newRow("paste") << "paste";
    QTest::newRow("generated, appended") << "append";
    QTest::newRow("generated, replacing") << "replace";
}

void TestSpreadsheet::newLoopsAsWideAsTheirValues()
{
    QFETCH(QString, how);
    m_window->loadSessionFile(m_session);
    const int narrow = table()->horizontalHeader()->defaultSectionSize();
    const QString longValue = "pictures/run01/frontal_impact_side.png";
    // First loop whose width is checked. Loop 1 was there before, so checking starts after it,
    // except when a study replaces everything.
    int first = 1;
    if (how == "add") {
        m_window->VVTAddColumn();
    } else if (how == "paste") {
        QGuiApplication::clipboard()->setText("a\tb\t" + longValue + "\n");
        table().setCurrentCell(6, 0);
        m_window->pasteCells();
    } else {
        // Spec 5 is the zoo row, as no row is hidden. Its two long values make two loops, which
        // are appended or take the place of the loaded one.
        scriptStudy({"", "", "", "", "", longValue + ", " + longValue + "2"}, StudyMode::Grid,
                    how == "replace");
        m_window->generateLoops();
        if (how == "replace")
            first = 0;
    }
    QVERIFY(table().columnCount() > first);
    const QFontMetrics metrics = table()->fontMetrics();
    // Columns grow with their texts only up to 40 average characters, so a longer text need not
    // fit completely.
    const int widest = metrics.averageCharWidth() * 40;
    for (int c = first; c < table().columnCount(); ++c) {
        int wanted = 0;
        for (int r = 0; r < rowCount; ++r)
            wanted = std::max(wanted, metrics.horizontalAdvance(cell(r, c)));
        // Guards the test itself: if the texts fitted a column of default size, the width check
        // would pass without any resizing.
        QVERIFY2(wanted > narrow, "the values must be wider than a new column");
        // As wide as the values need (up to the cap), as the loaded loop is.
        QVERIFY2(table()->columnWidth(c) >= std::min(wanted, widest),
                 qPrintable(QString("loop %1: %2 < %3").arg(c + 1).arg(table()->columnWidth(c)).arg(wanted)));
    }
    // The added loop copies the texts of the first, so both columns must come out equally wide.
    if (how == "add")
        QCOMPARE(table()->columnWidth(1), table()->columnWidth(0));
}

void TestSpreadsheet::pastedAndGeneratedCellsSelected_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<Cells>("selected");
    QTest::addColumn<CellAt>("current");
    // Row 2 hidden: it takes no line, and hidden cells are never reported.
    QTest::newRow("paste within the table")
        << "paste x\ty\nz\tw\n at 1,0" << block({1, 3}, 0, 1) << CellAt{1, 0};
    QTest::newRow("paste adding loops") << "paste a\tb\tc\n at 4,0" << block({4}, 0, 2) << CellAt{4, 0};
    // The second line has three values and the first only one. The block is as wide as its widest
    // line, and the whole rectangle ends up selected.
    QTest::newRow("paste of a ragged block")
        << "paste a\nb\tc\td\n at 0,0" << block({0, 1}, 0, 2) << CellAt{0, 0};
    // The study's loops are selected over all visible rows, not just the varied one, and the
    // current cell is the top one of the first new loop.
    QTest::newRow("study appended") << "append" << block({0, 1, 3, 4, 5, 6}, 1, 2) << CellAt{0, 1};
    QTest::newRow("study replacing") << "replace" << block({0, 1, 3, 4, 5, 6}, 0, 1) << CellAt{0, 0};
}

void TestSpreadsheet::pastedAndGeneratedCellsSelected()
{
    QFETCH(QString, how);
    QFETCH(Cells, selected);
    QFETCH(CellAt, current);
    m_window->loadSessionFile(m_session);
    table().setRowHidden(2, true);
    // A current cell that no case expects, so the check at the end can only pass if the action
    // moved it.
    table().setCurrentCell(5, 0);
    if (how.startsWith("paste")) {
        // The case text is split at blanks into "paste", the clipboard text, "at" and
        // "row,column", so the clipboard text itself must not contain a blank.
        const QStringList parts = how.split(' ');
        const QString text = parts.at(1);
        const QStringList at = parts.at(3).split(',');
        QGuiApplication::clipboard()->setText(text);
        table().setCurrentCell(at.at(0).toInt(), at.at(1).toInt());
        action("actionPaste")->trigger();
    } else {
        // With row 2 hidden, spec 4 is the zoo row; its values a and b make two loops.
        scriptStudy({"", "", "", "", "a, b"}, StudyMode::Grid, how == "replace");
        action("actionGenerateLoops")->trigger();
    }
    QVERIFY(table()->isRowHidden(2));
    QCOMPARE(selectedCells(), selected);
    const QModelIndex now = table()->currentIndex();
    // The extra parentheses keep the comma inside the braces from being taken as a separator of
    // macro arguments.
    QCOMPARE((CellAt{now.row(), now.column()}), current);
}

void TestSpreadsheet::controlShiftEndAndHomeExtendSelection_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("hiddenRow"); // -1: none
    QTest::addColumn<Cells>("selected");
    // From row 2, loop 2, End reaches the last row and the last loop: five rows by two loops. Home
    // goes the other way, to the first row and loop 1. Hidden rows are left out, and a hidden
    // first or last row moves the corner inwards.
    QTest::newRow("end") << int(Qt::Key_End) << -1 << block({2, 3, 4, 5, 6}, 1, 2);
    QTest::newRow("end, a row between hidden") << int(Qt::Key_End) << 4 << block({2, 3, 5, 6}, 1, 2);
    QTest::newRow("end, last row hidden") << int(Qt::Key_End) << 6 << block({2, 3, 4, 5}, 1, 2);
    QTest::newRow("home") << int(Qt::Key_Home) << -1 << block({0, 1, 2}, 0, 1);
    QTest::newRow("home, first row hidden") << int(Qt::Key_Home) << 0 << block({1, 2}, 0, 1);
}

void TestSpreadsheet::controlShiftEndAndHomeExtendSelection()
{
    QFETCH(int, key);
    QFETCH(int, hiddenRow);
    QFETCH(Cells, selected);
    m_window->loadSessionFile(m_session);
    m_window->VVTAddColumn();
    m_window->VVTAddColumn();
    if (hiddenRow >= 0)
        table().setRowHidden(hiddenRow, true);
    table().setCurrentCell(2, 1);
    QTest::keyClick(table().view(), Qt::Key(key), Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(selectedCells(), selected);
    // The cell it started from stays current, and the table is unchanged.
    QCOMPARE(table()->currentIndex().row(), 2);
    QCOMPARE(table()->currentIndex().column(), 1);
    QCOMPARE(table().columnCount(), 3);
    // Adding the loops in the setup is the only thing on the stack, so "Add Loop" on top means
    // that the key press recorded nothing.
    QVERIFY(!m_window->undoStack()->canUndo() || m_window->undoStack()->undoText() == "Add Loop");
}

void TestSpreadsheet::sampledStudyAndExtend()
{
    m_window->loadSessionFile(m_session);
    QString refused;
    bool applyEnabled = true;
    QString status;
    QString coverage;
    int points = 0;
    bool checked = true; // the worker's points and checks came back in time
    // Visible rows: geo, res, sta, Title tex, zoo, png.
    m_prompts->dialogAnswers.enqueue([&](QDialog &d) {
        auto &dialog = static_cast<StudyDialog &>(d);
        dialog.setSpec(2, "0.00:1.00");
        dialog.setSpec(4, "log:1.0:100.0");
        // 20 lies between the powers 16 and 32, and those are the two counts the refusal must
        // offer.
        dialog.setSampling(SampleMethod::Sobol, 20, 3);
        refused = dialog.statusText();
        applyEnabled = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->isEnabled();
        dialog.setSampling(SampleMethod::Sobol, 16, 3);
        status = dialog.statusText();
        // Points and coverage are worked out in the background, so they are read only after the
        // wait, which keeps the event loop running for up to 30 seconds. The wait stands left of
        // && so that it runs even if an earlier one has failed.
        checked = QTest::qWaitFor([&dialog] { return !dialog.checking(); }, 30000) && checked;
        coverage = dialog.coverageText();
        points = int(dialog.pointsPreview()->points().size());
        dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        return dialog.result();
    });
    m_window->generateLoops();
    QCOMPARE(refused, QString("Sobol points are even only in powers of two: 20 is not one; give 16 or 32."));
    QVERIFY(!applyEnabled);
    QCOMPARE(status, QString("16 loops"));
    QVERIFY2(coverage.startsWith("Relative discrepancy "), qPrintable(coverage));
    QCOMPARE(points, 16);
    const Loops first = loops();
    // 16 and not 17: the study took the place of the loaded loop.
    QCOMPARE(first.size(), 16);

    // Loops of another study are not extended: the check names the first that differs.
    m_prompts->dialogAnswers.enqueue([&](QDialog &d) {
        auto &dialog = static_cast<StudyDialog &>(d);
        dialog.setExtend();
        dialog.setSampling(SampleMethod::Halton, 16, 3);
        // The refusal comes from the background check of the existing loops, so the status may
        // only be read once that check is done.
        checked = QTest::qWaitFor([&dialog] { return !dialog.checking(); }, 30000) && checked;
        refused = dialog.statusText();
        applyEnabled = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->isEnabled();
        dialog.reject();
        return dialog.result();
    });
    m_window->generateLoops();
    QVERIFY2(refused.contains(QRegularExpression("^Loop \\d+ is not this study's: row ")),
             qPrintable(refused));
    QVERIFY(!applyEnabled);
    QCOMPARE(loops(), first);

    // The dialog offers the last sampled study again; Extend goes on with it.
    m_prompts->dialogAnswers.enqueue([&](QDialog &d) {
        auto &dialog = static_cast<StudyDialog &>(d);
        // The Halton study was rejected, so what the dialog offers here is still the Sobol study
        // with 16 points that was applied.
        dialog.setExtend();
        status = dialog.statusText();
        checked = QTest::qWaitFor([&dialog] { return !dialog.checking(); }, 30000) && checked;
        dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        return dialog.result();
    });
    m_window->generateLoops();
    // Counts the loops to be added, not the 32 the table holds afterwards.
    QCOMPARE(status, QString("16 loops"));
    verifyExtendedSobol(first);
    QVERIFY(checked);
}

// Saved with the loops (here as plain XML, though the filter offers .sesb),
// the study comes back with them: Generate Loops opens on it and extends it.
void TestSpreadsheet::sampledStudyKeptWithTheState()
{
    m_window->loadSessionFile(m_session);
    StudyDefinition given;
    m_prompts->dialogAnswers.enqueue([&](QDialog &d) {
        auto &dialog = static_cast<StudyDialog &>(d);
        dialog.setSpec(2, "0.00:1.00");
        dialog.setSpec(4, "log:1.0:100.0");
        dialog.setSampling(SampleMethod::Sobol, 16, 3);
        given = dialog.definition();
        dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        return dialog.result();
    });
    m_window->generateLoops();
    const Loops first = loops();
    QCOMPARE(first.size(), 16);
    // Only the rows that were given a spec belong to the definition.
    QCOMPARE(given.rows.size(), 2);

    const QString state = m_profile->filePath("study.qxml");
    saveGui(state);
    // The chosen name has to be kept as it is, without the filter's extension being added to it.
    QVERIFY(!QFile::exists(state + ".sesb"));
    const QByteArray saved = readBytes(state);
    QVERIFY2(saved.startsWith("<?xml") && saved.contains("<STUDY method=\"sobol\" count=\"16\" seed=\"3\""),
             saved.right(400).constData());

    // Another session forgets the study; opening the state brings it back.
    m_window->loadSessionFile(writtenFile(m_profile->filePath("other.ses"), "vie zoo 2\n"));
    m_prompts->dialogAnswers.enqueue([&](QDialog &d) {
        // QVERIFY leaves its function with a plain return, which does not compile in a lambda that
        // returns an int, hence the inner lambda. A failure is still recorded, and the answer goes
        // on.
        [&] { QVERIFY(static_cast<StudyDialog &>(d).definition().isEmpty()); }();
        return int(QDialog::Rejected);
    });
    m_window->generateLoops();
    QVERIFY(m_window->loadGUISettings(state));
    QCOMPARE(loops(), first);

    StudyDefinition shown;
    m_prompts->dialogAnswers.enqueue([&](QDialog &d) {
        auto &dialog = static_cast<StudyDialog &>(d);
        shown = dialog.definition();
        dialog.setExtend();
        [&] { QVERIFY(QTest::qWaitFor([&dialog] { return !dialog.checking(); }, 30000)); }();
        dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        return dialog.result();
    });
    m_window->generateLoops();
    // Compared with the definition taken before saving, so method, count, seed and row specs must
    // all survive the round trip.
    QVERIFY(shown == given);
    verifyExtendedSobol(first);
}

// At its first size the table one types into keeps its rows in sight once
// the previews show, and the plot marks each row's values along its side.
void TestSpreadsheet::generateLoopsStaysReadable()
{
    m_window->loadSessionFile(m_session);
    int shownRows = 0;
    int rowsVisible = 0;
    QStringList xTicks;
    QStringList yTicks;
    QSize plot;
    m_prompts->dialogAnswers.enqueue([&](QDialog &d) {
        auto &dialog = static_cast<StudyDialog &>(d);
        dialog.setSpec(2, "0.00:1.00");
        dialog.setSpec(1, "results/a.res, results/b.res, results/c.res");
        dialog.setSpec(4, "log:1.0:100.0");
        dialog.setSampling(SampleMethod::LatinHypercube, 30, 2);
        dialog.show();
        [&] { QVERIFY(QTest::qWaitForWindowExposed(&dialog)); }();
        // The preview is drawn once the study's check, made in the background, is in.
        [&] { QVERIFY(QTest::qWaitFor([&dialog] { return !dialog.checking(); }, 30000)); }();
        QTableWidget *values = dialog.valuesTable();
        // A session may have fewer rows than the dialog promises to show, so the smaller number is
        // what can be asked for.
        shownRows = std::min(int(values->rowCount()), StudyDialog::rowsAlwaysShown);
        // Rows whose bottom the viewport shows whole.
        for (int r = 0; r < values->rowCount(); ++r)
            if (values->rowViewportPosition(r) + values->rowHeight(r) <= values->viewport()->height())
                ++rowsVisible;
        for (const PointsPreview::Tick &t : dialog.pointsPreview()->xAxis().ticks)
            xTicks.append(t.label);
        for (const PointsPreview::Tick &t : dialog.pointsPreview()->yAxis().ticks)
            yTicks.append(t.label);
        plot = dialog.pointsPreview()->size();
        return int(QDialog::Rejected);
    });
    m_window->generateLoops();
    QVERIFY2(rowsVisible >= shownRows, qPrintable(QString("%1 of %2").arg(rowsVisible).arg(shownRows)));
    // The first two sampled rows: the list of results as categories, sta over its interval.
    QCOMPARE(xTicks, QStringList({"results/a.res", "results/b.res", "results/c.res"}));
    QCOMPARE(yTicks, QStringList({"0.00", "0.25", "0.50", "0.75", "1.00"}));
    QVERIFY2(plot.width() >= 260 && plot.height() >= 260,
             qPrintable(QString("%1 x %2").arg(plot.width()).arg(plot.height())));

    // A log interval is marked at even steps of its logarithm.
    const auto log = parseSampleAxis("log:1.0:100.0");
    QVERIFY(log);
    QStringList logTicks;
    for (const PointsPreview::Tick &t : axisTicks(*log))
        logTicks.append(t.label);
    // Quarter steps of the logarithm from 1 to 100: 10 to the power of 0.5 is about 3.16 and of
    // 1.5 about 31.6, each written with the one decimal of the bounds.
    QCOMPARE(logTicks, QStringList({"1.0", "3.2", "10.0", "31.6", "100.0"}));
}

void TestSpreadsheet::cliVaryPrintsWhatWindowStudyRuns()
{
    m_window->loadSessionFile(m_session);
    // Three results, four values of sta and five of zoo from 0.8 to 1.6 make 60 loops, which
    // replace the loaded one.
    scriptStudy({"", "results/a.res, results/b.res, results/c.res", "1:4:1", "", "", "0.8:1.6:0.2"},
                StudyMode::Grid, true);
    action("actionGenerateLoops")->trigger();
    QCOMPARE(table().columnCount(), 60);

    const QString state = m_profile->filePath("study.sesb");
    saveGui(state);
    QVERIFY(QFile::exists(state));

    auto print = [](const QStringList &arguments) {
        QProcess batch;
        // The batch program is expected next to the test program. Arguments go over as a list
        // without a shell, so the blanks in them need no quoting.
        batch.start(QCoreApplication::applicationDirPath() + "/quenlor-batch",
                    QStringList{"--print"} + arguments);
        batch.waitForFinished(60000);
        [&] { QCOMPARE(batch.exitCode(), 0); }();
        return batch.readAllStandardOutput();
    };
    const QByteArray fromWindow = print({state});
    // The three options name their rows in three ways: by number counted from 1, by name, and by
    // number with name. They come in the order of the table's rows, so the loops vary in the same
    // order as in the window.
    const QByteArray fromShell = print({"--vary=2=results/a.res, results/b.res, results/c.res",
                                        "--vary=sta=1:4:1", "--vary=6. zoo=0.8:1.6:0.2", m_session});
    // This line is printed once per loop, so counting it proves that all 60 were printed before
    // the two outputs are compared byte by byte.
    QCOMPARE(fromWindow.count("opt ses pau\n"), 60);
    QCOMPARE(fromShell, fromWindow);
}

QTEST_MAIN(TestSpreadsheet)
#include "tst_spreadsheet.moc"
