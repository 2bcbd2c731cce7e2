#pragma once

#include <QObject>

class QTableWidget;

// Loop columns as wide as their values, up to a width that leaves room for
// other loops. Called when a table is filled, never while the user works, so
// widths the user set stay. Loops before `first` keep their widths.
void fitLoopColumns(QTableWidget &table, int first = 0);

// A cell whose text is cut shows the whole text as its tooltip; other cells
// keep their own tooltips.
class CutCellTips final : public QObject
{
    Q_OBJECT

public:
    explicit CutCellTips(QTableWidget &table);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QTableWidget &m_table;
};
