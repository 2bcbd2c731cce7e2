#pragma once

#include "setup.h"
#include "study/looper.h"
#include "study/study.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>

// Exit statuses of quenlor-batch.
enum ExitStatus { ExitOk = 0, ExitFailure = 1, ExitUsage = 2 };

// A failure with the status it ends the program with and the one line that
// names what is at fault.
struct BatchError
{
    ExitStatus status = ExitFailure;
    QString message;
};

// A sentence of the parser's or the window's made to read like
// quenlor-batch's own words: small first letter, no full stop.
QString commandLineMessage(QString text);

// Whether someone may be there to see a progress bar (stderr), or to answer (stdin).
bool isTerminal(std::FILE *stream);

// The one line quenlor-batch reports for a file it could not open; none once opened.
std::optional<BatchError> openError(const QString &path, const OpenOutcome &outcome);

// --loops: the CSV file's loops into the table, whose every row the file must
// match: as many records as rows, each with the row's label or an empty one.
std::optional<BatchError> applyLoopsCsv(const QString &csvPath, Setup &setup);

// The --vary texts ROW=VALUES as the rows they name, in the order given.
std::optional<BatchError> studyRows(const QStringList &varies, const QStringList &labels,
                                    QList<StudyRowSpec> &specs);

// The loops of a study, from ROW=VALUES texts, in place of the table's loops.
// Rows hidden in the set-up keep their values, as in the window, unless --vary names them.
std::optional<BatchError> applyStudy(const QStringList &varies, StudyMode mode, LoopTable &table,
                                     const QList<bool> &rowVisible = {});

// The same for any study, sampled ones too. An extended study keeps the
// table's loops and adds its own after them, its sequence going on from
// their count. coverage, when given, receives a sampled study's figure, and
// study its definition (empty for a grid, zip or one-at-a-time study).
std::optional<BatchError> applyStudy(const QStringList &varies, const StudyRequest &request, bool extend,
                                     LoopTable &table, const QList<bool> &rowVisible = {},
                                     QString *coverage = nullptr, StudyDefinition *study = nullptr);
