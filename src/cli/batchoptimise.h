#pragma once

#include "batch.h"

#include <QString>

#include <optional>

class QCommandLineParser;
struct Setup;
struct StudyRequest;

// --minimize, --maximize, --budget, --batch and --propose: the next loops of
// a study, proposed from the numbers its jobs wrote, or run round by round.
void addOptimiseOptions(QCommandLineParser &parser);
// --propose, or an optimisation run.
bool wantsProposals(const QCommandLineParser &parser);
bool wantsOptimisation(const QCommandLineParser &parser);

// Before the study is made: the --vary rows checked as the optimiser takes
// them, and with no sampled mode given the default initial design.
std::optional<BatchError> prepareOptimisation(const QCommandLineParser &parser, const Setup &setup,
                                              StudyRequest &request);

// --minimize NAME or --maximize NAME with --budget and --run-jobs: the
// initial design of `setup`, then rounds of proposed loops in the same run
// folder until the budget is spent. 0 when it is and every job is done.
int runOptimisation(const QCommandLineParser &parser, const Setup &setup, const QString &settingsDir,
                    quint64 seed);

// --resume of a run folder an optimisation runs in: its jobs not run, then
// its rounds on to the budget. Nothing when the folder holds no optimisation.
std::optional<int> resumeOptimisation(const QCommandLineParser &parser, const QString &folder,
                                      const QString &settingsDir);

// --propose N RUNFOLDER: the run's loops and N proposed ones, as --list CSV
// on standard output; nothing runs. The --vary rows are the intervals or
// lists the proposals move in.
int writeProposals(const QCommandLineParser &parser, Setup &setup, const QString &runFolder);
