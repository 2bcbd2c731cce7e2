/*
 * Presents a loop table to Qt's views, with one column per loop and one row per table row. Texts
 * are stored loop by loop, and loops that come in whole are padded or cut to the row count, so
 * cells can be indexed directly. Changes of single texts end in dataChanged, while added and
 * removed loops are wrapped in begin and end notices that keep views and their indexes in step.
 * Which rows are hidden is kept beside the table as flags with a signal of its own; the row count
 * does not depend on it.
 */
#include "looper/loopermodel.h"

#include "study/cellpickers.h"

#include <algorithm>

LooperModel::LooperModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

int LooperModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_table.rowCount();
}

int LooperModel::columnCount(const QModelIndex &parent) const
{
    // A table without rows has no cells, whatever loops it was given.
    return parent.isValid() || m_table.rows.isEmpty() ? 0 : m_table.loopCount();
}

QString LooperModel::cell(int row, int loop) const
{
    return m_table.cell(row, loop);
}

QVariant LooperModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const int r = index.row();
    const int c = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return cell(r, c);
    case Qt::ToolTipRole: {
        const QString tip = m_table.rows.at(r).tooltip();
        // An invalid variant, not an empty string, tells the view there is no tooltip.
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    case Qt::TextAlignmentRole:
        // The parse's message rows read from the left in their first loop;
        // values and every added loop are centred.
        if (c == 0 && m_table.rows.at(r).rowKey.isEmpty())
            return {};
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    default:
        return {};
    }
}

QVariant LooperModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return QStringLiteral("Loop %1").arg(section + 1);
    // Rows without a label, the parse's messages, are numbered.
    if (section >= 0 && section < m_table.rowCount()) {
        const QString &label = m_table.rows.at(section).label;
        return label.isEmpty() ? QString::number(section + 1) : label;
    }
    return {};
}

Qt::ItemFlags LooperModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
}

bool LooperModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    // Text from an editor goes through oneLine first; callers of setCell have their text stored as
    // given.
    setCell(index.row(), index.column(), oneLine(value.toString()));
    return true;
}

void LooperModel::setTable(LoopTable table)
{
    beginResetModel();
    m_table = std::move(table);
    // The flags start over with every row shown, and only the model reset announces it. The new
    // table must be in place before this and the padding below, as both read its row count.
    m_hidden = QList<bool>(m_table.rowCount(), false);
    for (QStringList &loop : m_table.loops)
        loop = paddedLoop(loop);
    endResetModel();
}

void LooperModel::clear()
{
    setTable({});
}

void LooperModel::setCell(int row, int loop, const QString &text)
{
    if (row < 0 || loop < 0 || row >= m_table.rowCount() || loop >= m_table.loopCount())
        return;
    QString &stored = m_table.loops[loop][row];
    // An unchanged text sends no dataChanged, so writing the same value again causes no work in
    // the views.
    if (stored == text)
        return;
    stored = text;
    const QModelIndex at = index(row, loop);
    Q_EMIT dataChanged(at, at, {Qt::DisplayRole, Qt::EditRole});
}

QStringList LooperModel::paddedLoop(const QStringList &texts) const
{
    // mid() drops texts beyond the last row and the loop below adds empty ones: with 3 rows, a
    // list of 5 keeps its first 3 and a list of 1 gains 2.
    QStringList loop = texts.mid(0, m_table.rowCount());
    while (loop.size() < m_table.rowCount())
        loop.append(QString());
    return loop;
}

void LooperModel::setLoops(const QList<QStringList> &loops)
{
    const int rows = m_table.rowCount();
    const int old = m_table.loopCount();
    const int count = int(loops.size());
    // An empty list leaves the table as it is; it does not clear it.
    if (rows == 0 || count == 0)
        return;
    // The old count was read before this cut because the steps below need it. From 5 loops to 3,
    // the last 2 go and 3 are compared; from 2 to 4, 2 are compared and loops.mid(2) is appended.
    removeLoopsFrom(count);
    for (int c = 0; c < std::min(old, count); ++c) {
        // One notice per changed loop spans its first to its last differing row. If rows 1 and 4
        // differ, rows 1 to 4 are announced, and a loop without differences sends nothing.
        int first = -1;
        int last = -1;
        for (int r = 0; r < rows; ++r) {
            const QString text = loops.at(c).value(r);
            if (m_table.loops.at(c).at(r) == text)
                continue;
            m_table.loops[c][r] = text;
            if (first < 0)
                first = r;
            last = r;
        }
        if (first >= 0)
            Q_EMIT dataChanged(index(first, c), index(last, c), {Qt::DisplayRole, Qt::EditRole});
    }
    if (count > old)
        appendLoops(loops.mid(old));
}

void LooperModel::removeLoopsFrom(int loop)
{
    const int old = m_table.loopCount();
    // A negative start counts as 0 and removes all loops.
    loop = std::max(loop, 0);
    if (loop >= old)
        return;
    // Without rows columnCount() is 0, so the views know of no columns and must not be told that
    // some are removed.
    if (m_table.rows.isEmpty()) {
        m_table.loops.resize(loop);
        return;
    }
    // Qt takes the last column inclusively: cutting 5 loops from loop 3 announces columns 3 to 4.
    beginRemoveColumns({}, loop, old - 1);
    m_table.loops.resize(loop);
    endRemoveColumns();
}

void LooperModel::appendLoops(const QList<QStringList> &loops)
{
    if (loops.isEmpty() || m_table.rows.isEmpty())
        return;
    const int old = m_table.loopCount();
    // One notice for all of them: a study may bring thousands.
    beginInsertColumns({}, old, old + int(loops.size()) - 1);
    m_table.loops.reserve(old + loops.size());
    for (const QStringList &loop : loops)
        m_table.loops.append(paddedLoop(loop));
    endInsertColumns();
}

bool LooperModel::appendLoop()
{
    if (m_table.rowCount() == 0 || m_table.loopCount() == 0)
        return false;
    // The text list passed here lives inside m_table.loops. insertLoop builds its padded copy
    // before the list changes, so the reference is read while it still holds.
    insertLoop(m_table.loopCount(), m_table.loops.constLast());
    return true;
}

void LooperModel::insertLoop(int loop, const QStringList &texts)
{
    if (m_table.rowCount() == 0)
        return;
    // A position past the end appends, and a negative one inserts at the front.
    loop = std::clamp(loop, 0, m_table.loopCount());
    beginInsertColumns({}, loop, loop);
    m_table.loops.insert(loop, paddedLoop(texts));
    endInsertColumns();
}

QStringList LooperModel::takeLoop(int loop)
{
    // An empty list comes back when nothing was taken.
    if (loop < 0 || loop >= m_table.loopCount() || m_table.rowCount() == 0)
        return {};
    beginRemoveColumns({}, loop, loop);
    QStringList texts = m_table.loops.takeAt(loop);
    endRemoveColumns();
    // Headers count from the left: those after the gap read anew.
    if (loop < m_table.loopCount())
        Q_EMIT headerDataChanged(Qt::Horizontal, loop, m_table.loopCount() - 1);
    return texts;
}

void LooperModel::swapLoops(int a, int b)
{
    if (a == b || a < 0 || b < 0 || a >= m_table.loopCount() || b >= m_table.loopCount())
        return;
    // Texts change places; the columns, their widths and headers stay.
    m_table.loops.swapItemsAt(a, b);
    const int rows = m_table.rowCount();
    if (rows == 0)
        return;
    // The notice covers one rectangle, so swapping loops 1 and 4 also announces 2 and 3, although
    // their texts stay the same.
    Q_EMIT dataChanged(index(0, std::min(a, b)), index(rows - 1, std::max(a, b)),
                       {Qt::DisplayRole, Qt::EditRole});
}

bool LooperModel::isRowHidden(int row) const
{
    return row >= 0 && row < m_hidden.size() && m_hidden.at(row);
}

void LooperModel::setRowHidden(int row, bool hidden)
{
    // Setting a flag to the value it has sends no signal, which keeps a listener that sets it back
    // from looping.
    if (row < 0 || row >= m_hidden.size() || m_hidden.at(row) == hidden)
        return;
    m_hidden[row] = hidden;
    Q_EMIT rowHiddenChanged(row, hidden);
}

QList<bool> LooperModel::rowVisible() const
{
    // One entry per table row, in row order, with the stored flags inverted.
    QList<bool> visible;
    visible.reserve(m_hidden.size());
    for (const bool hidden : m_hidden)
        visible.append(!hidden);
    return visible;
}
