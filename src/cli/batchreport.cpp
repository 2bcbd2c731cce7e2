/*
 * Reports on the files a run plan writes: clashes between jobs go to standard error as warnings,
 * and the results page goes to a file or standard output before missing files are counted.
 */
#include "batchreport.h"

#include "files/regularfile.h"
#include "results/outputs.h"
#include "results/resultspage.h"

#include <QDir>
#include <QFile>

#include <QTextStream>

void warnOverwrites(const RunPlan &plan)
{
    const QList<OutputJob> jobs = outputJobs(plan);
    QTextStream err(stderr);
    const QList<OutputCollision> collisions = outputCollisions(jobs);
    for (const QString &warning : collisionWarnings(jobs, collisions))
        err << "quenlor-batch: warning: " << shownText(warning) << '\n';
    if (const QString hint = ownFileHint(jobs, collisions); !hint.isEmpty())
        err << "quenlor-batch: " << shownText(hint) << '\n';
}

std::optional<BatchError> writeReport(const RunPlan &plan, const ReportRequest &request)
{
    const ResultsReportOutcome made = resultsReportOf(
        plan, {request.resultsDir, request.title, request.rowLabels, request.jobsDir, request.responses});
    // Nothing has been written yet, so this is ExitUsage, the status for a page that was not made.
    if (!made.error.isEmpty())
        return BatchError{ExitUsage, made.error};
    ResultsReport report = made.report;
    report.by = request.by;

    // "-": the page goes down a pipe, its links relative to the current folder.
    if (request.pagePath == QLatin1String("-")) {
        QFile out;
        const QByteArray page = resultsPage(report, QDir::currentPath()).toUtf8();
        // A short write and a failed flush count as errors too, since a closed pipe may show only
        // when buffered bytes go out.
        if (!out.open(stdout, QIODevice::WriteOnly) || out.write(page) != page.size() || !out.flush())
            return BatchError{ExitUsage, QStringLiteral("cannot write the page to standard output")};
    } else if (const auto error = writeResultsPage(request.pagePath, report)) {
        return BatchError{ExitUsage,
                          QStringLiteral("cannot write ") + request.pagePath + QStringLiteral(": ") + *error};
    }
    // Counted after the page is out, so missing files still leave a complete page. With 7 found
    // and 3 missing the error reads "3 of 10 files are missing"; with no files expected there is
    // only a note.
    const ResultsCount count = countResults(report.jobs);
    QTextStream err(stderr);
    if (count.found + count.missing == 0)
        err << "quenlor-batch: the session writes no pictures or movies\n";
    if (count.missing > 0)
        return BatchError{ExitFailure, QString::number(count.missing) + QStringLiteral(" of ") +
                                           QString::number(count.found + count.missing) +
                                           QStringLiteral(" files are missing")};
    return std::nullopt;
}
