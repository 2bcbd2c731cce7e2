#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QFile;

// Files named from outside are read only when they are regular files (a link
// to one counts): a pipe or a device could block a reader for ever or feed it
// without end. Opening never waits on a pipe.
bool openRegularFile(QFile &file, const QString &path, QString *error = nullptr);

// The whole of a regular file of at most `cap` bytes; nothing, and why, for
// anything else ("larger than 1048576 bytes").
std::optional<QByteArray> readRegularFile(const QString &path, qint64 cap, QString *error = nullptr);

// Text with its control characters shown as escapes ("\n", "\t", "\x1b"), for
// messages on a terminal: a name from outside must not steer it.
QString shownText(const QString &text);
