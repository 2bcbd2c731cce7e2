#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUndoCommand>

class LooperModel;

struct CellChange
{
    int row = 0;
    int column = 0;
    QString before;
    QString after;
};

// Commands on the Looper Table's model. Each keeps only what it changed;
// `applied`: the model shows the change already, the first redo is a no-op.

// Texts of single cells: typing, pickers, clearing, filling.
class EditCellsCommand final : public QUndoCommand
{
public:
    EditCellsCommand(LooperModel *model, QList<CellChange> changes, const QString &text,
                     bool applied = false);
    void undo() override;
    void redo() override;

private:
    void set(bool after);
    LooperModel *m_model;
    QList<CellChange> m_changes;
    bool m_skipRedo;
};

// A copy of the last loop at the right.
class AddLoopCommand final : public QUndoCommand
{
public:
    AddLoopCommand(LooperModel *model, const QString &text, bool applied = false);
    void undo() override;
    void redo() override;

private:
    LooperModel *m_model;
    bool m_skipRedo;
};

// One loop out of the table; undo puts it back in its place.
class RemoveLoopCommand final : public QUndoCommand
{
public:
    RemoveLoopCommand(LooperModel *model, int loop, const QString &text);
    void undo() override;
    void redo() override;

private:
    LooperModel *m_model;
    int m_loop;
    QStringList m_texts;
};

// Two loops change places; undoing is doing it again.
class SwapLoopsCommand final : public QUndoCommand
{
public:
    SwapLoopsCommand(LooperModel *model, int a, int b, const QString &text);
    void undo() override;
    void redo() override;

private:
    LooperModel *m_model;
    int m_a;
    int m_b;
};

// Any change of the loops, such as pasting and generating: the cells that
// differ, and the loops only one side has at the right.
class ChangeLoopsCommand final : public QUndoCommand
{
public:
    ChangeLoopsCommand(LooperModel *model, const QList<QStringList> &before, const QList<QStringList> &after,
                       const QString &text, bool applied = false);
    void undo() override;
    void redo() override;
    // Loops on the side with more of them, beyond those both sides share.
    const QList<QStringList> &extraLoops() const { return m_extra; }
    const QList<CellChange> &changes() const { return m_changes; }

private:
    void set(bool after);
    LooperModel *m_model;
    int m_beforeCount;
    int m_afterCount;
    QList<CellChange> m_changes;
    QList<QStringList> m_extra;
    bool m_skipRedo;
};
