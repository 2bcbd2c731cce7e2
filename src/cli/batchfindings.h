#pragma once

#include "batch.h"

#include <QString>

#include <optional>

class QCommandLineParser;
struct Setup;

// --response, --table and --sensitivity: the numbers each job wrote and
// which row matters.
void addFindingOptions(QCommandLineParser &parser);
bool wantsFindings(const QCommandLineParser &parser);

// A run folder (one holding setup.qxml) given as FILE.
bool isRunFolder(const QString &path);

// The --response texts into the set-up, after those it holds; one of the
// same name takes the held one's place.
std::optional<BatchError> applyResponses(const QCommandLineParser &parser, Setup &setup);

// Writes --table and --sensitivity for the set-up; the statuses are the run
// folder's when FILE is one. 0 written, 1 a job that is done has no value
// for a response, or a file could not be written.
int writeFindings(const QCommandLineParser &parser, const Setup &setup, const QString &runFolder);
