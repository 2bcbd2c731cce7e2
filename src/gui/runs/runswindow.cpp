/*
 * Shows the runs in one table and the jobs of the selected run in another, and passes what the
 * buttons ask for to the callbacks in m_actions. Selecting a run reads it again, starts a
 * background read of its jobs and moves the folder watch to its status folder; later changes there
 * start new reads. A listing resets the model and with it the selection, so the selected folder is
 * kept in m_keep before the reset and selected again in listed(). Listings asked for while the
 * window is hidden are put off until it is shown.
 */
#include "runs/runswindow.h"

#include "dialogs/prompts.h"
#include "files/regularfile.h"
#include "runs/jobs.h"
#include "runs/localjobs.h"
#include "runs/remoterun.h"
#include "runs/runsmodel.h"
#include "runs/runstore.h"

#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Job cells carry their run's folder and job number under these roles, and showLog() finds the log
// file through them.
constexpr int FolderRole = Qt::UserRole + 1;
constexpr int JobRole = Qt::UserRole + 2;

// The order must match the header labels set in the constructor and the texts put together in
// fillJobs(); a new column also needs a larger column count for the table.
enum JobColumn { JobNumber, Directory, Loop, State, Values };

// The flags leave out editing, which a table item allows by default.
QTableWidgetItem *cell(const QString &text, const QString &folder)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setData(FolderRole, folder);
    return item;
}

// The last `cap` bytes of a regular file, from a line start where there is one.
QString logTailOf(const QString &path, qint64 cap, bool &cut)
{
    cut = false;
    QFile file;
    if (QFileInfo(path).isSymLink() || !openRegularFile(file, path))
        return {};
    const qint64 size = file.size();
    if (size > cap) {
        cut = true;
        file.seek(size - cap);
    }
    QByteArray bytes = file.read(cap);
    // With a cap of 1000, a file of 2500 bytes is read from byte 1500, which may lie inside a
    // line, so everything up to the first newline goes. A tail without a newline is kept whole
    // rather than emptied.
    if (cut) {
        const qsizetype newline = bytes.indexOf('\n');
        if (newline >= 0)
            bytes.remove(0, newline + 1);
    }
    return QString::fromLocal8Bit(bytes);
}

} // namespace

RunsWindow::RunsWindow(const QString &storeDir, PromptsSource prompts, Actions actions, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_storeDir(storeDir)
    , m_prompts(std::move(prompts))
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("RunsWindow"));
    setWindowTitle(QStringLiteral("Runs"));
    resize(900, 560);

    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("runsFilter"));
    m_filter->setPlaceholderText(QStringLiteral("Filter by session name"));
    m_filter->setClearButtonEnabled(true);
    connect(m_filter, &QLineEdit::textChanged, this, [this] { applyFilter(); });

    m_model = new RunsModel(storeDir, this);
    m_runs = new QTableView(this);
    m_runs->setObjectName(QStringLiteral("runsTable"));
    m_runs->setModel(m_model);
    m_runs->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_runs->setSelectionMode(QAbstractItemView::SingleSelection);
    m_runs->verticalHeader()->hide();
    m_runs->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    // Reading one listed run again changes its row's data without a reset, so the selection holds
    // and the read does not set off this handler again.
    connect(m_runs->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Its figures may have moved on since the store was listed (a run of
        // another process, watched only once selected).
        if (const QString folder = selectedFolder(); !folder.isEmpty())
            m_model->reloadRun(folder);
        showJobs();
        updateButtons();
        watchStore();
    });
    connect(m_runs, &QTableView::doubleClicked, this, [this] { showResults(); });
    // A new list of the store keeps the run that was selected, when it still has it.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_keep = selectedFolder(); });
    connect(m_model, &RunsModel::reloaded, this, &RunsWindow::listed);

    m_jobs = new QTableWidget(0, 5, this);
    m_jobs->setObjectName(QStringLiteral("runJobsTable"));
    m_jobs->setHorizontalHeaderLabels({QStringLiteral("Job"), QStringLiteral("Directory"),
                                       QStringLiteral("Loop"), QStringLiteral("State"),
                                       QStringLiteral("Values")});
    m_jobs->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_jobs->setSelectionMode(QAbstractItemView::SingleSelection);
    m_jobs->verticalHeader()->hide();
    // Directories and values are long: they share the width, and their starts give way.
    m_jobs->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_jobs->horizontalHeader()->setSectionResizeMode(Values, QHeaderView::Stretch);
    m_jobs->setWordWrap(false);
    m_jobs->setTextElideMode(Qt::ElideLeft);
    connect(m_jobs, &QTableWidget::itemSelectionChanged, this, [this] { updateButtons(); });
    connect(m_jobs, &QTableWidget::cellDoubleClicked, this, [this] { showLog(); });

    auto button = [this](const QString &text, const QString &name) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(name);
        return b;
    };
    m_openSetup = button(QStringLiteral("Open Set-up"), QStringLiteral("runsOpenSetup"));
    m_results = button(QStringLiteral("Results"), QStringLiteral("runsResults"));
    m_log = button(QStringLiteral("Log"), QStringLiteral("runsLog"));
    m_rerun = button(QStringLiteral("Rerun Failed"), QStringLiteral("runsRerunFailed"));
    m_delete = button(QStringLiteral("Delete"), QStringLiteral("runsDelete"));
    m_cancel = button(QStringLiteral("Cancel Jobs"), QStringLiteral("runsCancel"));
    m_refresh = button(QStringLiteral("Refresh"), QStringLiteral("runsRefresh"));
    m_refresh->setShortcut(QKeySequence::Refresh);
    m_refresh->setToolTip(
        QStringLiteral("Read the runs store again (F5); it is also followed as it changes"));
    connect(m_refresh, &QPushButton::clicked, this, &RunsWindow::refreshRuns);
    connect(m_openSetup, &QPushButton::clicked, this, &RunsWindow::openSetup);
    connect(m_results, &QPushButton::clicked, this, &RunsWindow::showResults);
    connect(m_log, &QPushButton::clicked, this, &RunsWindow::showLog);
    connect(m_rerun, &QPushButton::clicked, this, &RunsWindow::rerunFailed);
    connect(m_delete, &QPushButton::clicked, this, &RunsWindow::deleteRun);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // An action may be left unset, and calling an empty std::function throws, so each one is
        // tested before its call.
        if (m_actions.cancelJobs)
            m_actions.cancelJobs();
    });

    m_progress = new QLabel(this);
    m_progress->setObjectName(QStringLiteral("runsProgress"));

    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {m_openSetup, m_results, m_log, m_rerun, m_delete, m_refresh})
        buttons->addWidget(b);
    buttons->addStretch();
    auto *progress = new QHBoxLayout;
    progress->addWidget(m_progress, 1);
    progress->addWidget(m_cancel);

    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_runs);
    split->addWidget(m_jobs);
    split->setSizes({300, 200});
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_filter);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);
    layout->addLayout(progress);

    m_storeWatcher = new QFileSystemWatcher(this);
    m_storeChanged = new QTimer(this);
    // Each change starts the timer over, so a burst of writes ends in one read: changes at 0, 100
    // and 300 ms give a single timeout at 700 ms. The two timers are apart because a change in the
    // store needs a whole listing and a change of status only one run.
    m_storeChanged->setSingleShot(true);
    m_storeChanged->setInterval(400);
    m_statusChanged = new QTimer(this);
    m_statusChanged->setSingleShot(true);
    m_statusChanged->setInterval(400);
    // A folder other than the store's is the selected run's status folder, the only other one
    // watchStore() adds.
    connect(m_storeWatcher, &QFileSystemWatcher::directoryChanged, this,
            [this](const QString &dir) { (dir == m_storeDir ? m_storeChanged : m_statusChanged)->start(); });
    connect(m_storeChanged, &QTimer::timeout, this, [this] { refresh(); });
    connect(m_statusChanged, &QTimer::timeout, this, [this] {
        if (const QString folder = selectedFolder(); !folder.isEmpty())
            m_model->reloadRun(folder);
        readJobsLater();
    });
    connect(&m_jobsRead, &QFutureWatcher<JobsRead>::finished, this, [this] {
        // The selection may have moved during the read; the jobs of a run no longer selected are
        // dropped.
        if (m_jobsReadFolder == selectedFolder() && !m_jobsRead.isCanceled()) {
            fillJobs(m_jobsReadFolder, m_jobsRead.result());
            updateButtons();
        }
        // A request made during the read was only noted. It is served now, for the run selected at
        // this moment, which need not be the one selected when the request came.
        if (m_readAgain) {
            m_readAgain = false;
            readJobsLater();
        }
    });
    // An empty text hides the label and the Cancel button and gives the other buttons their first
    // state.
    setProgress({});
    watchStore();
    // The window is not visible yet, so this only marks it stale; showEvent() then starts the
    // first listing.
    refresh();
}

// Dropping the cached loop values makes fillJobs() ask for them again. Refreshes set off by the
// folder watch keep the cache.
int RunsWindow::refreshRuns()
{
    m_loopValues.clear();
    refresh();
    return 1;
}

void RunsWindow::watchStore()
{
    // New and removed runs show in the store's folder, a job's end in its run's status folder.
    // The store is made here when no run made it yet, so the first run is seen too.
    QDir().mkpath(m_storeDir);
    // Without a selection this would be a path relative to the working directory, so it is added
    // below only when a run is selected.
    const QString status = QDir(selectedFolder()).filePath(QStringLiteral("status"));
    QStringList wanted{m_storeDir};
    if (!selectedFolder().isEmpty())
        wanted.append(status);
    // Only the difference is applied: a folder watched already is left alone, and the status
    // folder of the run selected before is let go.
    const QStringList watched = m_storeWatcher->directories();
    for (const QString &dir : watched)
        if (!wanted.contains(dir))
            m_storeWatcher->removePath(dir);
    // A status folder that does not exist yet is passed over; the next selection or listing tries
    // it again.
    for (const QString &dir : std::as_const(wanted))
        if (!watched.contains(dir) && QFileInfo(dir).isDir())
            m_storeWatcher->addPath(dir);
}

void RunsWindow::followRun(const QString &folder, const LocalJobsProgress &progress)
{
    const QString wanted = QDir::cleanPath(folder);
    if (const RunEntry *run = m_model->runAt(m_model->rowOf(wanted))) {
        // The jobs this start runs are those not done when it began.
        const int doneBefore = std::max(0, run->counts.jobs - progress.jobs);
        // With 10 jobs in the run and 4 in this start, 6 were done before; after 1 done and 1
        // failed the row shows 7 done, 1 failed and 2 not run. setCounts() leaves counts.jobs
        // alone, so repeated calls work from the same total. The lower bound of zero keeps the
        // figures from going negative when the record and the progress disagree.
        m_model->setCounts(wanted, doneBefore + progress.done, progress.failed,
                           std::max(0, progress.jobs - progress.done - progress.failed));
    }
    if (selectedFolder() == wanted)
        readJobsLater();
}

// The read starts at once when none is under way, and its result arrives in the m_jobsRead handler
// of the constructor.
void RunsWindow::readJobsLater()
{
    const QString folder = selectedFolder();
    if (folder.isEmpty() || !isVisible())
        return;
    // One read at a time; changes meanwhile are read once it is done.
    if (m_jobsRead.isRunning()) {
        // One flag is enough for any number of changes, as the read that follows sees them all.
        m_readAgain = true;
        return;
    }
    // Kept beside the future, since the handler must know whose jobs came back and whether that
    // run is still selected.
    m_jobsReadFolder = folder;
    m_jobsRead.setFuture(QtConcurrent::run(readJobs, folder));
}

void RunsWindow::refresh()
{
    // Nobody looks at a hidden window: it reads the store when shown.
    if (!isVisible()) {
        m_stale = true;
        return;
    }
    m_stale = false;
    m_model->reload();
}

// A visible window reads just this run; a hidden one reads the whole store once it is shown.
void RunsWindow::runChanged(const QString &folder)
{
    if (!isVisible()) {
        m_stale = true;
        return;
    }
    m_model->reloadRun(folder);
    if (selectedFolder() == QDir::cleanPath(folder))
        readJobsLater();
}

void RunsWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The widget already counts as visible here, so refresh() reads instead of marking the window
    // stale again.
    if (m_stale)
        refresh();
}

void RunsWindow::listed()
{
    {
        // Selecting the kept run would otherwise call the selection handler, which reads again the
        // run that was just listed. The rest of that handler's work is done once below, whether or
        // not a run was selected.
        const QSignalBlocker blocker(m_runs->selectionModel());
        m_runs->resizeColumnsToContents();
        applyFilter();
        if (!m_keep.isEmpty())
            selectRun(m_keep);
    }
    m_keep.clear();
    // When the kept run is gone or hidden by the filter, nothing is selected: the job table is
    // then emptied and only the store's folder stays watched.
    showJobs();
    updateButtons();
    watchStore();
}

void RunsWindow::setProgress(const QString &text)
{
    m_progress->setText(text);
    m_progress->setVisible(!text.isEmpty());
    // Cancel Jobs needs a run named by activeFolder as well as a text; progress without one shows
    // the text alone.
    m_cancel->setVisible(!text.isEmpty() && m_actions.activeFolder && !m_actions.activeFolder().isEmpty());
    updateButtons();
}

// False for a folder not in the list or a row the filter hides; the selection then stays as it
// was.
bool RunsWindow::selectRun(const QString &folder)
{
    const int row = m_model->rowOf(folder);
    if (row < 0 || m_runs->isRowHidden(row))
        return false;
    m_runs->selectRow(row);
    return true;
}

QString RunsWindow::selectedFolder() const
{
    const QModelIndexList rows = m_runs->selectionModel()->selectedRows();
    return rows.isEmpty() ? QString() : m_model->folderAt(rows.constFirst().row());
}

// Rows are hidden in the view, not taken out by a proxy model, so view rows and model rows have
// the same numbers, which selectedFolder() and selectRun() rely on. Hiding is not part of the
// model's data, so listed() has to apply the filter again after a reset. For a run with an error
// the Session cell holds that error, and the filter searches it.
void RunsWindow::applyFilter()
{
    const QString text = m_filter->text().trimmed();
    for (int row = 0; row < m_model->rowCount(); ++row)
        m_runs->setRowHidden(row, !text.isEmpty() && !m_model->index(row, RunsModel::Session)
                                                          .data()
                                                          .toString()
                                                          .contains(text, Qt::CaseInsensitive));
}

void RunsWindow::showJobs()
{
    const QString folder = selectedFolder();
    // Another run's jobs go at once; its own come from a read in the background.
    if (folder != m_jobsShown) {
        // m_nothingToRerun speaks of the jobs shown, so it goes with them; until the new run's
        // jobs are read, a rerun is not ruled out. When the run is the one already shown, its rows
        // stay in place until the read ends.
        m_jobsShown.clear();
        m_nothingToRerun = false;
        m_jobs->clearContents();
        m_jobs->setRowCount(0);
    }
    readJobsLater();
}

void RunsWindow::fillJobs(const QString &folder, const JobsRead &read)
{
    // Must be taken before m_jobsShown changes: a row number means the same job only when the same
    // run is filled again.
    const int keep = m_jobsShown == folder ? m_jobs->currentRow() : -1;
    m_jobsShown = folder;
    m_jobs->clearContents();
    m_jobs->setRowCount(0);
    // The key is stored even when the answer is an empty list, so each run is asked about once
    // until the cache is dropped.
    if (!m_loopValues.contains(folder) && m_actions.loopValues)
        m_loopValues.insert(folder, m_actions.loopValues(folder));
    const QStringList values = m_loopValues.value(folder);
    // Only the active run can have waiting jobs; in other runs each job shows the state that was
    // read.
    const bool active = m_actions.activeFolder && m_actions.activeFolder() == folder;
    const QSet<int> waiting = active && m_actions.waitingJobs ? m_actions.waitingJobs() : QSet<int>();
    // A failed read must not pass for a run with every job done, which would turn the rerun off.
    m_nothingToRerun = read.error.isEmpty() && allDone(read.jobs);
    m_jobs->setRowCount(int(read.jobs.size()));
    for (int row = 0; row < read.jobs.size(); ++row) {
        const JobStatus &status = read.jobs.at(row);
        QString state = jobStateText(status);
        // Jobs the running start has yet to reach say so rather than how they ended before.
        if (waiting.contains(status.job.index) && status.state != JobState::Running)
            state = status.state == JobState::NotRun ? QStringLiteral("waiting")
                                                     : QStringLiteral("waiting to run again (%1)").arg(state);
        // Loops count from 1 and the list from 0, so loop 3 takes the third entry, at position 2.
        // Outside the list value() gives an empty text, as for a run without loop values.
        const QStringList texts = {QString::number(status.job.index), status.job.directory,
                                   QString::number(status.job.loop), state,
                                   values.value(status.job.loop - 1)};
        for (int column = 0; column < texts.size(); ++column) {
            QTableWidgetItem *item = cell(texts.at(column), folder);
            item->setData(JobRole, status.job.index);
            m_jobs->setItem(row, column, item);
        }
        // The cell loses the start of a long text, so the tool tip holds all of it.
        m_jobs->item(row, Values)->setToolTip(texts.at(Values));
    }
    // The selected run's counts as its statuses have them now.
    if (read.error.isEmpty()) {
        const RunCounts counts = countJobs(read.jobs);
        m_model->setCounts(folder, counts.done, counts.failed, counts.notRun + counts.running);
    }
    // Rebuilding the rows lost the selection. The range check covers a list that became shorter
    // and the -1 for nothing to keep.
    if (keep >= 0 && keep < m_jobs->rowCount())
        m_jobs->selectRow(keep);
}

void RunsWindow::updateButtons()
{
    const QString folder = selectedFolder();
    // active is true while some run is going, busy only when that run is the selected one: a local
    // rerun waits for the first, while other runs can still be deleted.
    const bool active = m_actions.activeFolder && !m_actions.activeFolder().isEmpty();
    const bool busy = active && m_actions.activeFolder() == folder;
    // Looked up on disk at each call, so a run whose set-up file is gone offers neither its set-up
    // nor its results.
    const bool readable = !folder.isEmpty() && QFileInfo::exists(QDir(folder).filePath(runSetupFileName));
    m_openSetup->setEnabled(readable);
    m_results->setEnabled(readable);
    m_log->setEnabled(!m_jobs->selectedItems().isEmpty());
    // A study on a cluster is rerun there, whatever runs here.
    m_rerun->setEnabled(!folder.isEmpty() && !m_nothingToRerun && (!active || submittedToCluster(folder)));
    m_delete->setEnabled(!folder.isEmpty() && !busy);
}

// Returns 1 when the action was called and 0 when no run is selected or the action is unset;
// showResults() does the same.
int RunsWindow::openSetup()
{
    const QString folder = selectedFolder();
    if (folder.isEmpty() || !m_actions.openSetup)
        return 0;
    m_actions.openSetup(folder);
    return 1;
}

int RunsWindow::showResults()
{
    const QString folder = selectedFolder();
    if (folder.isEmpty() || !m_actions.showResults)
        return 0;
    m_actions.showResults(folder);
    return 1;
}

int RunsWindow::showLog()
{
    const QList<QTableWidgetItem *> items = m_jobs->selectedItems();
    if (items.isEmpty())
        return 0;
    // Folder and job number come from the same cell, so they belong together even if the runs
    // table has another selection by now.
    const QString folder = items.constFirst()->data(FolderRole).toString();
    const int index = items.constFirst()->data(JobRole).toInt();
    const QString path = QDir(folder).filePath(QStringLiteral("logs/%1.log").arg(index));
    bool cut = false;
    QString text = logTailOf(path, logTail, cut);
    // Asked apart from the reading, whose empty text can also mean an empty log or a file that was
    // not opened.
    if (!QFileInfo(path).isFile())
        text = QStringLiteral("No log: job %1 has not run.").arg(index);
    // show() does not block, so several logs can be open side by side. Each dialog frees itself
    // when closed, or goes with this window as its child.
    auto *viewer = new QDialog(this);
    viewer->setObjectName(QStringLiteral("runLogViewer"));
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->setWindowTitle(QStringLiteral("Log of job %1 - %2").arg(index).arg(QFileInfo(folder).fileName()));
    auto *edit = new QPlainTextEdit(viewer);
    edit->setReadOnly(true);
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit->setPlainText(cut ? QStringLiteral("[only the last 1 MB of %1 is shown]\n").arg(path) + text : text);
    edit->moveCursor(QTextCursor::End);
    auto *layout = new QVBoxLayout(viewer);
    layout->addWidget(edit);
    viewer->resize(760, 480);
    viewer->show();
    return 1;
}

int RunsWindow::rerunFailed()
{
    const QString folder = selectedFolder();
    // A run with every job done has nothing to rerun, and gets no empty rerun.
    if (folder.isEmpty() || !m_actions.rerunFailed || m_nothingToRerun)
        return 0;
    m_actions.rerunFailed(folder);
    refresh();
    return 1;
}

// Asks first, then takes one of two ways: a run with nothing queued goes straight to removeRun(),
// while one with queued cluster jobs gets there only after cancelClusterStudy reports an empty
// error. The 1 means that the delete was begun, not that the folder is gone; a failure is told by
// a message.
int RunsWindow::deleteRun()
{
    const QString folder = selectedFolder();
    if (folder.isEmpty())
        return 0;
    const std::optional<RemoteRecord> cluster = readRemoteRecord(folder);
    // Deleting the record of jobs still on the cluster would leave them
    // running with nobody to see them end: they are cancelled first.
    const bool queued = cluster && !cluster->queued.isEmpty();
    Message question;
    question.icon = queued ? QMessageBox::Warning : QMessageBox::Question;
    question.title = QStringLiteral("Delete Run");
    question.text = QStringLiteral("Delete the run in %1?").arg(folder);
    question.informativeText = QStringLiteral("Its jobs, statuses, logs, set-up and record go; pictures and "
                                              "movies the jobs wrote in the run directories stay.");
    if (cluster) {
        if (queued)
            question.text =
                QStringLiteral("Jobs of the run in %1 may still be queued or running on the cluster "
                               "(%2). Cancel them there and delete the run?")
                    .arg(folder, cluster->queued.join(QStringLiteral(", ")));
        question.informativeText =
            QStringLiteral("Its jobs, statuses, logs, set-up, record and the results "
                           "fetched from the cluster go; the copy on the cluster in %1 "
                           "stays.")
                .arg(cluster->remoteFolder);
    }
    // Escaped once, after both texts are final, so a folder name with < or & in it is not taken
    // for markup.
    question.text = question.text.toHtmlEscaped();
    question.informativeText = question.informativeText.toHtmlEscaped();
    question.buttons = QMessageBox::Yes | QMessageBox::No;
    question.defaultButton = QMessageBox::No;
    if (m_prompts().message(question) != QMessageBox::Yes)
        return 0;
    if (!queued) {
        removeRun(folder);
        return 1;
    }
    // With no way to cancel the queued jobs the run is kept, even though the user agreed to the
    // delete.
    if (!m_actions.cancelClusterStudy)
        return 0;
    // The answer may come after this window was destroyed; the guarded pointer is null then and
    // the run is left in place.
    QPointer<RunsWindow> self(this);
    m_actions.cancelClusterStudy(folder, [self, folder](const QString &error) {
        if (!self)
            return;
        if (!error.isEmpty()) {
            self->warn(QStringLiteral("Delete Run"),
                       QStringLiteral("The jobs on the cluster could not be cancelled, so the run in %1 was "
                                      "kept: %2")
                           .arg(folder, error));
            self->refresh();
            return;
        }
        self->removeRun(folder);
    });
    return 1;
}

// With releaseRun set, the removal is handed over as a callback and happens when that action calls
// it; otherwise it happens at once. Because of that delay the window and the cluster record are
// checked inside the callback, not before it.
void RunsWindow::removeRun(const QString &folder)
{
    const auto remove = [self = QPointer<RunsWindow>(this), folder] {
        if (!self)
            return;
        // Arrays submitted while the delete waited are not left running unseen.
        if (const std::optional<RemoteRecord> record = readRemoteRecord(folder);
            record && !record->queued.isEmpty()) {
            self->warn(
                QStringLiteral("Delete Run"),
                QStringLiteral("Jobs of the run in %1 were submitted to the cluster meanwhile (%2), so the "
                               "run was kept: delete it again to cancel them.")
                    .arg(folder, record->queued.join(QStringLiteral(", "))));
            self->refresh();
            return;
        }
        // The :: picks the free function; without it the name would find this class's own
        // deleteRun(), which takes no folder.
        if (const auto error = ::deleteRun(folder))
            self->warn(QStringLiteral("Delete Run"), *error);
        // Listed again whether or not the delete worked, so the table follows what is on disk.
        self->refresh();
    };
    if (m_actions.releaseRun)
        m_actions.releaseRun(folder, remove);
    else
        remove();
}

// Escapes the text itself, so callers must pass folder names and errors unescaped; escaping twice
// would show the entities in the message.
void RunsWindow::warn(const QString &title, const QString &text)
{
    Message message;
    message.icon = QMessageBox::Warning;
    message.title = title;
    message.text = text.toHtmlEscaped();
    m_prompts().message(message);
}
