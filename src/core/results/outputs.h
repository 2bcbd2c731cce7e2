#pragma once

#include "runs/runengine.h"

#include <QList>
#include <QString>
#include <QStringList>

enum class OutputKind { Picture, Movie, Other };

// By the file name's extension, letter case ignored.
OutputKind outputKindOf(QStringView fileName);

// One file a job writes.
struct OutputFile
{
    int row = -1; // Looper Table row whose cell names it
    QString name; // as the cell names it, without enclosing quotes
    QString path; // where it lands: the name put under the job's folder, cleaned
    OutputKind kind = OutputKind::Other;
    bool exists = false; // only after markExistingOutputs
};

// One job: a run directory (or none) and one loop.
struct OutputJob
{
    int number = 0;     // 1-based, directories outer and loops inner, as split jobs count
    int directory = -1; // index into the run directories; -1 when there are none
    int loop = 0;       // 0-based Looper Table column
    QString folder;     // what relative names are relative to: the run directory or the results folder
    QStringList values; // the loop's cells, row by row
    QList<OutputFile> files;
};

// Two jobs naming one file: the second overwrites what the first wrote.
struct OutputCollision
{
    int first = 0; // indices into the job list
    int second = 0;
    QString name; // as the first job names it
    QString path;
    QList<int> writers; // every job writing the file, first and second among them, in job order
};

// Every job of the plan with the pictures and movies it writes: the cells of
// rows of a writing command that end in a picture or movie extension. A
// relative name lands under the run directory, or under resultsDir when the
// plan has no run directories. Decided from the set-up alone, so it serves
// before a run, after it, and for jobs that ran elsewhere.
QList<OutputJob> outputJobs(const RunPlan &plan, const QString &resultsDir = QString());

// One collision per file written by more than one job, naming its first two
// writers, in the order the run reaches the second.
QList<OutputCollision> outputCollisions(const QList<OutputJob> &jobs);

QString collisionMessage(const QList<OutputJob> &jobs, const OutputCollision &collision);
// The messages of the first `limit` collisions and, past them, one line
// counting the rest; what the window, quenlor-batch and the page all show.
QStringList collisionWarnings(const QList<OutputJob> &jobs, const QList<OutputCollision> &collisions,
                              int limit = 20);

// The name with {loop:0N} put before its extension (inside its quotes), N
// the digits of `loops` and at least 3: "pictures/frontal.png" becomes
// "pictures/frontal{loop:04}.png" for a thousand loops.
QString ownFileName(const QString &cell, qint64 loops);

// Rows of writing commands (pictures, movies, text files) that two of
// `loops` give one name, each with its own-file name; the rows that already
// hold {loop} are left alone.
QList<std::pair<int, QString>> ownFileSuggestions(const Session &session, const QList<QStringList> &loops);

// What the collision warning adds when loops of one folder write one file:
// how each loop gets its own. Empty when no such collision is among them.
QString ownFileHint(const QList<OutputJob> &jobs, const QList<OutputCollision> &collisions);

// Looks each file up on disk.
void markExistingOutputs(QList<OutputJob> &jobs);
