#include "looper/looperview.h"

#include <QApplication>
#include <QHash>
#include <QHeaderView>
#include <QHelpEvent>
#include <QStyle>
#include <QTableView>
#include <QToolTip>

#include <algorithm>

namespace {

// About forty average characters: wide values are cut, not the loops beside them.
int widestColumn(const QTableView &table)
{
    return table.fontMetrics().averageCharWidth() * 40;
}

// The shown rows a column's width is measured by, as the view's own
// sizeHintForColumn takes them: from the first row on screen down, then up,
// as many as the header's precision allows.
QList<int> measuredRows(const QTableView &table)
{
    const QHeaderView *rows = table.verticalHeader();
    const int count = table.model()->rowCount();
    const int precision = table.horizontalHeader()->resizeContentsPrecision();
    const int top = table.isVisible() ? std::max(0, rows->visualIndexAt(0)) : 0;
    QList<int> measured;
    const auto take = [&](int visual) {
        const int row = rows->logicalIndex(visual);
        if (!rows->isSectionHidden(row))
            measured.append(row);
        return precision <= 0 || measured.size() < precision;
    };
    for (int v = top; v < count; ++v)
        if (!take(v))
            return measured;
    for (int v = top - 1; v >= 0; --v)
        if (!take(v))
            break;
    return measured;
}

} // namespace

void fitLoopColumns(QTableView &table, int first)
{
    const QAbstractItemModel *model = table.model();
    if (!model)
        return;
    QHeaderView *header = table.horizontalHeader();
    const int columns = model->columnCount();
    first = std::max(first, 0);
    if (first >= columns)
        return;
    table.ensurePolished();
    const int widest = widestColumn(table);
    const int narrowest = header->defaultSectionSize();
    const QList<int> rows = measuredRows(table);
    // A cell's width hint depends on its text alone here: the cells share
    // one font and have no icons.
    QHash<QString, int> widthOf;
    const auto width = [&](const QModelIndex &index) {
        const QString text = index.data().toString();
        const auto known = widthOf.constFind(text);
        if (known != widthOf.constEnd())
            return known.value();
        const int hint = table.sizeHintForIndex(index).width();
        widthOf.insert(text, hint);
        return hint;
    };
    QList<int> widths;
    widths.reserve(columns - first);
    for (int c = first; c < columns; ++c) {
        int values = 0;
        for (const int r : rows)
            values = std::max(values, width(model->index(r, c)));
        if (table.showGrid())
            values += 1;
        const int wanted = std::max(values, header->sectionSizeHint(c));
        widths.append(std::clamp(wanted, narrowest, std::max(narrowest, widest)));
    }
    // One size at a time, without the header working out where each one lies.
    const bool updates = header->updatesEnabled();
    header->setUpdatesEnabled(false);
    for (int c = first; c < columns; ++c)
        header->resizeSection(c, widths.at(c - first));
    header->setUpdatesEnabled(updates);
    header->viewport()->update();
}

CutCellTips::CutCellTips(QTableView &table)
    : QObject(&table)
    , m_table(table)
{
    table.viewport()->installEventFilter(this);
}

bool CutCellTips::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ToolTip || watched != m_table.viewport())
        return false;
    const auto *help = static_cast<QHelpEvent *>(event);
    const QModelIndex index = m_table.indexAt(help->pos());
    if (!index.isValid())
        return false;
    const QString text = index.data().toString();
    if (text.isEmpty())
        return false;
    const int room = m_table.visualRect(index).width() - 8;
    if (m_table.fontMetrics().horizontalAdvance(text) <= room)
        return false;
    QString tip = text.toHtmlEscaped();
    const QString own = index.data(Qt::ToolTipRole).toString();
    if (!own.isEmpty())
        tip += QStringLiteral("<hr/>") + own;
    QToolTip::showText(help->globalPos(), tip, m_table.viewport(), m_table.visualRect(index));
    return true;
}

namespace {

// Printable ASCII on one line: laid out in the view's own font, its height is
// that of any other such text.
bool plainText(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    return true;
}

// Widths of the printable ASCII characters, to tell without shaping whether a
// text stays well inside its column.
class AsciiWidths
{
public:
    explicit AsciiWidths(const QFontMetrics &metrics)
    {
        for (char16_t c = 0x20; c <= 0x7e; ++c)
            m_width[c - 0x20] = metrics.horizontalAdvance(QChar(c));
    }
    // Each character's advance, rounded, plus a pixel for rounding and kerning.
    int atMost(const QString &text) const
    {
        int width = 0;
        for (const QChar c : text)
            width += m_width[c.unicode() - 0x20] + 1;
        return width;
    }

private:
    int m_width[0x7f - 0x20] = {};
};

bool plainCell(const QModelIndex &index, const AsciiWidths &widths, int lineWidth)
{
    for (int role :
         {int(Qt::FontRole), int(Qt::DecorationRole), int(Qt::CheckStateRole), int(Qt::SizeHintRole)})
        if (index.data(role).isValid())
            return false;
    const QString text = index.data().toString();
    if (text.isEmpty() || !plainText(text))
        return false;
    // Well inside the column, so it cannot wrap.
    constexpr int slack = 4;
    return widths.atMost(text) + slack <= lineWidth;
}

bool plainLabel(const QAbstractItemModel &model, int row)
{
    for (int role : {int(Qt::FontRole), int(Qt::DecorationRole), int(Qt::SizeHintRole)})
        if (model.headerData(row, Qt::Vertical, role).isValid())
            return false;
    return plainText(model.headerData(row, Qt::Vertical).toString());
}

} // namespace

namespace {

int boundedHeight(const QHeaderView &header, int hint)
{
    return std::clamp(hint, header.minimumSectionSize(), header.maximumSectionSize());
}

int rowHint(const QTableView &table, int row)
{
    // Public only through the base class.
    const int cells = static_cast<const QAbstractItemView &>(table).sizeHintForRow(row);
    return boundedHeight(*table.verticalHeader(),
                         std::max(cells, table.verticalHeader()->sectionSizeHint(row)));
}

} // namespace

void fitRowsNeedingLayout(QTableView &table, const QList<int> &rows)
{
    QHeaderView *header = table.verticalHeader();
    for (const int r : rows)
        if (r >= 0 && r < header->count() && !header->isSectionHidden(r))
            header->resizeSection(r, rowHint(table, r));
}

QList<int> fitRowHeights(QTableView &table, int first, int last)
{
    const QAbstractItemModel *model = table.model();
    if (!model)
        return {};
    QHeaderView *header = table.verticalHeader();
    const int rows = model->rowCount();
    const int columns = model->columnCount();
    const QHeaderView::ResizeMode mode = rows > 0 ? header->sectionResizeMode(0) : QHeaderView::Interactive;
    // Anything the short cut does not account for takes the long way.
    // Item rules of a style sheet may give cells a font of their own.
    const bool itemRules = table.styleSheet().contains(QLatin1String("item")) ||
                           qApp->styleSheet().contains(QLatin1String("item"));
    const bool plainSetUp = columns > 0 && !itemRules && table.wordWrap() && !header->stretchLastSection() &&
                            !header->isSortIndicatorShown() &&
                            !(header->defaultAlignment() & Qt::TextWordWrap) &&
                            (mode == QHeaderView::Interactive || mode == QHeaderView::Fixed);
    if (!plainSetUp) {
        header->resizeSections(QHeaderView::ResizeToContents);
        return {};
    }
    for (int c = 0; c < columns; ++c)
        if (table.itemDelegateForColumn(c)) {
            header->resizeSections(QHeaderView::ResizeToContents);
            return {};
        }
    if (last < 0)
        last = rows - 1;

    table.ensurePolished();
    const AsciiWidths widths{QFontMetrics(table.font())};
    const int margin = table.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &table) + 1;
    QList<int> lineWidths(columns);
    for (int c = 0; c < columns; ++c)
        lineWidths[c] = table.columnWidth(c) - 2 * margin;

    // Asked once: the header works its minimum out from the style each time.
    const int minimumHeight = header->minimumSectionSize();
    const int maximumHeight = header->maximumSectionSize();
    const auto bounded = [&](int hint) { return std::clamp(hint, minimumHeight, maximumHeight); };
    // Public only through the base class.
    const auto cellsHint = [&](int r) {
        return static_cast<const QAbstractItemView &>(table).sizeHintForRow(r);
    };
    // A plain label needs the same height as any other plain label, and a
    // row of plain cells the same as any other such row.
    int labelHeight = -1;
    int plainHeight = -1;
    QList<int> heights(rows, -1);
    QList<int> later;
    for (int r = 0; r < rows; ++r) {
        if (header->isSectionHidden(r) || table.rowSpan(r, 0) != 1 || table.itemDelegateForRow(r))
            continue;
        const bool plainHead = plainLabel(*model, r);
        bool plain = plainHead;
        for (int c = 0; plain && c < columns; ++c)
            plain = table.columnSpan(r, c) == 1 && plainCell(model->index(r, c), widths, lineWidths.at(c));
        if (plain && plainHeight >= 0) {
            heights[r] = plainHeight;
            continue;
        }
        if ((r < first || r > last) && !(plain && plainHeight < 0)) {
            later.append(r);
            continue;
        }
        if (!plainHead) {
            heights[r] = bounded(std::max(cellsHint(r), header->sectionSizeHint(r)));
            continue;
        }
        if (labelHeight < 0)
            labelHeight = header->sectionSizeHint(r);
        heights[r] = bounded(std::max(cellsHint(r), labelHeight));
        if (plain)
            plainHeight = heights[r];
    }
    // Rows off screen look like the plain ones until they are fitted.
    if (plainHeight < 0 && !later.isEmpty())
        plainHeight = rowHint(table, later.constFirst());
    for (const int r : std::as_const(later))
        heights[r] = plainHeight;
    // One size at a time, without the header working out where each one lies.
    // Each resize asks for the minimum, which the header works out from the
    // style every time unless it is set: held at its value meanwhile (the
    // table leaves it to the style).
    const bool updates = header->updatesEnabled();
    header->setUpdatesEnabled(false);
    header->setMinimumSectionSize(minimumHeight);
    for (int r = 0; r < rows; ++r)
        if (heights.at(r) >= 0 && header->sectionSize(r) != heights.at(r))
            header->resizeSection(r, heights.at(r));
    header->setMinimumSectionSize(-1);
    header->setUpdatesEnabled(updates);
    header->viewport()->update();
    return later;
}
