#pragma once

#include "files/filekind.h"
#include "files/guistatefile.h"
#include "results/responses.h"
#include "runs/runengine.h"
#include "session/commandsettings.h"
#include "session/session.h"
#include "study/looper.h"
#include "study/studydefinition.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

// What the window holds and a run or a state file is made from, as one value.
struct Setup
{
    Session session;
    LoopTable table;
    QStringList directories; // run directories, top row first
    bool pause = true;
    bool reset = false;
    bool readCurveView = false;
    bool convertMappedDrive = false;
    QList<bool> rowVisible;    // one per Looper Table row from the top; false: hidden
    QList<Response> responses; // the numbers each job writes
    // The sampled study the loops came from; empty when there is none.
    StudyDefinition study;
    // The files the session lines and the loop values were read from, so a
    // refusal can say where the fault is; empty: the window's own table.
    QString linesFrom;
    QString valuesFrom;
};

// How opening a file went. Only Opened leaves a whole set-up; the others
// leave the options a state file carries, which the window shows regardless.
namespace Open {
struct Opened
{
};
// A state file linking to a session file that is not there (or not readable).
struct LinkedSessionMissing
{
    QString path;
};
// A state file without a FILE element.
struct NoFileTag
{
};
// A FILE element of a type other than "Content" or "Link".
struct UnknownType
{
    QString type;
};
// The file cannot be read at all, or is not a state file we can read. An empty
// reason: there is no readable file by that name.
struct Unreadable
{
    QString reason;
};
} // namespace Open
using OpenOutcome = std::variant<Open::Opened, Open::LinkedSessionMissing, Open::NoFileTag, Open::UnknownType,
                                 Open::Unreadable>;

// Asked for a session file to stand in for a missing linked one; an empty
// answer leaves the link missing.
using Relink = std::function<QString(const QString &missing)>;

// Reads a session or state file into `setup`. A state file's stored loops are
// poured into the table of the parse, its rows shown or hidden and its run
// directories taken as they stand.
OpenOutcome openSetup(const QString &path, const CommandSettings &settings, Setup &setup,
                      const Relink &relink = {});

// Why a file cannot be read, in the system's words; empty when it can.
QString unreadableReason(const QString &path);
// A path as messages show it: clean, with the system's separators.
QString shownPath(const QString &path);

// The parse of a session file, read from its absolute path.
Session readSession(const QString &path, const CommandSettings &settings);

// A parse of this session file, with the one loop of values the file holds.
void setSession(Setup &setup, const QString &path, const CommandSettings &settings);
void setSession(Setup &setup, const QString &name, const QStringList &lines, const CommandSettings &settings);

// What Save GUI writes: the session as its lines ("Content") or as a link to
// its file; loops and row visibility only when the session has variables.
GuiState guiStateOf(const Setup &setup, bool withContent);

RunPlan runPlanOf(const Setup &setup);
// The Looper Table's row labels, as --list prints them and responses name rows.
QStringList rowLabelsOf(const Setup &setup);
// Why the set-up must not be run, printed or split (refusalOf on its plan).
std::optional<RunResult> runRefusal(const Setup &setup);
// Reset and pause as the set-up has them; the rest is the caller's.
RunOptions runOptionsOf(const Setup &setup);
