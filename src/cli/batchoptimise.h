#pragma once

#include "batch.h"

#include <QString>

#include <optional>

class QCommandLineParser;
struct Setup;

// --minimize, --maximize and --propose: the next loops of a study, proposed
// from the numbers its jobs wrote.
void addOptimiseOptions(QCommandLineParser &parser);
bool wantsProposals(const QCommandLineParser &parser);

// --propose N RUNFOLDER: the run's loops and N proposed ones, as --list CSV
// on standard output; nothing runs. The --vary rows are the intervals or
// lists the proposals move in.
int writeProposals(const QCommandLineParser &parser, Setup &setup, const QString &runFolder);
