// Loading a session file and building the Looper Table from its parse.
#include "main/quenlor.h"

#include "looper/loopertable.h"
#include "results/resultswindow.h"
#include "session/sessionparser.h"
#include "setup.h"
#include "study/looper.h"
#include "ui_quenlor.h"

#include <QDir>
#include <QFileInfo>
#include <QTableWidget>

#include <utility>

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
    // Another session's jobs write other files.
    m_responses.clear();
    parseSessionFile({path}, 1);
    addRecentFile(QFileInfo(path).absoluteFilePath());
    setModified(false);
    if (!problem.isEmpty())
        showStatus(QStringLiteral("Could not open %1: %2").arg(shownPath(path), problem));
    else
        showStatus(
            QStringLiteral("Loaded %1: %2 variables").arg(shownPath(path)).arg(m_session.variableCount()));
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
    m_jobsFolder.clear();
    // What another session wrote is not this one's result.
    if (m_results)
        m_results->clear();
    onSessionParsed();

    ui->QNL05_PBR_Process->setMaximum(0);
    // A maximum of 0 would turn the bar into a busy indicator.
    ui->QNL05_PBR_Process->setMaximum(qMax(1, int(m_session.lineCount())));
    ui->QNL05_PBR_Process->setValue(0);
    m_titleText = windowTitleText();
    refreshTitle();
    updateVariableGUI();
}

int Quenlor::updateVariableGUI()
{
    const QList<TableRow> rows = buildTableRows(m_session, m_settings.commandWords());
    const bool hasValues = m_session.rowCount() > 0;
    ui->VS_PBT_SelectVariable->setEnabled(hasValues);
    // Curve rows as the option has them, unless the next toggle was to be skipped.
    bool curves = ui->actionRead_Curve_View->isChecked();
    if (hasValues && std::exchange(m_suppressCurveToggle, false))
        curves = true;
    m_looper->showRows(rows, curves);
    startFreshHistory();
    return 1;
}
