// Optimise: the next loops proposed from a run's numbers, added to the Looper Table.
#include "main/quenlor.h"

#include "dialogs/optimisedialog.h"
#include "looper/loopermodel.h"
#include "looper/loopertable.h"
#include "results/numbersview.h"
#include "results/optimiseround.h"
#include "results/resultswindow.h"
#include "runs/localjobs.h"
#include "runs/runstore.h"
#include "setup.h"
#include "ui_quenlor.h"

#include <QAction>
#include <QFutureWatcher>
#include <QtConcurrent>

namespace {

// Proposes further loops from the numbers of earlier jobs and adds them to the Looper Table. The
// user's choices are asked for and checked in a dialog, then a worker thread computes the round
// while the window stays usable. The result comes back through a future watcher and is added just
// when the table still holds the loops the round began with. The accepted settings are kept in the
// window, for the next dialog and for the best-so-far curve in the Results window.
const QString optimiseTitle = QStringLiteral("Optimise");

} // namespace

void Quenlor::addOptimiseAction()
{
    QAction *action = ui->menuExecute->addAction(QStringLiteral("&Optimise..."));
    action->setObjectName(QStringLiteral("actionOptimise"));
    action->setToolTip(QStringLiteral("Propose the next loops from the numbers the jobs wrote"));
    connect(action, &QAction::triggered, this, &Quenlor::optimise);
}

void Quenlor::chartOptimiseTarget()
{
    // Both are needed: the window to draw in and settings accepted once. It is therefore called
    // after either of them has been made, and an early call does nothing.
    if (m_results && m_optimiseSettings)
        m_results->numbersView()->setBestSoFar(m_optimiseSettings->response, m_optimiseSettings->maximise);
}

void Quenlor::tellOptimise(const QString &text, const QString &more)
{
    Message message;
    message.icon = QMessageBox::Warning;
    message.title = optimiseTitle;
    message.text = text;
    message.informativeText = more;
    m_prompts->message(message);
}

int Quenlor::optimise()
{
    if (!m_looper->hasValues()) {
        tellOptimise(QStringLiteral("Load a session file with variables first: the optimiser proposes "
                                    "their values."));
        return 0;
    }
    const Setup setup = currentSetup();
    if (setup.responses.isEmpty()) {
        tellOptimise(
            QStringLiteral("No response is defined for this set-up: the optimiser looks for the "
                           "best value of a number each job writes."),
            QStringLiteral("Give one with <b>quenlor-batch --response NAME=SOURCE[:RULE]</b> on a "
                           "run of this session, then open that run's set-up (Execute &gt; Runs..., "
                           "Open Set-up) or a GUI state file saved from it: both keep the responses."));
        return 0;
    }
    // The same effective number as for local jobs, used for the dialog, the check and the request,
    // so that all three agree.
    const int seats = localJobsOptions().seats;
    QList<OptimiseDialog::Row> rows;
    // Each entry keeps its index in the full table: with the middle one of three rows hidden, the
    // dialog gets rows 0 and 2. A row without a stored visibility counts as visible.
    for (int r = 0; r < setup.table.rowCount(); ++r)
        if (setup.rowVisible.value(r, true))
            rows.append({r, setup.table.rows.at(r).label});
    QStringList responses;
    for (const Response &response : setup.responses)
        responses.append(response.name);
    OptimiseDialog dialog(rows, responses, seats, this);
    dialog.setFolderChooser([this, &dialog] {
        return m_prompts->existingDirectory(&dialog, QStringLiteral("Run Folder"),
                                            runsStoreDir(m_user.settingsDir()));
    });
    if (m_optimiseSettings) {
        dialog.setSettings(*m_optimiseSettings);
    } else {
        // A sampled study's rows are where its loops moved: a start to edit.
        OptimiseSettings start;
        start.rows = setup.study.rows;
        dialog.setSettings(start);
    }
    dialog.setFrom(m_optimiseFrom, m_optimiseFolder);
    // A refused set-up is said and the dialog comes back as it was left.
    while (true) {
        if (m_prompts->exec(dialog) != QDialog::Accepted)
            return 0;
        // The check needs the set-up and the seats as well as the dialog's own fields, so it is
        // made here after OK and repeated until it passes or the user cancels.
        const QString error = checkOptimiseSettings(dialog.settings(), setup, seats).error;
        if (error.isEmpty())
            break;
        tellOptimise(error);
    }
    // Kept after the check has passed, so a cancelled dialog leaves the settings, source and
    // folder of the last accepted one.
    m_optimiseSettings = std::make_unique<OptimiseSettings>(dialog.settings());
    m_optimiseFrom = dialog.from();
    m_optimiseFolder = dialog.folder();
    chartOptimiseTarget();

    // Takes copies of all the round needs. The worker then reads no member of the window, which
    // may change meanwhile.
    OptimiseRoundRequest request;
    request.settings = *m_optimiseSettings;
    request.setup = setup;
    request.commandSettings = m_settings;
    request.from = m_optimiseFrom;
    request.folder = m_optimiseFolder;
    request.storeDir = runsStoreDir(m_user.settingsDir());
    request.seats = seats;
    // The latest request wins; one still going is dropped when it ends.
    auto *watcher = new QFutureWatcher<OptimiseRound>(this);
    m_optimiseRound = watcher;
    // Connected before the future is set, so that a round ending at once is still noticed. The
    // loops as they are now travel along as before, to be compared with the table at the end.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, before = setup.table.loops] {
        watcher->deleteLater();
        // A newer request has put its own watcher into m_optimiseRound, so this result is dropped
        // without a message. Its watcher has already been marked for deletion above.
        if (m_optimiseRound.data() != watcher)
            return;
        m_optimiseRound = nullptr;
        optimiseRoundDone(watcher->result(), before);
    });
    showStatus(QStringLiteral("Optimise: working out the next loops..."));
    // The lambda captures request by value, because optimise returns while the round may still be
    // going.
    watcher->setFuture(QtConcurrent::run([request] { return optimiseRound(request); }));
    return 1;
}

// Ends a round in the window's thread: an error or a changed table adds nothing and is told to the
// user, otherwise the loops go into the table.
void Quenlor::optimiseRoundDone(const OptimiseRound &round, const QList<QStringList> &before)
{
    if (!round.error.isEmpty()) {
        showStatus(QStringLiteral("Optimise: no loops added"));
        tellOptimise(round.error);
        return;
    }
    // Loops typed or run meanwhile would make the proposals stale.
    if (runInProgress() || m_looper->model()->loops() != before) {
        showStatus(QStringLiteral("Optimise: no loops added"));
        tellOptimise(QStringLiteral("The Looper Table changed while the next loops were worked out: "
                                    "press Propose again."));
        return;
    }
    // before.size() is also the table's present count, as the comparison above has just shown both
    // lists to be equal.
    m_looper->changeLoops(round.loops, optimiseTitle, int(before.size()));
    // With 3 loops added, a best of X and a note Y, the line reads "Optimise: 3 proposed loops
    // added; best so far X (Y)". The last two parts are left out when empty.
    QString text = round.initialDesign
                       ? QStringLiteral("Optimise: %1 loops of the initial design added").arg(round.added)
                       : QStringLiteral("Optimise: %1 proposed loops added").arg(round.added);
    if (!round.best.isEmpty())
        text += QStringLiteral("; best so far ") + round.best;
    if (!round.note.isEmpty())
        text += QStringLiteral(" (") + round.note + u')';
    showStatus(text);
}
