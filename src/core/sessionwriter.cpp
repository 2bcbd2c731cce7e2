/*
 * Turns a parsed session back into file lines, either as a list or encoded piece by piece into a
 * SaveFile, which is committed only after every piece was written.
 */
#include "sessionwriter.h"

#include "savefile.h"

#include <QStringEncoder>

QStringList sessionFileLines(const Session &session)
{
    QStringList out;
    out.reserve(session.lines.size());
    for (int line = 0; line < session.lines.size(); ++line)
        out.append(session.lineWithOwnValues(line));
    return out;
}

SessionWriteResult writeSessionFile(const QString &path, const Session &session,
                                    const std::function<void(int linesWritten)> &progress)
{
    SaveFile file(path);
    if (!file.open())
        return {false, file.errorString()};

    // Lines are encoded and written in pieces of about this many characters,
    // so a big session is never held a second time, whole.
    constexpr qsizetype chunkSize = 64 * 1024;
    // One encoder serves all pieces, so state it may carry passes from one to the next.
    QStringEncoder encode(QStringConverter::System);
    QString chunk;
    chunk.reserve(chunkSize + 1024);
    const int count = int(session.lines.size());
    for (int line = 0; line < count; ++line) {
        chunk += session.lineWithOwnValues(line);
        chunk += u'\n';
        // The last line flushes what is left; a session without lines skips the loop and goes
        // straight to the commit.
        if (chunk.size() >= chunkSize || line + 1 == count) {
            const bool written = file.write(QByteArray(encode(chunk)));
            chunk.resize(0);
            if (!written)
                return {false, file.errorString()};
        }
        if (progress)
            progress(line + 1);
    }
    if (!file.commit())
        return {false, file.errorString()};
    return {true, {}};
}
