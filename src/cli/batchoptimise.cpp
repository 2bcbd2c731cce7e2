#include "batchoptimise.h"

#include "batchfindings.h"
#include "results/jobtable.h"
#include "results/optimiser.h"
#include "runs/jobs.h"
#include "setup.h"

#include <QCommandLineParser>
#include <QFile>
#include <QTextStream>

#include <cmath>

namespace {

const QCommandLineOption &minimizeOption()
{
    static const QCommandLineOption option(QStringLiteral("minimize"),
                                           QStringLiteral("Look for the loop with the lowest value of the "
                                                          "response NAME (a --response)."),
                                           QStringLiteral("NAME"));
    return option;
}

const QCommandLineOption &maximizeOption()
{
    static const QCommandLineOption option(
        QStringLiteral("maximize"),
        QStringLiteral("Look for the loop with the highest value of the response NAME (a --response)."),
        QStringLiteral("NAME"));
    return option;
}

const QCommandLineOption &proposeOption()
{
    static const QCommandLineOption option(
        QStringLiteral("propose"),
        QStringLiteral("With a run folder as FILE, --minimize or --maximize and the --vary rows' intervals "
                       "or lists: print the run's loops and N proposed ones as --list CSV (for --loops); "
                       "nothing runs."),
        QStringLiteral("N"));
    return option;
}

int fail(ExitStatus status, const QString &message)
{
    QTextStream err(stderr);
    err << "quenlor-batch: " << message << '\n';
    if (status == ExitUsage)
        err << "Try 'quenlor-batch --help'.\n";
    return int(status);
}

} // namespace

void addOptimiseOptions(QCommandLineParser &parser)
{
    parser.addOptions({minimizeOption(), maximizeOption(), proposeOption()});
}

bool wantsProposals(const QCommandLineParser &parser)
{
    return parser.isSet(proposeOption()) || parser.isSet(minimizeOption()) || parser.isSet(maximizeOption());
}

int writeProposals(const QCommandLineParser &parser, Setup &setup, const QString &runFolder)
{
    if (!parser.isSet(proposeOption()))
        return fail(ExitUsage, QStringLiteral("--minimize and --maximize go with --propose"));
    if (runFolder.isEmpty())
        return fail(ExitUsage, QStringLiteral("--propose takes a run folder as FILE"));
    bool ok = false;
    const qint64 count = parser.value(proposeOption()).toLongLong(&ok);
    if (!ok || count < 1 || count > maxStudyLoops)
        return fail(ExitUsage, QStringLiteral("--propose takes a number of loops from 1, not \"%1\"")
                                   .arg(parser.value(proposeOption())));
    const bool maximise = parser.isSet(maximizeOption());
    if (maximise == parser.isSet(minimizeOption()))
        return fail(ExitUsage, QStringLiteral("--propose needs one of --minimize NAME and --maximize NAME"));
    const QString name = parser.value(maximise ? maximizeOption() : minimizeOption());
    if (auto error = applyResponses(parser, setup))
        return fail(error->status, error->message);
    int response = -1;
    for (qsizetype r = 0; r < setup.responses.size(); ++r)
        if (setup.responses.at(r).name == name)
            response = int(r);
    if (response < 0)
        return fail(
            ExitUsage,
            QStringLiteral("no response is named \"%1\": give --response %1=SOURCE[:RULE]").arg(name));
    if (setup.directories.size() > 1)
        return fail(ExitUsage,
                    QStringLiteral("--propose works on a run of one run directory; this one has %1")
                        .arg(setup.directories.size()));

    QStringList labels;
    for (const TableRow &row : setup.table.rows)
        labels.append(row.label);
    QList<StudyRowSpec> specs;
    if (auto error = studyRows(parser.values(QStringLiteral("vary")), labels, specs))
        return fail(error->status, error->message);
    OptimisedRows optimised;
    for (const StudyRowSpec &given : specs) {
        QString why;
        const auto axis = parseSampleAxis(given.text, &why);
        if (!axis)
            return fail(ExitUsage,
                        QStringLiteral("--vary %1: \"%2\" is not an interval LO:HI, log:LO:HI or a "
                                       "list (%3)")
                            .arg(given.label, given.text, why));
        if (holdsLoopNumber(given.text) ||
            (axis->kind() == SampleAxis::Kind::Categories && axis->printable() == 1)) {
            optimised.setRows.append(given.row);
            optimised.setTexts.append(axis->kind() == SampleAxis::Kind::Categories && axis->printable() == 1
                                          ? axis->valueAt(0)
                                          : given.text);
            continue;
        }
        optimised.rows.append(given.row);
        optimised.axes.append(*axis);
    }
    if (optimised.rows.isEmpty())
        return fail(ExitUsage, QStringLiteral("--propose needs the rows it moves: --vary ROW=LO:HI, "
                                              "ROW=log:LO:HI or ROW=\"a, b, c\""));

    const JobsRead read = readJobs(runFolder);
    if (!read.error.isEmpty())
        return fail(ExitFailure, read.error);
    const JobTable table = buildJobTable(runPlanOf(setup), labels, setup.responses, read.jobs, runFolder);
    // The best loop so far, for whoever decides whether to go on.
    const JobRow *best = nullptr;
    for (const JobRow &job : table.jobs) {
        const auto value = job.responses.value(response).value;
        if (job.state != JobState::Done || !value || !std::isfinite(*value))
            continue;
        const double held = best ? *best->responses.at(response).value : 0.0;
        if (!best || (maximise ? *value > held : *value < held))
            best = &job;
    }
    if (best) {
        QStringList values;
        for (const int row : optimised.rows)
            values.append(labels.at(row) + u'=' + setup.table.loops.value(best->loop - 1).value(row));
        QTextStream(stderr) << "quenlor-batch: best so far: loop " << best->loop << " ("
                            << values.join(QStringLiteral(", ")) << "): " << name << " = "
                            << QString::number(*best->responses.at(response).value, 'g', 12) << '\n';
    }

    ProposalRequest request;
    request.axes = optimised.axes;
    request.history = historyOf(table, response, setup.table.loops, optimised);
    request.maximise = maximise;
    request.count = count;
    if (parser.isSet(QStringLiteral("seed")))
        request.seed = parser.value(QStringLiteral("seed")).toULongLong();
    const Proposals proposals = proposeLoops(request);
    if (proposals.points.isEmpty())
        return fail(ExitFailure, proposals.error);
    if (!proposals.error.isEmpty())
        QTextStream(stderr) << "quenlor-batch: " << proposals.error << '\n';

    LoopTable out = setup.table;
    out.loops = loopsWithProposals(setup.table.loops, optimised, proposals.points);
    QFile file;
    if (!file.open(stdout, QIODevice::WriteOnly))
        return fail(ExitFailure, QStringLiteral("cannot write to standard output"));
    bool written = true;
    writeLoopTableCsv(out, [&file, &written](const QString &chunk) {
        const QByteArray bytes = chunk.toUtf8();
        written = written && file.write(bytes) == bytes.size();
    });
    if (!file.flush() || !written)
        return fail(ExitFailure, QStringLiteral("cannot write to standard output"));
    return ExitOk;
}
