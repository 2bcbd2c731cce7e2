// GUI state files: save, open, clear.
#include "quenlor.h"

#include "guistatefile.h"
#include "saveoptions.h"
#include "ui_quenlor.h"

#include <QAction>
#include <QFileInfo>
#include <QHeaderView>
#include <QTableWidget>

namespace {

Message linkedFileMessage(QMessageBox::StandardButtons buttons)
{
    Message m;
    m.icon = QMessageBox::Warning;
    m.text = QStringLiteral("<span style=\" font-size:10pt;color:red;\">Error Opening Session file : Can't "
                            "load linked session file</span>");
    m.buttons = buttons;
    return m;
}

} // namespace

GuiState Quenlor::currentGuiState(bool withContent) const
{
    GuiState state;
    state.pauseAfterLoop = ui->actionPause_after_Loop->isChecked();
    state.resetBeforeLoop = ui->actionReset_before_loop->isChecked();
    state.readCurveView = ui->actionRead_Curve_View->isChecked();
    state.convertMappedDrive = ui->actionConvertMappedDrive->isChecked();

    state.hasFile = true;
    if (withContent) {
        state.fileType = QStringLiteral("Content");
        state.fileName = QFileInfo(m_sessionFilePath).fileName();
        // Each line gets back its own values from the parse, never another line's.
        for (int i = 0; i < m_session.lines.size(); ++i)
            state.lines.append(m_session.lineWithOwnValues(i));
    } else {
        state.fileType = QStringLiteral("Link");
        state.fileName = QFileInfo(m_sessionFilePath).absoluteFilePath();
    }

    const QTableWidget *table = ui->LP_TBV_VariableValueTable;
    if (!m_session.variables.isEmpty()) {
        for (int c = 0; c < table->columnCount(); ++c) {
            QStringList loop;
            for (int r = 0; r < table->rowCount(); ++r) {
                const QTableWidgetItem *item = table->item(r, c);
                loop.append(item ? item->text() : QString());
            }
            state.loops.append(loop);
        }
        for (int r = 0; r < table->rowCount(); ++r)
            state.rowVisible.append(!table->isRowHidden(r));
    }
    state.vars = int(m_session.variables.size());

    for (const QString &dir : runDirectories())
        state.directories.append(expandIfWanted(QFileInfo(dir).absoluteFilePath()));
    return state;
}

int Quenlor::saveGUISettings()
{
    const QTableWidget *table = ui->LP_TBV_VariableValueTable;
    if (table->rowCount() == 0 || table->columnCount() == 0)
        return 1;
    QString path = m_prompts->saveFileName(this, QStringLiteral("Quenlor XML Save File.."), m_lastDir,
                                           QStringLiteral("QNL Binary File (*.sesb)"));
    if (path.isEmpty())
        return 1;
    if (!path.endsWith(QStringLiteral(".sesb"), Qt::CaseInsensitive))
        path += QStringLiteral(".sesb");

    saveOptions options;
    if (m_prompts->exec(options) != QDialog::Accepted)
        return 1;

    Message m;
    // A failed write leaves the earlier file as it was, so the one box fits
    // both a file that cannot be opened and one that cannot be written whole.
    if (writeGuiStateFile(path, currentGuiState(options.contentChoice()))) {
        m.icon = QMessageBox::Information;
        m.title = QStringLiteral("Saved File Finished..");
        m.text = QStringLiteral("<span style=\" font-size:10pt; \">GUI Saved Successfully<br/></span>");
    } else {
        m.icon = QMessageBox::Warning;
        m.title = QStringLiteral("Error Saving File..");
        m.text = QStringLiteral(
            "<span style=\" font-size:10pt; color:#aa0000; \">Can't Open File to save Settings<br/></span>");
    }
    m_prompts->message(m);
    addRecentFile(QFileInfo(path).absoluteFilePath());
    return 1;
}

int Quenlor::openGUISettings()
{
    const QString path =
        m_prompts->openFileName(this, QStringLiteral("Binary Animator Ses File.."), m_lastDir,
                                QStringLiteral("Binary Ses File (*.SESB *.sesb)"));
    if (path.isEmpty())
        return 1;
    loadGUISettings(path);
    addRecentFile(QFileInfo(path).absoluteFilePath());
    return 1;
}

void Quenlor::loadGUISettings(const QString &path)
{
    m_lastDir = QFileInfo(path).absolutePath();
    const auto form = guiStateFormOf(path);
    if (!form)
        return;
    // A file that cannot be read counts as an empty document: options off, no FILE.
    const GuiState state = readGuiStateFile(path, *form).value_or(GuiState());

    ui->actionPause_after_Loop->setChecked(state.pauseAfterLoop);
    // Rows are restored from the file below; the option alone must not show or hide them.
    m_suppressCurveToggle = true;
    ui->actionRead_Curve_View->setChecked(state.readCurveView);
    m_suppressCurveToggle = false;
    ui->actionReset_before_loop->setChecked(state.resetBeforeLoop);
    ui->actionConvertMappedDrive->setChecked(state.convertMappedDrive);

    if (!state.hasFile) {
        Message m;
        m.icon = QMessageBox::Warning;
        m.text = QStringLiteral(
            "<span style=\" font-size:10pt;color:red;\">Error Opening file : Can't Load the FILE Tag</span>");
        m_prompts->message(m);
        return;
    }

    if (state.fileType == QLatin1String("Content")) {
        parseSessionFile(QStringList{state.fileName} + state.lines, 2);
    } else if (state.fileType == QLatin1String("Link")) {
        if (QFileInfo(state.fileName).isFile()) {
            parseSessionFile({state.fileName}, 1);
        } else {
            if (m_prompts->message(linkedFileMessage(QMessageBox::Yes | QMessageBox::No)) != QMessageBox::Yes)
                return;
            QString replacement =
                m_prompts->openFileName(this, QStringLiteral("Animator Session File.."), m_lastDir,
                                        QStringLiteral("Session File (*.SES *.ses)"));
            if (replacement.isEmpty())
                return;
            replacement = expandIfWanted(replacement);
            m_lastDir = QFileInfo(replacement).absolutePath();
            parseSessionFile({replacement}, 1);
        }
    } else {
        m_prompts->message(linkedFileMessage(QMessageBox::Ok));
        return;
    }

    QTableWidget *table = ui->LP_TBV_VariableValueTable;
    table->clearSelection();
    bulkFill(state.loops);
    startFreshHistory();

    for (int r = 0; r < state.rowVisible.size() && r < table->rowCount(); ++r)
        table->setRowHidden(r, !state.rowVisible.at(r));

    QTableWidget *dirs = ui->DL_TBW_DirList;
    dirs->clear();
    dirs->setRowCount(0);
    for (const QString &dir : state.directories)
        appendDirectoryRow(dir);
    dirs->setHorizontalHeaderLabels({QStringLiteral("Directory Name"), QStringLiteral("Directory Path")});
}

int Quenlor::guiClear()
{
    Message m;
    m.icon = QMessageBox::Question;
    m.text = QStringLiteral("This button will <b>Clear</b> all the data from GUI");
    m.informativeText = QStringLiteral("<b>Do you want to continue?</b>");
    m.buttons = QMessageBox::Ok | QMessageBox::Cancel;
    if (m_prompts->message(m) != QMessageBox::Ok)
        return 1;

    // The session lines stay: only the variables, the table and the directories go.
    m_session.variables.clear();
    m_session.variablesOfLine.clear();
    m_rowKeys.clear();
    QTableWidget *table = ui->LP_TBV_VariableValueTable;
    table->clear();
    m_sessionFilePath = QStringLiteral(" ");
    clearSessionViewer();
    table->setRowCount(0);
    table->setColumnCount(0);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    startFreshHistory();

    QTableWidget *dirs = ui->DL_TBW_DirList;
    dirs->clear();
    dirs->setRowCount(0);
    return 1;
}
