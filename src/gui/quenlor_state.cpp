// GUI state files: save, open, clear.
#include "quenlor.h"

#include "looptablewidget.h"
#include "saveoptions.h"
#include "setup.h"
#include "ui_quenlor.h"

#include <QAction>
#include <QFileInfo>
#include <QHeaderView>
#include <QScopedValueRollback>
#include <QTableWidget>

namespace {

// Saves the GUI to a state file, restores it from one, and clears it. Setup carries the data both
// ways: currentSetup gathers it from the session, the table, the directory list and the menu
// options, and loadGUISettings spreads it out again. Loading depends on its order: options first,
// then the session, which rebuilds the table, then loops and row visibility, then directories.
// When the linked session cannot be loaded, the user may name a replacement in the middle of
// opening.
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

// Takes a snapshot by value, so callers may change it without touching the GUI; saving rewrites
// its directories that way.
Setup Quenlor::currentSetup() const
{
    Setup setup;
    setup.session = m_session;
    // Clear GUI forgets the file but keeps the lines; the name goes with it.
    setup.session.path = m_sessionFilePath;
    // Only the loops: the rows are the session's, built again where needed.
    const QTableWidget *table = ui->LP_TBV_VariableValueTable;
    setup.table.loops = loopsOf(*table);
    // One flag per row in table order, because loading matches them by position: shown, hidden,
    // shown is stored as true, false, true.
    for (int r = 0; r < table->rowCount(); ++r)
        setup.rowVisible.append(!table->isRowHidden(r));
    setup.directories = runDirectories();
    setup.pause = ui->actionPause_after_Loop->isChecked();
    setup.reset = ui->actionReset_before_loop->isChecked();
    setup.readCurveView = ui->actionRead_Curve_View->isChecked();
    setup.convertMappedDrive = ui->actionConvertMappedDrive->isChecked();
    return setup;
}

void Quenlor::showSetupOptions(const Setup &setup)
{
    ui->actionPause_after_Loop->setChecked(setup.pause);
    // Rows are restored from the file; the option alone must not show or hide them.
    {
        // showCurveRows returns early while this is set, and clears it. setChecked sends no toggle
        // when the state stays the same, so the rollback is what keeps a leftover flag from
        // swallowing the user's next toggle.
        const QScopedValueRollback suppress(m_suppressCurveToggle, true);
        ui->actionRead_Curve_View->setChecked(setup.readCurveView);
    }
    ui->actionReset_before_loop->setChecked(setup.reset);
    ui->actionConvertMappedDrive->setChecked(setup.convertMappedDrive);
}

int Quenlor::saveGUISettings()
{
    const QTableWidget *table = ui->LP_TBV_VariableValueTable;
    // Without rows or loops there is nothing to save, so no dialog opens.
    if (table->rowCount() == 0 || table->columnCount() == 0)
        return 1;
    QString path = m_prompts->saveFileName(this, QStringLiteral("Quenlor XML Save File.."), m_lastDir,
                                           QStringLiteral("QNL Binary File (*.sesb)"));
    if (path.isEmpty())
        return 1;
    // The letter case does not matter: run.SESB stays as it is, while run becomes run.sesb.
    if (!path.endsWith(QStringLiteral(".sesb"), Qt::CaseInsensitive))
        path += QStringLiteral(".sesb");

    saveOptions options;
    if (m_prompts->exec(options) != QDialog::Accepted)
        return 1;

    Setup setup = currentSetup();
    // Relative directories become absolute, so the file does not depend on the working directory
    // of the program that opens it. Only the copy changes, not the list on screen.
    for (QString &dir : setup.directories)
        dir = expandIfWanted(QFileInfo(dir).absoluteFilePath());
    Message m;
    // A failed write leaves the earlier file as it was, so the one box fits
    // both a file that cannot be opened and one that cannot be written whole.
    if (writeGuiStateFile(path, guiStateOf(setup, options.contentChoice()))) {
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
    // Set before opening, because the dialog for a replacement session starts in this directory.
    m_lastDir = QFileInfo(path).absolutePath();
    if (!isStateFile(fileKindOf(path)))
        return;
    Setup setup;
    // The callback returns the session path to try instead, or an empty string when the user
    // declines or cancels. It captures setup by reference and so sees what openSetup has filled in
    // by then.
    const OpenOutcome outcome = openSetup(path, m_settings, setup, [this, &setup](const QString &) {
        // The question comes with the file's options already shown, mapped drives among them.
        showSetupOptions(setup);
        if (m_prompts->message(linkedFileMessage(QMessageBox::Yes | QMessageBox::No)) != QMessageBox::Yes)
            return QString();
        QString replacement =
            m_prompts->openFileName(this, QStringLiteral("Animator Session File.."), m_lastDir,
                                    QStringLiteral("Session File (*.SES *.ses)"));
        if (replacement.isEmpty())
            return QString();
        replacement = expandIfWanted(replacement);
        m_lastDir = QFileInfo(replacement).absolutePath();
        return replacement;
    });
    // Needed for files that raised no question. It has to come before showSession, which reads the
    // Read Curve View option when it shows or hides the curve rows.
    showSetupOptions(setup);

    if (std::holds_alternative<Open::NoFileTag>(outcome) ||
        std::holds_alternative<Open::Unreadable>(outcome)) {
        Message m;
        m.icon = QMessageBox::Warning;
        m.text = QStringLiteral(
            "<span style=\" font-size:10pt;color:red;\">Error Opening file : Can't Load the FILE Tag</span>");
        m_prompts->message(m);
        return;
    }
    if (std::holds_alternative<Open::UnknownType>(outcome)) {
        m_prompts->message(linkedFileMessage(QMessageBox::Ok));
        return;
    }
    // Any remaining outcome ends without a message, and the session and table stay as they were.
    if (!std::holds_alternative<Open::Opened>(outcome))
        return;

    // This leaves a table with one loop and an empty directory list, so loops, row visibility and
    // directories can only be filled in afterwards.
    showSession(setup.session);
    QTableWidget *table = ui->LP_TBV_VariableValueTable;
    table->clearSelection();
    fillLoops(setup.table.loops);

    // The stored flags override what the curve option did to the rows. With 3 flags and 5 rows,
    // the last two rows keep their state.
    for (int r = 0; r < setup.rowVisible.size() && r < table->rowCount(); ++r)
        table->setRowHidden(r, !setup.rowVisible.at(r));

    QTableWidget *dirs = ui->DL_TBW_DirList;
    dirs->clear();
    dirs->setRowCount(0);
    for (const QString &dir : setup.directories)
        appendDirectoryRow(dir);
    // The clear above dropped the header items as well, so the labels are set again.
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
    // showCurveRows pairs these keys with table rows by index, so they go when the rows go.
    m_rowKeys.clear();
    QTableWidget *table = ui->LP_TBV_VariableValueTable;
    table->clear();
    // A single space, not an empty string, marks the forgotten file; currentSetup passes it on as
    // the session's path.
    m_sessionFilePath = QStringLiteral(" ");
    clearSessionViewer();
    // Clearing the table empties its cells but keeps its size, so both counts are set to 0.
    // saveGUISettings then returns at once.
    table->setRowCount(0);
    table->setColumnCount(0);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();

    QTableWidget *dirs = ui->DL_TBW_DirList;
    dirs->clear();
    dirs->setRowCount(0);
    return 1;
}
