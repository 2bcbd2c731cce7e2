/*
 * Drives a table view whose columns are loops and whose rows are the variables of a parse, turning
 * what the user does into changes of one LooperModel. Edits of texts and loops are recorded on the
 * undo stack as commands that work on that model, and the view follows the model; stored loops and
 * the hiding of rows go to the model directly, without an undo step. After loops are added,
 * columns are fitted before rows, and in long tables the rows still to be fitted wait in a shared
 * list until scrolling or resizing brings them into view. Positions inside a block or a menu are
 * kept as plain row and column numbers, checked again before use.
 */
#include "looper/loopertable.h"

#include "main/quenlor.h"

#include "dialogs/colordialog.h"
#include "dialogs/prompts.h"
#include "dialogs/studydialog.h"
#include "looper/loopermodel.h"
#include "looper/looperview.h"
#include "study/cellpickers.h"
#include "study/tabletext.h"

#include <QAction>
#include <QClipboard>
#include <QCursor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Whatever is typed or pasted into a cell goes in as one line, as an undoable edit.
class CellEditDelegate final : public QStyledItemDelegate
{
public:
    using Edited = std::function<void(const CellChange &change)>;
    CellEditDelegate(Edited edited, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_edited(std::move(edited))
    {}

    // Does not write to the model for a line edit: the change goes to the callback, which pushes
    // it on the undo stack, and the command does the writing. Writing here as well would put the
    // text in the table behind the undo stack's back.
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        const auto *line = qobject_cast<QLineEdit *>(editor);
        // Editors that are not a line edit have no text to flatten to one line, so the base class
        // stores their value through the model's setData.
        if (!line) {
            QStyledItemDelegate::setModelData(editor, model, index);
            return;
        }
        const QString before = index.data(Qt::EditRole).toString();
        const QString after = oneLine(line->text());
        if (after != before)
            m_edited({index.row(), index.column(), before, after});
    }

private:
    Edited m_edited;
};

} // namespace

// Members are initialised in the order they are declared, so m_cellMenu must be declared before
// m_fillRight, whose action takes the menu as its parent. The menu belongs to the window, the
// model and the Generate action to this object.
LooperTable::LooperTable(QTableView *view, QUndoStack *undoStack, Host host, QWidget *window)
    : QObject(window)
    , m_view(view)
    , m_model(new LooperModel(this))
    , m_undoStack(undoStack)
    , m_host(std::move(host))
    , m_window(window)
    , m_cellMenu(new QMenu(window))
    , m_fillRight(new QAction(QStringLiteral("&Fill Right"), m_cellMenu))
    , m_generate(new QAction(QStringLiteral("&Generate Loops..."), this))
{
    // Must come before the connection to selectionModel() further down: setModel gives the view a
    // new selection model, and a connection made to the earlier one would never fire for this
    // table.
    m_view->setModel(m_model);
    // Rows shown or hidden follow the model, which the state files read.
    connect(m_model, &LooperModel::rowHiddenChanged, m_view, &QTableView::setRowHidden);
    // The view does not take ownership of a delegate, so it is made the parent here, which deletes
    // it with the view.
    m_view->setItemDelegate(new CellEditDelegate(
        [this](const CellChange &change) { push({change}, QStringLiteral("Edit Cell")); }, m_view));
    new CutCellTips(*m_view);
    m_view->installEventFilter(this);
    // Both objects are watched because key presses arrive at the view itself, while the resize
    // that uncovers more rows arrives at its viewport.
    m_view->viewport()->installEventFilter(this);
    connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this, &LooperTable::fitShownRows);
    // The list holds row numbers of the table being replaced; after a reset they would point at
    // unrelated rows or past the end.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { m_unfitted.clear(); });

    const std::pair<const char *, int> entries[] = {
        {".. Select File Name", 2},      {".. Select File Full Name", 3}, {".. Select File Full Path", 4},
        {".. Select Directory Name", 5}, {".. Select Directory Path", 6}, {".. Select Color", 7},
    };
    for (const auto &[text, kind] : entries) {
        auto *action = new QAction(QString::fromLatin1(text), m_cellMenu);
        action->setData(kind);
        m_cellMenu->addAction(action);
        // Entries are told apart by the picker kind in their data, not by their text.
        connect(action, &QAction::triggered, this, [this, action] { pick(action->data().toInt()); });
    }
    m_fillRight->setObjectName(QStringLiteral("actionFillRight"));
    connect(m_fillRight, &QAction::triggered, this, &LooperTable::fillRight);
    m_generate->setObjectName(QStringLiteral("actionGenerateLoops"));
    m_generate->setToolTip(QStringLiteral("Make loops from lists and ranges of values"));
    // Stays off until updateEditActions finds a table that has cells and at least one row with a
    // key.
    m_generate->setEnabled(false);
    connect(m_generate, &QAction::triggered, this, &LooperTable::generateLoops);
    m_cellMenu->addSeparator();
    m_cellMenu->addAction(m_fillRight);
    m_cellMenu->addAction(m_generate);

    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &LooperTable::updateEditActions);
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &LooperTable::updateEditActions);
}

// Defined here, where ColorDialog is a complete type, since destroying m_colorDialog needs its
// destructor.
LooperTable::~LooperTable() = default;

// Either action may be null, as updateEditActions tests both before use. Their enabled state is
// brought up to date at once, without waiting for the next selection or clipboard change.
void LooperTable::setClipboardActions(QAction *copy, QAction *paste)
{
    m_copy = copy;
    m_paste = paste;
    updateEditActions();
}

// Until this has been called there is no colour dialog, and picking a colour does nothing. A later
// call replaces the dialog along with its colours.
void LooperTable::setColours(const QMap<QString, QColor> &colours)
{
    m_colorDialog = std::make_unique<ColorDialog>(colours);
}

// Replaces the whole table and forgets the study kept for the old loops. A table in which no row
// has a key gets its label sections resized and nothing more: no curve rows are switched and no
// columns or rows are fitted.
void LooperTable::showRows(const QList<TableRow> &rows, bool curvesShown)
{
    QHeaderView *labels = m_view->verticalHeader();
    // The end of the last call left the label header's fitted width as its minimum; without this
    // reset, shorter labels could not make it narrower again.
    labels->setMinimumWidth(1);
    m_model->setTable(loopTableFor(rows));
    m_study = {};
    m_view->horizontalHeader()->show();
    if (!hasValues()) {
        labels->resizeSections(QHeaderView::ResizeToContents);
        return;
    }
    labels->show();
    showCurveRows(curvesShown);
    // Columns first: rows fitted to a column that then widens stay too tall.
    fitLoopColumns(*m_view);
    fitRows();
    // From here on the labels cannot become narrower than they are for this table.
    labels->setMinimumWidth(labels->width());
}

// The study goes with the loops it produced, so the next Generate Loops starts from an empty
// definition. Both headers are hidden; showRows brings back the horizontal one each time, the
// vertical one just for tables with values.
void LooperTable::clear()
{
    m_model->clear();
    m_study = {};
    m_view->horizontalHeader()->hide();
    m_view->verticalHeader()->hide();
}

bool LooperTable::hasCells() const
{
    return m_model->rowCount() > 0 && m_model->columnCount() > 0;
}

// One row with a key is enough. Rows with an empty key do not count, so a table can have rows and
// cells and still have no values.
bool LooperTable::hasValues() const
{
    const QList<TableRow> &rows = m_model->table().rows;
    return std::any_of(rows.cbegin(), rows.cend(), [](const TableRow &row) { return !row.rowKey.isEmpty(); });
}

// Either empty, when no row has a key, or one entry per row from the top, with empty keys kept in
// place so that an index in the list is also the row number.
QStringList LooperTable::rowKeys() const
{
    QStringList keys;
    if (!hasValues())
        return keys;
    keys.reserve(m_model->rowCount());
    for (const TableRow &row : m_model->table().rows)
        keys.append(row.rowKey);
    return keys;
}

// Flags are matched to rows by position. With 3 flags for 5 rows, rows 3 and 4 keep their state;
// flags beyond the last row are ignored.
void LooperTable::setRowsVisible(const QList<bool> &visible)
{
    for (int r = 0; r < visible.size() && r < m_model->rowCount(); ++r)
        m_model->setRowHidden(r, !visible.at(r));
}

bool LooperTable::showCurveRows(bool shown)
{
    const QList<TableRow> &rows = m_model->table().rows;
    for (int r = 0; r < rows.size(); ++r)
        if (isCurveRowKey(rows.at(r).rowKey))
            m_model->setRowHidden(r, !shown);
    return true;
}

// Works on a copy of the table, then hands the finished loops to the model in one go. Nothing is
// pushed on the undo stack, so the filling cannot be undone from there.
void LooperTable::fillLoops(const QList<QStringList> &stored)
{
    LoopTable filled = m_model->table();
    ::fillLoops(filled, stored);
    // Counted before setLoops, since afterwards the model has the new number. With the number
    // unchanged, widths, heights and focus are left as they are.
    const int before = m_model->table().loopCount();
    m_model->setLoops(filled.loops);
    if (filled.loopCount() == before)
        return;
    fitLoopColumns(*m_view);
    fitRows();
    m_view->setFocus();
}

// Up to 500 rows are fitted at once. Beyond that, just about one screenful is fitted now and the
// rest is left in m_unfitted for fitShownRows, so that a long table need not be laid out whole.
void LooperTable::fitRows()
{
    // Short tables are fitted whole, as the header itself would fit them.
    constexpr int fittedWhole = 500;
    const int rows = m_model->rowCount();
    if (rows <= fittedWhole) {
        m_unfitted.clear();
        fitRowHeights(*m_view);
        return;
    }
    // rowAt gives -1 when no row lies at the top edge; the fitting then starts at row 0.
    const int first = std::max(0, m_view->rowAt(0));
    // Dividing by the smallest row height gives the most rows that could fit: a viewport 600 high
    // with a minimum of 20 gives 30, so from row 100 the range is 100 to 130. The lower bound of 1
    // keeps the division valid when the minimum is 0.
    const int onScreen =
        m_view->viewport()->height() / std::max(1, m_view->verticalHeader()->minimumSectionSize());
    m_unfitted = fitRowHeights(*m_view, first, std::min(rows - 1, first + onScreen));
    fitShownRows();
}

// Runs after fitRows, on scrolling and on a viewport resize. It fits the waiting rows now in view
// and takes them off the list, so no row is fitted from it twice.
void LooperTable::fitShownRows()
{
    // Each fitted row may make room for or push out the next: a few rounds.
    for (int round = 0; round < 4 && !m_unfitted.isEmpty(); ++round) {
        const int first = m_view->rowAt(0);
        if (first < 0)
            return;
        int last = m_view->rowAt(m_view->viewport()->height() - 1);
        // No row at the bottom edge means the table ends above it, so the range runs to the last
        // row.
        if (last < 0)
            last = m_model->rowCount() - 1;
        // The binary searches rely on m_unfitted being in ascending order. With 3, 8, 12, 40
        // waiting and rows 8 to 20 in view, 8 and 12 are fitted and 3 and 40 stay.
        const auto begin = std::lower_bound(m_unfitted.begin(), m_unfitted.end(), first);
        const auto end = std::upper_bound(begin, m_unfitted.end(), last);
        if (begin == end)
            return;
        fitRowsNeedingLayout(*m_view, QList<int>(begin, end));
        m_unfitted.erase(begin, end);
    }
}

QModelIndex LooperTable::selectedCell() const
{
    const QModelIndexList selected = m_view->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? QModelIndex() : selected.constFirst();
}

// Selected cells of visible rows (hidden ones are never reported by the view).
QList<QModelIndex> LooperTable::selectedCells() const
{
    QModelIndexList cells = m_view->selectionModel()->selectedIndexes();
    // Sorted by column first, so the first cell lies in the leftmost selected column and the last
    // in the rightmost; copy and fillRight depend on this. Rows get no such promise: row 4 of
    // column 1 comes before row 0 of column 2.
    std::sort(cells.begin(), cells.end(), [](const QModelIndex &a, const QModelIndex &b) {
        return a.column() != b.column() ? a.column() < b.column() : a.row() < b.row();
    });
    return cells;
}

void LooperTable::selectOnly(int row, int column)
{
    // Moving and removing must leave exactly this cell selected, or none at
    // all when it lies outside the table.
    m_view->selectionModel()->setCurrentIndex(m_model->index(row, column),
                                              QItemSelectionModel::ClearAndSelect);
}

// Builds one range for each run of shown rows, so hidden rows inside the block are not selected.
// Rows 0 to 5 with 2 and 3 hidden give the ranges 0 to 1 and 4 to 5.
QItemSelection LooperTable::shownBlock(int top, int left, int bottom, int right) const
{
    QItemSelection block;
    int first = -1;
    // Goes one step past the bottom, where a row counts as not shown, so that a run reaching the
    // last row is closed too.
    for (int r = top; r <= bottom + 1; ++r) {
        const bool shown = r <= bottom && !m_view->isRowHidden(r);
        if (shown && first < 0)
            first = r;
        if (!shown && first >= 0) {
            block.select(m_model->index(first, left), m_model->index(r - 1, right));
            first = -1;
        }
    }
    return block;
}

void LooperTable::addLoop()
{
    if (!m_model->appendLoop())
        return;
    // The loop is already in the model at this point, whereas the other edits here leave the model
    // alone until their command is pushed.
    m_undoStack->push(new AddLoopCommand(m_model, QStringLiteral("Add Loop"), true));
    updateEditActions();
    // As wide as its values, as a loaded loop is.
    fitLoopColumns(*m_view, m_model->columnCount() - 1);
    fitRows();
    m_view->setFocus();
}

void LooperTable::removeLoop()
{
    // A one-row table loses loops like any other: only the last loop stays.
    if (m_model->columnCount() <= 1)
        return;
    const QModelIndex cell = selectedCell();
    if (!cell.isValid()) {
        m_view->setFocus();
        return;
    }
    // Taken out of the index before the push, because an index is not valid for use once the
    // model's columns have changed.
    const int row = cell.row();
    const int column = cell.column();
    m_undoStack->push(new RemoveLoopCommand(m_model, column, QStringLiteral("Remove Loop")));
    updateEditActions();
    // The loop that moved into the gap becomes selected. With 3 loops, removing column 1 selects
    // what was column 2; removing column 2 leaves nothing there to select.
    selectOnly(row, column);
    m_view->setFocus();
}

// Swaps the selected loop with the one `step` columns away, a negative step going left. Loops in
// between would stay where they are. A target outside the table changes nothing.
void LooperTable::moveLoop(int step)
{
    if (m_model->columnCount() <= 1 || m_model->rowCount() == 0) {
        m_view->setFocus();
        return;
    }
    const QModelIndex cell = selectedCell();
    if (!cell.isValid())
        return;
    const int column = cell.column();
    const int target = column + step;
    if (target < 0 || target >= m_model->columnCount()) {
        m_view->setFocus();
        return;
    }
    // Texts change places, tooltips being the row's; the headers keep
    // reading Loop 1 to Loop n.
    if (m_model->loops().at(column) != m_model->loops().at(target)) {
        m_undoStack->push(new SwapLoopsCommand(m_model, column, target, QStringLiteral("Move Loop")));
        updateEditActions();
    }
    // Done even when both loops hold the same texts and no command was pushed, so the selection
    // moves in either case.
    selectOnly(cell.row(), target);
    m_view->setFocus();
}

// Returns true when at least one row changed its state. The signal goes out once after all rows
// are set, not per row, and the choice is not an undo step.
bool LooperTable::chooseRows()
{
    if (!hasCells()) {
        m_view->setFocus();
        return false;
    }

    QDialog dialog(m_window);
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

    const int rows = m_model->rowCount();
    // The parse's messages have no label, and are listed as such.
    for (int r = 0; r < rows; ++r)
        list->addItem(m_model->row(r).label);
    for (int r = 0; r < rows; ++r)
        if (!m_model->isRowHidden(r))
            list->setCurrentRow(r, QItemSelectionModel::Select);

    connect(selectAll, &QPushButton::clicked, list, &QListWidget::selectAll);
    connect(clearAll, &QPushButton::clicked, list, &QListWidget::clearSelection);
    connect(answer, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(answer, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    if (prompts().exec(dialog) != QDialog::Accepted)
        return false;
    bool changed = false;
    // Bounded by both counts, since the model is asked again after the dialog has closed.
    for (int r = 0; r < list->count() && r < m_model->rowCount(); ++r) {
        const bool hide = !list->item(r)->isSelected();
        if (m_model->isRowHidden(r) != hide) {
            m_model->setRowHidden(r, hide);
            changed = true;
        }
    }
    if (changed)
        Q_EMIT rowsShownChanged();
    return changed;
}

// `at` is in viewport coordinates, as indexAt expects. The cell is remembered as numbers, which
// pick can check against the table's size when an entry is triggered.
void LooperTable::showCellMenu(const QPoint &at)
{
    const QModelIndex index = m_view->indexAt(at);
    if (!index.isValid())
        return;
    m_menuRow = index.row();
    m_menuColumn = index.column();
    m_cellMenu->exec(QCursor::pos());
}

void LooperTable::pick(int kind)
{
    // The table may have changed since the menu was opened on this cell.
    if (m_menuRow < 0 || m_menuColumn < 0 || m_menuRow >= m_model->rowCount() ||
        m_menuColumn >= m_model->columnCount())
        return;
    const int row = m_menuRow;
    const int column = m_menuColumn;
    // A cancelled colour leaves the cell untouched, unlike a cancelled file or directory below.
    if (kind == int(PickerKind::Color)) {
        if (m_colorDialog && prompts().exec(*m_colorDialog) == QDialog::Accepted)
            setCellText(row, column, oneLine(m_colorDialog->selectedName()), QStringLiteral("Pick Colour"));
        return;
    }
    QString text = m_model->cell(row, column);
    const std::optional<PickerQuestion> question = pickerQuestion(kind, text, m_host.lastDir());
    if (!question)
        return;
    const QString chosen =
        question->directory
            ? prompts().existingDirectory(m_window, question->caption, question->startDir)
            : prompts().openFileName(m_window, question->caption, question->startDir, question->filter);
    // A name with a line break cannot be a value: the cell keeps its text.
    if (!chosen.isEmpty() && isOneLine(chosen)) {
        const PickedValue picked = pickedValue(kind, chosen);
        text = picked.text;
        // Handed to the host, whose lastDir() goes into the question of the next pick.
        m_host.setLastDir(picked.lastDirectory);
    }
    // A cancelled pick still expands the cell's own text.
    setCellText(row, column, m_host.expand(text), QStringLiteral("Pick Value"));
}

bool LooperTable::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view->viewport() && event->type() == QEvent::Resize && !m_unfitted.isEmpty())
        fitShownRows();
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // An open cell editor keeps its own Delete key; this one comes without one.
        if (key->key() == Qt::Key_Delete) {
            clearCells();
            return true;
        }
        // The keypad flag is masked out so that Home and End on the keypad work too. The remaining
        // modifiers must be exactly Ctrl and Shift; with Alt added, the key goes on to the view.
        const Qt::KeyboardModifiers toCorner = Qt::ControlModifier | Qt::ShiftModifier;
        if ((key->key() == Qt::Key_End || key->key() == Qt::Key_Home) &&
            (key->modifiers() & ~Qt::KeypadModifier) == toCorner) {
            selectToCorner(key->key() == Qt::Key_End);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// Selects from the current cell to a corner. The corner row is found by walking inwards past
// hidden rows: with 10 rows and 8 and 9 hidden, the last corner is in row 7. If all rows are
// hidden, nothing happens.
void LooperTable::selectToCorner(bool last)
{
    const int rows = m_model->rowCount();
    const int columns = m_model->columnCount();
    if (rows == 0 || columns == 0)
        return;
    // The corner is the first or last shown cell, as spreadsheets have it.
    int row = last ? rows - 1 : 0;
    const int step = last ? -1 : 1;
    while (row >= 0 && row < rows && m_view->isRowHidden(row))
        row += step;
    if (row < 0 || row >= rows)
        return;
    const QModelIndex corner = m_model->index(row, last ? columns - 1 : 0);
    // Without a current cell the corner is its own anchor, and it alone gets selected.
    const QModelIndex anchor = m_view->currentIndex().isValid() ? m_view->currentIndex() : corner;
    const QItemSelection block =
        shownBlock(std::min(anchor.row(), corner.row()), std::min(anchor.column(), corner.column()),
                   std::max(anchor.row(), corner.row()), std::max(anchor.column(), corner.column()));
    // The cell the selection started from stays current.
    m_view->selectionModel()->select(block, QItemSelectionModel::ClearAndSelect);
    m_view->scrollTo(corner);
}

// Called when the selection or the clipboard changes, and directly after commands that add,
// remove, move or replace loops, since those can change what is possible without either signal.
void LooperTable::updateEditActions()
{
    const bool cells = hasCells();
    if (m_copy)
        m_copy->setEnabled(cells && m_view->selectionModel()->hasSelection());
    if (m_paste)
        m_paste->setEnabled(cells && !QGuiApplication::clipboard()->text().isEmpty());
    m_generate->setEnabled(cells && hasValues());
}

// The common way to the undo stack for changes of single cells. Changes that change nothing are
// dropped first: clearing three cells of which one is empty makes a command with two, and clearing
// empty cells makes no undo step.
void LooperTable::push(QList<CellChange> changes, const QString &text)
{
    changes.removeIf([](const CellChange &c) { return c.before == c.after; });
    if (changes.isEmpty())
        return;
    m_undoStack->push(new EditCellsCommand(m_model, std::move(changes), text));
}

// Reads the old text from the model at the time of the call, so the model must not have been
// changed yet.
void LooperTable::setCellText(int row, int column, const QString &text, const QString &what)
{
    push({{row, column, m_model->cell(row, column), text}}, what);
}

// With row 0 of column 1 and row 2 of column 2 selected, the block is rows 0 to 2 by columns 1 to
// 2: six cells, four of them empty.
void LooperTable::copy()
{
    const QModelIndexList cells = selectedCells();
    if (cells.isEmpty())
        return;
    // Start values beyond both ends, so the first cell sets top and bottom. Rows need this search
    // because the cells are sorted by column.
    int top = m_model->rowCount();
    int bottom = -1;
    for (const QModelIndex &cell : cells) {
        top = std::min(top, cell.row());
        bottom = std::max(bottom, cell.row());
    }
    const int left = cells.constFirst().column();
    const int right = cells.constLast().column();
    // The smallest block holding the selection; cells in it that are not
    // selected go out empty, hidden rows not at all.
    const QItemSelectionModel *selection = m_view->selectionModel();
    QList<QStringList> lines;
    for (int r = top; r <= bottom; ++r) {
        if (m_view->isRowHidden(r))
            continue;
        QStringList line;
        for (int c = left; c <= right; ++c)
            line.append(selection->isSelected(m_model->index(r, c)) ? m_model->cell(r, c) : QString());
        lines.append(line);
    }
    QGuiApplication::clipboard()->setText(tsvText(lines));
}

// Puts the clipboard's block at the current cell, or at the top left without one. The new loops
// are worked out in full before the model is touched, so an error leaves the table as it was.
void LooperTable::paste()
{
    if (!hasCells())
        return;
    const QList<QStringList> block = parseTsv(QGuiApplication::clipboard()->text());
    if (block.isEmpty())
        return;
    const QModelIndex current = m_view->currentIndex();
    const int row = current.isValid() ? current.row() : 0;
    const int column = current.isValid() ? current.column() : 0;
    QList<bool> hidden;
    for (int r = 0; r < m_model->rowCount(); ++r)
        hidden.append(m_view->isRowHidden(r));

    const QList<QStringList> &before = m_model->loops();
    // `before` refers to the model's own list and changes with the push below, so the old number
    // is kept separately for showChangedCells.
    const int loopsBefore = int(before.size());
    const PasteResult pasted = pastedLoops(before, hidden, block, row, column, maxStudyCells);
    if (!pasted.error.isEmpty()) {
        Message m;
        m.icon = QMessageBox::Warning;
        m.title = QStringLiteral("Paste to Table");
        m.text = pasted.error;
        prompts().message(m);
        return;
    }
    if (pasted.loops != before) {
        m_undoStack->push(new ChangeLoopsCommand(m_model, before, pasted.loops, QStringLiteral("Paste")));
        updateEditActions();
    }
    // The pasted cells are selected even if their texts were already there and no command was
    // pushed.
    if (!pasted.rows.isEmpty() && pasted.width > 0)
        showChangedCells(pasted.rows.constFirst(), column, pasted.rows.constLast(), column + pasted.width - 1,
                         loopsBefore);
    if (pasted.rowsLeftOut > 0) {
        Message m;
        m.icon = QMessageBox::Information;
        m.title = QStringLiteral("Paste to Table");
        m.text = pasted.rowsLeftOut == 1
                     ? QStringLiteral("1 pasted row is beyond the table's last row and was left out.")
                     : QStringLiteral("%1 pasted rows are beyond the table's last row and were left out.")
                           .arg(pasted.rowsLeftOut);
        prompts().message(m);
    }
}

void LooperTable::clearCells()
{
    QList<CellChange> changes;
    for (const QModelIndex &cell : selectedCells())
        changes.append({cell.row(), cell.column(), m_model->cell(cell.row(), cell.column()), QString()});
    push(changes, QStringLiteral("Clear Cells"));
}

// The source is the leftmost column of the whole selection, read in each cell's own row. With
// column 1 selected in row 0 and column 3 in row 1, the latter takes the text from column 1 of row
// 1, selected or not.
void LooperTable::fillRight()
{
    const QModelIndexList cells = selectedCells();
    if (cells.isEmpty())
        return;
    const int first = cells.constFirst().column();
    QList<CellChange> changes;
    for (const QModelIndex &cell : cells)
        if (cell.column() != first)
            changes.append({cell.row(), cell.column(), m_model->cell(cell.row(), cell.column()),
                            m_model->cell(cell.row(), first)});
    push(changes, QStringLiteral("Fill Right"));
}

// Offers the shown rows to the study dialog and joins its plan to the present loops, or replaces
// them. Nothing changes if the dialog is cancelled or its plan is not ok.
void LooperTable::generateLoops()
{
    if (!hasCells() || !hasValues())
        return;
    const QList<QStringList> &before = m_model->loops();
    QList<StudyDialog::Row> rows;
    QSet<int> hidden;
    for (int r = 0; r < m_model->rowCount(); ++r) {
        if (m_view->isRowHidden(r)) {
            hidden.insert(r);
            continue;
        }
        // Carries the row's number in the table, which differs from its place in this list as soon
        // as a row above it is hidden.
        rows.append({r, m_model->headerData(r, Qt::Vertical).toString()});
    }
    StudyDialog dialog(rows, before.constFirst(), int(before.size()), m_window);
    dialog.setKeptLoops(before);
    if (const auto *window = qobject_cast<const Quenlor *>(m_window))
        dialog.setSession(window->session());
    dialog.setDefinition(m_study);
    if (prompts().exec(dialog) != QDialog::Accepted || !dialog.plan().ok())
        return;
    // A sampled study is kept with its loops; loops that replace them end it.
    if (dialog.plan().sampled())
        m_study = dialog.definition();
    else if (dialog.replace())
        m_study = {};
    // The last argument is the first column to show as changed: 0 when loops are replaced,
    // otherwise the old count. Adding 4 loops to 3 gives 3, and columns 3 to 6 end up selected.
    changeLoops(loopsWithStudy(before, dialog.plan(), dialog.replace(), hidden),
                QStringLiteral("Generate Loops"), dialog.replace() ? 0 : int(before.size()));
}

void LooperTable::changeLoops(const QList<QStringList> &after, const QString &text, int firstChanged)
{
    // A copy, not a reference, so it still holds the old loops after the command has changed the
    // model.
    const QList<QStringList> before = m_model->loops();
    if (after != before) {
        m_undoStack->push(new ChangeLoopsCommand(m_model, before, after, text));
        updateEditActions();
    }
    if (after.size() > firstChanged)
        showChangedCells(0, firstChanged, m_model->rowCount() - 1, int(after.size()) - 1, firstChanged);
}

void LooperTable::showChangedCells(int top, int left, int bottom, int right, int firstNewLoop)
{
    // Fits just the columns from firstNewLoop on. A paste that grows 5 loops to 7 fits columns 5
    // and 6; one that stays inside the 5 has nothing new and keeps all widths and heights.
    if (firstNewLoop < m_model->columnCount()) {
        // New loops as wide as their values, as loaded ones are; rows after
        // columns, so none stays taller than its widened cells need.
        fitLoopColumns(*m_view, firstNewLoop);
        fitRows();
    }
    const QModelIndex topLeft = m_model->index(top, left);
    const QModelIndex bottomRight = m_model->index(bottom, right);
    if (!topLeft.isValid() || !bottomRight.isValid())
        return;
    // Makes the top left cell current without selecting it, so that the selection comes from
    // shownBlock alone and leaves out hidden rows.
    m_view->selectionModel()->setCurrentIndex(topLeft, QItemSelectionModel::NoUpdate);
    m_view->selectionModel()->select(shownBlock(top, left, bottom, right),
                                     QItemSelectionModel::ClearAndSelect);
    m_view->scrollTo(topLeft);
}
