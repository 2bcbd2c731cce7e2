/*
 * Drives the looper table through the program's own window and reads the result back: adding,
 * removing, moving and filling loops, choosing rows, toggling curve rows, fitting row heights and
 * writing picked values into cells. A typical test builds a window, fills it with cells whose
 * texts name their first place, acts through a window method, a QAction or a simulated menu
 * choice, and compares texts, tooltips, headers, selection and hidden rows. Answers to dialogs
 * have to be queued in m_prompts before the action that opens them; what was asked can be read
 * there afterwards. The profile is renewed around every test, while the window is made by the test
 * itself.
 */
#include "dialogs/colordialog.h"
#include "dialogs/selectablelabel.h"
#include "looper/loopermodel.h"
#include "looper/looperview.h"
#include "main/quenlor.h"
#include "scriptedprompts.h"
#include "testenvironment.h"
#include "testfiles.h"
#include "testwindow.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

using Loops = QList<QStringList>;
using Cell = QPair<int, int>; // row, column; (-1, -1) for none

namespace {

// Used in data rows that start without a selection: select() does nothing for it, so the freshly
// built table stays as it is.
const Cell noCell{-1, -1};

// The text names the place where a cell started, so it still tells the origin after a move:
// text(2, 1) is "r2c1", and finding it in column 0 means that original column 1 went left.
QString text(int row, int column)
{
    return QString("r%1c%2").arg(row).arg(column);
}

// A loop as built by the fixture: column `column` of the original table.
QStringList originalLoop(int rows, int column)
{
    QStringList loop;
    for (int r = 0; r < rows; ++r)
        loop.append(text(r, column));
    return loop;
}

} // namespace

// QtTest calls the slots in the order declared, once for each data row of the matching _data slot,
// with init() before and cleanup() after each call. No test can rely on a window or a queued
// answer left by another one.
class TestLooperTable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void addLoopCopiesLastLoop_data();
    void addLoopCopiesLastLoop();
    void addLoopNeedsCells();
    void addLoopToMessageRows();
    void removeLoop_data();
    void removeLoop();
    void afterRemovingRightmostNothingActsUntilSelected();
    void moveLoop_data();
    void moveLoop();

    void rowChooserPreselectsShownRows();
    void rowChooserAnswers_data();
    void rowChooserAnswers();
    void rowChooserNeedsCells();
    void rowChooserListsMessageRowsUnlabelled();

    void curveToggleFollowsOption();
    void curveToggleSuppressedOnce();
    void curveToggleIgnoresMessageRows();

    void fillLoops_data();
    void fillLoops();
    void fillLoopsIntoEmptyTable();
    void rowHeightsAsContentsNeed_data();
    void rowHeightsAsContentsNeed();
    void loadedRowsFitTheirColumn();
    void longTableFitsRowsOnceShown();

    void contextMenuOnlyOnCells();
    void pickerWritesResult_data();
    void pickerWritesResult();
    void pickerWritesOnlyTheContextCell();
    void filePickerRemembersFolder();
    void pathPickersOpenWhereCellPoints_data();
    void pathPickersOpenWhereCellPoints();
    void pickerExpansion_data();
    void pickerExpansion();
    void colourPicker();

private:
    // Declared before the window, so the implicit destruction order also lets the profile outlive
    // it, as cleanup() does by hand.
    std::unique_ptr<TestProfile> m_profile;
    // Null until makeWindow() has run. The helpers below dereference it without a check, so
    // makeWindow() or makeTable() has to come first in a test.
    std::unique_ptr<Quenlor> m_window;
    // Filled in by makeTestWindow() and not deleted by this class. cleanup() does not set it back
    // to null, so it is only meaningful after the current test has made its own window.
    ScriptedPrompts *m_prompts = nullptr;

    void makeWindow() { m_window = makeTestWindow(m_prompts); }
    // Built anew on each call, so it belongs to the present window. Calls with a dot go to the
    // probe itself, calls with an arrow reach the table view behind it, as in
    // table()->isRowHidden(r).
    LooperProbe table() const { return looperTable(*m_window); }
    QAction *action(const QString &name) const { return m_window->findChild<QAction *>(name); }

    QString writeFile(const QString &name, const QByteArray &content) const
    {
        return writtenFile(m_profile->filePath(name), content);
    }
    // Writes the lines into the profile and loads them as a session. In these tests a "rea" line
    // yields one row and a "cur" line two, so the number of rows is not always the number of
    // lines.
    void loadLines(const QByteArray &content) { m_window->loadSessionFile(writeFile("case.ses", content)); }

    // A table of `rows` variables and `loops` loops; every cell has its own
    // text, so a moved or copied loop can be told apart. Tooltips are the rows'.
    void makeTable(int rows, int loops)
    {
        makeWindow();
        QByteArray session;
        for (int r = 0; r < rows; ++r)
            session += "rea ses v" + QByteArray::number(r) + ".ses\n";
        // Loading comes first because it creates the rows with their keys and tooltips; setLoops()
        // further down only puts other texts into the cells.
        loadLines(session);
        // A failing QCOMPARE returns from the function it stands in, here makeTable(). The test is
        // marked as failed, but its body goes on after the call.
        QCOMPARE(table().rowCount(), rows);
        Loops texts;
        for (int c = 0; c < loops; ++c)
            texts.append(originalLoop(rows, c));
        // The outer list holds the loops, the inner ones their rows: makeTable(2, 2) stores
        // {"r0c0", "r1c0"} and {"r0c1", "r1c1"}.
        table().model().setLoops(texts);
        QCOMPARE(table().columnCount(), loops);
    }
    // The row's own tooltip, its source line, whatever loop it is in.
    QString tip(int row) const { return QString("line %1. rea ses [Value 1]").arg(row + 1); }

    // Read back column by column in the same shape that setLoops() takes, so the result can be
    // compared directly with a list of originalLoop() values. Hidden rows are included.
    Loops texts() const
    {
        Loops loops;
        for (int c = 0; c < table().columnCount(); ++c) {
            QStringList loop;
            for (int r = 0; r < table().rowCount(); ++r)
                loop.append(table().text(r, c));
            loops.append(loop);
        }
        return loops;
    }
    QStringList tooltips(int column) const
    {
        QStringList tips;
        for (int r = 0; r < table().rowCount(); ++r)
            tips.append(table().toolTip(r, column));
        return tips;
    }
    QStringList headers() const
    {
        QStringList labels;
        for (int c = 0; c < table().columnCount(); ++c)
            labels.append(table().header(c));
        return labels;
    }
    // Headers count positions from 1 and do not travel with the loops: after any move in a table
    // of three they still read "Loop 1", "Loop 2", "Loop 3".
    static QStringList loopHeaders(int count)
    {
        QStringList labels;
        for (int c = 1; c <= count; ++c)
            labels.append(QString("Loop %1").arg(c));
        return labels;
    }
    // The order is that of selectedIndexes(), which does not matter here because the tests select
    // no more than one cell at a time.
    QList<Cell> selection() const
    {
        QList<Cell> cells;
        for (const QModelIndex &index : table()->selectionModel()->selectedIndexes())
            cells.append({index.row(), index.column()});
        return cells;
    }
    void select(Cell cell)
    {
        if (cell != noCell)
            table().setCurrentCell(cell.first, cell.second);
    }
    // One entry per row, true for hidden. Hiding is a matter of the view: a hidden row still
    // counts in rowCount() and keeps its texts.
    QList<bool> hiddenRows() const
    {
        QList<bool> hidden;
        for (int r = 0; r < table().rowCount(); ++r)
            hidden.append(table()->isRowHidden(r));
        return hidden;
    }

    // Right-clicks a cell (or a point) and picks a menu entry; returns whether
    // a menu came up at all.
    bool rightClick(const QPoint &point, const QString &entry = QString())
    {
        bool shown = false;
        // Queued before the menu is asked for, because a menu that runs its own event loop would
        // hold the call below until it is closed. The timer then fires inside that loop and ends
        // it.
        QTimer::singleShot(0, this, [&shown, entry] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            shown = true;
            QAction *chosen = nullptr;
            for (QAction *a : menu->actions())
                if (a->text() == entry)
                    chosen = a;
            // The menu is closed before the action is triggered, so a dialog opened by the action
            // does not come up underneath an active popup. If no entry has the wanted text, the
            // menu is just closed and the result is still true: it tells that a menu appeared, not
            // that the entry was found.
            menu->close();
            if (chosen)
                chosen->trigger();
        });
        m_window->VVTableContextMenu(point);
        // Without a menu the timer may still be waiting. It has to get its turn before this
        // function returns, since the lambda holds a reference to the local variable `shown`.
        QCoreApplication::processEvents();
        return shown;
    }
    QPoint cellPoint(int row, int column) const { return table().cellRect(row, column).center(); }
    bool pick(int row, int column, const QString &entry) { return rightClick(cellPoint(row, column), entry); }
    // Tests that right-click or scroll call this first, since they depend on cell rectangles and a
    // viewport as they are laid out on screen.
    void showWindow()
    {
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
};

void TestLooperTable::init()
{
    m_profile = std::make_unique<TestProfile>();
}

void TestLooperTable::cleanup()
{
    // The window goes first, while the profile it was working with still exists.
    m_window.reset();
    m_profile.reset();
}

void TestLooperTable::addLoopCopiesLastLoop_data()
{
    QTest::addColumn<int>("loops");
    // The selection varies although it should have no influence: the copy is taken from the last
    // loop, not from the selected one.
    QTest::addColumn<Cell>("selected");
    QTest::newRow("one loop, nothing selected") << 1 << noCell;
    QTest::newRow("three loops, first selected") << 3 << Cell{1, 0};
    QTest::newRow("three loops, middle selected") << 3 << Cell{2, 1};
    QTest::newRow("three loops, last selected") << 3 << Cell{0, 2};
}

void TestLooperTable::addLoopCopiesLastLoop()
{
    QFETCH(int, loops);
    QFETCH(Cell, selected);
    makeTable(3, loops);
    // A hidden row in the middle shows whether adding a loop disturbs the view's row state.
    table().setRowHidden(1, true);
    select(selected);
    const QList<Cell> before = selection();

    QCOMPARE(m_window->VVTAddColumn(), 1);
    QCOMPARE(table().columnCount(), loops + 1);
    QCOMPARE(headers(), loopHeaders(loops + 1));
    // With three loops the new column 3 has to hold r0c2, r1c2 and r2c2, even in the data row
    // where loop 1 is the selected one.
    QCOMPARE(texts().constLast(), originalLoop(3, loops - 1));
    QCOMPARE(tooltips(loops), tooltips(loops - 1));
    for (int r = 0; r < 3; ++r)
        QCOMPARE(table().alignment(r, loops), int(Qt::AlignCenter));
    // The copy is a new item: editing it leaves the old loop alone.
    table().setText(0, loops, "changed");
    QCOMPARE(table().text(0, loops - 1), text(0, loops - 1));
    QCOMPARE(selection(), before);
    // The extra parentheses are needed because the preprocessor does not treat braces as grouping;
    // without them the commas in the list would split it into several macro arguments.
    QCOMPARE(hiddenRows(), (QList<bool>{false, true, false}));
}

void TestLooperTable::addLoopNeedsCells()
{
    makeWindow();
    m_window->VVTAddColumn();
    QCOMPARE(table().columnCount(), 0);
    QCOMPARE(table().rowCount(), 0);
    // Loops without rows stay as they are too.
    LoopTable loopsOnly;
    loopsOnly.loops = {{}, {}};
    table().model().setTable(loopsOnly);
    m_window->VVTAddColumn();
    // The model keeps both stored loops but reports no columns as long as there are no rows. That
    // is why the list size and the column count are checked separately.
    QCOMPARE(table().model().loops().size(), 2);
    QCOMPARE(table().columnCount(), 0);
}

void TestLooperTable::addLoopToMessageRows()
{
    makeWindow();
    // Nothing writes this file into the fresh profile, so loading it fails and leaves three
    // message rows in a single loop instead of session rows.
    m_window->loadSessionFile(m_profile->filePath("missing.ses"));
    QCOMPARE(table().rowCount(), 3);
    m_window->VVTAddColumn();
    QCOMPARE(table().columnCount(), 2);
    QCOMPARE(texts().at(1), texts().at(0));
    QCOMPARE(headers(), loopHeaders(2));
}

void TestLooperTable::removeLoop_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("loops");
    QTest::addColumn<Cell>("selected");
    // Texts identify the loops by their original column. Removing column 1 of four leaves 0, 2 and
    // 3, and the selection stays at the same place, which now shows original loop 2. Removing
    // column 2 of three leaves no column at that place, so nothing is selected afterwards.
    QTest::addColumn<QList<int>>("kept"); // original loops left, in order
    QTest::addColumn<QList<Cell>>("selectedAfter");

    QTest::newRow("loop 2 of 4") << 3 << 4 << Cell{1, 1} << QList<int>{0, 2, 3} << QList<Cell>{{1, 1}};
    QTest::newRow("first of two") << 3 << 2 << Cell{2, 0} << QList<int>{1} << QList<Cell>{{2, 0}};
    QTest::newRow("rightmost leaves nothing selected")
        << 3 << 3 << Cell{2, 2} << QList<int>{0, 1} << QList<Cell>{};
    // The only loop cannot be removed: the request leaves texts, header and selection as they
    // were.
    QTest::newRow("single loop stays") << 3 << 1 << Cell{0, 0} << QList<int>{0} << QList<Cell>{{0, 0}};
    QTest::newRow("nothing selected") << 3 << 3 << noCell << QList<int>{0, 1, 2} << QList<Cell>{};
    QTest::newRow("one row, two loops") << 1 << 2 << Cell{0, 0} << QList<int>{1} << QList<Cell>{{0, 0}};
    QTest::newRow("one row, rightmost") << 1 << 3 << Cell{0, 2} << QList<int>{0, 1} << QList<Cell>{};
    QTest::newRow("one row, single loop stays")
        << 1 << 1 << Cell{0, 0} << QList<int>{0} << QList<Cell>{{0, 0}};
}

void TestLooperTable::removeLoop()
{
    QFETCH(int, rows);
    QFETCH(int, loops);
    QFETCH(Cell, selected);
    QFETCH(QList<int>, kept);
    QFETCH(QList<Cell>, selectedAfter);
    makeTable(rows, loops);
    select(selected);

    // The return value is 1 in every data row, also when nothing was removed, so it cannot be used
    // to tell whether the table changed.
    QCOMPARE(m_window->VVTRemColumn(), 1);
    Loops expected;
    for (int c : kept)
        expected.append(originalLoop(rows, c));
    QCOMPARE(texts(), expected);
    for (int i = 0; i < kept.size(); ++i)
        QCOMPARE(table().toolTip(0, i), tip(0));
    QCOMPARE(headers(), loopHeaders(int(kept.size())));
    QCOMPARE(selection(), selectedAfter);
    // In Qt the current index is separate from the selection and can outlive it, so it is checked
    // on its own when the removed loop had been selected.
    if (selectedAfter.isEmpty() && selected != noCell)
        QVERIFY(!table()->currentIndex().isValid());
}

void TestLooperTable::afterRemovingRightmostNothingActsUntilSelected()
{
    makeTable(2, 3);
    select({1, 2});
    m_window->VVTRemColumn();
    const Loops after = texts();
    // With the selection gone, none of the three calls has a loop to work on, so the two remaining
    // loops keep their order and texts.
    m_window->VVTRemColumn();
    m_window->VVTLeftColumn();
    m_window->VVTRightColumn();
    QCOMPARE(texts(), after);
    QVERIFY(selection().isEmpty());

    select({0, 0});
    m_window->VVTRightColumn();
    QCOMPARE(texts(), (Loops{originalLoop(2, 1), originalLoop(2, 0)}));
    // The selection went right together with original loop 0, which now stands in column 1.
    // Removing therefore takes that loop and leaves original loop 1, although the user's last
    // choice was column 0.
    m_window->VVTRemColumn();
    QCOMPARE(texts(), (Loops{originalLoop(2, 1)}));
}

void TestLooperTable::moveLoop_data()
{
    QTest::addColumn<int>("loops");
    QTest::addColumn<Cell>("selected");
    QTest::addColumn<int>("step"); // -1 left, +1 right
    QTest::addColumn<int>("clicks");
    // The selection follows the moved loop and keeps its row. Loop 1 clicked right twice goes from
    // 0, 1, 2 over 1, 0, 2 to 1, 2, 0 and ends up selected in column 2.
    QTest::addColumn<QList<int>>("order"); // original loops, left to right
    QTest::addColumn<QList<Cell>>("selectedAfter");

    QTest::newRow("loop 2 right") << 3 << Cell{1, 1} << 1 << 1 << QList<int>{0, 2, 1} << QList<Cell>{{1, 2}};
    QTest::newRow("loop 2 left") << 3 << Cell{2, 1} << -1 << 1 << QList<int>{1, 0, 2} << QList<Cell>{{2, 0}};
    // The first click already brings the loop to the right edge; the second has nowhere to go and
    // must not wrap around or change the order.
    QTest::newRow("loop 2 right twice")
        << 3 << Cell{0, 1} << 1 << 2 << QList<int>{0, 2, 1} << QList<Cell>{{0, 2}};
    QTest::newRow("loop 1 right twice")
        << 3 << Cell{0, 0} << 1 << 2 << QList<int>{1, 2, 0} << QList<Cell>{{0, 2}};
    QTest::newRow("loop 3 left twice")
        << 3 << Cell{1, 2} << -1 << 2 << QList<int>{2, 0, 1} << QList<Cell>{{1, 0}};
    QTest::newRow("first left") << 3 << Cell{1, 0} << -1 << 1 << QList<int>{0, 1, 2} << QList<Cell>{{1, 0}};
    QTest::newRow("last right") << 3 << Cell{1, 2} << 1 << 1 << QList<int>{0, 1, 2} << QList<Cell>{{1, 2}};
    QTest::newRow("single loop right") << 1 << Cell{0, 0} << 1 << 1 << QList<int>{0} << QList<Cell>{{0, 0}};
    QTest::newRow("single loop left") << 1 << Cell{0, 0} << -1 << 1 << QList<int>{0} << QList<Cell>{{0, 0}};
    QTest::newRow("nothing selected") << 3 << noCell << 1 << 1 << QList<int>{0, 1, 2} << QList<Cell>{};
}

void TestLooperTable::moveLoop()
{
    QFETCH(int, loops);
    QFETCH(Cell, selected);
    QFETCH(int, step);
    QFETCH(int, clicks);
    QFETCH(QList<int>, order);
    QFETCH(QList<Cell>, selectedAfter);
    makeTable(3, loops);
    table().setRowHidden(1, true);
    select(selected);

    // Each click has to return 1, including those at an edge or without a selection, where nothing
    // moves.
    for (int i = 0; i < clicks; ++i)
        QCOMPARE(step < 0 ? m_window->VVTLeftColumn() : m_window->VVTRightColumn(), 1);
    Loops expected;
    for (int c : order)
        expected.append(originalLoop(3, c));
    QCOMPARE(texts(), expected);
    // Tooltips depend on the row only, so each loop must show the same ones whatever its new place
    // is.
    for (int i = 0; i < order.size(); ++i)
        for (int r = 0; r < 3; ++r)
            QCOMPARE(table().toolTip(r, i), tip(r));
    QCOMPARE(headers(), loopHeaders(loops));
    QCOMPARE(selection(), selectedAfter);
    QVERIFY(table()->isRowHidden(1));
}

void TestLooperTable::rowChooserPreselectsShownRows()
{
    makeTable(5, 2);
    table().setRowHidden(1, true);
    table().setRowHidden(3, true);
    QStringList entries;
    QList<int> preselected;
    QStringList buttons;
    QAbstractItemView::SelectionMode mode = QAbstractItemView::NoSelection;
    // The lambda runs while VVTChooseRows() is waiting for the dialog, so the locals captured by
    // reference are still alive. It only gathers values, which are compared later: QCOMPARE
    // returns without a value, and this lambda has to return an int.
    m_prompts->dialogAnswers.enqueue([&](QDialog &dialog) {
        auto *list = dialog.findChild<QListWidget *>();
        // The test for a null list keeps a dialog without one from crashing the test; the gathered
        // lists then stay empty and the comparisons below fail instead.
        for (int i = 0; list && i < list->count(); ++i) {
            entries.append(list->item(i)->text());
            if (list->item(i)->isSelected())
                preselected.append(i);
        }
        if (list)
            mode = list->selectionMode();
        // Button texts can carry an "&" that marks the shortcut key, so it is taken out before
        // comparing.
        for (QPushButton *b : dialog.findChildren<QPushButton *>())
            buttons.append(b->text().remove('&'));
        return int(QDialog::Rejected);
    });
    m_window->VVTChooseRows();
    QCOMPARE(m_prompts->asked.size(), 1);
    QCOMPARE(m_prompts->asked.at(0).caption, QString("Show/Hide Rows (Variables).."));
    QCOMPARE(entries, (QStringList{"1. ses", "2. ses", "3. ses", "4. ses", "5. ses"}));
    // Rows 1 and 3 were hidden above, so the entries left selected are the shown rows 0, 2 and 4.
    QCOMPARE(preselected, (QList<int>{0, 2, 4}));
    QCOMPARE(mode, QAbstractItemView::ExtendedSelection);
    // Sorted by text so the check does not depend on the order in which the dialog creates its
    // buttons.
    buttons.sort();
    QCOMPARE(buttons, (QStringList{"Cancel", "Clear All", "OK", "Select All"}));
    QCOMPARE(hiddenRows(), (QList<bool>{false, true, false, true, false}));
}

void TestLooperTable::rowChooserAnswers_data()
{
    QTest::addColumn<QStringList>("clicks"); // button texts, or "pick N" to select entry N alone
    QTest::addColumn<QString>("finish");
    QTest::addColumn<QList<bool>>("hidden");

    const QList<bool> before{false, true, false, true, false};
    // The cleared selection must not reach the table when the dialog is cancelled: rows 1 and 3
    // stay the only hidden ones.
    QTest::newRow("cancel keeps the table") << QStringList{"Clear All"} << "Cancel" << before;
    QTest::newRow("clear all, OK hides every row")
        << QStringList{"Clear All"} << "OK" << QList<bool>{true, true, true, true, true};
    QTest::newRow("select all, OK shows every row")
        << QStringList{"Select All"} << "OK" << QList<bool>{false, false, false, false, false};
    QTest::newRow("OK as preselected") << QStringList{} << "OK" << before;
    // Entry numbers in "pick N" count from 0, so "pick 3" is the fourth row. It was hidden before
    // and becomes the only one shown, which proves that OK both shows and hides rows.
    QTest::newRow("one entry picked")
        << QStringList{"pick 3"} << "OK" << QList<bool>{true, true, true, false, true};
    QTest::newRow("clear all, then select all")
        << QStringList{"Clear All", "Select All"} << "OK" << QList<bool>{false, false, false, false, false};
}

void TestLooperTable::rowChooserAnswers()
{
    QFETCH(QStringList, clicks);
    QFETCH(QString, finish);
    QFETCH(QList<bool>, hidden);
    makeTable(5, 1);
    table().setRowHidden(1, true);
    table().setRowHidden(3, true);
    m_prompts->dialogAnswers.enqueue([&](QDialog &dialog) {
        auto button = [&dialog](const QString &label) -> QPushButton * {
            for (QPushButton *b : dialog.findChildren<QPushButton *>())
                if (b->text().remove('&') == label)
                    return b;
            return nullptr;
        };
        auto *list = dialog.findChild<QListWidget *>();
        for (const QString &click : clicks) {
            // The number starts after the five characters of "pick ". ClearAndSelect drops the
            // preselected entries, so that one entry remains in a list that allows several.
            if (click.startsWith("pick "))
                list->setCurrentRow(click.mid(5).toInt(), QItemSelectionModel::ClearAndSelect);
            else if (QPushButton *b = button(click))
                b->click();
            else
                qWarning("no button %s", qPrintable(click));
        }
        QPushButton *end = button(finish);
        if (end)
            end->click();
        // Clicking OK or Cancel has set the dialog's result by now; it is handed back as the
        // answer to the waiting caller.
        return dialog.result();
    });
    m_window->VVTChooseRows();
    QCOMPARE(hiddenRows(), hidden);
}

void TestLooperTable::rowChooserNeedsCells()
{
    makeWindow();
    m_window->VVTChooseRows();
    LoopTable rowsOnly;
    // Rows without loops have no cells either, so the chooser must return without asking, just as
    // it does for the empty table before.
    rowsOnly.rows = {TableRow{}, TableRow{}};
    table().model().setTable(rowsOnly);
    m_window->VVTChooseRows();
    QVERIFY(m_prompts->asked.isEmpty());
}

void TestLooperTable::rowChooserListsMessageRowsUnlabelled()
{
    makeWindow();
    m_window->loadSessionFile(m_profile->filePath("missing.ses"));
    QStringList entries;
    m_prompts->dialogAnswers.enqueue([&](QDialog &dialog) {
        auto *list = dialog.findChild<QListWidget *>();
        for (int i = 0; i < list->count(); ++i)
            entries.append(list->item(i)->text());
        return int(QDialog::Rejected);
    });
    // Goes through the menu action rather than calling VVTChooseRows(), so the connection between
    // the two is covered as well.
    action("actionShowHideRows")->trigger();
    QCOMPARE(entries, (QStringList{"", "", ""}));
}

void TestLooperTable::curveToggleFollowsOption()
{
    makeWindow();
    // Six rows come from four lines: one for each "rea" and two for each "cur", the latter with
    // "-Axis" in their row key. These are the rows the option acts on, and they are hidden right
    // after loading.
    loadLines("rea ses a.ses\ncur xax time 0 10\nrea ses b.ses\ncur yax load 1 2\n");
    QCOMPARE(m_window->rowKeys().size(), 6);
    const QList<bool> curves{false, true, true, false, true, true};
    for (int r = 0; r < 6; ++r)
        QCOMPARE(m_window->rowKeys().at(r).contains("-Axis"), curves.at(r));
    QCOMPARE(hiddenRows(), curves);

    // Rows hidden by the chooser: checking brings back only the curve rows.
    for (int r = 0; r < 6; ++r)
        table().setRowHidden(r, true);
    action("actionRead_Curve_View")->setChecked(true);
    QCOMPARE(hiddenRows(), (QList<bool>{true, false, false, true, false, false}));
    // Row 0 is shown by hand while row 3 stays hidden. Unchecking then hides the curve rows 1, 2,
    // 4 and 5 and touches neither of the other two, so only row 0 remains visible.
    table().setRowHidden(0, false);
    action("actionRead_Curve_View")->setChecked(false);
    QCOMPARE(hiddenRows(), (QList<bool>{false, true, true, true, true, true}));
}

void TestLooperTable::curveToggleSuppressedOnce()
{
    makeWindow();
    loadLines("rea ses a.ses\ncur xax time 0 10\n");
    const QList<bool> hidden{false, true, true};
    QCOMPARE(hiddenRows(), hidden);

    m_window->setCurveToggleSuppressed(true);
    // The action does change to checked, but the call it causes only uses up the flag and leaves
    // the rows alone. Action and rows disagree from here on, which is why the action is unchecked
    // and checked again below.
    action("actionRead_Curve_View")->setChecked(true);
    QCOMPARE(hiddenRows(), hidden);
    QVERIFY(!m_window->curveToggleSuppressed());
    // Only the one call is swallowed; the next acts again.
    action("actionRead_Curve_View")->setChecked(false);
    action("actionRead_Curve_View")->setChecked(true);
    QCOMPARE(hiddenRows(), (QList<bool>{false, false, false}));

    m_window->setCurveToggleSuppressed(true);
    // Called directly, without the action. The suppressed call still returns 1 and clears the
    // flag; the same call repeated below hides the curve rows.
    QCOMPARE(m_window->toogleCurveData(false), 1);
    QCOMPARE(hiddenRows(), (QList<bool>{false, false, false}));
    QVERIFY(!m_window->curveToggleSuppressed());
    m_window->toogleCurveData(false);
    QCOMPARE(hiddenRows(), hidden);
}

void TestLooperTable::curveToggleIgnoresMessageRows()
{
    makeWindow();
    m_window->loadSessionFile(m_profile->filePath("missing.ses"));
    // Message rows are not curve rows, so a row hidden by hand has to stay hidden in both states
    // of the option.
    table().setRowHidden(2, true);
    action("actionRead_Curve_View")->setChecked(true);
    QCOMPARE(hiddenRows(), (QList<bool>{false, false, true}));
    action("actionRead_Curve_View")->setChecked(false);
    QCOMPARE(hiddenRows(), (QList<bool>{false, false, true}));
}

void TestLooperTable::fillLoops_data()
{
    QTest::addColumn<int>("loops");
    QTest::addColumn<Loops>("stored");
    QTest::addColumn<Loops>("expected");

    QTest::newRow("three stored into one loop")
        << 1 << Loops{{"a", "b"}, {"c", "d"}, {"e", "f"}} << Loops{{"a", "b"}, {"c", "d"}, {"e", "f"}};
    // Stored loops overwrite from the left. Loops of the table beyond the stored ones are neither
    // removed nor emptied.
    QTest::newRow("one stored into three loops")
        << 3 << Loops{{"a", "b"}} << Loops{{"a", "b"}, originalLoop(2, 1), originalLoop(2, 2)};
    QTest::newRow("surplus rows ignored")
        << 1 << Loops{{"a", "b", "c", "d"}, {"e", "f", "g"}} << Loops{{"a", "b"}, {"e", "f"}};
    // The new loop is copied after the one before it has been filled: {"a", "b"} is copied, then
    // "c" replaces row 0, giving {"c", "b"}. Adding all loops before filling would leave "r1c0" in
    // row 1 instead.
    QTest::newRow("short new loop copies the one before")
        << 1 << Loops{{"a", "b"}, {"c"}} << Loops{{"a", "b"}, {"c", "b"}};
    QTest::newRow("nothing stored") << 2 << Loops{} << Loops{originalLoop(2, 0), originalLoop(2, 1)};
}

void TestLooperTable::fillLoops()
{
    QFETCH(int, loops);
    QFETCH(Loops, stored);
    QFETCH(Loops, expected);
    makeTable(2, loops);
    table().setRowHidden(0, true);
    m_window->fillLoops(stored);
    QCOMPARE(texts(), expected);
    QCOMPARE(headers(), loopHeaders(int(expected.size())));
    // Loops added on the way carry the source lines like any added loop.
    for (int c = loops; c < expected.size(); ++c) {
        // Column loops - 1 is the last one the table had before filling. The loop body is not
        // entered when the stored loops fit into the existing ones.
        QCOMPARE(tooltips(c), tooltips(loops - 1));
        QCOMPARE(table().alignment(1, c), int(Qt::AlignCenter));
    }
    QCOMPARE(hiddenRows(), (QList<bool>{true, false}));
}

void TestLooperTable::fillLoopsIntoEmptyTable()
{
    makeWindow();
    // Without rows there is nothing to copy or fill, so the stored loops must not create any
    // columns.
    m_window->fillLoops({{"a"}, {"b"}});
    QCOMPARE(table().columnCount(), 0);
    QCOMPARE(table().rowCount(), 0);
}

void TestLooperTable::rowHeightsAsContentsNeed_data()
{
    // Rows as "label|cell|cell"; a leading "-" hides the row, "\u0001" marks a
    // cell without item.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("columnWidth");

    const QString longWords = "several words that cannot fit into one narrow column";
    QTest::newRow("all plain") << QStringList{"a|1|2", "b|0.5|x", "c|ON|OFF"} << 100;
    QTest::newRow("wrapping cell") << QStringList{"a|1|2", "b|" + longWords + "|x", "c|3|4"} << 60;
    QTest::newRow("wrapping cell first") << QStringList{"b|" + longWords + "|x", "a|1|2"} << 60;
    QTest::newRow("one long word") << QStringList{"a|1|1", "b|" + QString(80, 'w') + "|1", "c|2|1"} << 60;
    QTest::newRow("line breaks") << QStringList{"a|1", "b|one\ntwo\nthree", "two\nlines|2", "c|3"} << 100;
    QTest::newRow("not ASCII") << QStringList{"a|1", "b|\u5024\u0101", "\u00e9t\u00e9|2"} << 100;
    QTest::newRow("empty and missing") << QStringList{"a|1|2", "b||2", "c|\u0001|2", "|3|4"} << 100;
    QTest::newRow("hidden rows") << QStringList{"-a|1", "b|2", "-c|" + longWords, "-d|x\ny"} << 60;
    QTest::newRow("narrow column") << QStringList{"a|1234567890|1", "b|12|1", "c|1 2 3 4 5 6|1"} << 20;
}

void TestLooperTable::rowHeightsAsContentsNeed()
{
    QFETCH(QStringList, rows);
    QFETCH(int, columnWidth);
    // The short cut and the header's own fitting, on two views alike.
    LoopTable loops;
    loops.loops = {{}, {}};
    QList<bool> hidden;
    for (QString row : rows) {
        hidden.append(row.startsWith('-'));
        // The loop variable is a copy, so the marker can be cut off in place: "-a|1" is noted as
        // hidden and leaves the label "a" and the cell "1".
        const QStringList fields = row.remove(0, hidden.constLast() ? 1 : 0).split('|');
        TableRow tableRow;
        tableRow.label = fields.at(0);
        tableRow.rowKey = "key" + QString::number(hidden.size());
        loops.rows.append(tableRow);
        // Fields 1 and 2 go into loops 0 and 1. value() yields a null string for a field that is
        // not there, so "a|1" gets a second cell without text and both loops keep one entry per
        // row.
        for (int c = 1; c <= 2; ++c)
            loops.loops[c - 1].append(fields.value(c) == "\u0001" ? QString() : fields.value(c));
    }
    // Declared before the two views that use it, so it is destroyed after them.
    LooperModel model;
    model.setTable(loops);
    const auto build = [&](QTableView &table) {
        table.resize(400, 300);
        // Both views start with the same height of 50 for each row. A row that the fitting skips
        // would keep it and differ from the header's result, unless that happens to be 50 too.
        table.verticalHeader()->setDefaultSectionSize(50);
        table.setModel(&model);
        for (int c = 0; c < 2; ++c)
            table.setColumnWidth(c, columnWidth);
        for (int r = 0; r < rows.size(); ++r)
            table.setRowHidden(r, hidden.at(r));
    };
    const auto heights = [&](QTableView &table) {
        QList<int> sizes;
        for (int r = 0; r < model.rowCount(); ++r) {
            // A hidden row reports a height of 0, so each one is shown before it is measured;
            // otherwise wrong heights of hidden rows would pass unnoticed. All rows stay visible
            // afterwards, also for the second round.
            table.setRowHidden(r, false);
            sizes.append(table.rowHeight(r));
        }
        return sizes;
    };
    QTableView fitted;
    QTableView expected;
    build(fitted);
    build(expected);
    fitRowHeights(fitted);
    expected.verticalHeader()->resizeSections(QHeaderView::ResizeToContents);
    QCOMPARE(heights(fitted), heights(expected));
    // Fitted again after a change, as adding a loop does.
    model.setCell(0, 0, "now\ntaller");
    fitRowHeights(fitted);
    expected.verticalHeader()->resizeSections(QHeaderView::ResizeToContents);
    QCOMPARE(heights(fitted), heights(expected));
}

void TestLooperTable::loadedRowsFitTheirColumn()
{
    makeWindow();
    // Wider than a fresh column, well under the widest a loop column gets.
    const QString medium = "results/run01/frontal_impact.res";
    const QString wide = "\"several words that make one value far too wide for a loop column, so it wraps\"";
    // The quotes keep the many words together as one value, and they are part of the cell text, as
    // the check on row 2 shows.
    loadLines(("rea ses a.ses\nrea ses " + medium + "\nrea ses " + wide + "\n").toUtf8());
    QCOMPARE(table().text(1, 0), medium);
    QCOMPARE(table().text(2, 0), wide);
    // The column grew to the medium value, and its row stayed one line high:
    // rows were fitted to the column as it is shown.
    QVERIFY(table()->columnWidth(0) >= table()->fontMetrics().horizontalAdvance(medium));
    QCOMPARE(table()->rowHeight(1), table()->rowHeight(0));
    QVERIFY(table()->rowHeight(2) > table()->rowHeight(0));
    // What the header's own fitting gives for the table as it stands.
    QList<int> fitted;
    for (int r = 0; r < table().rowCount(); ++r)
        fitted.append(table()->rowHeight(r));
    // This overwrites the heights in place, so those from loading had to be noted beforehand.
    table()->verticalHeader()->resizeSections(QHeaderView::ResizeToContents);
    for (int r = 0; r < table().rowCount(); ++r)
        QCOMPARE(table()->rowHeight(r), fitted.at(r));
}

void TestLooperTable::longTableFitsRowsOnceShown()
{
    makeWindow();
    const QString wide = "\"several words that make one value far too wide for a loop column, so it wraps\"";
    QByteArray lines;
    // Every hundredth row wraps: 99, 199 and so on up to 999, ten in all. Row 499 therefore wraps
    // while its neighbour 500 is plain, and the line added after the loop becomes row 1000.
    for (int r = 0; r < 1000; ++r)
        lines += "rea ses " + (r % 100 == 99 ? wide.toUtf8() : "a" + QByteArray::number(r) + ".ses") + "\n";
    // The last row wraps into more lines than the others that wrap.
    lines += "rea ses " + (wide + wide + wide).toUtf8() + "\n";
    loadLines(lines);
    showWindow();
    QCOMPARE(table().rowCount(), 1001);
    // Plain rows are fitted at once; a wrapping row once it comes on screen.
    const int plain = table()->rowHeight(500);
    table()->scrollToBottom();
    QCoreApplication::processEvents();
    // Fitting makes the last rows taller after the scroll. The view still has to end at row 1000
    // then, instead of the row being pushed out below the viewport.
    QCOMPARE(table()->rowAt(table()->viewport()->height() - 1), 1000);
    const int bottom = table()->rowHeight(1000);
    QVERIFY(bottom > table()->rowHeight(999));
    QVERIFY(table()->rowHeight(999) > plain);
    // Brings a wrapping row from the middle on screen for the first time, so it is fitted by
    // scrolling to it and not because it stands at the end of the table.
    table()->scrollTo(table().index(499, 0), QAbstractItemView::PositionAtTop);
    QCoreApplication::processEvents();
    const int middle = table()->rowHeight(499);
    // What the header's own fitting gives for the table as it stands.
    table()->verticalHeader()->resizeSections(QHeaderView::ResizeToContents);
    QCOMPARE(plain, table()->rowHeight(500));
    QCOMPARE(bottom, table()->rowHeight(1000));
    QCOMPARE(middle, table()->rowHeight(499));
}

void TestLooperTable::contextMenuOnlyOnCells()
{
    makeTable(2, 2);
    showWindow();
    // The last cell is used because just below and to the right of it no other cell follows, so
    // points ten pixels outside are empty table area.
    const QRect last = table().cellRect(1, 1);
    QVERIFY(!rightClick(QPoint(last.center().x(), last.bottom() + 10)));
    QVERIFY(!rightClick(QPoint(last.right() + 10, last.center().y())));
    QVERIFY(rightClick(cellPoint(1, 1)));
    QVERIFY(m_prompts->asked.isEmpty());
    QCOMPARE(texts(), (Loops{originalLoop(2, 0), originalLoop(2, 1)}));
}

void TestLooperTable::pickerWritesResult_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("chosen");
    // The expected text shows how the name is cut: a file name ends before the first dot, so
    // "model.final.key" gives "model", while a directory name keeps its dots. Full paths are
    // written with forward slashes.
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("caption");

    const QString file = "C:\\data\\model.final.key";
    const QString blanks = "/home/ann/my runs/case 1.v2.key";
    const QString dir = "D:\\runs\\case 12";
    QTest::newRow("file name, dots") << ".. Select File Name" << file << "model"
                                     << "open"
                                     << "Select File Name..";
    QTest::newRow("file name, blanks") << ".. Select File Name" << blanks << "case 1"
                                       << "open"
                                       << "Select File Name..";
    QTest::newRow("full name, dots") << ".. Select File Full Name" << file << "model.final.key"
                                     << "open"
                                     << "Select File Name..";
    QTest::newRow("full name, blanks") << ".. Select File Full Name" << blanks << "case 1.v2.key"
                                       << "open"
                                       << "Select File Name..";
    QTest::newRow("full path, backslashes") << ".. Select File Full Path" << file << "C:/data/model.final.key"
                                            << "open"
                                            << "Select File Name..";
    QTest::newRow("full path, blanks") << ".. Select File Full Path" << blanks << blanks << "open"
                                       << "Select File Name..";
    QTest::newRow("directory name") << ".. Select Directory Name" << dir << "case 12"
                                    << "dir"
                                    << "Select Directory Name..";
    QTest::newRow("directory name, dots") << ".. Select Directory Name"
                                          << "/data/run.v1.final"
                                          << "run.v1.final"
                                          << "dir"
                                          << "Select Directory Name..";
    QTest::newRow("directory path") << ".. Select Directory Path" << dir << "D:/runs/case 12"
                                    << "dir"
                                    << "Select Directory Path..";
}

void TestLooperTable::pickerWritesResult()
{
    QFETCH(QString, entry);
    QFETCH(QString, chosen);
    QFETCH(QString, cell);
    QFETCH(QString, kind);
    QFETCH(QString, caption);
    makeTable(2, 2);
    showWindow();
    // The answer has to be waiting before the menu entry is chosen, because the file dialog is
    // asked for while pick() is still running.
    m_prompts->fileAnswers.enqueue(chosen);
    QVERIFY(pick(1, 0, entry));
    QCOMPARE(m_prompts->asked.size(), 1);
    const ScriptedPrompts::Asked asked = m_prompts->asked.at(0);
    QCOMPARE(asked.kind, kind);
    QCOMPARE(asked.caption, caption);
    QCOMPARE(asked.filter, QString(kind == "open" ? "All Files(*)" : ""));
    QCOMPARE(table().text(1, 0), cell);
    // A folder either way: the chosen one, or the chosen file's.
    const QString picked = QString(chosen).replace('\\', '/');
    // For a file the part after the last slash is dropped, so "C:\data\model.final.key" leaves
    // "C:/data"; a chosen directory is remembered whole.
    QCOMPARE(m_window->lastDirectory(), kind == "open" ? picked.left(picked.lastIndexOf('/')) : picked);
}

void TestLooperTable::pickerWritesOnlyTheContextCell()
{
    makeTable(6, 2);
    showWindow();
    select({2, 0});
    m_prompts->fileAnswers.enqueue("/data/pick.key");
    QVERIFY(pick(5, 1, ".. Select File Full Name"));
    Loops expected{originalLoop(6, 0), originalLoop(6, 1)};
    // Loop first, then row: this is the cell in row 5 of loop 2 that was right-clicked. The
    // selected cell in row 2 keeps both its text and its selection.
    expected[1][5] = "pick.key";
    QCOMPARE(texts(), expected);
    QCOMPARE(selection(), (QList<Cell>{{2, 0}}));
}

void TestLooperTable::filePickerRemembersFolder()
{
    makeTable(1, 1);
    showWindow();
    const QString start = m_window->lastDirectory();
    m_prompts->fileAnswers.enqueue("/data/model.key");
    QVERIFY(pick(0, 0, ".. Select File Name"));
    // An empty answer plays the part of a cancelled dialog. This second request is there to see in
    // which folder it opens.
    m_prompts->fileAnswers.enqueue(QString());
    QVERIFY(pick(0, 0, ".. Select File Full Name"));
    QCOMPARE(m_prompts->asked.at(0).dir, start);
    QCOMPARE(m_prompts->asked.at(1).dir, QString("/data"));
    // A cancelled dialog leaves the last directory where it was.
    QCOMPARE(m_window->lastDirectory(), QString("/data"));
    QCOMPARE(table().text(0, 0), QString("model"));
}

void TestLooperTable::pathPickersOpenWhereCellPoints_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("opensAtCell");
    QTest::newRow("file name") << ".. Select File Name" << false;
    QTest::newRow("file full name") << ".. Select File Full Name" << false;
    QTest::newRow("file full path") << ".. Select File Full Path" << true;
    QTest::newRow("directory name") << ".. Select Directory Name" << true;
    QTest::newRow("directory path") << ".. Select Directory Path" << true;
}

void TestLooperTable::pathPickersOpenWhereCellPoints()
{
    QFETCH(QString, entry);
    QFETCH(bool, opensAtCell);
    makeTable(2, 1);
    showWindow();
    const QString folder = m_profile->filePath("case 7");
    QVERIFY(QDir().mkpath(folder));
    table().setText(0, 0, folder);
    // This path does not exist, so even the entries that open where the cell points have to fall
    // back to the last directory. Both dialogs are cancelled, which keeps that directory the same
    // for the two checks.
    table().setText(1, 0, folder + "/missing");
    m_prompts->fileAnswers.enqueue(QString());
    m_prompts->fileAnswers.enqueue(QString());
    QVERIFY(pick(0, 0, entry));
    QVERIFY(pick(1, 0, entry));
    QCOMPARE(m_prompts->asked.size(), 2);
    QCOMPARE(m_prompts->asked.at(0).dir, opensAtCell ? folder : m_window->lastDirectory());
    QCOMPARE(m_prompts->asked.at(1).dir, m_window->lastDirectory());
}

void TestLooperTable::pickerExpansion_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("chosen"); // empty: cancelled
    QTest::addColumn<bool>("expand");
    QTest::addColumn<QString>("cell");

    const QString cellText = "Z:\\data\\old.key";
    // Cancelling does not always leave the cell alone: with expansion on, its old text
    // "Z:\data\old.key" is rewritten to "//srv/share/data/old.key". With expansion off it stays as
    // it was, backslashes included.
    for (const char *entry : {".. Select File Name", ".. Select File Full Name", ".. Select File Full Path",
                              ".. Select Directory Name", ".. Select Directory Path"}) {
        QTest::addRow("%s, cancelled, expansion on", entry)
            << entry << "" << true << "//srv/share/data/old.key";
        QTest::addRow("%s, cancelled, expansion off", entry) << entry << "" << false << cellText;
    }
    QTest::newRow("full path picked, on") << ".. Select File Full Path"
                                          << "Z:\\new\\a.key" << true << "//srv/share/new/a.key";
    QTest::newRow("full path picked, off") << ".. Select File Full Path"
                                           << "Z:\\new\\a.key" << false << "Z:/new/a.key";
    QTest::newRow("directory path picked, on") << ".. Select Directory Path"
                                               << "Z:\\new" << true << "//srv/share/new";
    // A bare name contains no drive, so expansion has nothing to replace in it.
    QTest::newRow("name picked, on") << ".. Select File Name"
                                     << "Z:\\new\\a.key" << true << "a";
}

void TestLooperTable::pickerExpansion()
{
    QFETCH(QString, entry);
    QFETCH(QString, chosen);
    QFETCH(bool, expand);
    QFETCH(QString, cell);
    makeTable(1, 1);
    showWindow();
    // With the escapes resolved the drive stands for \\srv\share; the expected cells show the same
    // share with forward slashes.
    m_window->setMappedDrives({{"Z:", "\\\\srv\\share"}});
    action("actionConvertMappedDrive")->setChecked(expand);
    table().setText(0, 0, "Z:\\data\\old.key");
    const QString lastDir = m_window->lastDirectory();
    m_prompts->fileAnswers.enqueue(chosen);
    QVERIFY(pick(0, 0, entry));
    QCOMPARE(table().text(0, 0), cell);
    if (chosen.isEmpty())
        QCOMPARE(m_window->lastDirectory(), lastDir);
}

void TestLooperTable::colourPicker()
{
    makeTable(1, 2);
    showWindow();
    m_window->setMappedDrives({{"Z:", "\\\\srv\\share"}});
    const qsizetype colours = m_window->commandSettings().colors.size();
    // The first and last colour have to be different ones, or the later checks could not tell
    // which click was remembered.
    QVERIFY(colours >= 2);
    const QString first = m_window->commandSettings().colors.firstKey();
    const QString last = m_window->commandSettings().colors.lastKey();

    auto answer = [this, colours](const QString &click, bool accept) {
        // Everything the handler needs is copied into it, since it runs only when the dialog
        // opens, long after answer() has returned and its parameters are gone.
        m_prompts->dialogAnswers.enqueue([=](QDialog &dialog) {
            auto *colourDialog = qobject_cast<ColorDialog *>(&dialog);
            if (!colourDialog)
                return int(QDialog::Rejected);
            const auto swatches = dialog.findChildren<SelectableLabel *>();
            if (swatches.size() != colours)
                return int(QDialog::Rejected);
            // The dialog is shown first so that the simulated mouse clicks go to visible labels.
            // An empty name is used for a run without a click.
            dialog.show();
            for (SelectableLabel *s : swatches)
                if (s->name() == click)
                    QTest::mouseClick(s, Qt::LeftButton);
            accept ? dialog.accept() : dialog.reject();
            return dialog.result();
        });
    };

    // First use, nothing clicked: the selected name is still empty.
    table().setText(0, 0, "Z:\\x");
    answer(QString(), true);
    QVERIFY(pick(0, 0, ".. Select Color"));
    QCOMPARE(table().text(0, 0), QString());
    QCOMPARE(m_prompts->asked.at(0).caption, QString("Select a new color..."));

    answer(first, true);
    QVERIFY(pick(0, 0, ".. Select Color"));
    QCOMPARE(table().text(0, 0), first);

    // Cancelled: the cell keeps its text, not even expanded.
    table().setText(0, 1, "Z:\\x");
    answer(last, false);
    QVERIFY(pick(0, 1, ".. Select Color"));
    QCOMPARE(table().text(0, 1), QString("Z:\\x"));

    // The dialog remembers the last click, even a cancelled one.
    answer(QString(), true);
    QVERIFY(pick(0, 1, ".. Select Color"));
    QCOMPARE(table().text(0, 1), last);
    // One dialog for each of the four requests, the cancelled one included.
    QCOMPARE(m_prompts->asked.size(), 4);
}

// Supplies main() with a QApplication, which the widgets need, and runs the class. The moc include
// has to follow because a class with Q_OBJECT is defined in this source file rather than in a
// header.
QTEST_MAIN(TestLooperTable)
#include "tst_loopertable.moc"
