// The Looper Table as a spreadsheet: undo, the clipboard, clearing, filling
// and generated studies.
#include "quenlor.h"

#include "loopcolumns.h"
#include "looptablewidget.h"
#include "studydialog.h"
#include "tablecommands.h"
#include "tabletext.h"
#include "ui_quenlor.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTableWidget>
#include <QUndoStack>

#include <algorithm>

namespace {

// Selected cells of visible rows (hidden ones are never reported by the view).
QModelIndexList selectedCells(const QTableWidget *table)
{
    QModelIndexList cells = table->selectionModel()->selectedIndexes();
    // Column first, then row, so constFirst() and constLast() give the leftmost and rightmost
    // columns. They do not give the row range: cells (5,0) and (1,2) sort in that order, which is
    // why copyCells scans for its top and bottom.
    std::sort(cells.begin(), cells.end(), [](const QModelIndex &a, const QModelIndex &b) {
        return a.column() != b.column() ? a.column() < b.column() : a.row() < b.row();
    });
    return cells;
}

QString cellText(const QTableWidget *table, int row, int column)
{
    // A cell that was never filled may have no item at all; it reads as empty text.
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QString();
}

// The block's cells in shown rows: hidden rows are neither changed nor selected.
QItemSelection shownBlock(const QTableWidget *table, int top, int left, int bottom, int right)
{
    const QAbstractItemModel *model = table->model();
    QItemSelection block;
    int first = -1;
    // Collects runs of shown rows and runs one step past bottom, where shown is false, to close a
    // run that reaches the last row. Rows 2 to 5 with row 4 hidden give the ranges 2-3 and 5-5,
    // the second closed at r = 6.
    for (int r = top; r <= bottom + 1; ++r) {
        const bool shown = r <= bottom && !table->isRowHidden(r);
        if (shown && first < 0)
            first = r;
        if (!shown && first >= 0) {
            block.select(model->index(first, left), model->index(r - 1, right));
            first = -1;
        }
    }
    return block;
}

} // namespace

void Quenlor::setUpEditing()
{
    QTableWidget *table = ui->LP_TBV_VariableValueTable;
    m_undoStack = new QUndoStack(this);

    QAction *undo = m_undoStack->createUndoAction(this, QStringLiteral("Undo"));
    undo->setObjectName(QStringLiteral("actionUndo"));
    undo->setShortcuts(QKeySequence::Undo);
    QAction *redo = m_undoStack->createRedoAction(this, QStringLiteral("Redo"));
    redo->setObjectName(QStringLiteral("actionRedo"));
    // Ctrl+Y as well, as on Windows, wherever the platform's own key is another.
    QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
    if (!redoKeys.contains(QKeySequence(Qt::CTRL | Qt::Key_Y)))
        redoKeys.append(QKeySequence(Qt::CTRL | Qt::Key_Y));
    redo->setShortcuts(redoKeys);
    auto *generate = new QAction(QStringLiteral("Generate Loops..."), this);
    // updateEditActions finds the action by this name among the window's children. With another
    // name or parent it would stay disabled as it is created here.
    generate->setObjectName(QStringLiteral("actionGenerateLoops"));
    generate->setToolTip(QStringLiteral("Make loops from lists and ranges of values"));
    generate->setEnabled(false);
    connect(generate, &QAction::triggered, this, &Quenlor::generateLoops);
    ui->menuEdit->addSeparator();
    ui->menuEdit->addAction(undo);
    ui->menuEdit->addAction(redo);
    ui->menuEdit->addSeparator();
    ui->menuEdit->addAction(generate);

    // The cell menu must already exist when editing is set up. Generate Loops is one action shared
    // by this menu and the Edit menu, so enabling it once covers both.
    auto *fill = new QAction(QStringLiteral("Fill Right"), m_cellContextMenu);
    fill->setObjectName(QStringLiteral("actionFillRight"));
    connect(fill, &QAction::triggered, this, &Quenlor::fillRight);
    m_cellContextMenu->addSeparator();
    m_cellContextMenu->addAction(fill);
    m_cellContextMenu->addAction(generate);

    connect(ui->actionCopy, &QAction::triggered, this, &Quenlor::copyCells);
    connect(ui->actionPaste, &QAction::triggered, this, &Quenlor::pasteCells);
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &Quenlor::updateEditActions);
    // The clipboard can change from another program too, so Paste follows its signal and not just
    // this table's own copies.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &Quenlor::updateEditActions);
    // An edit reported by the delegate takes the same way as clearing and filling: pushCellChanges
    // drops it when the text is unchanged and otherwise makes it one undo step.
    table->setItemDelegate(new CellEditDelegate(
        [this](const CellChange &change) { pushCellChanges({change}, QStringLiteral("Edit Cell")); }, table));
    table->installEventFilter(this);
    // No signal has fired yet, so the initial enabled states are set by hand.
    updateEditActions();
}

bool Quenlor::eventFilter(QObject *watched, QEvent *event)
{
    QTableWidget *table = ui->LP_TBV_VariableValueTable;
    if (watched == table && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // An open cell editor keeps its own Delete key; this one comes without one.
        if (key->key() == Qt::Key_Delete) {
            clearCells();
            return true;
        }
        const Qt::KeyboardModifiers toCorner = Qt::ControlModifier | Qt::ShiftModifier;
        // Keys of the numeric keypad carry KeypadModifier; masking it out lets its Home and End
        // work like the others, while an additional Alt still fails the comparison.
        if ((key->key() == Qt::Key_End || key->key() == Qt::Key_Home) &&
            (key->modifiers() & ~Qt::KeypadModifier) == toCorner) {
            selectToCorner(key->key() == Qt::Key_End);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void Quenlor::selectToCorner(bool last)
{
    QTableWidget *table = ui->LP_TBV_VariableValueTable;
    const QAbstractItemModel *model = table->model();
    const int rows = model->rowCount();
    const int columns = model->columnCount();
    if (rows == 0 || columns == 0)
        return;
    // The corner is the first or last shown cell, as spreadsheets have it.
    int row = last ? rows - 1 : 0;
    const int step = last ? -1 : 1;
    // Walks inwards past hidden rows: with 10 rows and rows 8 and 9 hidden, End goes from 9 over 8
    // to 7. When all rows are hidden, row leaves the range and the selection is left alone.
    while (row >= 0 && row < rows && table->isRowHidden(row))
        row += step;
    if (row < 0 || row >= rows)
        return;
    const QModelIndex corner = model->index(row, last ? columns - 1 : 0);
    // Without a current cell the corner is its own anchor, and just that one cell gets selected.
    const QModelIndex anchor = table->currentIndex().isValid() ? table->currentIndex() : corner;
    // The anchor can lie on either side of the corner, so the bounds are ordered first; shownBlock
    // needs top <= bottom to find any rows.
    const QItemSelection block =
        shownBlock(table, std::min(anchor.row(), corner.row()), std::min(anchor.column(), corner.column()),
                   std::max(anchor.row(), corner.row()), std::max(anchor.column(), corner.column()));
    // The cell the selection started from stays current.
    table->selectionModel()->select(block, QItemSelectionModel::ClearAndSelect);
    table->scrollTo(corner);
}

void Quenlor::updateEditActions()
{
    const QTableWidget *table = ui->LP_TBV_VariableValueTable;
    const bool hasCells = table->rowCount() > 0 && table->columnCount() > 0;
    ui->actionCopy->setEnabled(hasCells && table->selectionModel()->hasSelection());
    // Paste asks for no selection, unlike Copy, because pasteCells falls back to the first cell
    // when none is current.
    ui->actionPaste->setEnabled(hasCells && !QGuiApplication::clipboard()->text().isEmpty());
    if (auto *generate = findChild<QAction *>(QStringLiteral("actionGenerateLoops")))
        generate->setEnabled(hasCells && m_session.rowCount() > 0);
}

void Quenlor::startFreshHistory()
{
    // Recorded changes address cells by row and column, so they must not outlive the table they
    // were made for. The actions are refreshed last because their states depend on the new table's
    // size.
    m_undoStack->clear();
    m_undoStack->setClean();
    updateEditActions();
}

void Quenlor::pushCellChanges(QList<CellChange> changes, const QString &text)
{
    // Changes that alter nothing are dropped, and an empty rest pushes nothing. Clearing cells
    // that are already empty thus adds no undo step and keeps the redo steps, which a push would
    // discard. Clearing "5" and "" records one change.
    changes.removeIf([](const CellChange &c) { return c.before == c.after; });
    if (changes.isEmpty())
        return;
    // The callers have not touched the table: push() runs the command's redo() at once, and that
    // is what writes the new texts. The stack then owns the command.
    const bool applied = false;
    m_undoStack->push(new CellsCommand(ui->LP_TBV_VariableValueTable, std::move(changes), text, applied));
}

void Quenlor::setCellText(int row, int column, const QString &text, const QString &what)
{
    const QTableWidget *table = ui->LP_TBV_VariableValueTable;
    pushCellChanges({{row, column, cellText(table, row, column), text}}, what);
}

void Quenlor::recordLoopChange(const QList<QStringList> &before, const QString &text)
{
    QTableWidget *table = ui->LP_TBV_VariableValueTable;
    // The caller takes its snapshot before changing the table; the state afterwards is read here.
    // The final true marks the change as already made, in contrast to the false that pasteCells
    // and generateLoops pass for a table still to be written.
    QList<QStringList> after = loopsOf(*table);
    if (after == before)
        return;
    m_undoStack->push(new LoopsCommand(table, before, std::move(after), text, true));
    updateEditActions();
}

int Quenlor::copyCells()
{
    const QTableWidget *table = ui->LP_TBV_VariableValueTable;
    const QModelIndexList cells = selectedCells(table);
    if (cells.isEmpty())
        return 1;
    // Starting values outside the table, so the first cell sets both bounds.
    int top = table->rowCount();
    int bottom = -1;
    for (const QModelIndex &cell : cells) {
        top = std::min(top, cell.row());
        bottom = std::max(bottom, cell.row());
    }
    const int left = cells.constFirst().column();
    const int right = cells.constLast().column();
    // The smallest block holding the selection; cells in it that are not
    // selected go out empty, hidden rows not at all.
    QList<QStringList> lines;
    // With (0,0) and (2,1) selected and no row hidden, three lines of two cells go out: the first
    // text and an empty cell, two empty cells, then an empty cell and the second text.
    for (int r = top; r <= bottom; ++r) {
        if (table->isRowHidden(r))
            continue;
        QStringList line;
        for (int c = left; c <= right; ++c) {
            const bool selected = table->selectionModel()->isSelected(table->model()->index(r, c));
            line.append(selected ? cellText(table, r, c) : QString());
        }
        lines.append(line);
    }
    QGuiApplication::clipboard()->setText(tsvText(lines));
    return 1;
}

int Quenlor::pasteCells()
{
    QTableWidget *table = ui->LP_TBV_VariableValueTable;
    if (table->rowCount() == 0 || table->columnCount() == 0)
        return 1;
    const QList<QStringList> block = parseTsv(QGuiApplication::clipboard()->text());
    if (block.isEmpty())
        return 1;
    const QModelIndex current = table->currentIndex();
    // The current cell is the block's top left corner, whatever the extent of the selection.
    const int row = current.isValid() ? current.row() : 0;
    const int column = current.isValid() ? current.column() : 0;
    QList<bool> hidden;
    for (int r = 0; r < table->rowCount(); ++r)
        hidden.append(table->isRowHidden(r));

    const QList<QStringList> before = loopsOf(*table);
    // The paste is worked out on copied texts, with the table untouched until the command is
    // pushed. Returning on an error therefore leaves both the table and the undo history as they
    // were.
    const PasteResult pasted = pastedLoops(before, hidden, block, row, column, maxStudyCells);
    if (!pasted.error.isEmpty()) {
        Message m;
        m.icon = QMessageBox::Warning;
        m.title = QStringLiteral("Paste to Table");
        m.text = pasted.error;
        m_prompts->message(m);
        return 1;
    }
    if (pasted.loops != before) {
        m_undoStack->push(new LoopsCommand(table, before, pasted.loops, QStringLiteral("Paste"), false));
        updateEditActions();
    }
    // Comes after the push, since added columns have no valid index before it. A width of 3 pasted
    // at column 2 selects columns 2 to 4. before.size() is the index of the first added loop; if
    // none was added it equals the column count and no widths are refitted.
    if (!pasted.rows.isEmpty() && pasted.width > 0)
        showChangedCells(pasted.rows.constFirst(), column, pasted.rows.constLast(), column + pasted.width - 1,
                         int(before.size()));
    if (pasted.rowsLeftOut > 0) {
        Message m;
        m.icon = QMessageBox::Information;
        m.title = QStringLiteral("Paste to Table");
        m.text = pasted.rowsLeftOut == 1
                     ? QStringLiteral("1 pasted row is beyond the table's last row and was left out.")
                     : QStringLiteral("%1 pasted rows are beyond the table's last row and were left out.")
                           .arg(pasted.rowsLeftOut);
        m_prompts->message(m);
    }
    return 1;
}

int Quenlor::clearCells()
{
    const QTableWidget *table = ui->LP_TBV_VariableValueTable;
    QList<CellChange> changes;
    // The whole selection goes into one list, so a single Undo brings all the cleared texts back.
    for (const QModelIndex &cell : selectedCells(table))
        changes.append({cell.row(), cell.column(), cellText(table, cell.row(), cell.column()), QString()});
    pushCellChanges(changes, QStringLiteral("Clear Cells"));
    return 1;
}

int Quenlor::fillRight()
{
    const QTableWidget *table = ui->LP_TBV_VariableValueTable;
    const QModelIndexList cells = selectedCells(table);
    if (cells.isEmpty())
        return 1;
    const int first = cells.constFirst().column();
    QList<CellChange> changes;
    // Each cell takes the text from the leftmost selected column in its own row, even if that
    // source cell is not selected itself: with (0,0) and (1,2) selected, (1,2) receives the text
    // of (1,0). A selection within one column changes nothing.
    for (const QModelIndex &cell : cells)
        if (cell.column() != first)
            changes.append({cell.row(), cell.column(), cellText(table, cell.row(), cell.column()),
                            cellText(table, cell.row(), first)});
    pushCellChanges(changes, QStringLiteral("Fill Right"));
    return 1;
}

int Quenlor::generateLoops()
{
    QTableWidget *table = ui->LP_TBV_VariableValueTable;
    // Same conditions as for enabling the action. They also guarantee a first loop for the
    // constFirst() below, which must not be called on an empty list.
    if (table->rowCount() == 0 || table->columnCount() == 0 || m_session.rowCount() == 0)
        return 1;
    const QList<QStringList> before = loopsOf(*table);
    QList<StudyDialog::Row> rows;
    QSet<int> hidden;
    for (int r = 0; r < table->rowCount(); ++r) {
        if (table->isRowHidden(r)) {
            hidden.insert(r);
            continue;
        }
        const QTableWidgetItem *label = table->verticalHeaderItem(r);
        // The table's row number travels with the label, so leaving out hidden rows does not shift
        // the others. A row without a header item is labelled from 1: row 0 becomes "1".
        rows.append({r, label ? label->text() : QString::number(r + 1)});
    }
    StudyDialog dialog(rows, before.constFirst(), int(before.size()), this);
    if (m_prompts->exec(dialog) != QDialog::Accepted || !dialog.plan().ok())
        return 1;
    const QList<QStringList> after = loopsWithStudy(before, dialog.plan(), dialog.replace(), hidden);
    if (after != before) {
        m_undoStack->push(new LoopsCommand(table, before, after, QStringLiteral("Generate Loops"), false));
        updateEditActions();
    }
    // When replacing, all loops count as new and the selection starts at 0. When adding to 4
    // loops, the new ones start at index 4; if none came, after.size() is not above first and
    // nothing is selected.
    const int first = dialog.replace() ? 0 : int(before.size());
    if (after.size() > first)
        showChangedCells(0, first, table->rowCount() - 1, int(after.size()) - 1, first);
    return 1;
}

void Quenlor::showChangedCells(int top, int left, int bottom, int right, int firstNewLoop)
{
    QTableWidget *table = ui->LP_TBV_VariableValueTable;
    if (firstNewLoop < table->columnCount()) {
        // New loops as wide as their values, as loaded ones are; rows after
        // columns, so none stays taller than its widened cells need.
        fitLoopColumns(*table, firstNewLoop);
        fitRowHeights(*table);
    }
    const QAbstractItemModel *model = table->model();
    const QModelIndex topLeft = model->index(top, left);
    const QModelIndex bottomRight = model->index(bottom, right);
    // The model returns an invalid index for a cell outside the table; the current cell and
    // selection then stay as they are.
    if (!topLeft.isValid() || !bottomRight.isValid())
        return;
    // NoUpdate moves the current cell without touching the selection; the select() that follows
    // replaces the selection without moving the current cell.
    table->selectionModel()->setCurrentIndex(topLeft, QItemSelectionModel::NoUpdate);
    table->selectionModel()->select(shownBlock(table, top, left, bottom, right),
                                    QItemSelectionModel::ClearAndSelect);
    table->scrollTo(topLeft);
}
