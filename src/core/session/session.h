#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <span>

// One entry of the variable map, with where its markers sit and which Looper
// Table rows carry its values. Every reader (table, run, save, state file)
// goes through this so a line's values can never be taken from another line.
struct Variable
{
    QString key;        // "00012. ses" or "00012. *** WARNING : "
    QStringList values; // as found in the file, in marker order
    int line = -1;      // index into Session::lines
    int part = -1;      // ";" part of that line holding the markers; -1: line kept as read
    QString ownPart;    // that part with its own values in the markers' places
    int firstRow = 0;   // Looper Table row of values[0]
};

struct Session
{
    QString path;
    QStringList viewerLines;                // lines as read, bye lines left out, no markers
    QStringList lines;                      // session lines, value markers in place
    QList<int> fileLines;                   // 1-based file line number of each session line
    QList<Variable> variables;              // ascending line key order, which is row order
    QHash<int, QList<int>> variablesOfLine; // session line -> indices into variables

    QMap<QString, QStringList> variableMap() const;
    int rowCount() const;
    QStringList rowKeys() const;

    // The session line with every marker of each of its variables replaced by
    // cell(row) for that variable's rows; lines without variables come back as read.
    // `capped`: set when markers naming markers stopped growing the line.
    QString filledLine(int line, const std::function<QString(int row)> &cell, bool *capped = nullptr) const;
    // The line as the session file held it: each variable's own values put back.
    QString lineWithOwnValues(int line) const;
};

// A session line with these variables' own values back in their parts.
QString withOwnValues(const QString &sessionLine, std::span<const Variable *const> variables);

// Line tag: the 1-based line number, zero-padded to at least five digits.
QString lineTag(int fileLine);
