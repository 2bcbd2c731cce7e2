#pragma once

#include "session/session.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// The session as its file held it: every session line with its own values
// back in place of its markers, whatever the Looper Table holds.
QStringList sessionFileLines(const Session &session);

struct SessionWriteResult
{
    bool ok = false;
    QString error; // why the file could not be written; empty when ok

    explicit operator bool() const { return ok; }
};

// Writes sessionFileLines() in the local 8-bit encoding, each line ended by a
// single line feed. The file is replaced only once everything is written, so a
// failed write leaves an earlier file at path whole. progress(n) is called
// after the n-th line.
SessionWriteResult writeSessionFile(const QString &path, const Session &session,
                                    const std::function<void(int linesWritten)> &progress = {});

// Writes session lines to a file as writeSessionFile() does, one after the
// other: the file is replaced only by commit().
class SessionFileWriter
{
public:
    explicit SessionFileWriter(const QString &path);
    ~SessionFileWriter();
    bool open();
    bool add(const QString &line);
    SessionWriteResult commit();
    QString errorString() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};
