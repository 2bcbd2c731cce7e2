// Runs, the executable box and Clear Animator.
#include "quenlor.h"

#include "animatorchannel.h"
#include "recentstore.h"
#include "runengine.h"
#include "setup.h"
#include "ui_quenlor.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStatusBar>
#include <QTableWidget>

#include <climits>

namespace {

// Starts runs, reports how they ended, and looks after the executable box and the clear command.
// runSessionFile reads the GUI into a plan and options, has overwrites confirmed, hands both to
// runSession, and then reports through the status bar, a message box or runFinished. The text
// helpers turn a RunResult into rich text, and an empty text means there is nothing to warn about.
// The device in m_commandOutput is passed to the run and, when set, also takes the clear sequence.
const QString runIcon = QStringLiteral(":/images/images/startjob.ico");

QString errorSpan(const QString &text)
{
    return QStringLiteral("<span style=\"font-size:10pt; color:#aa0000\">") + text +
           QStringLiteral("</span>");
}

QString fileError(const QString &what, const QString &path)
{
    return errorSpan(QStringLiteral("Error : ") + what + QStringLiteral("<br/><b>") + path +
                     QStringLiteral("</b><br/>Please check file and try again"));
}

// The directory as text a person can find in the list: its line breaks shown.
QString visibleDirectory(const QString &directory)
{
    // Escaping comes first; the replacements then add only a backslash and a letter, which need
    // none. A name made of a, a newline and b reads a\nb on one line.
    QString text = directory.toHtmlEscaped();
    text.replace(u'\r', QStringLiteral("\\r"));
    text.replace(u'\n', QStringLiteral("\\n"));
    return text;
}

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
        // The exit code is named only when the program did not crash: code 3 reads as (exit code
        // 3).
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
    // Both leave the switch for the empty text below, so the caller opens no box.
    case RunOutcome::Done:
    case RunOutcome::NothingToRun:
        break;
    }
    return {};
}

} // namespace

QIODevice &Quenlor::commandOutput()
{
    // Standard output serves as long as no device has been set.
    return m_commandOutput ? *m_commandOutput : standardOutput();
}

void Quenlor::enableRun(bool enabled)
{
    // Only the button: in standalone mode the menu command stays as start-up left it.
    ui->FE_PBT_RunSession->setEnabled(enabled);
}

int Quenlor::runSessionFile()
{
    // The GUI is read once, so the plan and the options describe the same state.
    const Setup setup = currentSetup();
    const RunPlan plan = runPlanOf(setup);
    RunOptions options = runOptionsOf(setup);
    options.hosted = m_user.hosted;
    options.settingsDir = m_user.settingsDir();
    options.executable = ui->FE_CBX_Animator_EXE->currentText();
    options.output = m_commandOutput;
    if (!confirmOverwrites(plan))
        return 1;

    QProgressBar *bar = ui->QNL05_PBR_Process;
    const RunResult result =
        runSession(plan, options, [bar, scale = qint64(0)](qint64 done, qint64 total) mutable {
            // The lambda keeps scale between calls, and 0 marks the first one. A total of 100
            // gives scale 1 and a maximum of 100; 5,000,000,000 gives 2 + 1 = 3 and a maximum of
            // 1,666,666,666, which fits an int.
            if (scale == 0) {
                // A bar counts in int; a run may not.
                scale = total / INT_MAX + 1;
                // Going through 0 resets a bar that still holds a positive value from earlier,
                // because that value falls outside the range.
                bar->setMaximum(0);
                bar->setMaximum(int(total / scale));
            }
            bar->setValue(int(done / scale));
        });
    bar->setValue(0);
    // The status bar shows one message at a time, so a capped line takes precedence over late
    // barriers.
    if (result.capped.line > 0)
        statusBar()->showMessage(
            QStringLiteral("Session line %1 in loop %2 stopped growing at its cap: its values "
                           "keep naming value markers")
                .arg(result.capped.line)
                .arg(result.capped.loop));
    else if (result.lateBarriers > 0)
        statusBar()->showMessage(
            QStringLiteral("%1 barrier(s) not answered by Animator in time; the run went on")
                .arg(result.lateBarriers));

    const QString text = runMessage(result);
    if (!text.isEmpty()) {
        Message message;
        message.icon = QMessageBox::Warning;
        message.text = text;
        message.windowIcon = runIcon;
        m_prompts->message(message);
    }
    // NothingToRun opens no box either, but it does not count as a finished run.
    if (result.outcome == RunOutcome::Done)
        runFinished();
    return 1;
}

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
    // Reached only after OK; Cancel or closing the box sends nothing.
    writeLinesFlushed(commandOutput(), clearSequence());
    return 1;
}

int Quenlor::BrowseAnimator(const QString &selection)
{
    QComboBox *box = ui->FE_CBX_Animator_EXE;
    // The last entry is the one for browsing and cannot be run. This comes before the guard test,
    // so a guarded call still updates the button. In an empty box both sides are -1 and the button
    // goes off.
    enableRun(box->currentIndex() != box->count() - 1);
    if (m_exeBoxGuard || selection != browseItem())
        return 1;

    QString filter = QStringLiteral("Executable (*.EXE *.exe *.BAT *.bat)");
#ifndef Q_OS_WIN
    // Programs and scripts here carry no extension.
    filter += QStringLiteral(";;All files (*)");
#endif
    const QString chosen = m_prompts->openFileName(
        this, QStringLiteral("Please select Animator Executable.."), m_lastDir, filter);
    if (chosen.isEmpty())
        return 0;
    // Made absolute so that the duplicate test compares paths in one form.
    const QString path = QFileInfo(chosen).absoluteFilePath();
    if (m_animatorExecutables.contains(path))
        return 1;
    m_animatorExecutables.append(path);
    // Changing the box below can call back into this function; the guard stops such a call before
    // it opens another file dialog. It is rolled back on return.
    const QScopedValueRollback guard(m_exeBoxGuard, true);
    // Inserted at the front, which keeps the browse entry last, as the test at the top relies on.
    box->insertItem(0, path);
    box->setCurrentIndex(0);
    writeRecentStore();
    return 1;
}
