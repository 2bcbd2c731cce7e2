#pragma once

#include "session/commandsettings.h"
#include "session/session.h"

#include <QByteArray>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// Word list of one ";" part, as the parser sees it.
struct CommandPart
{
    QString commandWord; // empty when the part has fewer than two words
    QStringList words;   // position 1 carries the selection prefix and a blank
};

CommandPart splitCommandPart(QStringView part);

class SessionText;

// Parses the text of session lines (file order, line 1 first) with the command rules.
Session parseSession(const QString &path, const QStringList &textLines, const CommandSettings &settings);
// The same for a file's text, which the session then holds instead of a copy per line.
Session parseSession(const QString &path, const SessionText &text, const CommandSettings &settings);

// Reads a session file in the local 8-bit encoding; an unreadable file has no lines.
QStringList readSessionLines(const QString &path);
// The same for bytes already read: lines end at LF or CRLF; NUL bytes and
// invalid sequences are kept as the decoder gives them.
QStringList sessionLinesFromBytes(const QByteArray &bytes);

// Plain ASCII reads the same in every 8-bit encoding.
bool isPlainAscii(QByteArrayView bytes);

// A session file's bytes, split into lines as sessionLinesFromBytes() splits
// them. A line is made when it is asked for, so the file is held once.
class SessionText
{
public:
    explicit SessionText(const QByteArray &bytes);
    // Each line in file order, with where it lies for lineAt().
    void
    forEachLine(const std::function<void(const QString &line, qsizetype begin, qsizetype end)> &take) const;
    QString lineAt(qsizetype begin, qsizetype end) const;
    qsizetype lineCountAtMost() const;
    // The text itself: the bytes when plain ASCII, else the decoded text (null otherwise).
    const QByteArray &latin1() const { return m_bytes; }
    const QString &wide() const { return m_decoded; }

private:
    QByteArray m_bytes; // plain ASCII: the lines' own bytes
    QString m_decoded;  // otherwise the decoded text
    bool m_ascii = true;
};

// Parses session lines one at a time, as parseSession() does.
class SessionLineParser
{
public:
    explicit SessionLineParser(const CommandSettings &settings);
    ~SessionLineParser();
    // False for a bye line, which the session leaves out whole. Otherwise
    // `text` is the line as the session keeps it (value markers in place) and
    // `variables` the line's variables, each with `line` = sessionLine, in the
    // order parseSession() finds them before it sorts them by key.
    bool parse(const QString &line, int fileLine, int sessionLine, QString &text,
               std::vector<Variable> &variables);
    // parse() whose values may share the text of `line`: they are to be used while it lives.
    bool parseBorrowing(const QString &line, int fileLine, int sessionLine, QString &text,
                        std::vector<Variable> &variables);
    // parse() for the variables alone: keys and values as parse() gives them;
    // no line text, and no own parts. The values may share the text of
    // `line`: they are to be used while it lives.
    bool parseVariables(const QString &line, int fileLine, std::vector<Variable> &variables);
    // False when parse() would find no variable in the line, told without
    // splitting it into words.
    bool mayHaveVariables(QStringView line) const;
    // The same for a line of plain ASCII bytes, without widening it.
    bool mayHaveVariables(QLatin1StringView line) const;

private:
    template <typename View> bool firstLook(View line) const;
    bool parse(const QString &line, int fileLine, int sessionLine, QString *text,
               std::vector<Variable> &variables, bool borrow);
    struct State;
    std::unique_ptr<State> m_state;
};
