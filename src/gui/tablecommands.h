#pragma once

#include "loopercommands.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QUndoCommand>

#include <functional>

class QTableWidget;

// Texts of single cells: typing, pickers, clearing, filling.
class CellsCommand final : public QUndoCommand
{
public:
    // `applied`: the table shows the change already, the first redo is a no-op.
    CellsCommand(QTableWidget *table, QList<CellChange> changes, const QString &text, bool applied);
    void undo() override;
    void redo() override;

private:
    void set(bool after);
    QTableWidget *m_table;
    QList<CellChange> m_changes;
    bool m_skipRedo;
};

// Whole loops: adding, removing, moving, pasting, generating.
class LoopsCommand final : public QUndoCommand
{
public:
    LoopsCommand(QTableWidget *table, QList<QStringList> before, QList<QStringList> after,
                 const QString &text, bool applied);
    void undo() override;
    void redo() override;

private:
    QTableWidget *m_table;
    QList<QStringList> m_before;
    QList<QStringList> m_after;
    bool m_skipRedo;
};

// Tells about every text typed into a cell, with the text it replaced, so
// the edit can be undone.
class CellEditDelegate final : public QStyledItemDelegate
{
public:
    using Edited = std::function<void(const CellChange &change)>;
    CellEditDelegate(Edited edited, QObject *parent);
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

private:
    Edited m_edited;
};
