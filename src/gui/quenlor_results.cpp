// What a run leaves behind: the pictures and movies of each job.
#include "quenlor.h"

#include "outputs.h"
#include "runengine.h"

// Holds a run back until the user agrees, when two or more of its jobs would write the same file;
// without a collision it passes without asking.
bool Quenlor::confirmOverwrites(const RunPlan &plan)
{
    const QList<OutputJob> jobs = outputJobs(plan);
    const QList<OutputCollision> collisions = outputCollisions(jobs);
    if (collisions.isEmpty())
        return true;
    QStringList lines;
    // Each warning is escaped before the line-break tags join them, so only those tags act as
    // markup.
    for (const QString &warning : collisionWarnings(jobs, collisions, 10))
        lines.append(warning.toHtmlEscaped());
    Message question;
    question.icon = QMessageBox::Warning;
    question.title = QStringLiteral("Run Session File");
    question.text = QStringLiteral("Some jobs of this run write the same file, so later jobs overwrite the "
                                   "pictures or movies of earlier ones.");
    question.informativeText = QStringLiteral("<p>") + lines.join(QStringLiteral("<br/>")) +
                               QStringLiteral("</p><p>Run anyway?</p>");
    question.buttons = QMessageBox::Yes | QMessageBox::No;
    // Enter alone must not start a run that overwrites files.
    question.defaultButton = QMessageBox::No;
    return prompts().message(question) == QMessageBox::Yes;
}
