/*
 * Builds one table row per job of a run plan, reads the finished jobs' response files into it and
 * turns the result into CSV text. Each response's source is resolved once against the row labels;
 * responseFile then derives a file name for each job, and the reading depends on the job's state.
 * For a run on a cluster, names and states go through the mirror's view of the plan. The full
 * table and the shortened one share one builder. Curves are read afterwards from the file names
 * and states the table recorded, so they need a table that is already built.
 */
#include "results/jobtable.h"

#include "runs/remoterun.h"
#include "study/csv.h"
#include "study/study.h"

#include <QDir>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <charconv>

namespace {

// Callers that only want to know whether a source resolves pass no `error`, as jobTableOf does, so
// a null pointer drops the text.
void setError(QString *error, const QString &why)
{
    if (error)
        *error = why;
}

// A cell may hold its name in quotes: 'a b.txt' becomes a b.txt. Only one matching pair is
// removed, and the length test keeps a cell that is a single quote character from being taken for
// a pair.
QString fileNameOf(const QString &cell)
{
    QString name = cell.trimmed();
    if (name.size() >= 2 && (name.front() == u'\'' || name.front() == u'"') && name.back() == name.front())
        name = name.mid(1, name.size() - 2);
    return QDir::fromNativeSeparators(name);
}

// The line break keeps the two parts apart: without it, directory "a1" with loop 2 and directory
// "a" with loop 12 would both give "a12" and share one state.
QString stateKey(const QString &directory, int loop)
{
    return directory + u'\n' + QString::number(loop);
}

} // namespace

// Rows are tried before paths, so a label that contains a dot or slash still means its row. Only a
// source that names no row is considered as a file.
std::optional<ResponseSource> resolveResponseSource(const Response &response, const QStringList &labels,
                                                    QString *error)
{
    const QList<int> rows = rowsNamed(labels, response.source);
    if (rows.size() == 1)
        return ResponseSource{rows.first(), {}};
    // Picking one of several matching rows would read the wrong files without a word, so an
    // ambiguous name is refused.
    if (rows.size() > 1) {
        setError(error, QStringLiteral("response %1: \"%2\" names %3 rows; give the label as --list prints "
                                       "it or the row's number")
                            .arg(response.name, response.source)
                            .arg(rows.size()));
        return std::nullopt;
    }
    const QString path = QDir::fromNativeSeparators(response.source);
    // A bare word names a row; a file has a folder, an extension or {loop}.
    if (!path.contains(u'/') && !path.contains(u'.') && !path.contains(u'{')) {
        setError(error, QStringLiteral("response %1: no row \"%2\" (a row as --list prints it, its number, "
                                       "or a file such as out/{loop}.txt)")
                            .arg(response.name, response.source));
        return std::nullopt;
    }
    // This concerns only a path written in the response itself. A row's value may be absolute, and
    // responseFile then leaves the job's folder out.
    if (QDir::isAbsolutePath(path)) {
        setError(error,
                 QStringLiteral("response %1: \"%2\" is not relative: a job's file is named relative to "
                                "its run directory")
                     .arg(response.name, response.source));
        return std::nullopt;
    }
    return ResponseSource{-1, path};
}

// With folder runs/a, the name ../out/3.txt gives runs/out/3.txt. An empty folder returns the
// cleaned name alone, which jobTableOf uses to find out whether a job's name is absolute. An empty
// or absent cell ends up as the folder itself.
QString responseFile(const ResponseSource &source, const QStringList &loopValues, int loop,
                     const QString &folder)
{
    const QString name =
        source.row >= 0 ? fileNameOf(loopValues.value(source.row)) : withLoopNumbers(source.path, loop);
    if (folder.isEmpty() || QDir::isAbsolutePath(name))
        return QDir::cleanPath(name);
    return QDir::cleanPath(QDir::fromNativeSeparators(folder) + u'/' + name);
}

// Stops at the first problem in list order. Names are compared exactly, so two that differ in case
// are both accepted.
std::optional<QString> responsesRefusal(const QList<Response> &responses, const QStringList &labels)
{
    QStringList names;
    for (const Response &response : responses) {
        if (names.contains(response.name))
            return QStringLiteral("two responses are named %1").arg(response.name);
        names.append(response.name);
        QString why;
        if (!resolveResponseSource(response, labels, &why))
            return why;
    }
    return std::nullopt;
}

namespace {

// The reason for a file a cluster study's mirror lacks: the fetches may
// still bring it, or were never asked to.
ResponseValue unfetched(const ResponseValue &read, const QString &file, const QSet<QString> &fetched)
{
    // Only the exact reason "missing" is reworded. A value, or a file that failed for another
    // reason, passes through unchanged, so this test must keep to the word readResponse uses.
    if (read.value || read.reason != QLatin1String("missing"))
        return read;
    return {std::nullopt, fetched.contains(file) ? QStringLiteral("not fetched yet")
                                                 : QStringLiteral("not fetched: not among the files the "
                                                                  "run brings back from the cluster")};
}

// All jobs of the plan, or with `most` >= 0 only the first that many done or failed.
JobTable jobTableOf(const RunPlan &plan, const QStringList &labels, const QList<Response> &responses,
                    const QList<JobStatus> &states, const QString &resultsDir, const QString &runFolder,
                    qsizetype most)
{
    JobTable table;
    table.responses = responses;
    const int rows = plan.loops.isEmpty() ? 0 : int(plan.loops.first().size());
    for (int r = 0; r < rows; ++r) {
        // Each loop is compared with the first one, as text: values 1, 1, 2 make the row varied at
        // the third loop, and so do 1 and 1.0. Leaving at the first difference adds the row once.
        for (const QStringList &loop : plan.loops)
            if (loop.value(r) != plan.loops.first().value(r)) {
                table.variedRows.append(r);
                table.variedLabels.append(labels.value(r));
                break;
            }
    }
    // Kept parallel to `responses`: one that does not resolve holds an empty entry, so the same
    // index fits both lists below.
    QList<std::optional<ResponseSource>> sources;
    for (const Response &response : responses)
        sources.append(resolveResponseSource(response, labels));
    // When a job is listed twice, the later status replaces the earlier one.
    QHash<QString, JobState> stateOf;
    for (const JobStatus &status : states)
        stateOf.insert(stateKey(status.job.directory, status.job.loop), status.state);

    // A study run on a cluster is read in the mirror its fetches fill.
    const MirrorView view = mirrorViewOf(runFolder, plan, resultsDir);
    const QString mirror = view.mirrored ? resultsMirror(runFolder) : QString();
    QSet<QString> fetched;
    if (view.mirrored) {
        // Stored as paths within the mirror, the form in which the job's file is looked up in
        // unfetched.
        for (const ClusterOutput &output : readClusterOutputs(runFolder))
            fetched.insert(mirrorPathOf(mirror, output.path));
    }
    // A plan without directories still has jobs, so one empty directory stands in and the outer
    // loop runs once.
    const QStringList directories = plan.directories.isEmpty() ? QStringList{QString()} : plan.directories;
    if (most < 0)
        table.jobs.reserve(directories.size() * plan.loops.size());
    for (qsizetype d = 0; d < directories.size(); ++d) {
        const QString &directory = directories.at(d);
        // Files and states are looked up by the view's directories, which must run parallel to the
        // plan's; row.directory keeps the name as listed.
        const QString folder = directory.isEmpty() ? view.resultsDir : view.filesPlan.directories.at(d);
        const QString jobDirectory = directory.isEmpty() ? directory : view.jobDirectories.at(d);
        for (int l = 0; l < plan.loops.size(); ++l) {
            const JobState state = stateOf.value(stateKey(jobDirectory, l + 1), JobState::NotRun);
            const bool finished = state == JobState::Done || state == JobState::Failed;
            // With `most` 2 and the states done, not run, failed, done, the table gets loops 1 and
            // 3. Skipped jobs are left before any file is opened.
            if (most >= 0 && (!finished || table.jobs.size() >= most))
                continue;
            const QStringList &values = plan.loops.at(l);
            JobRow row;
            row.directory = directory;
            row.loop = l + 1;
            row.folder = folder;
            for (int r : table.variedRows)
                row.varied.append(values.value(r));
            row.state = state;
            for (qsizetype i = 0; i < responses.size(); ++i) {
                // Both lists get an entry even without a source, as JobRow's `files` and
                // `responses` are read by the response's index.
                if (!sources.at(i)) {
                    row.files.append(QString());
                    row.responses.append({std::nullopt, QStringLiteral("no such row or file")});
                    continue;
                }
                QString file = responseFile(*sources.at(i), values, l + 1, folder);
                // A job on the cluster wrote an absolute name there, not here.
                if (view.mirrored)
                    if (const QString name = responseFile(*sources.at(i), values, l + 1, QString());
                        QDir::isAbsolutePath(name))
                        file = mirrorPathOf(mirror, name);
                row.files.append(file);
                // A running or waiting job's file is not opened, even if one exists; its name is
                // still recorded above.
                if (finished && view.mirrored)
                    row.responses.append(unfetched(readResponse(file, responses.at(i).rule), file, fetched));
                else if (finished)
                    row.responses.append(readResponse(file, responses.at(i).rule));
                else
                    row.responses.append({std::nullopt, QStringLiteral("not run")});
            }
            table.jobs.append(row);
        }
    }
    return table;
}

} // namespace

JobTable buildJobTable(const RunPlan &plan, const QStringList &labels, const QList<Response> &responses,
                       const QList<JobStatus> &states, const QString &resultsDir, const QString &runFolder)
{
    return jobTableOf(plan, labels, responses, states, resultsDir, runFolder, -1);
}

JobTable finishedJobsTable(const RunPlan &plan, const QStringList &labels, const QList<Response> &responses,
                           const QList<JobStatus> &states, const QString &resultsDir, int most,
                           const QString &runFolder)
{
    // A negative `most` would mean the whole plan to jobTableOf, so it is raised to 0, which gives
    // no jobs.
    return jobTableOf(plan, labels, responses, states, resultsDir, runFolder, std::max(0, most));
}

QList<ResponseCurve> readResponseCurves(const JobTable &table, int response, int most)
{
    QList<ResponseCurve> curves;
    if (response < 0 || response >= table.responses.size() ||
        table.responses.at(response).rule.kind != ResponseRule::Kind::Column)
        return curves;
    // Jobs that did not finish take a place too and count towards `most`, so curve i belongs to
    // job i.
    for (const JobRow &job : table.jobs) {
        if (curves.size() >= most)
            break;
        curves.append(job.state == JobState::Done || job.state == JobState::Failed
                          ? readResponseCurve(job.files.value(response), table.responses.at(response).rule)
                          : ResponseCurve{{}, {}, QStringLiteral("not run")});
    }
    return curves;
}

QString resultsFolderOf(const QString &chosen, const QString &runFolder, const QString &fallback)
{
    if (!chosen.isEmpty())
        return chosen;
    return runFolder.isEmpty() ? fallback : runFolder;
}

QString jobStateWord(JobState state)
{
    // Without a default case, a compiler that checks switches can point out a state added to the
    // enum but not here.
    switch (state) {
    case JobState::Done:
        return QStringLiteral("done");
    case JobState::Failed:
        return QStringLiteral("failed");
    case JobState::Running:
        return QStringLiteral("running");
    case JobState::NotRun:
        break;
    }
    return QStringLiteral("not run");
}

// Header and records must keep the same column order; the varied values and responses line up
// because each row's lists are parallel to the table's.
QByteArray jobTableCsv(const JobTable &table)
{
    QStringList header{QStringLiteral("directory"), QStringLiteral("loop")};
    header += table.variedLabels;
    for (const Response &response : table.responses)
        header.append(response.name);
    header.append(QStringLiteral("status"));
    QString text = csvRecord(header);
    QStringList fields;
    for (const JobRow &row : table.jobs) {
        fields.clear();
        fields << row.directory << QString::number(row.loop);
        fields += row.varied;
        // The reason for an absent value is not written, only an empty cell, which keeps the later
        // columns in place.
        for (const ResponseValue &value : row.responses)
            fields.append(value.value ? responseNumberText(*value.value) : QString());
        fields.append(jobStateWord(row.state));
        text += csvRecord(fields);
    }
    return text.toUtf8();
}
