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
#include <QTableWidget>

#include <climits>

namespace {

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
                         visibleDirectory(result.detail) +
                         QStringLiteral("</b><br/>A quote or a line break in a directory would change the "
                                        "command; please rename it or remove it from the list"));
    case RunOutcome::Done:
    case RunOutcome::NothingToRun:
        break;
    }
    return {};
}

} // namespace

QIODevice &Quenlor::commandOutput()
{
    return m_commandOutput ? *m_commandOutput : standardOutput();
}

void Quenlor::enableRun(bool enabled)
{
    // Only the button: in standalone mode the menu command stays as start-up left it.
    ui->FE_PBT_RunSession->setEnabled(enabled);
}

int Quenlor::runSessionFile()
{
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
            if (scale == 0) {
                // A bar counts in int; a run may not.
                scale = total / INT_MAX + 1;
                bar->setMaximum(0);
                bar->setMaximum(int(total / scale));
            }
            bar->setValue(int(done / scale));
        });
    bar->setValue(0);

    const QString text = runMessage(result);
    if (!text.isEmpty()) {
        Message message;
        message.icon = QMessageBox::Warning;
        message.text = text;
        message.windowIcon = runIcon;
        m_prompts->message(message);
    }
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
    writeLinesFlushed(commandOutput(), clearSequence());
    return 1;
}

int Quenlor::BrowseAnimator(const QString &selection)
{
    QComboBox *box = ui->FE_CBX_Animator_EXE;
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
    const QString path = QFileInfo(chosen).absoluteFilePath();
    if (m_animatorExecutables.contains(path))
        return 1;
    m_animatorExecutables.append(path);
    const QScopedValueRollback guard(m_exeBoxGuard, true);
    box->insertItem(0, path);
    box->setCurrentIndex(0);
    writeRecentStore();
    return 1;
}
