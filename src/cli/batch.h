#pragma once

#include "looper.h"
#include "setup.h"

#include <QString>
#include <QStringList>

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

// The one line quenlor-batch reports for a file it could not open; none once opened.
std::optional<BatchError> openError(const QString &path, const OpenOutcome &outcome);

// --loops: the CSV file's loops into the table.
std::optional<BatchError> applyLoopsCsv(const QString &csvPath, LoopTable &table);
