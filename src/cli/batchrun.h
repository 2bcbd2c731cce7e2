#pragma once

#include "batch.h"
#include "runs/jobs.h"

#include <QString>

#include <optional>
#include <variant>

struct BatchRunOptions
{
    QString settingsDir; // per-user settings directory, ending in "/"
    QString executable;  // standalone runs and split jobs
    bool hosted = false;
};

// Exactly the bytes the temporary session file of this run would hold.
std::optional<BatchError> printRun(const Setup &setup, const BatchRunOptions &options);
// One session file per (directory, loop), a job list and a runner script:
// what was written, or why nothing was.
std::variant<BatchError, SplitResult> splitRun(const Setup &setup, const BatchRunOptions &options,
                                               const QString &outDir);
// The run itself, hosted or standalone, as the window would make it.
std::optional<BatchError> runBatch(const Setup &setup, const BatchRunOptions &options);
