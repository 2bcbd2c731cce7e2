#pragma once

#include "batch.h"

#include <QStringList>

#include <optional>

class QCommandLineParser;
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
