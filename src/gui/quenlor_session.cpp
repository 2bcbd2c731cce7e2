// Loading a session file and building the Looper Table from its parse.
#include "quenlor.h"

#include "loopcolumns.h"
#include "looper.h"
#include "looptablewidget.h"
#include "resultswindow.h"
#include "sessionparser.h"
#include "setup.h"
#include "ui_quenlor.h"
#include "valueitem.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QTableWidget>

int Quenlor::browseSessionFile()
{
    if (!maybeKeepChanges())
        return 0;
    QString path = m_prompts->openFileName(this, QStringLiteral("Animator Session File.."), m_lastDir,
                                           QStringLiteral("Session File (*.SES *.ses)"));
    if (path.isEmpty())
        return 0;
    path = expandIfWanted(path);
    m_lastDir = QFileInfo(path).absolutePath();
    loadSessionFile(path);
    return 1;
}

void Quenlor::loadSessionFile(const QString &path)
{
    // Asked first: the parse reads a file it cannot open as an empty one.
    const QString problem = unreadableReason(path);
    parseSessionFile({path}, 1);
    addRecentFile(QFileInfo(path).absoluteFilePath());
    setModified(false);
    if (!problem.isEmpty())
        showStatus(QStringLiteral("Could not open %1: %2").arg(shownPath(path), problem));
    else
        showStatus(
            QStringLiteral("Loaded %1: %2 variables").arg(shownPath(path)).arg(m_session.variables.size()));
}

void Quenlor::parseSessionFile(const QStringList &source, int mode)
{
    if (source.isEmpty() || (mode != 1 && mode != 2))
        return;
    showSession(mode == 1 ? readSession(source.constFirst(), m_settings)
                          : parseSession(source.constFirst(), source.mid(1), m_settings));
}

void Quenlor::showSession(const Session &session)
{
    QTableWidget *dirs = ui->DL_TBW_DirList;
    dirs->clear();
    dirs->setRowCount(0);
    dirs->setColumnCount(2);
    dirs->setHorizontalHeaderLabels({QStringLiteral("Directory Name"), QStringLiteral("Directory Path")});

    m_session = session;
    m_sessionFilePath = m_session.path;
    m_rowKeys.clear();
    m_jobsFolder.clear();
    // What another session wrote is not this one's result.
    if (m_results)
        m_results->clear();
    onSessionParsed();

    ui->QNL05_PBR_Process->setMaximum(0);
    // A maximum of 0 would turn the bar into a busy indicator.
    ui->QNL05_PBR_Process->setMaximum(qMax(1, int(m_session.lines.size())));
    ui->QNL05_PBR_Process->setValue(0);
    m_titleText = windowTitleText();
    refreshTitle();
    updateVariableGUI();
}

int Quenlor::updateVariableGUI()
{
    QTableWidget *table = ui->LP_TBV_VariableValueTable;
    const QList<TableRow> rows = buildTableRows(m_session, m_settings.commandWords());
    const bool hasValues = m_session.rowCount() > 0;

    table->clear();
    table->verticalHeader()->setMinimumWidth(1);
    ui->VS_PBT_SelectVariable->setEnabled(hasValues);

    if (!hasValues) {
        table->setRowCount(int(rows.size()));
        table->setColumnCount(1);
        for (int r = 0; r < rows.size(); ++r)
            table->setItem(r, 0, new QTableWidgetItem(rows.at(r).value));
        table->setHorizontalHeaderLabels({QStringLiteral("Loop 1")});
        table->horizontalHeader()->show();
        table->verticalHeader()->resizeSections(QHeaderView::ResizeToContents);
        startFreshHistory();
        return 1;
    }

    m_rowKeys.reserve(rows.size());
    for (const TableRow &row : rows)
        m_rowKeys.append(row.rowKey);
    // One pass with painting and sorting off: a big session would otherwise
    // lay the table out again for every row.
    const bool sorting = table->isSortingEnabled();
    table->setSortingEnabled(false);
    table->setUpdatesEnabled(false);
    table->setRowCount(int(rows.size()));
    // Header items get their text before they join the table: a header item
    // whose text changes in the table is looked for among all header items,
    // which over a big session grows with the square of its rows.
    // The header hears of all labels at once, not of each on its own: each
    // notice has it work out its layout again.
    {
        const QSignalBlocker quiet(table->model());
        for (int r = 0; r < rows.size(); ++r)
            table->setVerticalHeaderItem(r, new QTableWidgetItem(rows.at(r).label));
    }
    if (!rows.isEmpty())
        table->verticalHeader()->headerDataChanged(Qt::Vertical, 0, int(rows.size()) - 1);
    table->horizontalHeader()->show();
    table->verticalHeader()->show();
    table->setColumnCount(1);
    {
        // Filling is not editing: no notice per cell. The view is painted
        // anew once updates are back on.
        const QSignalBlocker quiet(table->model());
        for (int r = 0; r < rows.size(); ++r) {
            table->setItem(r, 0, new ValueItem(rows.at(r).value, rows.at(r)));
        }
    }
    table->setSortingEnabled(sorting);
    table->setUpdatesEnabled(true);
    // Row heights are fitted once, below, for the rows as they end up.
    showCurveRows(ui->actionRead_Curve_View->isChecked());
    table->setHorizontalHeaderLabels({QStringLiteral("Loop 1")});
    // Columns first: rows fitted to a column that then widens stay too tall.
    fitLoopColumns(*table);
    fitRowHeights(*table);
    table->verticalHeader()->setMinimumWidth(table->verticalHeader()->width());
    startFreshHistory();
    return 1;
}
