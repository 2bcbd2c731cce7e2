#pragma once

#include "batch.h"
#include "results/responses.h"
#include "runs/runengine.h"

#include <QString>
#include <QStringList>

#include <optional>

// Files that jobs of this run would overwrite, on standard error; the run goes on.
void warnOverwrites(const RunPlan &plan);

struct ReportRequest
{
    QString pagePath;
    QString resultsDir;        // where relative names land without run directories
    QString title;             // the set-up file's name
    QStringList rowLabels;     // Looper Table row labels
    QString jobsDir;           // a split folder whose failed and unfinished jobs are marked; may be empty
    QList<int> by;             // the page's rows and columns by these table rows; empty: directories by loops
    QList<Response> responses; // the numbers the page shows with its charts
};

// Writes the results page. Every file there: nothing. Some missing: the page
// is written and the error counts them (ExitFailure). Anything that keeps the
// page from being written: ExitUsage, so a script can tell it from missing files.
std::optional<BatchError> writeReport(const RunPlan &plan, const ReportRequest &request);
