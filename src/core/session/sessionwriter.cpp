/*
 * Turns a session back into file text, as a list or straight to disk. The writer gathers lines in
 * a buffer, which is encoded and handed to the save file when full, and a last time on commit.
 * Callers open it first and give up without committing once a step returns false.
 */
#include "session/sessionwriter.h"

#include "files/savefile.h"

#include <QStringEncoder>

QStringList sessionFileLines(const Session &session)
{
    QStringList out;
    out.reserve(session.lineCount());
    for (int line = 0; line < session.lineCount(); ++line)
        out.append(session.lineWithOwnValues(line));
    return out;
}

struct SessionFileWriter::State
{
    explicit State(const QString &path)
        : file(path)
    {
        // The spare room takes the line that crosses the limit, since the size is checked only
        // after appending.
        chunk.reserve(chunkSize + 1024);
    }
    bool writeChunk()
    {
        const bool written = file.write(QByteArray(encode(chunk)));
        // Emptied even after a failed write, keeping the reserved capacity.
        chunk.resize(0);
        return written;
    }
    // Lines are encoded and written in pieces of about this many characters,
    // so a big session is never held a second time, whole.
    static constexpr qsizetype chunkSize = 64 * 1024;
    SaveFile file;
    QStringEncoder encode{QStringConverter::System};
    QString chunk;
};

SessionFileWriter::SessionFileWriter(const QString &path)
    : m_state(std::make_unique<State>(path))
{}

SessionFileWriter::~SessionFileWriter() = default;

bool SessionFileWriter::open()
{
    return m_state->file.open();
}

bool SessionFileWriter::add(const QString &line)
{
    m_state->chunk += line;
    m_state->chunk += u'\n';
    // True may mean only buffered: 65535 characters wait, 65536 are written, so a disk error can
    // surface lines later.
    return m_state->chunk.size() < State::chunkSize || m_state->writeChunk();
}

SessionWriteResult SessionFileWriter::commit()
{
    // The remainder must go out before the file is committed; if that write fails, the commit is
    // not reached.
    if ((!m_state->chunk.isEmpty() && !m_state->writeChunk()) || !m_state->file.commit())
        return {false, m_state->file.errorString()};
    return {true, {}};
}

QString SessionFileWriter::errorString() const
{
    return m_state->file.errorString();
}

SessionWriteResult writeSessionFile(const QString &path, const Session &session,
                                    const std::function<void(int linesWritten)> &progress)
{
    SessionFileWriter writer(path);
    if (!writer.open())
        return {false, writer.errorString()};
    const int count = int(session.lineCount());
    for (int line = 0; line < count; ++line) {
        if (!writer.add(session.lineWithOwnValues(line)))
            return {false, writer.errorString()};
        // Calling an empty std::function would throw, and the default is empty.
        if (progress)
            progress(line + 1);
    }
    return writer.commit();
}
