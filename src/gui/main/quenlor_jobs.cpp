// Run Jobs, the Runs window and their settings: the local pool for the window's set-up.
#include "main/quenlor.h"

#include "files/recentstore.h"
#include "results/resultspage.h"
#include "results/resultswindow.h"
#include "runs/localjobs.h"
#include "runs/remotecontroller.h"
#include "runs/remoterun.h"
#include "runs/runsmanager.h"
#include "runs/runstore.h"
#include "runs/runswindow.h"
#include "setup.h"
#include "ui_quenlor.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolBar>

#include <algorithm>

namespace {

// Starts the jobs of a set-up on this machine, shows how they go, and opens their results. New
// runs and reruns both pass through startJobs, which keeps one local run per window in m_localJob
// and connects its signals to the progress and end handlers. The progress bar and the cancel
// button are shared with a run of the session file, so the handlers leave them alone while that
// one goes. The Runs window is built at first use and calls back into the main window for each
// thing it does to a run's folder.
const QString runJobsTitle = QStringLiteral("Run Jobs");

// Per loop, the values of the rows that set it apart: "6. zoo=1.2, 3. sta=3".
QStringList variedValues(const LoopTable &table)
{
    const QList<int> rows = differingRows(table.loops);
    QStringList texts;
    for (const QStringList &loop : table.loops) {
        QStringList values;
        for (const int row : rows) {
            // A row the command rules no longer name goes by its number.
            const QString label = table.rows.value(row).label;
            // Rows count from 0 in the table and from 1 in the text: row index 2 without a label
            // and with the value 5 reads "3=5".
            values.append((label.isEmpty() ? QString::number(row + 1) : label) + u'=' + loop.value(row));
        }
        texts.append(values.join(QStringLiteral(", ")));
    }
    return texts;
}

} // namespace

void Quenlor::addJobsActions()
{
    m_runsManager = new RunsManager(this);
    QAction *run = ui->menuExecute->addAction(QStringLiteral("R&un Jobs..."));
    run->setObjectName(QStringLiteral("actionRun_Jobs"));
    run->setIcon(QIcon(QStringLiteral(":/images/images/runjobs.ico")));
    run->setToolTip(QStringLiteral("Run one job per directory and loop on this machine's Animator seats"));
    connect(run, &QAction::triggered, this, &Quenlor::runJobs);
    QAction *runs = ui->menuExecute->addAction(QStringLiteral("Ru&ns..."));
    runs->setObjectName(QStringLiteral("actionRuns"));
    connect(runs, &QAction::triggered, this, &Quenlor::showRuns);
    QAction *settings = ui->menuOptions->addAction(QStringLiteral("Run &Jobs Settings..."));
    settings->setObjectName(QStringLiteral("actionRun_Jobs_Settings"));
    connect(settings, &QAction::triggered, this, &Quenlor::runJobsSettings);
    if (auto *bar = findChild<QToolBar *>())
        bar->addAction(run);
}

LocalJobs *Quenlor::localJobs() const
{
    // Null as long as no local run has been started here, so callers have to check it.
    return m_localJob ? &m_localJob->jobs() : nullptr;
}

LocalJobsOptions Quenlor::localJobsOptions() const
{
    // Read from disk at each call, so a change made in Run Jobs Settings counts from the next
    // start on.
    const LocalJobsSettings settings = readLocalJobsSettings(m_user.settingsDir());
    LocalJobsOptions options;
    options.settingsDir = m_user.settingsDir();
    options.seats = effectiveSeats(settings.seats);
    options.loopsPerStart = settings.loopsPerStart;
    options.freeMemoryFloor = freeMemoryFloor(settings);
    const QString chosen = ui->FE_CBX_Animator_EXE->currentText();
    // The browse entry of the box is a command and no path, so it is passed on as an empty
    // executable.
    options.executable = chosen == browseItem() ? QString() : chosen;
    return options;
}

// Shared way in for new runs and reruns: the callback does the actual start on m_runsManager and
// hands back either a job or an error text. False means that nothing was started and that the user
// has been told why.
bool Quenlor::startJobs(const std::function<RunsManager::Started(RunsManager &)> &start)
{
    auto refuse = [this](const QString &why) {
        Message message;
        message.icon = QMessageBox::Warning;
        message.title = runJobsTitle;
        message.text = why;
        m_prompts->message(message);
        return false;
    };
    // m_localJob holds a single run, and cancelling, progress and the Runs window's queries all go
    // through it. A second run would take its place and leave the first without them.
    if (m_localJob && m_localJob->isRunning())
        return refuse(QStringLiteral("Jobs of this window are running; wait for them or cancel them first."));
    const RunsManager::Started started = start(*m_runsManager);
    if (!started.job)
        return refuse(started.error);
    // Set after the check above, so a refused start keeps the pointer to the former run.
    m_localJob = started.job;
    connect(started.job, &RunJob::progress, this, &Quenlor::jobsProgressed);
    connect(started.job, &RunJob::finished, this, &Quenlor::jobsEnded);
    // While a run of the session file goes, the cancel button belongs to that run and keeps its
    // tooltip and state.
    if (!runInProgress()) {
        m_progressScale = 0;
        m_cancelButton->setToolTip(
            QStringLiteral("Start no new job; a second press stops the running ones (Esc)"));
        m_cancelButton->setEnabled(true);
        m_cancelButton->setVisible(true);
    }
    // The Results window marks these jobs and follows their statuses.
    m_jobsFolder = m_localJob->folder();
    return true;
}

// Called for each progress signal of the job. The status line is written in any case, the bar just
// when no session run holds it, and the Runs window just when it has been built.
void Quenlor::jobsProgressed(const LocalJobsProgress &progress)
{
    const QString text = QStringLiteral("Jobs: ") + progressText(progress);
    showStatus(text);
    // A run of the session file has the bar while it goes.
    if (!runInProgress())
        runProgressed(progress.done + progress.failed, std::max(1, progress.jobs));
    if (m_runsWindow) {
        m_runsWindow->setProgress(text);
        m_runsWindow->followRun(m_localJob->folder(), progress);
    }
}

// Reads the final counts from the job itself, because the finished signal is taken here without
// arguments. It then undoes what startJobs did to the cancel button.
void Quenlor::jobsEnded()
{
    const LocalJobsProgress progress = m_localJob->jobs().progress();
    showStatus(QStringLiteral("Jobs: ") + progressText(progress) + QStringLiteral(" - finished"));
    if (!runInProgress()) {
        // Failed jobs count as dealt with: 7 done and 1 failed of 8 gives 8 of 8, a full bar. The
        // total is kept at 1 or more, so a run without jobs does not pass a total of 0.
        runProgressed(progress.done + progress.failed, std::max(1, progress.jobs));
        m_cancelButton->setVisible(false);
        m_cancelButton->setToolTip(QStringLiteral("Stop the run after the line being sent (Esc)"));
    }
    // An empty text takes the place of the last progress line, which would otherwise stay in the
    // window.
    if (m_runsWindow)
        m_runsWindow->setProgress({});
    // Job states may have changed since the window was filled; a hidden window is left as it is.
    if (m_results && m_results->isVisible())
        m_results->refresh();
}

// Plain Esc cancels the local jobs just when no session run is going. In every other case, Esc
// with a modifier included, the key goes on to QMainWindow.
void Quenlor::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && !runInProgress() &&
        m_localJob && m_localJob->isRunning()) {
        cancelJobs();
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// Gives 1 when the jobs were started and 0 when the user declined to overwrite or the start was
// refused. The same Setup serves the question and the start, so what was confirmed is what runs.
int Quenlor::runJobs()
{
    const Setup setup = currentSetup();
    if (!confirmOverwrites(runPlanOf(setup), runJobsTitle))
        return 0;
    const LocalJobsOptions options = localJobsOptions();
    // Capturing by reference is enough here: startJobs calls the callback before it returns and
    // does not keep it.
    return startJobs([&](RunsManager &runs) { return runs.startLocal(options, setup, {}, setup.reset); }) ? 1
                                                                                                          : 0;
}

// For a cluster folder, true says that the rerun was handed to m_remote, not that it went well;
// its outcome is reported through that object's signals. For a local folder, true means that the
// jobs were started.
bool Quenlor::rerunFailedJobs(const QString &folder)
{
    // A study run on a cluster is rerun there, as Rerun Failed on Cluster does.
    if (RunsManager::resumesOnCluster(folder)) {
        m_remote->rerunFailed(folder);
        return true;
    }
    // The Animator chosen here: a record's own is nobody's choice.
    const LocalJobsOptions options = localJobsOptions();
    return startJobs([&](RunsManager &runs) { return runs.resume(options, folder); });
}

void Quenlor::cancelJobs()
{
    // Repeated calls are passed on too, since the second press named in the button's tooltip
    // arrives the same way as the first.
    if (m_localJob)
        m_localJob->cancel();
}

// Makes the window once and returns the same one afterwards. The callbacks capture this and look
// at the members when they are called, so they see the run of that moment and not the one going
// when the window was made.
RunsWindow *Quenlor::runsWindow()
{
    if (!m_runsWindow) {
        RunsWindow::Actions actions;
        actions.openSetup = [this](const QString &folder) {
            openFile(QDir(folder).filePath(runSetupFileName));
        };
        actions.showResults = [this](const QString &folder) { showRunResults(folder); };
        actions.rerunFailed = [this](const QString &folder) { rerunFailedJobs(folder); };
        actions.cancelJobs = [this] { cancelJobs(); };
        actions.cancelClusterStudy = [this](const QString &folder,
                                            const std::function<void(const QString &)> &done) {
            m_remote->cancel(folder, done);
        };
        actions.releaseRun = [this](const QString &folder, const std::function<void()> &then) {
            // The marks in the Results window follow m_jobsFolder, so it must not go on naming a
            // folder that is being let go.
            if (m_jobsFolder == folder)
                m_jobsFolder.clear();
            m_runsManager->forget(folder);
            m_remote->forget(folder);
            // A submission still going may follow the folder once it ends.
            m_remote->whenIdle([this, folder, then] {
                // Forgotten a second time, for a submission that took the folder up after the
                // first call. The caller's next step waits until this is done, so it does not run
                // while the remote side still holds the folder.
                m_remote->forget(folder);
                then();
            });
        };
        actions.loopValues = [this](const QString &folder) {
            Setup setup;
            // A set-up that does not open gives an empty list and no message. It is read into a
            // local Setup, so the window's own table is not filled from it.
            if (!std::holds_alternative<Open::Opened>(
                    openSetup(QDir(folder).filePath(runSetupFileName), m_settings, setup)))
                return QStringList();
            return variedValues(setup.table);
        };
        actions.waitingJobs = [this] {
            // m_localJob can still point to a run that has ended, so isRunning is asked as well;
            // an ended run gives an empty set, and an empty folder in the callback below.
            return m_localJob && m_localJob->isRunning() ? m_localJob->jobs().waitingJobs() : QSet<int>();
        };
        actions.activeFolder = [this] {
            return m_localJob && m_localJob->isRunning() ? m_localJob->folder() : QString();
        };
        m_runsWindow = new RunsWindow(
            runsStoreDir(m_user.settingsDir()), [this]() -> Prompts & { return prompts(); }, actions, this);
        // Made together with the window, so that the signal is connected once however often the
        // window is asked for.
        connect(m_runsManager, &RunsManager::runChanged, m_runsWindow, &RunsWindow::runChanged);
    }
    return m_runsWindow;
}

int Quenlor::showRuns()
{
    RunsWindow *window = runsWindow();
    // The list is brought up to date before it is shown, as runs may have changed while the window
    // was hidden.
    window->refresh();
    window->show();
    window->raise();
    window->activateWindow();
    return 1;
}

// Shows the results of a run from the set-up kept in its folder, not from what the main window
// holds now. Gives 0 when that file cannot be read or the Results window does not take the plan.
int Quenlor::showRunResults(const QString &folder)
{
    Setup setup;
    const OpenOutcome outcome = openSetup(QDir(folder).filePath(runSetupFileName), m_settings, setup);
    if (!std::holds_alternative<Open::Opened>(outcome)) {
        Message message;
        message.icon = QMessageBox::Warning;
        message.title = QStringLiteral("Results");
        message.text = QStringLiteral("%1 cannot be read.").arg(QDir(folder).filePath(runSetupFileName));
        m_prompts->message(message);
        return 0;
    }
    QStringList labels;
    for (const TableRow &row : setup.table.rows)
        labels.append(row.label);
    if (!m_results)
        m_results = new ResultsWindow([this]() -> Prompts & { return prompts(); }, this);
    m_results->setResponses(setup.responses);
    // Has to come after m_results exists, because the call does nothing without it.
    chartOptimiseTarget();
    // A run without run directories wrote its files in its own folder.
    if (!m_results->setPlan(runPlanOf(setup), QFileInfo(setup.session.path).fileName(), labels,
                            setup.directories.isEmpty() ? folder
                                                        : QFileInfo(setup.session.path).absolutePath()))
        return 0;
    // Set once the plan has been accepted, so a refused plan does not change which folder the
    // window takes its marks from.
    m_results->setJobsFolder(folder);
    m_results->show();
    m_results->raise();
    return 1;
}

int Quenlor::runJobsSettings()
{
    const LocalJobsSettings settings = readLocalJobsSettings(m_user.settingsDir());
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("runJobsSettings"));
    dialog.setWindowTitle(QStringLiteral("Run Jobs Settings"));
    auto *seats = new QSpinBox(&dialog);
    seats->setObjectName(QStringLiteral("seats"));
    // 0 is the lowest value, and a spin box shows its special text there, so 0 reads as the number
    // of seats taken from the cores. effectiveSeats turns the stored number into the one used.
    seats->setRange(0, maxSeats);
    seats->setSpecialValueText(QStringLiteral("as many as cores (%1)").arg(defaultSeats()));
    seats->setValue(settings.seats);
    auto *memory = new QSpinBox(&dialog);
    memory->setObjectName(QStringLiteral("freeMemory"));
    memory->setRange(0, maxFreeMemoryPercent);
    memory->setSuffix(QStringLiteral(" %"));
    memory->setValue(settings.freeMemoryPercent);
    auto *chunk = new QSpinBox(&dialog);
    chunk->setObjectName(QStringLiteral("loopsPerStart"));
    // Starts at 1, as an Animator start without a loop would do no work.
    chunk->setRange(1, 100000);
    chunk->setValue(settings.loopsPerStart);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto *form = new QFormLayout(&dialog);
    form->addRow(QStringLiteral("Animator seats:"), seats);
    form->addRow(QStringLiteral("Start no job below free memory:"), memory);
    form->addRow(QStringLiteral("Loops per Animator start:"), chunk);
    form->addRow(buttons);
    if (m_prompts->exec(dialog) != QDialog::Accepted)
        return 0;
    // The braces fill the settings by position: seats, free memory, loops per start. A change to
    // the order of the fields has to be made here too.
    if (const auto error =
            writeLocalJobsSettings(m_user.settingsDir(), {seats->value(), memory->value(), chunk->value()})) {
        Message message;
        message.icon = QMessageBox::Warning;
        message.title = QStringLiteral("Run Jobs Settings");
        message.text = *error;
        m_prompts->message(message);
        return 0;
    }
    return 1;
}

// Asks whether the window may close; true means yes. It looks at the manager and not at
// m_localJob, so whatever run the manager still has going counts.
bool Quenlor::maybeStopJobs()
{
    if (!m_runsManager->anyRunning())
        return true;
    Message question;
    question.icon = QMessageBox::Question;
    question.title = runJobsTitle;
    question.text = QStringLiteral("Jobs are running. Stop them and close?");
    question.informativeText =
        QStringLiteral("Rerun Failed in the Runs window runs the jobs not done later.");
    question.buttons = QMessageBox::Yes | QMessageBox::No;
    question.defaultButton = QMessageBox::No;
    // Any answer but Yes keeps the window open and the jobs going.
    if (m_prompts->message(question) != QMessageBox::Yes)
        return false;
    // The jobs are stopped before true is returned, so closing goes on after that call.
    m_runsManager->shutdown();
    return true;
}
