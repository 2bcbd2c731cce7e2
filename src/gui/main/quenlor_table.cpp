// The Looper Table's slots: each hands its work to the table's controller.
#include "main/quenlor.h"

#include "looper/loopertable.h"

int Quenlor::toogleCurveData(bool st)
{
    // Refitting follows a true result from showCurveRows; a skipped toggle gives false, so the row
    // heights stay as they were.
    if (showCurveRows(st))
        m_looper->fitRows();
    return 1;
}

bool Quenlor::showCurveRows(bool st)
{
    // One-shot flag, set through setCurveToggleSuppressed(true). The next toggle is swallowed and
    // clears it, and the one after that reaches the controller again. Leaving it set would make
    // the curve rows ignore the user's later toggles.
    if (m_suppressCurveToggle) {
        m_suppressCurveToggle = false;
        return false;
    }
    return m_looper->showCurveRows(st);
}

int Quenlor::VVTableContextMenu(const QPoint &pnt)
{
    m_looper->showCellMenu(pnt);
    return 1;
}

int Quenlor::VVTMenuClicked(int kind)
{
    m_looper->pick(kind);
    return 1;
}

int Quenlor::VVTAddColumn()
{
    m_looper->addLoop();
    return 1;
}

int Quenlor::VVTRemColumn()
{
    m_looper->removeLoop();
    return 1;
}

int Quenlor::VVTLeftColumn()
{
    // The sign carries the direction: -1 for left here, +1 for right in VVTRightColumn.
    m_looper->moveLoop(-1);
    return 1;
}

int Quenlor::VVTRightColumn()
{
    m_looper->moveLoop(+1);
    return 1;
}

int Quenlor::VVTChooseRows()
{
    m_looper->chooseRows();
    return 1;
}

int Quenlor::copyCells()
{
    m_looper->copy();
    return 1;
}

int Quenlor::pasteCells()
{
    m_looper->paste();
    return 1;
}

int Quenlor::clearCells()
{
    m_looper->clearCells();
    return 1;
}

int Quenlor::fillRight()
{
    m_looper->fillRight();
    return 1;
}

int Quenlor::generateLoops()
{
    m_looper->generateLoops();
    return 1;
}

void Quenlor::fillLoops(const QList<QStringList> &loops)
{
    m_looper->fillLoops(loops);
}

QStringList Quenlor::rowKeys() const
{
    return m_looper->rowKeys();
}
