/*
 * Undo commands that change loops through the model's own methods, so the model sends its notices
 * for undo and redo alike. They address cells and loops by position, which holds because an undo
 * stack replays them in strict order. QUndoStack calls redo on push, so a command built for a
 * change already shown skips that one call.
 */
#include "looper/loopercommands.h"

#include "looper/loopermodel.h"

#include <algorithm>

EditCellsCommand::EditCellsCommand(LooperModel *model, QList<CellChange> changes, const QString &text,
                                   bool applied)
    : QUndoCommand(text)
    , m_model(model)
    , m_changes(std::move(changes))
    , m_skipRedo(applied)
{}

void EditCellsCommand::undo()
{
    set(false);
}

void EditCellsCommand::redo()
{
    // The exchange clears the flag as it reads it: the first redo does nothing, and every redo
    // after an undo applies the change.
    if (std::exchange(m_skipRedo, false))
        return;
    set(true);
}

void EditCellsCommand::set(bool after)
{
    for (const CellChange &change : std::as_const(m_changes))
        m_model->setCell(change.row, change.column, after ? change.after : change.before);
}

AddLoopCommand::AddLoopCommand(LooperModel *model, const QString &text, bool applied)
    : QUndoCommand(text)
    , m_model(model)
    , m_skipRedo(applied)
{}

void AddLoopCommand::undo()
{
    // By the time this undo runs, later commands are undone, so the copy is the last loop again.
    m_model->removeLoopsFrom(m_model->table().loopCount() - 1);
}

void AddLoopCommand::redo()
{
    if (std::exchange(m_skipRedo, false))
        return;
    m_model->appendLoop();
}

RemoveLoopCommand::RemoveLoopCommand(LooperModel *model, int loop, const QString &text)
    : QUndoCommand(text)
    , m_model(model)
    , m_loop(loop)
{}

void RemoveLoopCommand::undo()
{
    m_model->insertLoop(m_loop, m_texts);
    m_texts.clear();
}

void RemoveLoopCommand::redo()
{
    // The texts are fetched anew on each redo; undo hands them back to the model and empties the
    // list.
    m_texts = m_model->takeLoop(m_loop);
}

SwapLoopsCommand::SwapLoopsCommand(LooperModel *model, int a, int b, const QString &text)
    : QUndoCommand(text)
    , m_model(model)
    , m_a(a)
    , m_b(b)
{}

void SwapLoopsCommand::undo()
{
    m_model->swapLoops(m_a, m_b);
}

void SwapLoopsCommand::redo()
{
    m_model->swapLoops(m_a, m_b);
}

ChangeLoopsCommand::ChangeLoopsCommand(LooperModel *model, const QList<QStringList> &before,
                                       const QList<QStringList> &after, const QString &text, bool applied)
    : QUndoCommand(text)
    , m_model(model)
    , m_beforeCount(int(before.size()))
    , m_afterCount(int(after.size()))
    , m_skipRedo(applied)
{
    // Loops both sides have are stored as cell differences, the rest whole. Going from 5 loops to
    // 3, the first 3 are compared and m_extra keeps the last 2 of the old ones. value() reads a
    // missing row as an empty text, so lists of unequal length compare without a range error.
    const int shared = std::min(m_beforeCount, m_afterCount);
    for (int c = 0; c < shared; ++c) {
        const QStringList &was = before.at(c);
        const QStringList &is = after.at(c);
        const int rows = int(std::max(was.size(), is.size()));
        for (int r = 0; r < rows; ++r)
            if (was.value(r) != is.value(r))
                m_changes.append({r, c, was.value(r), is.value(r)});
    }
    m_extra = (m_afterCount > m_beforeCount ? after : before).mid(shared);
}

void ChangeLoopsCommand::undo()
{
    set(false);
}

void ChangeLoopsCommand::redo()
{
    if (std::exchange(m_skipRedo, false))
        return;
    set(true);
}

void ChangeLoopsCommand::set(bool after)
{
    const int count = after ? m_afterCount : m_beforeCount;
    const int other = after ? m_beforeCount : m_afterCount;
    // Only the longer side gets here with loops to add: for 5 before and 3 after, redo cuts to 3
    // and undo appends the 2 kept ones. The cell changes all lie in shared loops, which neither
    // step touches.
    m_model->removeLoopsFrom(count);
    if (count > other)
        m_model->appendLoops(m_extra);
    for (const CellChange &change : std::as_const(m_changes))
        m_model->setCell(change.row, change.column, after ? change.after : change.before);
}
