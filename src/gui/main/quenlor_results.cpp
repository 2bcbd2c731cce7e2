// What a run leaves behind: the pictures and movies of each job.
#include "main/quenlor.h"

#include "results/outputs.h"
#include "results/resultswindow.h"
#include "runs/runengine.h"
#include "setup.h"
#include "ui_quenlor.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QStatusBar>

// Returns true when the run may go on: at once if no two jobs collide, otherwise only on Yes.
// runSessionFile() calls it before starting anything, so a No leaves earlier output as it was.
bool Quenlor::confirmOverwrites(const RunPlan &plan, const QString &title)
{
    const QList<OutputJob> jobs = outputJobs(plan);
    const QList<OutputCollision> collisions = outputCollisions(jobs);
    if (collisions.isEmpty())
        return true;
    QStringList lines;
    // The lines are joined with break tags and shown as rich text, so each one is escaped first;
    // an ampersand or angle bracket in a file name would otherwise be read as markup.
    for (const QString &warning : collisionWarnings(jobs, collisions, 10))
        lines.append(warning.toHtmlEscaped());
    if (const QString hint = ownFileHint(jobs, collisions); !hint.isEmpty())
        lines.append(hint.toHtmlEscaped());
    Message question;
    question.icon = QMessageBox::Warning;
    question.title = title;
    question.text = QStringLiteral("Some jobs of this run write the same file, so later jobs overwrite the "
                                   "pictures or movies of earlier ones.");
    question.informativeText = QStringLiteral("<p>") + lines.join(QStringLiteral("<br/>")) +
                               QStringLiteral("</p><p>Run anyway?</p>");
    question.buttons = QMessageBox::Yes | QMessageBox::No;
    // No is the default button, so pressing Enter by habit does not start a run that overwrites
    // files.
    question.defaultButton = QMessageBox::No;
    return prompts().message(question) == QMessageBox::Yes;
}

void Quenlor::addResultsAction()
{
    QAction *action = ui->menuExecute->addAction(QStringLiteral("Re&sults..."));
    // runLocks() finds the command by this name to keep it usable during a run; change both
    // together.
    action->setObjectName(QStringLiteral("actionResults"));
    connect(action, &QAction::triggered, this, &Quenlor::showResults);
}

// Refreshes the window before showing it, and returns 0 without showing it if the plan is not
// accepted.
int Quenlor::showResults()
{
    if (!updateResults())
        return 0;
    m_results->show();
    m_results->raise();
    m_results->activateWindow();
    return 1;
}

// Brings the results window in line with the current set-up without showing it, so runFinished()
// can use it quietly. The window is made on first need and kept; as its parent, this window
// deletes it.
bool Quenlor::updateResults()
{
    const Setup setup = currentSetup();
    QStringList labels;
    for (const TableRow &row : setup.table.rows)
        labels.append(row.label);
    if (!m_results)
        m_results = new ResultsWindow([this]() -> Prompts & { return prompts(); }, this);
    m_results->setJobsStartFolder(m_lastExport);
    m_results->setResponses(setup.responses);
    chartOptimiseTarget();
    if (!m_results->setPlan(runPlanOf(setup), QFileInfo(m_sessionFilePath).fileName(), labels,
                            QFileInfo(m_sessionFilePath).absolutePath()))
        return false;
    // A folder the window already has is not set again. One it refuses is forgotten, so the next
    // call does not try it once more; the update itself still counts as done.
    if (!m_jobsFolder.isEmpty() && m_results->jobsFolder() != m_jobsFolder &&
        !m_results->setJobsFolder(m_jobsFolder))
        m_jobsFolder.clear();
    return true;
}

// The label is made on first showing and found again by its object name, so repeated runs reuse
// one link instead of adding more.
void Quenlor::showResultsLink(bool shown)
{
    auto *link = statusBar()->findChild<QLabel *>(QStringLiteral("resultsLink"));
    if (!shown) {
        if (link)
            link->hide();
        return;
    }
    if (!link) {
        link = new QLabel(statusBar());
        link->setObjectName(QStringLiteral("resultsLink"));
        connect(link, &QLabel::linkActivated, this, &Quenlor::showResults);
        statusBar()->addPermanentWidget(link);
    }
    link->setText(QStringLiteral("Run finished: <a href=\"results\">Results...</a>"));
    link->show();
}

// A hidden results window is left alone, because showResults() updates it before it appears. The
// link is shown in either case.
void Quenlor::runFinished()
{
    // Caught up where it stands; only the user brings it to the front.
    if (m_results && m_results->isVisible())
        updateResults();
    showResultsLink(true);
}
