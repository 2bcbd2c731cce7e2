#include "sessionwriter.h"

#include <QSaveFile>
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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {false, file.errorString()};

    const QStringList lines = sessionFileLines(session);
    QStringEncoder encode(QStringConverter::System);
    for (int line = 0; line < lines.size(); ++line) {
        const QByteArray bytes = encode(lines.at(line) + u'\n');
        if (file.write(bytes) != bytes.size()) {
            const QString error = file.errorString();
            file.cancelWriting();
            return {false, error};
        }
        if (progress)
            progress(line + 1);
    }
    if (!file.commit())
        return {false, file.errorString()};
    return {true, {}};
}
