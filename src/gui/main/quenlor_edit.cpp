// Undo and Redo of the Looper Table, and the table's actions in the menus.
#include "main/quenlor.h"

#include "dialogs/colordialog.h"
#include "looper/loopertable.h"
#include "ui_quenlor.h"

#include <QAction>
#include <QMenu>
#include <QUndoStack>

// Gives the Looper Table one undo stack and puts Undo, Redo and the table's generate action into
// the Edit menu. The table reaches the window's prompts, path expansion and last directory through
// callbacks that look them up at each call. This set-up has to come before a fresh history is
// started, which uses the stack and the table made here.
void Quenlor::setUpEditing()
{
    m_undoStack = new QUndoStack(this);
    LooperTable::Host host;
    host.prompts = [this]() -> Prompts & { return *m_prompts; };
    host.expand = [this](const QString &path) { return expandIfWanted(path); };
    host.lastDir = [this] { return m_lastDir; };
    host.setLastDir = [this](const QString &dir) { m_lastDir = dir; };
    m_looper = new LooperTable(ui->LP_TBV_VariableValueTable, m_undoStack, std::move(host), this);
    m_looper->setColours(toQColors(m_settings.colors));
    m_looper->setClipboardActions(ui->actionCopy, ui->actionPaste);
    connect(m_looper, &LooperTable::rowsShownChanged, this, [this] { setModified(true); });

    QAction *undo = m_undoStack->createUndoAction(this, QStringLiteral("&Undo"));
    undo->setObjectName(QStringLiteral("actionUndo"));
    undo->setShortcuts(QKeySequence::Undo);
    QAction *redo = m_undoStack->createRedoAction(this, QStringLiteral("&Redo"));
    redo->setObjectName(QStringLiteral("actionRedo"));
    // Ctrl+Y as well, as on Windows, wherever the platform's own key is another.
    QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
    // The list replaces the action's shortcuts as a whole, so the platform's keys are kept in it
    // and Ctrl+Y joins just where it is missing.
    if (!redoKeys.contains(QKeySequence(Qt::CTRL | Qt::Key_Y)))
        redoKeys.append(QKeySequence(Qt::CTRL | Qt::Key_Y));
    redo->setShortcuts(redoKeys);
    ui->menuEdit->addSeparator();
    ui->menuEdit->addAction(undo);
    ui->menuEdit->addAction(redo);
    ui->menuEdit->addSeparator();
    ui->menuEdit->addAction(m_looper->generateAction());

    connect(ui->actionCopy, &QAction::triggered, this, &Quenlor::copyCells);
    connect(ui->actionPaste, &QAction::triggered, this, &Quenlor::pasteCells);
}

void Quenlor::startFreshHistory()
{
    // Clearing drops the stored commands, so Undo cannot reach back past this point.
    m_undoStack->clear();
    m_undoStack->setClean();
    m_looper->updateEditActions();
}
