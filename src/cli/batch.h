#pragma once

#include "commandsettings.h"
#include "looptable.h"
#include "session.h"
#include "study.h"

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

// Everything a run needs, as the window would hold it.
struct BatchSetup
{
    Session session;
    LoopTable table;
    QStringList directories;
    bool pause = true;
    bool reset = false;
};

enum class InputKind { Session, CompressedState, PlainState };
std::optional<InputKind> inputKindOf(const QString &path);

std::optional<BatchError> loadSetup(const QString &path, const CommandSettings &settings, BatchSetup &setup);

// The Looper Table as CSV: header, then label and cells per row.
QString tableCsv(const LoopTable &table);
std::optional<BatchError> applyLoopsCsv(const QString &csvPath, LoopTable &table);

// The loops of a study, from ROW=SPEC texts, in place of the table's loops.
std::optional<BatchError> applyStudy(const QStringList &varies, StudyMode mode, LoopTable &table);
