#include "looptablewidget.h"

#include "cellpickers.h"
#include "looper.h"
#include "valueitem.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTableWidget>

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
    fillLoops(loops, stored);
    const QList<QStringList> &filled = loops.loops;
    const int before = table.columnCount();
    // New loops come from the add button's rule, so they carry the tooltips.
    while (table.columnCount() < filled.size())
        if (!appendLoop(table))
            return table.columnCount() - before;
    for (int c = 0; c < filled.size(); ++c) {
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
    if (rows == 0 || count == 0)
        return;
    // One column count change, not one per loop: a study may bring thousands.
    table.setColumnCount(count);
    for (int c = old; c < count; ++c) {
        table.setHorizontalHeaderItem(c, new QTableWidgetItem(QStringLiteral("Loop %1").arg(c + 1)));
        for (int r = 0; r < rows; ++r) {
            auto *item = new QTableWidgetItem(loops.at(c).value(r));
            if (const QTableWidgetItem *last = old > 0 ? table.item(r, old - 1) : nullptr)
                item->setToolTip(last->toolTip());
            item->setTextAlignment(Qt::AlignCenter);
            table.setItem(r, c, item);
        }
    }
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
        table.verticalHeader()->resizeSections(QHeaderView::ResizeToContents);
}

namespace {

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
    table.setItemDelegate(new OneLineDelegate(&table));
}
