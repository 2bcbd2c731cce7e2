/*
 * Sets column widths for loop tables and shows the whole text of cells that are cut. Widths follow
 * the view's size hints and the headers, held between the header's default section size and a cap
 * taken from the font. Since that cap can cut long values, the event filter answers tooltip
 * requests for those cells and leaves all others to the table.
 */
#include "loopcolumns.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QTableWidget>
#include <QToolTip>

namespace {

// About forty average characters: wide values are cut, not the loops beside them.
int widestColumn(const QTableWidget &table)
{
    return table.fontMetrics().averageCharWidth() * 40;
}

} // namespace

void fitLoopColumns(QTableWidget &table, int first)
{
    const int widest = widestColumn(table);
    const int narrowest = table.horizontalHeader()->defaultSectionSize();
    for (int c = std::max(first, 0); c < table.columnCount(); ++c) {
        // Public only through the base class.
        const int values = static_cast<const QAbstractItemView &>(table).sizeHintForColumn(c);
        const int wanted = std::max(values, table.horizontalHeader()->sectionSizeHint(c));
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires. With bounds 100 and 240, a wanted 300 becomes 240 and 60 becomes 100.
        table.setColumnWidth(c, std::clamp(wanted, narrowest, std::max(narrowest, widest)));
    }
}

CutCellTips::CutCellTips(QTableWidget &table)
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
    const QTableWidgetItem *item = m_table.itemFromIndex(index);
    // Returning false passes the event on, so the table's own tooltip handling still runs.
    if (!item || item->text().isEmpty())
        return false;
    const int room = m_table.visualRect(index).width() - 8;
    if (m_table.fontMetrics().horizontalAdvance(item->text()) <= room)
        return false;
    QString tip = item->text().toHtmlEscaped();
    if (!item->toolTip().isEmpty())
        tip += QStringLiteral("<hr/>") + item->toolTip();
    QToolTip::showText(help->globalPos(), tip, m_table.viewport(), m_table.visualRect(index));
    return true;
}
