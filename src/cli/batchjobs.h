#pragma once

#include "batch.h"

#include <QStringList>

#include <optional>

class LocalJobs;
class LocalRunJob;
class QCommandLineParser;
struct LocalJobsOptions;
struct Setup;

// --run-jobs, --resume, --runs and their --jobs-dir, --seats/-j and --chunk.
void addJobOptions(QCommandLineParser &parser);

// Runs --resume or --runs, which take no FILE, and refuses the job options
// where they mean nothing; nullopt when the command line asks for neither.
std::optional<int> runJobCommandWithoutFile(const QCommandLineParser &parser, const QString &settingsDir);

bool wantsRunJobs(const QCommandLineParser &parser);
// --run-jobs: the exit status, 0 only when every job is done with status 0.
int runJobs(const QCommandLineParser &parser, const Setup &setup, const QString &settingsDir,
            const QString &executable);

// The options of a run of jobs here: the seats and chunk given, else the
// settings'; a usage error in `error`.
LocalJobsOptions localJobsOptions(const QCommandLineParser &parser, const QString &settingsDir,
                                  const QString &executable, QString &error);

// Runs until the jobs `job` was started on end (nothing when `started` says
// why they could not start): Ctrl-C once starts no new job, twice stops them.
int runToEnd(LocalRunJob &job, const QString &started);
// The same for jobs driven by their owner between starts (an optimisation's rounds).
int runToEnd(LocalJobs &jobs, const QString &started);
