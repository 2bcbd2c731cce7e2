// Runs, the executable box and Clear Animator.
#include "main/quenlor.h"

#include "files/recentstore.h"
#include "results/resultswindow.h"
#include "runs/animatorchannel.h"
#include "runs/runcontroller.h"
#include "runs/runengine.h"
#include "setup.h"
#include "ui_quenlor.h"

#include <QAction>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QStatusBar>
#include <QTableWidget>

#include <climits>

namespace {

const QString runIcon = QStringLiteral(":/images/images/startjob.ico");

// The text goes in as markup, not escaped, so that the break and bold tags the callers pass take
// effect.
QString errorSpan(const QString &text)
{
    return QStringLiteral("<span style=\"font-size:10pt; color:#aa0000\">") + text +
           QStringLiteral("</span>");
}

// The second argument is markup too and may hold more than a path: for EndedUnconfirmed it ends in
// the exit code or the word crashed.
QString fileError(const QString &what, const QString &path)
{
    return errorSpan(QStringLiteral("Error : ") + what + QStringLiteral("<br/><b>") + path +
                     QStringLiteral("</b><br/>Please check file and try again"));
}

// The directory as text a person can find in the list: its line breaks shown.
QString visibleDirectory(const QString &directory)
{
    // Escaping comes first and leaves line breaks alone; rich text would then show them as plain
    // spaces. The replacement writes them out, so a name made of a, a line feed and b reads as
    // a\nb.
    QString text = directory.toHtmlEscaped();
    text.replace(u'\r', QStringLiteral("\\r"));
    text.replace(u'\n', QStringLiteral("\\n"));
    return text;
}

// Gives the text of the warning box, or an empty string for outcomes that need none, which is how
// runEnded() decides whether to open a box. The switch has no default, so a compiler that warns
// about unhandled enum values can point out a new outcome.
QString runMessage(const RunResult &result)
{
    switch (result.outcome) {
    case RunOutcome::NoTempFile:
        return errorSpan(QStringLiteral("Error : Can't create temp Session File <br/>"));
    case RunOutcome::MissingExecutable:
        return fileError(QStringLiteral("EXE File doesn't exists"), result.detail);
    case RunOutcome::StartFailed:
        return fileError(QStringLiteral("EXE File can't be started"), result.detail);
    case RunOutcome::UnsafeDirectory:
        return errorSpan(QStringLiteral("Error : Run Directory can't be sent to Animator<br/><b>") +
                         visibleDirectory(result.detail) + QStringLiteral("</b><br/>The directory ") +
                         result.reason.toHtmlEscaped() +
                         QStringLiteral("; please rename it or remove it from the list"));
    case RunOutcome::UnsafeText:
        return errorSpan(QStringLiteral("Error : Session can't be sent to Animator<br/><b>") +
                         result.reason.toHtmlEscaped() +
                         QStringLiteral("</b><br/>A line break would add command lines of its own; please "
                                        "remove it and try again"));
    case RunOutcome::EndedUnconfirmed:
        // A crash is named instead of the exit code, since a crashed process has no meaningful
        // one. An ordinary end with code 3 adds "(exit code 3)" after the path.
        return fileError(QStringLiteral("EXE File ended before it started the session"),
                         result.detail.toHtmlEscaped() +
                             (result.crashed ? QStringLiteral(" (crashed)")
                                             : QStringLiteral(" (exit code %1)").arg(result.exitCode)));
    case RunOutcome::NoAnswer:
        return fileError(QStringLiteral("EXE File did not report that it started the session"),
                         result.detail.toHtmlEscaped());
    case RunOutcome::OutputClosed:
        return errorSpan(
            QStringLiteral("Error : Animator no longer reads the commands; the run stopped<br/>"));
    case RunOutcome::Done:
    case RunOutcome::NothingToRun:
    case RunOutcome::Cancelled:
        break;
    }
    return {};
}

// Gives the one-line summary for the status bar. The outcomes that fall to the default are
// explained in the box from runMessage(), so here they share one short text.
QString statusOf(const RunResult &result, bool hosted)
{
    switch (result.outcome) {
    case RunOutcome::Cancelled: {
        QString text = QStringLiteral("Cancelled after loop %1 of %2").arg(result.loop).arg(result.loops);
        // A run without directories reports 0 of them and leaves this part out. Stopped at loop 3
        // of 10 in directory 2 of 4, the text is "Cancelled after loop 3 of 10, directory 2 of 4".
        if (result.directories > 0)
            text += QStringLiteral(", directory %1 of %2").arg(result.directory).arg(result.directories);
        return text;
    }
    case RunOutcome::Done:
        if (hosted)
            return QStringLiteral("Run finished: %1 loops sent to Animator").arg(result.loops);
        // Outside hosted mode the run is handed over in a temporary file, so Done alone does not
        // prove that the session began; only the marker tells the two texts apart.
        if (result.markerSeen)
            return QStringLiteral("Run started in Animator with %1").arg(shownPath(result.tempFile));
        return QStringLiteral("Animator was started with %1 but did not report that it started")
            .arg(shownPath(result.tempFile));
    case RunOutcome::NothingToRun:
        return QStringLiteral("Nothing to run");
    default:
        return QStringLiteral("Run failed");
    }
}

} // namespace

// Standard output is the fallback when no device was set. runSessionFile() does not come through
// here: it hands on the pointer itself, which may be null.
QIODevice &Quenlor::commandOutput()
{
    return m_commandOutput ? *m_commandOutput : standardOutput();
}

void Quenlor::enableRun(bool enabled)
{
    // Only the button: in standalone mode the menu command stays as start-up left it.
    ui->FE_PBT_RunSession->setEnabled(enabled);
}

// Returns 0 only when a run is already going. A declined overwrite question also returns 1, so the
// result does not tell whether a run started.
int Quenlor::runSessionFile()
{
    if (runInProgress())
        return 0;
    // The plan and options come from one copy of the set-up taken before the question, so what the
    // user confirms is the plan that is run.
    const Setup setup = currentSetup();
    const RunPlan plan = runPlanOf(setup);
    RunOptions options = runOptionsOf(setup);
    options.hosted = m_user.hosted;
    options.settingsDir = m_user.settingsDir();
    options.executable = ui->FE_CBX_Animator_EXE->currentText();
    options.output = m_commandOutput;
    if (!confirmOverwrites(plan, QStringLiteral("Run Session File")))
        return 1;
    // buildRunControls() must have made the controller by now. From here the run reports back
    // through runStarted(), runProgressed() and runEnded().
    m_run->start(plan, options, runLocks());
    return 1;
}

RunLocks Quenlor::runLocks() const
{
    // Everything in the window but the bar and Cancel, and every command but
    // those that only show results, which stay open to watch the run.
    RunLocks locks;
    // Direct children are enough, because in Qt a disabled widget disables everything inside it.
    const QList<QWidget *> parts = ui->centralWidget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *part : parts)
        if (part != ui->QNL05_PBR_Process && part != m_cancelButton)
            locks.widgets.append(part);
    // The results window is a child of this one, so the search below also finds the actions inside
    // it. They are recognised by their owner: the results window itself or a widget within it.
    const auto showsResults = [this](QAction *action) {
        const auto *owner = qobject_cast<const QWidget *>(action->parent());
        return action->objectName() == QLatin1String("actionResults") ||
               (m_results && owner && (owner == m_results || m_results->isAncestorOf(owner)));
    };
    for (QAction *action : findChildren<QAction *>())
        if (!action->menu() && !showsResults(action))
            locks.actions.append(action);
    return locks;
}

void Quenlor::runStarted()
{
    m_cancelButton->setVisible(true);
    m_cancelButton->setEnabled(true);
    m_cancelShortcut->setEnabled(true);
    // Focus comes after showing and enabling the button, since a disabled widget cannot take it.
    m_cancelButton->setFocus();
    // The last run's results are not this one's.
    showResultsLink(false);
    // Zero means the scale is not chosen yet; the first progress report of the run sets it.
    m_progressScale = 0;
    showStatus(QStringLiteral("Running.. (Esc cancels)"));
}

// Scales 64-bit counts down to the int range of the bar. The scale is chosen once per run from the
// first total: 5000000000 divided by INT_MAX gives 2, plus 1 makes 3, so the maximum becomes
// 1666666666 and each done count is divided by 3 as well. Ordinary totals get a scale of 1.
void Quenlor::runProgressed(qint64 done, qint64 total)
{
    QProgressBar *bar = ui->QNL05_PBR_Process;
    if (m_progressScale == 0)
        // A bar counts in int; a run may not.
        m_progressScale = total / INT_MAX + 1;
    const int maximum = int(total / m_progressScale);
    if (bar->maximum() != maximum) {
        // QProgressBar resets itself when its value falls outside a new range, so going through 0
        // first drops a value left over from the former range.
        bar->setMaximum(0);
        bar->setMaximum(maximum);
    }
    bar->setValue(int(done / m_progressScale));
}

// Cancel and its shortcut are withdrawn before the message box opens, so they cannot be used on a
// finished run while the box waits. The order at the end matters too: closing or showing results
// comes first, and runDone() is emitted last, whatever the outcome.
void Quenlor::runEnded(const RunResult &result)
{
    ui->QNL05_PBR_Process->setValue(0);
    m_cancelButton->setVisible(false);
    m_cancelButton->setEnabled(false);
    m_cancelShortcut->setEnabled(false);

    QString status = statusOf(result, m_user.hosted);
    // A cancelled run says so and nothing else.
    const bool cancelled = result.outcome == RunOutcome::Cancelled;
    // Only one remark is added, and a capped session line goes before late barriers. A line number
    // of 0 means that no line reached its cap.
    if (!cancelled && result.capped.line > 0)
        status += QStringLiteral("; session line %1 in loop %2 stopped growing at its cap: its values "
                                 "keep naming value markers")
                      .arg(result.capped.line)
                      .arg(result.capped.loop);
    else if (!cancelled && result.lateBarriers > 0)
        status += QStringLiteral("; %1 barrier(s) not answered by Animator in time, the run went on")
                      .arg(result.lateBarriers);
    showStatus(status);
    const QString text = runMessage(result);
    if (!text.isEmpty()) {
        Message message;
        message.icon = QMessageBox::Warning;
        message.text = text;
        message.windowIcon = runIcon;
        m_prompts->message(message);
    }
    // closeEvent() turned the first attempt away and set this flag; close() now goes through it
    // again, with its questions about jobs and unsaved changes. Results are not offered on this
    // path.
    if (m_closeAfterRun)
        close();
    else if (result.outcome == RunOutcome::Done)
        runFinished();
    Q_EMIT runDone();
}

// The controller is missing until buildRunControls() has made it; until then the answer is no, so
// this can be asked during start-up.
bool Quenlor::runInProgress() const
{
    return m_run && m_run->running();
}

// Only asks the run to stop. The controls are put back in runEnded(), once the controller reports
// that it has finished.
void Quenlor::cancelRun()
{
    if (m_run)
        m_run->cancel();
}

// Must be called before the first run, as it makes the controller, the button and the shortcut
// that the run slots use without checking.
void Quenlor::buildRunControls()
{
    m_run = std::make_unique<RunController>();
    connect(m_run.get(), &RunController::started, this, &Quenlor::runStarted);
    connect(m_run.get(), &RunController::progress, this, &Quenlor::runProgressed);
    connect(m_run.get(), &RunController::finished, this, &Quenlor::runEnded);

    QProgressBar *bar = ui->QNL05_PBR_Process;
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("QNL05_PBT_Cancel"));
    m_cancelButton->setToolTip(QStringLiteral("Stop the run after the line being sent (Esc)"));
    m_cancelButton->hide();
    // The run in hand, or else the jobs of Run Jobs.
    connect(m_cancelButton, &QPushButton::clicked, this, [this] {
        if (runInProgress())
            cancelRun();
        else
            cancelJobs();
    });
    // Beside the bar, in the bar's place; hidden, it leaves the form as it was.
    if (auto *layout = qobject_cast<QBoxLayout *>(bar->parentWidget()->layout())) {
        // The index is taken before the bar is removed, so the new row lands in the slot the bar
        // had. If the bar is not directly in this layout the index is -1 and nothing is moved.
        const int index = layout->indexOf(bar);
        if (index >= 0) {
            auto *row = new QHBoxLayout;
            row->setContentsMargins(0, 0, 0, 0);
            layout->removeWidget(bar);
            row->addWidget(bar);
            row->addWidget(m_cancelButton);
            layout->insertLayout(index, row);
        }
    }
    m_cancelShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Off outside a run, so that Esc keeps its other uses in the window; runStarted() and
    // runEnded() switch it.
    m_cancelShortcut->setEnabled(false);
    connect(m_cancelShortcut, &QShortcut::activated, this, &Quenlor::cancelRun);
}

void Quenlor::showStatus(const QString &text)
{
    // No timeout is given, so the text stays until another message replaces it.
    statusBar()->showMessage(text);
}

// Returns 1 whether or not the user agrees; the commands are written only on OK.
int Quenlor::animClear()
{
    Message question;
    question.icon = QMessageBox::Question;
    question.text =
        QStringLiteral("This button will <b>remove</b><br>all <b>Views/Presentation/Variables</b> "
                       "from Current Animator");
    question.informativeText = QStringLiteral("<b>Are you sure?</b>");
    question.buttons = QMessageBox::Ok | QMessageBox::Cancel;
    if (m_prompts->message(question) != QMessageBox::Ok)
        return 1;
    writeLinesFlushed(commandOutput(), clearSequence());
    return 1;
}

// The last entry of the box is the one for browsing, so Run is enabled only while another is
// current: index 2 of 3 entries disables it. An empty box has index -1 and count - 1 is also -1,
// which disables it too.
int Quenlor::BrowseAnimator(const QString &selection)
{
    QComboBox *box = ui->FE_CBX_Animator_EXE;
    enableRun(box->currentIndex() != box->count() - 1);
    if (m_exeBoxGuard || selection != browseItem())
        return 1;

    QString filter = QStringLiteral("Executable (*.EXE *.exe *.BAT *.bat)");
#ifndef Q_OS_WIN
    // Programs and scripts here carry no extension: the dialog starts on all files.
    filter.prepend(QStringLiteral("All files (*);;"));
#endif
    const QString chosen = m_prompts->openFileName(
        this, QStringLiteral("Please select Animator Executable.."), m_lastDir, filter);
    // On cancel the box stays on the browse entry, and Run stays disabled.
    if (chosen.isEmpty())
        return 0;
    const QString path = QFileInfo(chosen).absoluteFilePath();
    {
        // Changing the box below can bring control back to this method; the guard makes such a
        // nested call return before it opens a second dialog. It is undone at the end of the
        // block.
        const QScopedValueRollback guard(m_exeBoxGuard, true);
        // A program already known is only selected again, so neither the list nor the box gets a
        // duplicate. A new one goes in at the top, which keeps the browse entry last.
        if (!m_animatorExecutables.contains(path)) {
            m_animatorExecutables.append(path);
            box->insertItem(0, path);
            writeRecentStore();
        }
        // The chosen program is the one to run, without picking it again.
        box->setCurrentIndex(box->findText(path));
        m_lastDir = QFileInfo(path).absolutePath();
    }
    // Checked again because the current entry has changed since the top of the method: entry 0 of
    // 3 is not the last, so Run becomes available.
    enableRun(box->currentIndex() != box->count() - 1);
    return 1;
}
