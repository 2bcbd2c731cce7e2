#pragma once

#include "session/commandsettings.h"
#include "session/sessionparser.h"
#include "session/sessionwriter.h"

#include <QIODevice>
#include <QString>

#include <functional>

// What --list and --save-session give for a session file, made without
// keeping its parse: the file is held once, as bytes, and only what is being
// written is parsed. The results are those of the parse, byte for byte.

// loopTableCsv() of the table a parse of the text gives, in pieces. Lines
// with variables are parsed again, in key order, as their rows are written.
void writeSessionTableCsv(const SessionText &text, const CommandSettings &settings,
                          const std::function<void(const QString &chunk)> &sink);

// The same, read from a device in pieces: only the lines that may hold
// variables are kept. A file that is not plain ASCII is read whole again, as
// above. False when the device could not be read.
bool writeSessionTableCsv(QIODevice &device, const CommandSettings &settings,
                          const std::function<void(const QString &chunk)> &sink,
                          qint64 pieceSize = 1024 * 1024);

// sessionFileLines() of the parse, one line at a time.
void forEachSessionFileLine(const SessionText &text, const CommandSettings &settings,
                            const std::function<void(const QString &line)> &take);

// writeSessionFile() of the parse.
SessionWriteResult writeSessionFile(const QString &path, const SessionText &text,
                                    const CommandSettings &settings);
