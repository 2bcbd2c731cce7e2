/*
 * Carries loops between a QTableWidget, where each loop is a column, and lists of texts, where
 * each loop is one list with a text per row. Filling in stored loops reads the table into lists,
 * merges the stored ones there and writes back the texts that differ, while setLoops writes a
 * whole set and can also drop columns. Both grow or refill the table in place and leave items
 * alone whose text already matches. The rest keeps edited cells to one line and sets row heights:
 * rows that plainly fit on one line share one measured height, and the others are laid out one by
 * one.
 */
#include "looptablewidget.h"

#include "cellpickers.h"
#include "looper.h"
#include "valueitem.h"

#include <QApplication>
#include <QHeaderView>
#include <QStyle>

#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <algorithm>

QList<QStringList> loopsOf(const QTableWidget &table)
{
    QList<QStringList> loops;
    loops.reserve(table.columnCount());
    for (int column = 0; column < table.columnCount(); ++column) {
        QStringList cells;
        cells.reserve(table.rowCount());
        for (int row = 0; row < table.rowCount(); ++row) {
            const QTableWidgetItem *item = table.item(row, column);
            cells.append(item ? item->text() : QString());
        }
        loops.append(cells);
    }
    return loops;
}

bool appendLoop(QTableWidget &table)
{
    const int n = table.columnCount();
    if (table.rowCount() == 0 || n == 0)
        return false;
    // n is still the old count here: with 3 loops the new header reads "Loop 4", and column 3 is
    // filled from column 2.
    auto *header = new QTableWidgetItem(QStringLiteral("Loop %1").arg(n + 1));
    table.setColumnCount(n + 1);
    for (int r = 0; r < table.rowCount(); ++r) {
        QTableWidgetItem *item = cellLike(table.item(r, n - 1));
        item->setTextAlignment(Qt::AlignCenter);
        table.setItem(r, n, item);
    }
    table.setHorizontalHeaderItem(n, header);
    return true;
}

int fillLoops(QTableWidget &table, const QList<QStringList> &stored)
{
    LoopTable loops;
    loops.loops = loopsOf(table);
    // The merge works on the copy, which may come back with more loops than the table has columns.
    fillLoops(loops, stored);
    const QList<QStringList> &filled = loops.loops;
    // Taken before columns are added, since the result is the growth: 3 columns filled to 5 give
    // 2. appendLoop refuses a table without rows or columns, and the return inside the loop is
    // what ends it then.
    const int before = table.columnCount();
    // New loops come from the add button's rule, so they carry the tooltips.
    while (table.columnCount() < filled.size())
        if (!appendLoop(table))
            return table.columnCount() - before;
    for (int c = 0; c < filled.size(); ++c) {
        // Both bounds are needed, as a loop may have fewer or more texts than the table has rows.
        // Cells below a short loop keep their text.
        for (int r = 0; r < filled.at(c).size() && r < table.rowCount(); ++r) {
            QTableWidgetItem *item = table.item(r, c);
            if (!item)
                table.setItem(r, c, new QTableWidgetItem(filled.at(c).at(r)));
            else if (item->text() != filled.at(c).at(r))
                item->setText(filled.at(c).at(r));
        }
    }
    return table.columnCount() - before;
}

void setLoops(QTableWidget &table, const QList<QStringList> &loops)
{
    const int rows = table.rowCount();
    const int old = table.columnCount();
    const int count = int(loops.size());
    // An empty list leaves the columns as they are; it does not clear the table.
    if (rows == 0 || count == 0)
        return;
    // One column count change, not one per loop: a study may bring thousands.
    table.setColumnCount(count);
    // Runs only when the table grew. The old last column is the model for every new one: from 3 to
    // 5 loops, columns 3 and 4 both take their tooltips from column 2.
    for (int c = old; c < count; ++c) {
        table.setHorizontalHeaderItem(c, new QTableWidgetItem(QStringLiteral("Loop %1").arg(c + 1)));
        for (int r = 0; r < rows; ++r) {
            // value(r) gives an empty text where a loop is shorter than the table; at(r) would be
            // out of range.
            auto *item = new QTableWidgetItem(loops.at(c).value(r));
            if (const QTableWidgetItem *last = old > 0 ? table.item(r, old - 1) : nullptr)
                item->setToolTip(last->toolTip());
            item->setTextAlignment(Qt::AlignCenter);
            table.setItem(r, c, item);
        }
    }
    // Columns that were there before and still are: from 5 loops to 3 these are 0 to 2. The ones
    // added above have their texts already.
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
        fitRowHeights(table);
}

namespace {

// Steps in where an editor hands its text to the model, so texts set by code do not pass through
// it.
class OneLineDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            model->setData(index, oneLine(line->text()), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }
};

} // namespace

void keepCellsOneLine(QTableWidget &table)
{
    // A view does not own its delegate, so the table is made its parent to delete it. Set for the
    // whole table, it is not reported by itemDelegateForColumn or itemDelegateForRow, and
    // fitRowHeights can still take its short cut.
    table.setItemDelegate(new OneLineDelegate(&table));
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
        // Three characters of 7 pixels count as 3 * (7 + 1) = 24. The text must have passed
        // plainText first, or the index leaves the array.
        int width = 0;
        for (const QChar c : text)
            width += m_width[c.unicode() - 0x20] + 1;
        return width;
    }

private:
    int m_width[0x7f - 0x20] = {};
};

bool plainCell(const QTableWidgetItem *item, const AsciiWidths &widths, int lineWidth)
{
    if (!item)
        return false;
    // Each of these roles can change a cell's size beyond what its text asks for; a role that is
    // not set gives an invalid value.
    for (int role :
         {int(Qt::FontRole), int(Qt::DecorationRole), int(Qt::CheckStateRole), int(Qt::SizeHintRole)})
        if (item->data(role).isValid())
            return false;
    const QString text = item->text();
    if (text.isEmpty() || !plainText(text))
        return false;
    // Well inside the column, so it cannot wrap.
    constexpr int slack = 4;
    // Leans towards no: ten characters of 7 pixels count as 80 + 4 = 84, so a line of 83 pixels
    // sends the row to be measured although the text would fit.
    return widths.atMost(text) + slack <= lineWidth;
}

bool plainLabel(const QTableWidgetItem *item)
{
    if (!item)
        return false;
    for (int role : {int(Qt::FontRole), int(Qt::DecorationRole), int(Qt::SizeHintRole)})
        if (item->data(role).isValid())
            return false;
    // No width is checked, because fitRowHeights takes the short cut only when the header does not
    // wrap its labels. An empty label counts as plain.
    return plainText(item->text());
}

} // namespace

void fitRowHeights(QTableWidget &table)
{
    QHeaderView *header = table.verticalHeader();
    const int rows = table.rowCount();
    const int columns = table.columnCount();
    const QHeaderView::ResizeMode mode = rows > 0 ? header->sectionResizeMode(0) : QHeaderView::Interactive;
    // Anything the short cut does not account for takes the long way.
    // Item rules of a style sheet may give cells a font of their own.
    const bool itemRules = table.styleSheet().contains(QLatin1String("item")) ||
                           qApp->styleSheet().contains(QLatin1String("item"));
    // The short cut sets each height itself, which only lasts in sections that are not sized or
    // stretched by the header.
    const bool plainSetUp = columns > 0 && !itemRules && table.wordWrap() && !header->stretchLastSection() &&
                            !header->isSortIndicatorShown() &&
                            !(header->defaultAlignment() & Qt::TextWordWrap) &&
                            (mode == QHeaderView::Interactive || mode == QHeaderView::Fixed);
    if (!plainSetUp) {
        header->resizeSections(QHeaderView::ResizeToContents);
        return;
    }
    for (int c = 0; c < columns; ++c)
        if (table.itemDelegateForColumn(c)) {
            header->resizeSections(QHeaderView::ResizeToContents);
            return;
        }

    // Polishing applies the style, which may change the font measured next.
    table.ensurePolished();
    const AsciiWidths widths{QFontMetrics(table.font())};
    // The margin lies on both sides: at 3 pixels, a column of 100 leaves 94 for text.
    const int margin = table.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &table) + 1;
    QList<int> lineWidths(columns);
    for (int c = 0; c < columns; ++c)
        lineWidths[c] = table.columnWidth(c) - 2 * margin;

    // Asked once: the header works its minimum out from the style each time.
    const int minimumHeight = header->minimumSectionSize();
    const int maximumHeight = header->maximumSectionSize();
    const auto bounded = [&](int hint) { return std::clamp(hint, minimumHeight, maximumHeight); };
    const auto cellsHint = [&](int r) {
        return static_cast<const QAbstractItemView &>(table).sizeHintForRow(r);
    };
    // A plain label needs the same height as any other plain label, and a
    // row of plain cells the same as any other such row.
    int labelHeight = -1;
    int plainHeight = -1;
    QList<int> heights(rows, -1);
    for (int r = 0; r < rows; ++r) {
        // These rows stay at -1 in heights and so keep the height they have.
        if (header->isSectionHidden(r) || table.rowSpan(r, 0) != 1 || table.itemDelegateForRow(r))
            continue;
        const bool plainHead = plainLabel(table.verticalHeaderItem(r));
        bool plain = plainHead;
        for (int c = 0; plain && c < columns; ++c)
            plain = table.columnSpan(r, c) == 1 && plainCell(table.item(r, c), widths, lineWidths.at(c));
        // The first plain row falls through and is measured; the later ones copy its height, so
        // 500 plain rows cost one layout.
        if (plain && plainHeight >= 0) {
            heights[r] = plainHeight;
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
    // One size at a time, without the header working out where each one lies.
    const bool updates = header->updatesEnabled();
    header->setUpdatesEnabled(false);
    for (int r = 0; r < rows; ++r)
        if (heights.at(r) >= 0 && header->sectionSize(r) != heights.at(r))
            header->resizeSection(r, heights.at(r));
    // Puts back the state found, which may have been off already.
    header->setUpdatesEnabled(updates);
    header->viewport()->update();
}
