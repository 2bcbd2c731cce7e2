#pragma once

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
// a row take the long way.
void fitRowHeights(QTableView &table);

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
