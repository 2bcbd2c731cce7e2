#pragma once

#include "looper/loopercommands.h"
#include "study/looper.h"
#include "study/studydefinition.h"

#include <QColor>
#include <QMap>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class ColorDialog;
class LooperModel;
class Prompts;
class QAction;
class QItemSelection;
class QMenu;
class QPoint;
class QTableView;
class QUndoStack;
class QWidget;

// The Looper Table at work: the view on its model, the table's actions and
// everything they do to the loops. The window places the actions and tells
// it what it needs from outside (questions, mapped drives, the last folder).
class LooperTable final : public QObject
{
    Q_OBJECT

public:
    struct Host
    {
        std::function<Prompts &()> prompts;
        // A picked path as the window's options want it written.
        std::function<QString(const QString &)> expand;
        // Where pickers start; a pick moves it.
        std::function<QString()> lastDir;
        std::function<void(const QString &)> setLastDir;
    };

    LooperTable(QTableView *view, QUndoStack *undoStack, Host host, QWidget *window);
    ~LooperTable() override;

    LooperModel *model() const { return m_model; }
    QTableView *view() const { return m_view; }
    QMenu *cellMenu() const { return m_cellMenu; }
    QAction *fillRightAction() const { return m_fillRight; }
    QAction *generateAction() const { return m_generate; }
    // Copy and Paste live in the form; their enabling follows the table.
    void setClipboardActions(QAction *copy, QAction *paste);
    void setColours(const QMap<QString, QColor> &colours);

    // A parse's rows with their values as the one loop; curve rows shown or not.
    void showRows(const QList<TableRow> &rows, bool curvesShown);
    void clear();
    // Stored loops into the table by the rule of fillLoops, fitted as loaded loops are.
    void fillLoops(const QList<QStringList> &stored);
    bool hasCells() const;
    // The rows hold values of the session, not its messages.
    bool hasValues() const;
    QStringList rowKeys() const;
    void setRowsVisible(const QList<bool> &visible);
    // False when nothing was to change.
    bool showCurveRows(bool shown);

    void addLoop();
    void removeLoop();
    // Left (-1) or right (+1): the selected loop swaps with its neighbour.
    void moveLoop(int step);
    // Show/Hide Rows; true when rows were shown or hidden.
    bool chooseRows();
    void showCellMenu(const QPoint &at);
    void pick(int kind);
    void copy();
    void paste();
    void clearCells();
    void fillRight();
    void generateLoops();
    // The loops as `after` has them, in one step of the undo stack; the
    // loops from `firstChanged` on fitted to their values and selected.
    void changeLoops(const QList<QStringList> &after, const QString &text, int firstChanged);
    // The sampled study the loops came from, which Generate Loops opens on.
    const StudyDefinition &study() const { return m_study; }
    void setStudy(const StudyDefinition &study) { m_study = study; }
    // Ctrl+Shift+End and Ctrl+Shift+Home: the selection from the current
    // cell to the last or first shown cell.
    void selectToCorner(bool last);
    void updateEditActions();
    // Heights for the rows as they are now; see fitRowHeights. A long
    // table's rows that need their text laid out are fitted once on screen.
    void fitRows();

Q_SIGNALS:
    // Rows shown or hidden by the user, which the undo stack does not hold.
    void rowsShownChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void push(QList<CellChange> changes, const QString &text);
    void setCellText(int row, int column, const QString &text, const QString &what);
    // After a paste or a study: loops from firstNewLoop on fitted to their
    // values, the changed block selected with its first cell current.
    void showChangedCells(int top, int left, int bottom, int right, int firstNewLoop);
    QItemSelection shownBlock(int top, int left, int bottom, int right) const;
    QList<QModelIndex> selectedCells() const;
    QModelIndex selectedCell() const;
    void selectOnly(int row, int column);
    Prompts &prompts() const { return m_host.prompts(); }
    // The rows waiting to be fitted that are now on screen.
    void fitShownRows();

    QTableView *m_view;
    LooperModel *m_model;
    QUndoStack *m_undoStack;
    Host m_host;
    QWidget *m_window;
    QMenu *m_cellMenu;
    QAction *m_fillRight;
    QAction *m_generate;
    QAction *m_copy = nullptr;
    QAction *m_paste = nullptr;
    // Kept for the whole session so the last pick is still ticked next time.
    std::unique_ptr<ColorDialog> m_colorDialog;
    // Rows whose height waits until they are shown, top to bottom.
    QList<int> m_unfitted;
    StudyDefinition m_study;
    int m_menuRow = -1;
    int m_menuColumn = -1;
};
