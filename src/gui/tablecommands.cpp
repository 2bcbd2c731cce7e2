#include "tablecommands.h"

#include <QHeaderView>
#include <QTableWidget>

QList<QStringList> tableLoops(const QTableWidget &table)
{
    QList<QStringList> loops;
    loops.reserve(table.columnCount());
    for (int c = 0; c < table.columnCount(); ++c) {
        QStringList loop;
        loop.reserve(table.rowCount());
        for (int r = 0; r < table.rowCount(); ++r) {
            const QTableWidgetItem *item = table.item(r, c);
            loop.append(item ? item->text() : QString());
        }
        loops.append(loop);
    }
    return loops;
}

void setTableLoops(QTableWidget &table, const QList<QStringList> &loops)
{
    const int rows = table.rowCount();
    const int old = table.columnCount();
    const int count = int(loops.size());
    if (rows == 0 || count == 0)
        return;
    // One column count change, not one per loop: a study may bring thousands.
    table.setColumnCount(count);
    for (int c = old; c < count; ++c) {
        table.setHorizontalHeaderItem(c, new QTableWidgetItem(QStringLiteral("Loop %1").arg(c + 1)));
        for (int r = 0; r < rows; ++r) {
            auto *item = new QTableWidgetItem(loops.at(c).value(r));
            if (const QTableWidgetItem *last = old > 0 ? table.item(r, old - 1) : nullptr)
                item->setToolTip(last->toolTip());
            item->setTextAlignment(Qt::AlignCenter);
            table.setItem(r, c, item);
        }
    }
    for (int c = 0; c < std::min(old, count); ++c) {
        for (int r = 0; r < rows; ++r) {
            const QString text = loops.at(c).value(r);
            QTableWidgetItem *item = table.item(r, c);
            if (!item)
                table.setItem(r, c, new QTableWidgetItem(text));
            else if (item->text() != text)
                item->setText(text);
        }
    }
    if (count > old)
        table.verticalHeader()->resizeSections(QHeaderView::ResizeToContents);
}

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
    setTableLoops(*m_table, m_before);
}

void LoopsCommand::redo()
{
    if (m_skipRedo) {
        m_skipRedo = false;
        return;
    }
    setTableLoops(*m_table, m_after);
}

CellEditDelegate::CellEditDelegate(Edited edited, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_edited(std::move(edited))
{}

void CellEditDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                    const QModelIndex &index) const
{
    const QString before = index.data(Qt::EditRole).toString();
    QStyledItemDelegate::setModelData(editor, model, index);
    const QString after = index.data(Qt::EditRole).toString();
    if (after != before && m_edited)
        m_edited({index.row(), index.column(), before, after});
}
