#pragma once

#include "looper.h"

#include <QTableWidgetItem>

// A Looper Table cell of a session variable. Its tooltip is made from the row's
// source line when asked for, so a table of many rows stores no tooltip texts;
// its text is centred unless given another alignment.
class ValueItem : public QTableWidgetItem
{
public:
    static constexpr int Type = QTableWidgetItem::UserType + 1;

    ValueItem(const QString &text, const TableRow &source);

    QVariant data(int role) const override;
    QTableWidgetItem *clone() const override;

private:
    friend QTableWidgetItem *cellLike(const QTableWidgetItem *model);
    TableRow m_source; // label and value left empty: the item holds its text
};

// A new cell for another loop of the row model belongs to: its text and tooltip.
QTableWidgetItem *cellLike(const QTableWidgetItem *model);
