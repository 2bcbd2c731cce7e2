/*
 * Table cells that work out their tooltip and alignment on request. data prefers a stored value
 * and falls back to m_source or the shared centred alignment; cellLike makes a matching cell for
 * another loop.
 */
#include "valueitem.h"

ValueItem::ValueItem(const QString &text, const TableRow &source)
    : QTableWidgetItem(text, Type)
{
    // Field by field: the label and value are not the item's to keep.
    m_source.rowKey = source.rowKey;
    m_source.sourceLine = source.sourceLine;
    m_source.fileLine = source.fileLine;
    m_source.part = source.part;
    m_source.markerCount = source.markerCount;
}

QVariant ValueItem::data(int role) const
{
    const QVariant stored = QTableWidgetItem::data(role);
    if (stored.isValid())
        return stored;
    if (role == Qt::ToolTipRole)
        return m_source.tooltip();
    if (role == Qt::TextAlignmentRole) {
        // Centred unless told otherwise, without storing it in every cell.
        static const QVariant centred = [] {
            // A scratch item yields the variant in the same form setTextAlignment stores; it is
            // built once.
            QTableWidgetItem item;
            item.setTextAlignment(Qt::AlignCenter);
            return item.data(Qt::TextAlignmentRole);
        }();
        return centred;
    }
    return stored;
}

QTableWidgetItem *ValueItem::clone() const
{
    // Copies the stored roles and m_source; a plain QTableWidgetItem would lose the derived
    // tooltip.
    return new ValueItem(*this);
}

QTableWidgetItem *cellLike(const QTableWidgetItem *model)
{
    if (!model)
        return new QTableWidgetItem;
    if (model->type() == ValueItem::Type) {
        const auto *cell = static_cast<const ValueItem *>(model);
        auto *item = new ValueItem(model->text(), cell->m_source);
        // Calls the base class to see only a tooltip set explicitly. The override would return the
        // derived one, and its text would then be stored in each new cell.
        const QVariant tip = cell->QTableWidgetItem::data(Qt::ToolTipRole);
        if (tip.isValid())
            item->setData(Qt::ToolTipRole, tip);
        return item;
    }
    auto *item = new QTableWidgetItem(model->text());
    item->setToolTip(model->toolTip());
    return item;
}
