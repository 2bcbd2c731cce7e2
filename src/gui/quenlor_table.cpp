// The Looper Table at work: loops, rows, value pickers.
#include "quenlor.h"

#include "looper.h"
#include "ui_quenlor.h"

#include <QTableWidget>

int Quenlor::toogleCurveData(bool st)
{
    if (m_suppressCurveToggle) {
        m_suppressCurveToggle = false;
        return 1;
    }
    QTableWidget *table = ui->LP_TBV_VariableValueTable;
    for (int r = 0; r < m_rowKeys.size() && r < table->rowCount(); ++r)
        if (isCurveRowKey(m_rowKeys.at(r)))
            table->setRowHidden(r, !st);
    return 1;
}

int Quenlor::VVTableContextMenu(const QPoint &)
{
    return 1;
}

int Quenlor::VVTMenuClicked()
{
    return 1;
}

int Quenlor::VVTAddColumn()
{
    return 1;
}

int Quenlor::VVTRemColumn()
{
    return 1;
}

int Quenlor::VVTLeftColumn()
{
    return 1;
}

int Quenlor::VVTRightColumn()
{
    return 1;
}

int Quenlor::VVTChooseRows()
{
    return 1;
}

void Quenlor::bulkFill(const QList<QStringList> &)
{
}
