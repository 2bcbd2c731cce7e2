// GUI state files: save, open, clear.
#include "main/quenlor.h"

#include "dialogs/saveoptions.h"
#include "looper/loopermodel.h"
#include "looper/loopertable.h"
#include "setup.h"
#include "study/looper.h"
#include "ui_quenlor.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QScopedValueRollback>
#include <QTableWidget>
#include <QUndoStack>

namespace {

// The buttons decide the role of the box: with Yes and No it asks whether to pick a replacement
// session, with OK alone it only reports.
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

// Gathers the session, table, options, directories and responses into one copy. Runs, results,
// saving and the way back in loadGUISettings() all start from it, so anything new that must
// survive a save or reach a run has to be added here.
Setup Quenlor::currentSetup() const
{
    Setup setup;
    setup.session = m_session;
    // Clear GUI forgets the file but keeps the lines; the name goes with it.
    setup.session.path = m_sessionFilePath;
    // The rows are the session's, as the table was built from it; their
    // labels name the values in results and reports.
    const LooperModel &looper = *m_looper->model();
    setup.table = looper.table();
    setup.rowVisible = looper.rowVisible();
    setup.study = m_looper->study();
    setup.directories = runDirectories();
    setup.pause = ui->actionPause_after_Loop->isChecked();
    setup.reset = ui->actionReset_before_loop->isChecked();
    setup.readCurveView = ui->actionRead_Curve_View->isChecked();
    setup.convertMappedDrive = ui->actionConvertMappedDrive->isChecked();
    setup.responses = m_responses;
    return setup;
}

// Switching an option here counts as a change through watchForChanges(). Callers therefore have to
// set or restore the modified flags after this call, not before it.
void Quenlor::showSetupOptions(const Setup &setup)
{
    ui->actionPause_after_Loop->setChecked(setup.pause);
    // Rows are restored from the file; the option alone must not show or hide them.
    {
        // The former value comes back at the end of the block, so only this one switch of the
        // option is affected.
        const QScopedValueRollback suppress(m_suppressCurveToggle, true);
        ui->actionRead_Curve_View->setChecked(setup.readCurveView);
    }
    ui->actionReset_before_loop->setChecked(setup.reset);
    ui->actionConvertMappedDrive->setChecked(setup.convertMappedDrive);
}

int Quenlor::saveGUISettings()
{
    saveGuiState();
    return 1;
}

// Returns true only when the file was written. An empty table, a cancelled dialog and a failed
// write all give false, and maybeKeepChanges() relies on that to stop an action that would lose
// the changes.
bool Quenlor::saveGuiState()
{
    if (!m_looper->hasCells())
        return false;
    QString path = m_prompts->saveFileName(this, QStringLiteral("Quenlor XML Save File.."), m_lastDir,
                                           QStringLiteral("QNL Binary File (*.sesb)"));
    if (path.isEmpty())
        return false;
    // A name typed with either known ending keeps it, whatever filter was shown.
    const bool plain = path.endsWith(QStringLiteral(".qxml"), Qt::CaseInsensitive);
    // The ending decides the form: "study" becomes "study.sesb" and is compressed, while
    // "study.QXML" keeps its name and is written plain.
    if (!plain && !path.endsWith(QStringLiteral(".sesb"), Qt::CaseInsensitive))
        path += QStringLiteral(".sesb");
    const GuiStateForm form = plain ? GuiStateForm::Plain : GuiStateForm::Compressed;
    m_lastDir = QFileInfo(path).absolutePath();

    saveOptions options;
    if (m_prompts->exec(options) != QDialog::Accepted)
        return false;

    // The directories are made absolute in this copy only; the list in the window keeps them as
    // entered.
    Setup setup = currentSetup();
    for (QString &dir : setup.directories)
        dir = expandIfWanted(QFileInfo(dir).absoluteFilePath());
    Message m;
    // A failed write leaves the earlier file as it was, so the one box fits
    // both a file that cannot be opened and one that cannot be written whole.
    const bool saved = writeGuiStateFile(path, form, guiStateOf(setup, options.contentChoice()));
    if (saved) {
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
    // Only a successful write counts as saved. After a failure the modified state stays, so the
    // user is still asked before the changes are lost.
    if (saved) {
        setModified(false);
        showStatus(QStringLiteral("Saved %1").arg(shownPath(path)));
    }
    return saved;
}

// Returns 1 on every path, so the result does not tell whether a file was loaded. A file joins the
// recent ones only if loading succeeded.
int Quenlor::openGUISettings()
{
    if (!maybeKeepChanges())
        return 1;
    const QString path = m_prompts->openFileName(
        this, QStringLiteral("Binary Animator Ses File.."), m_lastDir,
        QStringLiteral("GUI State File (*.sesb *.SESB *.qxml *.QXML);;Binary Ses File (*.SESB *.sesb);;"
                       "XML GUI File (*.qxml *.QXML)"));
    if (path.isEmpty())
        return 1;
    if (loadGUISettings(path))
        addRecentFile(QFileInfo(path).absoluteFilePath());
    return 1;
}

// Reads the file into a separate set-up first and fills the window only once the outcome is
// Opened. The callback can show the file's options earlier than that, which is why the present
// state is kept at the start.
bool Quenlor::loadGUISettings(const QString &path)
{
    m_lastDir = QFileInfo(path).absolutePath();
    if (!isStateFile(fileKindOf(path)))
        return false;
    // A file that cannot be used leaves the window as it was, options too.
    const Setup previous = currentSetup();
    const bool wasModified = m_modified;
    const bool tableWasModified = m_tableModified;
    // showSetupOptions() marks the window as modified when an option switches, so the flags are
    // put back after it; the other way round, going back would itself look like an edit.
    const auto keepPrevious = [&] {
        showSetupOptions(previous);
        // The table's history is untouched, and so is its clean state.
        m_modified = wasModified;
        m_tableModified = tableWasModified;
        refreshTitle();
    };
    Setup setup;
    // The callback runs inside openSetup() and sees the set-up by reference, as far as it has been
    // read by then. An empty return means that no replacement was chosen.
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

    if (std::holds_alternative<Open::NoFileTag>(outcome) ||
        std::holds_alternative<Open::Unreadable>(outcome)) {
        Message m;
        m.icon = QMessageBox::Warning;
        m.text = QStringLiteral(
            "<span style=\" font-size:10pt;color:red;\">Error Opening file : Can't Load the FILE Tag</span>");
        // The former options are back before the box opens, so the window behind it already shows
        // the state that stays.
        keepPrevious();
        m_prompts->message(m);
        return false;
    }
    if (std::holds_alternative<Open::UnknownType>(outcome)) {
        m_prompts->message(linkedFileMessage(QMessageBox::Ok));
        return false;
    }
    if (!std::holds_alternative<Open::Opened>(outcome))
        return false;

    // The options go first because showSession() leads to updateVariableGUI(), which reads the
    // curve option to decide which rows to show.
    showSetupOptions(setup);
    showSession(setup.session);
    m_responses = setup.responses;
    ui->LP_TBV_VariableValueTable->clearSelection();
    // The loops go into the rows that showSession() has just built, so this cannot come before it.
    m_looper->fillLoops(setup.table.loops);
    m_looper->setStudy(setup.study);
    startFreshHistory();
    // Comes after the rows are built, so the visibility kept in the file replaces what the curve
    // option alone gave.
    m_looper->setRowsVisible(setup.rowVisible);

    QTableWidget *dirs = ui->DL_TBW_DirList;
    // QTableWidget::clear() removes the header texts as well but keeps the row count, so the rows
    // are dropped separately and the headers are set again below.
    dirs->clear();
    dirs->setRowCount(0);
    for (const QString &dir : setup.directories)
        appendDirectoryRow(dir);
    dirs->setHorizontalHeaderLabels({QStringLiteral("Directory Name"), QStringLiteral("Directory Path")});
    // Filling the tables has marked the window as modified through the watchers, so this has to
    // follow the last change.
    setModified(false);
    showStatus(QStringLiteral("Loaded %1: %2 variables").arg(shownPath(path)).arg(m_session.variableCount()));
    return true;
}

// Asks twice: first about unsaved changes, then about the clearing itself. It returns 1 whatever
// the answers.
int Quenlor::guiClear()
{
    if (!maybeKeepChanges())
        return 1;
    Message m;
    m.icon = QMessageBox::Question;
    m.text = QStringLiteral("This button will <b>Clear</b> all the data from GUI");
    m.informativeText = QStringLiteral("<b>Do you want to continue?</b>");
    m.buttons = QMessageBox::Ok | QMessageBox::Cancel;
    if (m_prompts->message(m) != QMessageBox::Ok)
        return 1;

    // The session lines stay: only the variables, the table and the directories go.
    m_session.clearVariables();
    m_looper->clear();
    m_responses.clear();
    // The path becomes one space, so isEmpty() on it is false; editResponses() trims it before
    // use.
    m_sessionFilePath = QStringLiteral(" ");
    clearSessionViewer();
    startFreshHistory();

    QTableWidget *dirs = ui->DL_TBW_DirList;
    dirs->clear();
    dirs->setRowCount(0);
    // Emptying the table and the directories has itself counted as a change, so the flags are
    // reset last.
    setModified(false);
    return 1;
}

// Setting false clears all three things that isModified() looks at; setting true touches only the
// general flag. The undo stack may not exist yet, hence the check.
void Quenlor::setModified(bool modified)
{
    m_modified = modified;
    if (!modified) {
        m_tableModified = false;
        // Undoing back to this point is unchanged again.
        if (m_undoStack)
            m_undoStack->setClean();
    }
    refreshTitle();
}

// There are three sources: options and directories set m_modified, the loops set m_tableModified,
// and steps such as a responses edit make the undo stack unclean. Undoing back to the saved point
// clears the last two but not the first, so a switched option still counts.
bool Quenlor::isModified() const
{
    return m_modified || m_tableModified || (m_undoStack && !m_undoStack->isClean());
}

void Quenlor::refreshTitle()
{
    setWindowTitle(isModified() ? QStringLiteral("*") + m_titleText : m_titleText);
}

// Needs the undo stack, the looper table and the directory list to exist already, as it connects
// to all three.
void Quenlor::watchForChanges()
{
    const auto changed = [this] {
        // Changes reported during a run are not taken as edits, so a run that touches a watched
        // table does not lead to a question about saving.
        if (!runInProgress())
            setModified(true);
    };
    // Kept apart from the general flag because undo can take table edits back, while nothing on
    // the undo stack takes back an option or a directory.
    const auto tableChanged = [this] {
        if (!runInProgress()) {
            m_tableModified = true;
            refreshTitle();
        }
    };
    // Back at the saved state the table is as it was saved, whatever the
    // steps it went through.
    connect(m_undoStack, &QUndoStack::cleanChanged, this, [this](bool clean) {
        if (clean)
            m_tableModified = false;
        refreshTitle();
    });
    const QAbstractItemModel *looper = m_looper->model();
    for (const QAbstractItemModel *model :
         {looper, static_cast<const QAbstractItemModel *>(ui->DL_TBW_DirList->model())}) {
        const bool loops = model == looper;
        // Everything is captured by value, as the connections live on after this method and its
        // local lambdas are gone.
        const auto seen = [loops, changed, tableChanged] {
            if (loops)
                tableChanged();
            else
                changed();
        };
        connect(model, &QAbstractItemModel::dataChanged, this, seen);
        connect(model, &QAbstractItemModel::rowsInserted, this, seen);
        connect(model, &QAbstractItemModel::rowsRemoved, this, seen);
        connect(model, &QAbstractItemModel::columnsInserted, this, seen);
        connect(model, &QAbstractItemModel::columnsRemoved, this, seen);
        connect(model, &QAbstractItemModel::columnsMoved, this, seen);
        connect(model, &QAbstractItemModel::layoutChanged, this, seen);
        connect(model, &QAbstractItemModel::modelReset, this, seen);
    }
    // The toggled signal also comes when code calls setChecked(), unlike triggered, so loading a
    // file sets the modified flag as a click does.
    for (const QAction *option : {ui->actionPause_after_Loop, ui->actionReset_before_loop,
                                  ui->actionRead_Curve_View, ui->actionConvertMappedDrive})
        connect(option, &QAction::toggled, this, changed);
}

// Returns true when the caller may go on and replace or close what is open: nothing has changed,
// the changes were saved, or the user gave them up.
bool Quenlor::maybeKeepChanges()
{
    if (!isModified())
        return true;
    Message m;
    m.icon = QMessageBox::Warning;
    m.title = QStringLiteral("Unsaved Changes..");
    m.text = QStringLiteral("The loops, values, run directories or options have changed since they were "
                            "loaded or saved.");
    m.informativeText = QStringLiteral("<b>Do you want to save them?</b>");
    m.buttons = QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel;
    m.defaultButton = QMessageBox::Save;
    switch (m_prompts->message(m)) {
    case QMessageBox::Save:
        // Choosing Save is not enough: if the file dialog is cancelled or the write fails, the
        // caller has to stop too.
        return saveGuiState();
    case QMessageBox::Discard:
        return true;
    default:
        return false;
    }
}

// Closing during a run takes two passes. The first only cancels and ignores the event; runEnded()
// then calls close(), which comes back here with the run over.
void Quenlor::closeEvent(QCloseEvent *event)
{
    if (runInProgress()) {
        // The run stops at the next line; the window closes once it has.
        m_closeAfterRun = true;
        cancelRun();
        event->ignore();
        return;
    }
    // The questions come one after another, and the first refusal keeps the window open without
    // asking the rest. The window layout is saved only once all have agreed.
    if (!maybeStopJobs() || !maybeStopCluster() || !maybeKeepChanges()) {
        event->ignore();
        return;
    }
    saveWindowLayout();
    event->accept();
}
