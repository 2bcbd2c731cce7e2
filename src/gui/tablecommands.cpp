/*
 * Makes table edits undoable. CellsCommand writes single texts back, LoopsCommand hands whole loop
 * lists to setLoops, and CellEditDelegate reports typed edits as a CellChange.
 */
#include "tablecommands.h"

#include "looptablewidget.h"

#include <QTableWidget>

CellsCommand::CellsCommand(QTableWidget *table, QList<CellChange> changes, const QString &text, bool applied)
    : QUndoCommand(text)
    , m_table(table)
    , m_changes(std::move(changes))
    , m_skipRedo(applied)
{}

void CellsCommand::undo()
{
    set(false);
}

void CellsCommand::redo()
{
    // QUndoStack::push calls redo at once. For a change the table already shows, that first call
    // only clears the flag; later redos write.
    if (m_skipRedo) {
        m_skipRedo = false;
        return;
    }
    set(true);
}

void CellsCommand::set(bool after)
{
    for (const CellChange &change : std::as_const(m_changes)) {
        const QString &text = after ? change.after : change.before;
        // Writes into the existing item to keep its other data. An empty cell gets a new item, and
        // one past the table's last row or column is skipped.
        if (QTableWidgetItem *item = m_table->item(change.row, change.column))
            item->setText(text);
        else if (change.row < m_table->rowCount() && change.column < m_table->columnCount())
            m_table->setItem(change.row, change.column, new QTableWidgetItem(text));
    }
}

LoopsCommand::LoopsCommand(QTableWidget *table, QList<QStringList> before, QList<QStringList> after,
                           const QString &text, bool applied)
    : QUndoCommand(text)
    , m_table(table)
    , m_before(std::move(before))
    , m_after(std::move(after))
    , m_skipRedo(applied)
{}

void LoopsCommand::undo()
{
    setLoops(*m_table, m_before);
}

void LoopsCommand::redo()
{
    if (m_skipRedo) {
        m_skipRedo = false;
        return;
    }
    setLoops(*m_table, m_after);
}

CellEditDelegate::CellEditDelegate(Edited edited, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_edited(std::move(edited))
{}

void CellEditDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                    const QModelIndex &index) const
{
    // Must be read before the base class writes the editor's text into the model; afterwards the
    // old text is gone.
    const QString before = index.data(Qt::EditRole).toString();
    QStyledItemDelegate::setModelData(editor, model, index);
    const QString after = index.data(Qt::EditRole).toString();
    // Closing an editor without a change reports nothing, which avoids empty undo steps.
    if (after != before && m_edited)
        m_edited({index.row(), index.column(), before, after});
}
