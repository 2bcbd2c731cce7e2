/*
 * Turns a job's state into the few lines of its status file and back, and makes the shell text
 * that writes the same lines. The words at the top are shared by the writer, the parser and the
 * shell, so changing one changes all three at once, and files already on disk would no longer
 * read. Writing goes through replaceRunFile; reading takes a capped piece of a regular file and
 * hands it to parseJobStatus, which works on text alone.
 */
#include "runs/jobstatus.h"

#include "files/regularfile.h"
#include "files/savefile.h"

#include <QFile>

#include <algorithm>
#include <limits>

namespace {

constexpr qint64 statusCap = 4096;
// A mark of a process start is a few numbers; anything longer is not one.
constexpr qsizetype pidStartCap = 32;

const QByteArray runningWord = QByteArrayLiteral("running");
// The space at the end belongs to the key: it keeps "pid " from matching a "pidstart " line, so
// the order in which the parser tries the keys does not matter.
const QByteArray startedKey = QByteArrayLiteral("started ");
const QByteArray endedKey = QByteArrayLiteral("ended ");
const QByteArray pidKey = QByteArrayLiteral("pid ");
const QByteArray pidStartKey = QByteArrayLiteral("pidstart ");

// Digits only and within what a system gives: "4294967297" is no pid 1.
qint64 parsePid(QByteArrayView digits)
{
    // Ten digits at most also keep the sum below far from overflowing a qint64.
    if (digits.isEmpty() || digits.size() > 10)
        return 0;
    qint64 value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
    }
    // "4294967297" has ten digits and gets this far; being above 2147483647 it becomes 0, the
    // value for no pid.
    return value <= std::numeric_limits<qint32>::max() ? value : 0;
}

} // namespace

QByteArray jobStatusText(const QString &first, const QString &started, const QString &ended, qint64 pid,
                         const QString &pidStart)
{
    QByteArray text = first.toUtf8() + '\n' + startedKey + started.toUtf8() + '\n';
    if (!ended.isEmpty())
        text += endedKey + ended.toUtf8() + '\n';
    if (pid > 0)
        text += pidKey + QByteArray::number(pid) + '\n';
    if (!pidStart.isEmpty())
        text += pidStartKey + pidStart.toUtf8() + '\n';
    return text;
}

bool parseJobStatus(QByteArrayView text, JobStatus &status)
{
    // `status` is left untouched, so a caller that passes a fresh one sees NotRun.
    if (text.trimmed().isEmpty())
        return true;
    qsizetype end = text.indexOf('\n');
    const QByteArrayView first = text.first(end < 0 ? text.size() : end).trimmed();
    bool number = false;
    // A number too large for an int fails here as a word does, and the text is refused before any
    // field is set.
    const int code = first.toInt(&number);
    if (first == runningWord) {
        status.state = JobState::Running;
    } else if (number) {
        // "0" gives Done, "3" gives Failed with exitCode 3; a negative number is Failed too.
        status.state = code == 0 ? JobState::Done : JobState::Failed;
        status.exitCode = code;
    } else {
        return false;
    }
    while (end >= 0) {
        const qsizetype start = end + 1;
        // For "3\nended X" the first newline is at 1, so the line starts at 2; no further newline
        // makes `end` -1, the line runs to the end of the text and the loop stops after it. Lines
        // with an unknown key are skipped, and of a repeated key the last one counts.
        end = text.indexOf('\n', start);
        const QByteArrayView line = text.sliced(start, (end < 0 ? text.size() : end) - start);
        if (line.startsWith(startedKey))
            status.started = QString::fromUtf8(line.sliced(startedKey.size()).trimmed());
        else if (line.startsWith(endedKey))
            status.ended = QString::fromUtf8(line.sliced(endedKey.size()).trimmed());
        else if (line.startsWith(pidKey))
            status.pid = parsePid(line.sliced(pidKey.size()).trimmed());
        else if (line.startsWith(pidStartKey)) {
            const QByteArrayView mark = line.sliced(pidStartKey.size()).trimmed();
            status.pidStart = QString::fromLatin1(mark.first(std::min(mark.size(), pidStartCap)));
        }
    }
    return true;
}

bool readJobStatusFile(const QString &path, JobStatus &status, QString &error)
{
    QFile file;
    QString why;
    if (!openRegularFile(file, path, &why)) {
        error = QStringLiteral("%1: cannot be read (%2)").arg(path, why);
        return false;
    }
    // A status is a few lines: what lies past the cap is no part of one.
    if (parseJobStatus(file.read(statusCap), status))
        return true;
    error = QStringLiteral("%1: not a job status (an exit code or \"running\" on its first line)").arg(path);
    return false;
}

QString jobStatusPath(const QString &folder, int index)
{
    return folder + QStringLiteral("/status/") + QString::number(index);
}

std::optional<QString> writeJobStatus(const QString &folder, int index, const QByteArray &text)
{
    return replaceRunFile(jobStatusPath(folder, index), text);
}

// The keys bring their own space, so "%1$started" becomes "started $started". The date format
// keeps its percent signs because arg() replaces only those followed by a number.
QString jobStatusShell()
{
    // The same rename as replaceRunFile, so that a reader never sees half of
    // a status; the temporary's name is one a new split clears.
    return QStringLiteral(R"sh(now() { date -u +%Y-%m-%dT%H:%M:%SZ; }
started=$(now)
# The status is replaced by a rename, so a reader never sees half of one.
put() {
    {
        echo "$1"
        echo "%1$started"
        [ -z "$2" ] || echo "%2$2"
    } > "$status.$$.tmp" && mv -f "$status.$$.tmp" "$status"
}
)sh")
        .arg(QString::fromLatin1(startedKey), QString::fromLatin1(endedKey));
}

QString jobRunningShell()
{
    // With no second argument, put writes no "ended" line. The text of jobStatusShell must come
    // earlier in the script, since it defines put.
    return QStringLiteral("put ") + QString::fromLatin1(runningWord) + u'\n';
}
