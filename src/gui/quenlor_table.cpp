// The Looper Table at work: loops, rows, value pickers.
#include "quenlor.h"

#include "cellpickers.h"
#include "colordialog.h"
#include "loopcolumns.h"
#include "looper.h"
#include "looptablewidget.h"
#include "tablecommands.h"
#include "ui_quenlor.h"

#include <QAction>
#include <QCursor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Lets the user edit the Looper Table, in which each column is a loop and each row a value, with
// headers counted from 1. Adding, removing and moving a loop follow one pattern: copy all loops,
// change the table, then hand the copy to recordLoopChange. Removing and moving act on the
// selected cell's column, while the value pickers act on the cell remembered when the context menu
// opened. Rows are only hidden or shown here, either by their curve keys or through a dialog.
QString loopLabel(int column)
{
    return QStringLiteral("Loop %1").arg(column + 1);
}

// The selected cell, as an index; invalid when nothing is selected.
QModelIndex selectedCell(const QTableWidget *table)
{
    // When several cells are selected, the first one listed decides.
    const QModelIndexList selected = table->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? QModelIndex() : selected.constFirst();
}

// Moving and removing must leave exactly this cell selected, or none at all
// when it lies outside the table.
void selectOnly(QTableWidget *table, int row, int column)
{
    table->setCurrentCell(row, column, QItemSelectionModel::ClearAndSelect);
}

} // namespace

int Quenlor::toogleCurveData(bool st)
{
    // A suppressed toggle leaves the rows alone, so their heights need no new fit.
    if (showCurveRows(st))
        fitRowHeights(*ui->LP_TBV_VariableValueTable);
    return 1;
}

// Returns whether the rows were gone through, so that the caller knows if heights need fitting.
bool Quenlor::showCurveRows(bool st)
{
    if (m_suppressCurveToggle) {
        // The flag holds back one call only; the next one acts again.
        m_suppressCurveToggle = false;
        return false;
    }
    QTableWidget *table = ui->LP_TBV_VariableValueTable;
    // Key r belongs to row r. The second bound covers a table with fewer rows than keys.
    for (int r = 0; r < m_rowKeys.size() && r < table->rowCount(); ++r)
        if (isCurveRowKey(m_rowKeys.at(r)))
            table->setRowHidden(r, !st);
    return true;
}

int Quenlor::VVTableContextMenu(const QPoint &pnt)
{
    const QTableWidgetItem *item = ui->LP_TBV_VariableValueTable->itemAt(pnt);
    if (!item)
        return 1;
    // The position is kept, not the item, because the item may be gone by the time a menu entry is
    // handled.
    m_contextRow = item->row();
    m_contextColumn = item->column();
    // pnt is relative to the table, but a menu opens at screen coordinates, hence the cursor
    // position.
    m_cellContextMenu->exec(QCursor::pos());
    return 1;
}

int Quenlor::VVTMenuClicked(int kind)
{
    // The table may have changed since the menu was opened on this cell.
    QTableWidgetItem *item = ui->LP_TBV_VariableValueTable->item(m_contextRow, m_contextColumn);
    if (!item)
        return 1;

    if (kind == int(PickerKind::Color)) {
        // A cancelled colour leaves the cell untouched, unlike a cancelled path pick further down.
        if (m_prompts->exec(*m_colorDialog) == QDialog::Accepted)
            setCellText(m_contextRow, m_contextColumn, oneLine(m_colorDialog->selectedName()),
                        QStringLiteral("Pick Colour"));
        return 1;
    }
    // A kind without a question changes nothing.
    const std::optional<PickerQuestion> question = pickerQuestion(kind, item->text(), m_lastDir);
    if (!question)
        return 1;
    const QString chosen =
        question->directory
            ? m_prompts->existingDirectory(this, question->caption, question->startDir)
            : m_prompts->openFileName(this, question->caption, question->startDir, question->filter);
    QString text = item->text();
    // A name with a line break cannot be a value: the cell keeps its text.
    if (!chosen.isEmpty() && isOneLine(chosen)) {
        const PickedValue picked = pickedValue(kind, chosen);
        text = picked.text;
        // The start directory moves on only with a pick that was accepted as a value.
        m_lastDir = picked.lastDirectory;
    }
    // A cancelled pick still expands the cell's own text.
    setCellText(m_contextRow, m_contextColumn, expandIfWanted(text), QStringLiteral("Pick Value"));
    return 1;
}

int Quenlor::VVTAddColumn()
{
    // Copied before the column is added, since afterwards the table no longer shows the earlier
    // state.
    const QList<QStringList> before = loopsOf(*ui->LP_TBV_VariableValueTable);
    appendLoopColumn();
    recordLoopChange(before, QStringLiteral("Add Loop"));
    return 1;
}

// Adds the column without recording it; VVTAddColumn wraps this with the record of the change.
int Quenlor::appendLoopColumn()
{
    QTableWidget *table = ui->LP_TBV_VariableValueTable;
    if (!appendLoop(*table))
        return 1;
    // As wide as its values, as a loaded loop is.
    fitLoopColumns(*table, table->columnCount() - 1);
    fitRowHeights(*table);
    table->setFocus();
    return 1;
}

int Quenlor::VVTRemColumn()
{
    QTableWidget *table = ui->LP_TBV_VariableValueTable;
    // A one-row table loses loops like any other: only the last loop stays.
    if (table->columnCount() <= 1)
        return 1;
    const QModelIndex cell = selectedCell(table);
    if (!cell.isValid()) {
        table->setFocus();
        return 1;
    }
    // Row and column are noted now, because the index no longer stands for this cell once the
    // column is removed.
    const int row = cell.row();
    const int column = cell.column();
    const QList<QStringList> before = loopsOf(*table);
    table->removeColumn(column);
    recordLoopChange(before, QStringLiteral("Remove Loop"));
    // The same position now holds the loop that followed. If the last of three loops was removed,
    // column 2 lies outside the remaining two and nothing stays selected.
    selectOnly(table, row, column);
    // Headers move along with their columns: without Loop 2 of three they would read Loop 1, Loop
    // 3, so they are numbered afresh. A column without a header item gets one.
    for (int c = 0; c < table->columnCount(); ++c) {
        if (QTableWidgetItem *header = table->horizontalHeaderItem(c))
            header->setText(loopLabel(c));
        else
            table->setHorizontalHeaderItem(c, new QTableWidgetItem(loopLabel(c)));
    }
    table->setFocus();
    return 1;
}

int Quenlor::VVTLeftColumn()
{
    return moveSelectedLoop(-1);
}

int Quenlor::VVTRightColumn()
{
    return moveSelectedLoop(+1);
}

// step is -1 for left and +1 for right; the loop changes places with its neighbour.
int Quenlor::moveSelectedLoop(int step)
{
    QTableWidget *table = ui->LP_TBV_VariableValueTable;
    if (table->columnCount() <= 1 || table->rowCount() == 0) {
        table->setFocus();
        return 1;
    }
    const QModelIndex cell = selectedCell(table);
    if (!cell.isValid())
        return 1;
    const int column = cell.column();
    const int target = column + step;
    // The first loop moved left gives -1, and the last of three moved right gives 3; both stay
    // where they are.
    if (target < 0 || target >= table->columnCount()) {
        table->setFocus();
        return 1;
    }
    const QList<QStringList> before = loopsOf(*table);
    // Whole items change places, so tooltips travel with their texts; the
    // header items stay put and keep reading Loop 1 to Loop n.
    for (int r = 0; r < table->rowCount(); ++r) {
        // Both items are taken out before either is put back, because setItem deletes an item it
        // replaces. An empty cell yields null, and the gap then moves to the other column.
        QTableWidgetItem *moving = table->takeItem(r, column);
        QTableWidgetItem *other = table->takeItem(r, target);
        if (moving)
            table->setItem(r, target, moving);
        if (other)
            table->setItem(r, column, other);
    }
    recordLoopChange(before, QStringLiteral("Move Loop"));
    // The selection follows the loop, so repeated moves carry the same loop along.
    selectOnly(table, cell.row(), target);
    table->setFocus();
    return 1;
}

int Quenlor::VVTChooseRows()
{
    QTableWidget *table = ui->LP_TBV_VariableValueTable;
    if (table->columnCount() == 0 || table->rowCount() == 0) {
        table->setFocus();
        return 1;
    }

    QDialog dialog(this);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setWindowTitle(QStringLiteral("Show/Hide Rows (Variables).."));
    auto *layout = new QVBoxLayout(&dialog);
    auto *choices = new QDialogButtonBox(&dialog);
    QPushButton *selectAll = choices->addButton(QStringLiteral("Select All"), QDialogButtonBox::ActionRole);
    QPushButton *clearAll = choices->addButton(QStringLiteral("Clear All"), QDialogButtonBox::ActionRole);
    auto *list = new QListWidget(&dialog);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto *answer =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, &dialog);
    layout->addWidget(choices);
    layout->addWidget(list);
    layout->addWidget(answer);

    // Every row gets an entry, even one without a label, so that list index and table row stay
    // equal for the loops below.
    for (int r = 0; r < table->rowCount(); ++r) {
        const QTableWidgetItem *label = table->verticalHeaderItem(r);
        list->addItem(label ? label->text() : QString());
    }
    // Select adds to the selection without clearing it, so all visible rows end up selected:
    // selected means shown.
    for (int r = 0; r < table->rowCount(); ++r)
        if (!table->isRowHidden(r))
            list->setCurrentRow(r, QItemSelectionModel::Select);

    connect(selectAll, &QPushButton::clicked, list, &QListWidget::selectAll);
    connect(clearAll, &QPushButton::clicked, list, &QListWidget::clearSelection);
    connect(answer, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(answer, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    if (m_prompts->exec(dialog) != QDialog::Accepted)
        return 1;
    for (int r = 0; r < list->count() && r < table->rowCount(); ++r) {
        const bool hide = !list->item(r)->isSelected();
        // Only a row whose state really changes marks the session as modified; OK with an
        // unchanged selection does not.
        if (table->isRowHidden(r) != hide) {
            table->setRowHidden(r, hide);
            setModified(true);
        }
    }
    return 1;
}

void Quenlor::fillLoops(const QList<QStringList> &loops)
{
    QTableWidget *table = ui->LP_TBV_VariableValueTable;
    // The leading colons are needed: inside the class the plain name finds this member, not the
    // free function. When that returns 0, layout and focus are left alone.
    if (::fillLoops(*table, loops) == 0)
        return;
    fitLoopColumns(*table);
    fitRowHeights(*table);
    table->setFocus();
}
