/*
 * Recognises a process by its pid together with its start time, since systems hand pids out again.
 * The mark is the start time as decimal text, from /proc on Linux and GetProcessTimes on Windows,
 * and empty when it can't be read; processAlive reads it afresh and compares it with the recorded
 * one.
 */
#include "platform/processes.h"

#include "files/regularfile.h"

#include <QList>

#include <limits>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

QString processStartMark(qint64 pid)
{
#if defined(Q_OS_LINUX)
    // Field 22 of the stat line, after the name in parentheses that may hold blanks.
    const QByteArray stat =
        readRegularFile(QStringLiteral("/proc/%1/stat").arg(pid), 4096).value_or(QByteArray());
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    // Skipping ") " makes the first piece field 3, so index 19 is field 22; a shorter line gives
    // an empty mark.
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return QString::fromLatin1(fields.value(19));
#elif defined(Q_OS_WIN)
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return {};
    FILETIME created{}, exited{}, kernel{}, user{};
    const bool known = GetProcessTimes(process, &created, &exited, &kernel, &user);
    CloseHandle(process);
    return known ? QString::number((quint64(created.dwHighDateTime) << 32) | created.dwLowDateTime)
                 : QString();
#else
    Q_UNUSED(pid);
    return {};
#endif
}

bool processAlive(qint64 pid, const QString &startMark)
{
    if (pid <= 0)
        return false;
#ifdef Q_OS_WIN
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return false;
    DWORD code = 0;
    // A handle can still open for a process that has ended, so the exit code decides.
    const bool alive = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return alive && !startMark.isEmpty() && processStartMark(pid) == startMark;
#else
    // Another user's process was never started by us.
    if (pid > std::numeric_limits<pid_t>::max() || ::kill(pid_t(pid), 0) != 0)
        return false;
#ifdef Q_OS_LINUX
    return !startMark.isEmpty() && processStartMark(pid) == startMark;
#else
    // No start time to be had here: the pid alone.
    Q_UNUSED(startMark);
    return true;
#endif
#endif
}
