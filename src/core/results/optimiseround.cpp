/*
 * Plans one round of optimisation: from a session's setup and, where there is one, an earlier run,
 * it works out which loops to add to the table. The run's jobs and the table's loops that have not
 * run become a history, which is charged against the budget. Without any value or failure yet the
 * round lays out an initial design; with values it asks proposeLoops for a batch. A round that
 * cannot go on returns early with its error set and no loops.
 */
#include "results/optimiseround.h"

#include "results/jobtable.h"
#include "results/optimisation.h"
#include "runs/jobs.h"
#include "runs/runstore.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <variant>

namespace {

// Two tables count as the same session's when these lists are equal, so both the wording and the
// order of the rows matter.
QStringList labelsOf(const LoopTable &table)
{
    QStringList labels;
    for (const TableRow &row : table.rows)
        labels.append(row.label);
    return labels;
}

// A loop shorter than a row's index gives an empty text there, so the result has one entry per
// moved row and can serve as a key.
QStringList movedValues(const QStringList &loop, const QList<int> &rows)
{
    QStringList values;
    for (const int row : rows)
        values.append(loop.value(row));
    return values;
}

// "loop 7 (3. x1=0.25, 4. x2=1.5): y = 0.398", the best job done with a value.
QString bestText(const JobTable &table, int response, bool maximise, const QList<QStringList> &loops,
                 const OptimisedRows &rows, const QStringList &labels)
{
    // Holds one entry per job, empty for those not done, so that an index found in it is also an
    // index into table.jobs.
    QList<std::optional<double>> values;
    for (const JobRow &job : table.jobs)
        values.append(job.state == JobState::Done ? job.responses.value(response).value : std::nullopt);
    const QList<std::optional<double>> best = bestSoFar(values, maximise);
    if (best.isEmpty() || !best.constLast())
        return {};
    // The last entry of best is the best of all and was copied from values, so the search finds
    // it; among equal values the first job is named.
    const JobRow &job = table.jobs.at(values.indexOf(best.constLast()));
    QStringList shown;
    for (const int row : rows.rows)
        shown.append(labels.value(row) + u'=' + loops.value(job.loop - 1).value(row));
    return QStringLiteral("loop %1 (%2): %3 = %4")
        .arg(job.loop)
        .arg(shown.join(QStringLiteral(", ")), table.responses.value(response).name,
             QString::number(*best.constLast(), 'g', 12));
}

} // namespace

// Returns the first match in the order listRuns gives, or an empty text, with which optimiseRound
// carries on without a run. The session name is compared first, so setup files of other sessions
// are not opened.
QString newestRunOf(const QString &storeDir, const QString &sessionName, const QStringList &labels,
                    const CommandSettings &commandSettings)
{
    for (const RunEntry &entry : listRuns(storeDir)) {
        if (!entry.error.isEmpty() || entry.info.sessionName != sessionName)
            continue;
        Setup run;
        if (std::holds_alternative<Open::Opened>(
                openSetup(QDir(entry.folder).filePath(runSetupFileName), commandSettings, run)) &&
            labelsOf(run.table) == labels)
            return entry.folder;
    }
    return {};
}

OptimiseRound optimiseRound(const OptimiseRoundRequest &request)
{
    OptimiseRound round;
    const Setup &setup = request.setup;
    const OptimiseSettings &settings = request.settings;
    // The rows, response index, batch and design used from here on all come from this check, so
    // nothing may go ahead while it reports an error.
    const OptimiseCheck check = checkOptimiseSettings(settings, setup, request.seats);
    if (!check.error.isEmpty()) {
        round.error = check.error;
        return round;
    }
    const QStringList labels = labelsOf(setup.table);
    const QList<QStringList> &loops = setup.table.loops;

    // Stays empty when no run is asked for or none matches; the history then comes from the table
    // alone.
    QString folder;
    if (request.from == OptimiseFrom::Folder)
        folder = request.folder;
    else if (request.from == OptimiseFrom::NewestRun)
        folder = newestRunOf(request.storeDir, QFileInfo(setup.session.path).completeBaseName(), labels,
                             request.commandSettings);

    OptimiseHistory history;
    QSet<QStringList> ran; // the moved rows' values of every loop the run holds
    if (!folder.isEmpty()) {
        Setup run;
        const QString setupFile = QDir(folder).filePath(runSetupFileName);
        if (!std::holds_alternative<Open::Opened>(openSetup(setupFile, request.commandSettings, run))) {
            round.error = QStringLiteral("%1 is not a run Quenlor can read: %2 cannot be opened.")
                              .arg(shownPath(folder), runSetupFileName);
            return round;
        }
        // Guards a folder named in the request; newestRunOf has already compared the labels of a
        // run it returns.
        if (labelsOf(run.table) != labels) {
            round.error = QStringLiteral("The run %1 is of another session: its rows are not the Looper "
                                         "Table's.")
                              .arg(shownPath(folder));
            return round;
        }
        if (run.directories.size() > 1) {
            round.error =
                QStringLiteral("The run %1 has %2 run directories; the optimiser works on one at most.")
                    .arg(shownPath(folder))
                    .arg(run.directories.size());
            return round;
        }
        const JobsRead read = readJobs(folder);
        if (!read.error.isEmpty()) {
            round.error = read.error;
            return round;
        }
        // Built with the present setup's responses, not the run's, because check.response is an
        // index into those.
        const JobTable table =
            buildJobTable(runPlanOf(run), labels, setup.responses, read.jobs, folder, folder);
        // Job numbers refer to the loops the run was made from, so the run's own table is passed
        // here, not the present one.
        history = historyOf(table, check.response, run.table.loops, check.rows);
        // Includes loops the run holds but has not finished. historyOf has already listed those as
        // pending, and without this they would be counted twice below.
        for (const QStringList &loop : std::as_const(run.table.loops))
            ran.insert(movedValues(loop, check.rows.rows));
        round.runFolder = folder;
        round.best = bestText(table, check.response, settings.maximise, run.table.loops, check.rows, labels);
    }
    // The table's loops that no job ran yet will run: the next points keep away from them.
    for (const QStringList &loop : loops) {
        const QStringList values = movedValues(loop, check.rows.rows);
        if (ran.contains(values))
            continue;
        if (const auto position = loopPositions(check.rows.axes, values))
            history.pending.append(*position);
    }

    // Failed and waiting loops use up budget as well. With a budget of 30, 18 done, 2 failed and 4
    // pending, 6 loops are left, so a batch of 8 is cut to 6.
    const qint64 used = history.done.size() + history.failed.size() + history.pending.size();
    const qint64 room = settings.budget - used;
    const QString name = settings.response;
    if (room <= 0) {
        round.error =
            QStringLiteral("The budget of %1 loops is spent: %2 loops on these rows have run or wait "
                           "to run. Raise the budget to go on.")
                .arg(settings.budget)
                .arg(used);
        return round;
    }
    // Without a value there is nothing to fit. Failures end the round, enough waiting loops ask
    // for a run first, and otherwise a design is laid out.
    if (history.done.isEmpty()) {
        if (!history.failed.isEmpty()) {
            round.error = QStringLiteral("No job of the run %1 gave a value of %2: %3 failed or wrote no "
                                         "such number. The Numbers view of its results says why.")
                              .arg(shownPath(folder), name)
                              .arg(history.failed.size());
            return round;
        }
        if (history.pending.size() >= check.designCount) {
            round.error = QStringLiteral("%1 loops of the table on these rows have not run yet: run them "
                                         "(Run Jobs), then propose again.")
                              .arg(history.pending.size());
            return round;
        }
        StudyPlan design = check.design;
        // Both counts are set together so that the plan agrees with itself. A design of 10 with
        // room for 6 becomes 6.
        design.sampling.count = design.loopCount = std::min(check.designCount, room);
        // The rows the design leaves alone go on as the last loop has them, as proposals do.
        QSet<int> untouched;
        for (int r = 0; r < setup.table.rowCount(); ++r)
            if (!design.rows.contains(r) && !design.fixedRows.contains(r))
                untouched.insert(r);
        round.loops = loopsWithStudy(loops, design, false, untouched);
        round.initialDesign = true;
    } else {
        ProposalRequest proposal;
        proposal.axes = check.rows.axes;
        proposal.history = history;
        proposal.maximise = settings.maximise;
        proposal.count = std::min(check.batch, room);
        proposal.seed = settings.seed;
        const Proposals proposals = proposeLoops(proposal);
        // Judged by the points and not by the message, since a batch that came out short carries
        // both; its message then goes on as a note.
        if (proposals.points.isEmpty()) {
            round.error = proposals.error;
            return round;
        }
        round.note = proposals.error;
        round.loops = loopsWithProposals(loops, check.rows, proposals.points);
    }
    // Checked on the finished table, since the old loops count too. The loops are cleared so that
    // a refused round hands none back.
    if (const QString refusal = tableSizeRefusal(setup.table.rowCount(), round.loops); !refusal.isEmpty()) {
        round.error = refusal;
        round.loops.clear();
        return round;
    }
    round.added = round.loops.size() - loops.size();
    return round;
}
