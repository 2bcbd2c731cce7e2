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

    const QStringList lines = sessionFileLines(session);
    QStringEncoder encode(QStringConverter::System);
    for (int line = 0; line < lines.size(); ++line) {
        if (!file.write(QByteArray(encode(lines.at(line) + u'\n'))))
            return {false, file.errorString()};
        if (progress)
            progress(line + 1);
    }
    if (!file.commit())
        return {false, file.errorString()};
    return {true, {}};
}
