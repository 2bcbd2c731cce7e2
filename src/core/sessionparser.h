#pragma once

#include "commandsettings.h"
#include "session.h"

#include <QStringList>

// Word list of one ";" part, as the parser sees it.
struct CommandPart
{
    QString commandWord; // empty when the part has fewer than two words
    QStringList words;   // position 1 carries the selection prefix and a blank
};

CommandPart splitCommandPart(QStringView part);

// Parses the text of session lines (file order, line 1 first) with the command rules.
Session parseSession(const QString &path, const QStringList &textLines, const CommandSettings &settings);

// Reads a session file in the local 8-bit encoding; an unreadable file has no lines.
QStringList readSessionLines(const QString &path);
// The same for bytes already read: lines end at LF or CRLF; NUL bytes and
// invalid sequences are kept as the decoder gives them.
QStringList sessionLinesFromBytes(const QByteArray &bytes);
