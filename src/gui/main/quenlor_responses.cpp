// Responses...: the numbers each job writes, part of the set-up.
#include "main/quenlor.h"

#include "dialogs/responsesdialog.h"
#include "results/resultswindow.h"
#include "setup.h"
#include "ui_quenlor.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QUndoCommand>
#include <QUndoStack>

#include <functional>

namespace {

// The responses before and after an edit, undone and redone like the table's edits.
class ChangeResponsesCommand final : public QUndoCommand
{
public:
    using Apply = std::function<void(const QList<Response> &)>;
    // The command keeps both whole lists, so undo and redo each replace every response at once
    // instead of patching single entries. It knows nothing of the window: the callback does the
    // applying, and the window it captures must outlive the command.
    ChangeResponsesCommand(QList<Response> before, QList<Response> after, Apply apply)
        : QUndoCommand(QStringLiteral("Edit Responses"))
        , m_before(std::move(before))
        , m_after(std::move(after))
        , m_apply(std::move(apply))
    {}
    void undo() override { m_apply(m_before); }
    void redo() override { m_apply(m_after); }

private:
    QList<Response> m_before;
    QList<Response> m_after;
    Apply m_apply;
};

// Order counts here: the same responses in another order give a different list of texts, and so
// count as an edit in editResponses().
QStringList responseTexts(const QList<Response> &responses)
{
    QStringList texts;
    for (const Response &response : responses)
        texts.append(responseText(response));
    return texts;
}

} // namespace

void Quenlor::addResponsesAction()
{
    QAction *action = ui->menuEdit->addAction(QStringLiteral("Res&ponses..."));
    action->setObjectName(QStringLiteral("actionResponses"));
    action->setToolTip(QStringLiteral("Say which numbers each job writes, to tabulate and chart them"));
    connect(action, &QAction::triggered, this, &Quenlor::editResponses);
}

// Returns 0 when the dialog is cancelled or holds a refusal, and 1 otherwise, even if the accepted
// responses equal the current ones and nothing was pushed.
int Quenlor::editResponses()
{
    const Setup setup = currentSetup();
    ResponsesDialog::Jobs jobs;
    jobs.plan = runPlanOf(setup);
    for (const TableRow &row : setup.table.rows)
        jobs.labels.append(row.label);
    jobs.jobsFolder = m_jobsFolder;
    // With no plan in the results window an empty folder is passed, leaving the jobs folder and
    // the session's folder to go by. The path is trimmed because guiClear() leaves a single space
    // in it.
    jobs.resultsDir =
        resultsFolderOf(m_results && m_results->hasPlan() ? m_results->report().resultsDir : QString(),
                        m_jobsFolder, QFileInfo(m_sessionFilePath.trimmed()).absolutePath());
    ResponsesDialog dialog(m_responses, jobs, this);
    if (m_prompts->exec(dialog) != QDialog::Accepted || !dialog.refusal().isEmpty())
        return 0;
    const QList<Response> after = dialog.responses();
    // QUndoStack::push() calls redo() at once, so this line also applies the new responses through
    // setResponses(). Pushing nothing for equal texts keeps an accepted but unchanged dialog from
    // marking the set-up as modified.
    if (responseTexts(after) != responseTexts(m_responses))
        m_undoStack->push(new ChangeResponsesCommand(
            m_responses, after, [this](const QList<Response> &responses) { setResponses(responses); }));
    return 1;
}

void Quenlor::setResponses(const QList<Response> &responses)
{
    m_responses = responses;
    // The Numbers view reads the jobs' files again for them.
    if (m_results && m_results->hasPlan())
        m_results->setResponses(m_responses);
}
