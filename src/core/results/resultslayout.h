#pragma once

#include "results/outputs.h"

#include <QList>
#include <QString>
#include <QStringList>

// A study's jobs laid out by its parameters: the grid's rows and columns are
// the values of a Looper Table row each, or the run directories, or the jobs
// themselves. The Results window and the page decide it here alike.
inline constexpr int byDirectory = -1;
inline constexpr int byJob = -2;

// What a job shows for a key: its row's value, its run directory, or its number.
QString jobKeyValue(const OutputJob &job, int key, const QStringList &directories);

// Distinct values in the order a reader expects: by number when every one is
// a number, otherwise as they first come.
QStringList orderedValues(const QStringList &values);

struct JobGrid
{
    QStringList rows;
    QStringList columns;
    QList<QList<QList<int>>> cells; // [row][column]: indices into the jobs, in job order
};

// The jobs in `shown` (indices into jobs) laid out by rowKey and columnKey.
JobGrid jobGrid(const QList<OutputJob> &jobs, const QStringList &directories, int rowKey, int columnKey,
                const QList<int> &shown);
