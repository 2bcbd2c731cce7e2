/*
 * Tests LooperModel, an item model with loops as columns and variables as rows, and the undo
 * commands that change it. The helpers parse a small session into a table, fill it with texts that
 * name their own cell, and read the model back as plain lists. Most tests set such a table, change
 * the model directly or through a command, and compare what it then shows with the expected lists.
 * Signal spies count the notices sent on the way.
 */
#include "looper/loopercommands.h"
#include "looper/loopermodel.h"
#include "parserrules.h"
#include "session/sessionparser.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>

using Loops = QList<QStringList>;

namespace {

// Four variables after a comment: rows with tooltips of their own and one
// loop of the file's values.
LoopTable parsedTable()
{
    const Session session = parseSession(QStringLiteral("/s.ses"),
                                         {QStringLiteral("$ title"), QStringLiteral("rea ses a.ses"),
                                          QStringLiteral("rea ses b.ses"), QStringLiteral("rea ses c.ses"),
                                          QStringLiteral("rea ses d.ses")},
                                         parserTestSettings());
    return loopTableFor(buildTableRows(session, parserTestSettings().commandWords()));
}

// The table with `loops` loops, cell texts "r<row>c<loop>".
LoopTable tableOf(int loops)
{
    // The rows stay when the loops are cleared, so rowCount() still gives the four variables and
    // each new loop gets one text per row. Row 1 of loop 0 reads "r1c0", which makes a misplaced
    // cell easy to spot.
    LoopTable table = parsedTable();
    table.loops.clear();
    for (int c = 0; c < loops; ++c) {
        QStringList loop;
        for (int r = 0; r < table.rowCount(); ++r)
            loop.append(QStringLiteral("r%1c%2").arg(r).arg(c));
        table.loops.append(loop);
    }
    return table;
}

// Reads through index() and data(), as a view would, rather than from the model's own store. The
// outer list is by column and the inner one by row, the same layout as LoopTable::loops, so the
// two can be compared directly.
Loops textsOf(const QAbstractItemModel &model)
{
    Loops loops;
    for (int c = 0; c < model.columnCount(); ++c) {
        QStringList loop;
        for (int r = 0; r < model.rowCount(); ++r)
            loop.append(model.index(r, c).data().toString());
        loops.append(loop);
    }
    return loops;
}

// Takes the loops by value, so the caller's list stays as it was. The arguments come as row,
// column, but the lists are indexed column first. Both must lie within the table.
Loops edited(Loops loops, int row, int column, const QString &text)
{
    loops[column][row] = text;
    return loops;
}

} // namespace

class TestLooperModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roles();
    void headers();
    void emptyTableHasNoCells();
    void edits_data();
    void edits();
    void commandsUndoAndRedo_data();
    void commandsUndoAndRedo();
    void loopsCommandKeepsOnlyWhatChanged();
    void hiddenRows_data();
    void hiddenRows();
};

void TestLooperModel::roles()
{
    LooperModel model;
    // The tester watches the model's signals from here on and fails the test when they break the
    // rules for item models. It is therefore made before the first setTable().
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const LoopTable table = parsedTable();
    model.setTable(table);
    QCOMPARE(model.rowCount(), table.rowCount());
    QCOMPARE(model.columnCount(), 1);
    for (int r = 0; r < table.rowCount(); ++r) {
        const QModelIndex cell = model.index(r, 0);
        QCOMPARE(cell.data(Qt::DisplayRole).toString(), table.rows.at(r).value);
        QCOMPARE(cell.data(Qt::EditRole).toString(), table.rows.at(r).value);
        QCOMPARE(cell.data(Qt::ToolTipRole).toString(), table.rows.at(r).tooltip());
        QCOMPARE(cell.data(Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::Alignment(Qt::AlignCenter));
        QVERIFY(!cell.data(Qt::FontRole).isValid());
        QVERIFY(!cell.data(Qt::ForegroundRole).isValid());
        QVERIFY(cell.flags() & Qt::ItemIsEditable);
    }
    QCOMPARE(model.index(0, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("line 2. rea ses [Value 1]"));

    // The messages of a session without values read from the left in the
    // first loop, centred in loops added to them.
    LoopTable messages = loopTableFor(noCommandRows({}));
    messages.loops.append(messages.loops.constFirst());
    model.setTable(messages);
    QVERIFY(!model.index(0, 0).data(Qt::TextAlignmentRole).isValid());
    QVERIFY(!model.index(0, 0).data(Qt::ToolTipRole).isValid());
    // This also proves that the row exists: an invalid index gives invalid data, which would
    // satisfy the two checks above.
    QCOMPARE(model.index(0, 1).data(Qt::TextAlignmentRole).value<Qt::Alignment>(),
             Qt::Alignment(Qt::AlignCenter));
}

void TestLooperModel::headers()
{
    LooperModel model;
    const LoopTable table = tableOf(3);
    model.setTable(table);
    for (int c = 0; c < 3; ++c)
        QCOMPARE(model.headerData(c, Qt::Horizontal).toString(), QStringLiteral("Loop %1").arg(c + 1));
    for (int r = 0; r < table.rowCount(); ++r)
        QCOMPARE(model.headerData(r, Qt::Vertical).toString(), table.rows.at(r).label);
    // Removing a loop renumbers those after it, and says so.
    QSignalSpy renamed(&model, &QAbstractItemModel::headerDataChanged);
    model.takeLoop(0);
    QCOMPARE(renamed.count(), 1);
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Loop 2"));
}

void TestLooperModel::emptyTableHasNoCells()
{
    LooperModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);
    // Without rows there is nothing a loop could hold, so appending is refused and setLoops()
    // leaves the model without columns.
    QVERIFY(!model.appendLoop());
    model.setLoops({{QStringLiteral("x")}});
    QCOMPARE(model.columnCount(), 0);
    model.setTable(tableOf(2));
    model.clear();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);
}

void TestLooperModel::edits_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("notices");
    QTest::newRow("new text") << "new.ses"
                              << "new.ses" << 1;
    QTest::newRow("same text, no notice") << "r1c0"
                                          << "r1c0" << 0;
    // The pair "\r\n" becomes a single blank, and the break at the end leaves none: "a b c" has no
    // trailing space.
    QTest::newRow("line breaks inside become blanks") << "a\nb\r\nc\n"
                                                      << "a b c" << 1;
    QTest::newRow("emptied") << ""
                             << "" << 1;
}

void TestLooperModel::edits()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(int, notices);
    LooperModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setTable(tableOf(2));
    const Loops before = textsOf(model);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // setData() returns true even for text that is already there; just the dataChanged notice is
    // left out in that case.
    QVERIFY(model.setData(model.index(1, 0), typed));
    QCOMPARE(changed.count(), notices);
    QCOMPARE(textsOf(model), edited(before, 1, 0, stored));
    QCOMPARE(model.loops(), textsOf(model));
    // Other roles are not the user's to set.
    QVERIFY(!model.setData(model.index(1, 1), QStringLiteral("tip"), Qt::ToolTipRole));
}

void TestLooperModel::commandsUndoAndRedo_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<Loops>("after");
    const Loops three = tableOf(3).loops;
    // Each list below is what the model must show after the command of that name. A loop added at
    // the end starts as a copy of the last one, so "r0c2" then stands in both columns 2 and 3.
    Loops added = three;
    added.append(three.constLast());
    Loops removed = three;
    removed.removeAt(1);
    Loops swapped = three;
    swapped.swapItemsAt(0, 2);
    // Growing and shrinking each come with a changed cell in a loop that stays, so the command has
    // to handle both kinds of change in one step.
    Loops longer = three;
    longer[0][1] = QStringLiteral("pasted");
    longer.append(QStringList(tableOf(1).rowCount(), QStringLiteral("new")));
    longer.append(QStringList(tableOf(1).rowCount(), QStringLiteral("newer")));
    Loops shorter = three.mid(0, 1);
    shorter[0][0] = QStringLiteral("kept");

    QTest::newRow("cells") << "cells" << edited(edited(three, 0, 0, "x"), 2, 2, "");
    QTest::newRow("add loop") << "add" << added;
    QTest::newRow("remove middle loop") << "remove" << removed;
    QTest::newRow("swap first and last") << "swap" << swapped;
    QTest::newRow("loops grow") << "loops" << longer;
    QTest::newRow("loops shrink") << "loops" << shorter;
}

void TestLooperModel::commandsUndoAndRedo()
{
    QFETCH(QString, command);
    QFETCH(Loops, after);
    LooperModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setTable(tableOf(3));
    const Loops before = textsOf(model);
    // The stack owns the commands pushed to it. Being declared after the model, it is destroyed
    // first, so no command outlives the model it points to.
    QUndoStack stack;
    // Names other than the four tested here fall through to ChangeLoopsCommand, which serves both
    // "loops" rows.
    if (command == "cells")
        stack.push(
            new EditCellsCommand(&model, {{0, 0, before[0][0], "x"}, {2, 2, before[2][2], ""}}, "Edit"));
    else if (command == "add")
        stack.push(new AddLoopCommand(&model, "Add Loop"));
    else if (command == "remove")
        stack.push(new RemoveLoopCommand(&model, 1, "Remove Loop"));
    else if (command == "swap")
        stack.push(new SwapLoopsCommand(&model, 0, 2, "Move Loop"));
    else
        stack.push(new ChangeLoopsCommand(&model, before, after, "Paste"));
    // push() already runs the command's redo() once, so this checks the first run and the later
    // redo() checks a repeat. The closing undo() also puts the model back to its starting loops,
    // which the part below builds on.
    QCOMPARE(textsOf(model), after);
    stack.undo();
    QCOMPARE(textsOf(model), before);
    stack.redo();
    QCOMPARE(textsOf(model), after);
    stack.undo();
    QCOMPARE(textsOf(model), before);

    // A command made after the change leaves it standing at its push.
    if (command == "loops") {
        model.setLoops(after);
        // The last argument tells the command that the model already holds the new loops. Its
        // undo() must still bring back the old ones.
        stack.push(new ChangeLoopsCommand(&model, before, after, "Paste", true));
        QCOMPARE(textsOf(model), after);
        stack.undo();
        QCOMPARE(textsOf(model), before);
    }
}

void TestLooperModel::loopsCommandKeepsOnlyWhatChanged()
{
    LooperModel model;
    model.setTable(tableOf(200));
    Loops after = model.loops();
    after[3][1] = QStringLiteral("one");
    after.append(after.constLast());
    // The command is built but never pushed, so the model keeps its old loops. Of 200 loops with 4
    // cells each, it should store one changed cell and one added loop, not two copies of the
    // table.
    const ChangeLoopsCommand command(&model, model.loops(), after, "Paste");
    QCOMPARE(command.changes().size(), 1);
    QCOMPARE(command.extraLoops().size(), 1);
}

void TestLooperModel::hiddenRows_data()
{
    QTest::addColumn<QList<int>>("hide");
    QTest::addColumn<QList<int>>("show");
    QTest::addColumn<QList<bool>>("visible");
    QTest::addColumn<int>("notices");
    QTest::newRow("none") << QList<int>{} << QList<int>{} << QList<bool>{true, true, true, true} << 0;
    // One notice is due for each real change of state: two rows hidden give 2, hiding row 2 twice
    // gives 1, hiding and then showing row 1 gives 2. Valid rows are 0 to 3, so -1 and 4 give
    // none.
    QTest::newRow("two") << QList<int>{0, 3} << QList<int>{} << QList<bool>{false, true, true, false} << 2;
    QTest::newRow("hidden twice tells once")
        << QList<int>{2, 2} << QList<int>{} << QList<bool>{true, true, false, true} << 1;
    QTest::newRow("hidden and shown again")
        << QList<int>{1} << QList<int>{1} << QList<bool>{true, true, true, true} << 2;
    QTest::newRow("rows outside ignored")
        << QList<int>{-1, 4} << QList<int>{} << QList<bool>{true, true, true, true} << 0;
}

void TestLooperModel::hiddenRows()
{
    QFETCH(QList<int>, hide);
    QFETCH(QList<int>, show);
    QFETCH(QList<bool>, visible);
    QFETCH(int, notices);
    LooperModel model;
    model.setTable(tableOf(2));
    QCOMPARE(model.rowCount(), 4);
    QSignalSpy told(&model, &LooperModel::rowHiddenChanged);
    for (int r : hide)
        model.setRowHidden(r, true);
    for (int r : show)
        model.setRowHidden(r, false);
    QCOMPARE(model.rowVisible(), visible);
    QCOMPARE(told.count(), notices);
    // Hidden rows keep their cells, and a new table shows every row.
    QCOMPARE(model.rowCount(), 4);
    // The new table has four rows as well, so the flags must be reset by setTable() itself and not
    // just by a change in the number of rows.
    model.setTable(tableOf(1));
    QCOMPARE(model.rowVisible(), (QList<bool>{true, true, true, true}));
}

// Runs with a QCoreApplication, so the model and its commands have to work without a GUI
// application.
QTEST_GUILESS_MAIN(TestLooperModel)
#include "tst_loopermodel.moc"
