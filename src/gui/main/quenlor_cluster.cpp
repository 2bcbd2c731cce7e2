// Export Cluster Jobs: the split quenlor-batch --split writes, for the window's set-up.
#include "main/quenlor.h"

#include "files/recentstore.h"
#include "runs/jobs.h"
#include "setup.h"
#include "ui_quenlor.h"

#include <QAction>
#include <QComboBox>

namespace {

const QString exportTitle = QStringLiteral("Export Cluster Jobs");

} // namespace

int Quenlor::exportClusterJobs()
{
    const Setup setup = currentSetup();
    const RunPlan plan = runPlanOf(setup);
    RunOptions options = runOptionsOf(setup);
    const QString chosen = ui->FE_CBX_Animator_EXE->currentText();
    options.executable = chosen == browseItem() ? QString() : chosen;

    auto refuse = [this](const QString &why) {
        Message message;
        message.icon = QMessageBox::Warning;
        message.title = exportTitle;
        message.text = why;
        m_prompts->message(message);
        return 0;
    };
    // Asked before the folder, so nobody picks one for a set-up that cannot go.
    if (const QString why = setupRefusal(plan, options.executable); !why.isEmpty())
        return refuse(why);
    // A new folder is made, as quenlor-batch --split makes OUTDIR.
    const QString folder = m_prompts->newDirectory(this, exportTitle, m_lastDir);
    if (folder.isEmpty())
        return 0;
    const SplitResult result = writeSplit(plan, options, folder);
    if (!result.error.isEmpty())
        return refuse(result.error);
    // The Results window marks these jobs until another session is loaded.
    m_jobsFolder = result.folder;
    m_lastExport = result.folder;

    Message done;
    done.icon = QMessageBox::Information;
    done.title = exportTitle;
    done.text = QStringLiteral("%1 jobs written to %2").arg(result.jobs).arg(result.folder);
    done.informativeText =
        QStringLiteral("On a Slurm cluster:\n%1\n\nWith GNU parallel:\n%2\n\n"
                       "%3/submit.txt holds both, and how to run again the jobs not done.")
            .arg(slurmCommand(result.folder), parallelCommand(result.folder, result.jobs), result.folder);
    m_prompts->message(done);
    return 1;
}
