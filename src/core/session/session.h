#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <span>
#include <utility>

// One entry of the variable map, with where its markers sit and which Looper
// Table rows carry its values. Every reader (table, run, save, state file)
// goes through this so a line's values can never be taken from another line.
struct Variable
{
    QString key;        // "00012. ses" or "00012. *** WARNING : "
    QStringList values; // as found in the file, in marker order
    int line = -1;      // session line index
    int part = -1;      // ";" part of that line holding the markers; -1: line kept as read
    QString ownPart;    // that part with its own values in the markers' places
    int firstRow = 0;   // Looper Table row of values[0]
};

struct SessionData;

// A parsed session. The text it was read from is held once; lines are where
// they lie in it, and what the parse made (rewritten lines, keys, values,
// own parts) lies in one more text. Copies share all of it.
class Session
{
public:
    Session();
    Session(const Session &);
    Session(Session &&) noexcept;
    Session &operator=(const Session &);
    Session &operator=(Session &&) noexcept;
    ~Session();

    QString path;

    qsizetype lineCount() const;
    // The session line, value markers in place.
    QString line(qsizetype index) const;
    // The line as read (bye lines are left out of the session, so of this too).
    QString viewerLine(qsizetype index) const;
    // 1-based file line number of the session line.
    int fileLine(qsizetype index) const;
    QStringList lines() const;
    QStringList viewerLines() const;

    // In ascending key order, which is row order.
    qsizetype variableCount() const;
    Variable variable(qsizetype index) const;
    QString variableKey(qsizetype index) const;
    int variableLine(qsizetype index) const;
    int variablePart(qsizetype index) const;
    int variableFirstRow(qsizetype index) const;
    int valueCount(qsizetype index) const;
    QString value(qsizetype index, qsizetype rank) const;
    // The variables of a session line: indices first to end, adjacent in key order.
    std::pair<qsizetype, qsizetype> variablesOfLine(qsizetype line) const;
    bool lineHasVariables(qsizetype line) const;
    // The session lines that hold variables, ascending.
    QList<int> linesWithVariables() const;
    // The variables go; the lines stay as they are, markers and all.
    void clearVariables();

    QMap<QString, QStringList> variableMap() const;
    int rowCount() const;
    QStringList rowKeys() const;

    // The session line with every marker of each of its variables replaced by
    // cell(row) for that variable's rows; lines without variables come back as read.
    // `capped`: set when markers naming markers stopped growing the line.
    QString filledLine(int line, const std::function<QString(int row)> &cell, bool *capped = nullptr) const;
    // The line as the session file held it: each variable's own values put back.
    QString lineWithOwnValues(int line) const;

    // Built line by line, in file order; a line's variables come with it.
    // The text is the one every line added by appendLine() lies in.
    void setText(const QByteArray &latin1, const QString &wide);
    // A line lying at [begin, end) of the text; `sessionText` is the line as
    // the session keeps it when it differs (null: as read).
    void appendLine(qsizetype begin, qsizetype end, int fileLine, const QString &sessionText = {});
    // A line of its own, not in the text.
    void appendLine(const QString &viewerText, int fileLine, const QString &sessionText = {});
    // The variables of the line appended last, in key order; `line` is ignored.
    void appendVariables(std::span<const Variable> variables);
    // Puts the variables into key order and numbers their rows: after the last line.
    void finish();

private:
    QSharedDataPointer<SessionData> d;
};

// A session line with these variables' own values back in their parts.
QString withOwnValues(const QString &sessionLine, std::span<const Variable *const> variables);

// Line tag: the 1-based line number, zero-padded to at least five digits.
QString lineTag(int fileLine);
// The same without the formatting machinery: it is made for every command.
QString fastLineTag(int fileLine);
// Where the keys of a file line's variables sort among those of other lines,
// as a number; keys of one line sort by their text.
quint64 lineKeyOrder(int fileLine);
