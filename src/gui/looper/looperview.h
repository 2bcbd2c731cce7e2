#pragma once

#include <QList>
#include <QObject>

class QTableView;

// Loop columns as wide as their values, up to a width that leaves room for
// other loops. Called when a table is filled, never while the user works, so
// widths the user set stay. Loops before `first` keep their widths. Equal
// texts are measured once: a study repeats its values across many loops.
void fitLoopColumns(QTableView &table, int first = 0);

// Every shown row as high as its label and cells need (what the vertical
// header's ResizeToContents gives), without laying out the text of rows that
// plainly fit on one line: those all share one height. The model's cells
// and labels are read as text; fonts, icons or size hints of their own make
// a row take the long way. Rows that need the long way are measured only
// from `first` to `last` (-1: to the end); the others take the plain height
// and are returned, to be fitted with fitRowsNeedingLayout once shown.
QList<int> fitRowHeights(QTableView &table, int first = 0, int last = -1);
// These rows as high as their label and cells need, measured one by one.
void fitRowsNeedingLayout(QTableView &table, const QList<int> &rows);

// A cell whose text is cut shows the whole text as its tooltip; other cells
// keep their own tooltips.
class CutCellTips final : public QObject
{
    Q_OBJECT

public:
    explicit CutCellTips(QTableView &table);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QTableView &m_table;
};
