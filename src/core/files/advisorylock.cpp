/*
 * Takes an exclusive system lock on a file, creating the file if needed, and removes it again on
 * release. Each try in take opens the path, checks that it is a regular file and asks for the lock
 * without blocking; while another holder has it, the try is repeated every 50 ms until the
 * deadline. On success the open handle passes to the AdvisoryLock, whose destructor deletes the
 * file and then closes the handle. Since holders delete the file, each try must open the path
 * afresh.
 */
#include "files/advisorylock.h"

#include "files/savefile.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QString failure(const QString &path, const QString &why)
{
    return path + QStringLiteral(": ") + why;
}

} // namespace

AdvisoryLock::Attempt AdvisoryLock::take(const QString &path, int waitMs)
{
    Attempt attempt;
    const QDeadlineTimer deadline(waitMs);
#ifdef Q_OS_WIN
    const std::wstring name = path.toStdWString();
    for (;;) {
        // Full sharing lets rivals open the file, so they meet at the lock call rather than fail
        // here, and lets the destructor delete it while the handle is open. A link is opened as
        // itself, so the attribute test below can see it.
        HANDLE handle =
            CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            attempt.error = failure(path, QStringLiteral("cannot be opened (error %1)").arg(GetLastError()));
            return attempt;
        }
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
            (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
            CloseHandle(handle);
            attempt.error = failure(path, QStringLiteral("not a regular file; remove it"));
            return attempt;
        }
        OVERLAPPED at{};
        if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            attempt.lock.reset(new AdvisoryLock);
            attempt.lock->m_path = path;
            attempt.lock->m_handle = handle;
            attempt.outcome = Outcome::Locked;
            return attempt;
        }
        CloseHandle(handle);
        if (deadline.hasExpired()) {
            attempt.outcome = Outcome::Held;
            return attempt;
        }
        QThread::msleep(50);
    }
#else
    const QByteArray name = QFile::encodeName(path);
    for (;;) {
        // Non-blocking, so that a pipe in its place cannot hold the open.
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        if (fd < 0) {
            // Saved at once, as later calls may overwrite errno.
            const int error = errno;
            attempt.error = failure(path, error == ELOOP    ? QStringLiteral("a link; remove it")
                                          : error == EISDIR ? QStringLiteral("not a regular file; remove it")
                                                            : writeErrorText(error));
            return attempt;
        }
        struct stat opened;
        // Checks the open descriptor, not the path, so the file examined is the very one that gets
        // locked.
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            attempt.error = failure(path, QStringLiteral("not a regular file; remove it"));
            return attempt;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // The holder before us may have removed the file as it let go: a
            // lock on a file no longer under the name locks nothing.
            struct stat named;
            if (::lstat(name.constData(), &named) == 0 && named.st_dev == opened.st_dev &&
                named.st_ino == opened.st_ino) {
                attempt.lock.reset(new AdvisoryLock);
                attempt.lock->m_path = path;
                attempt.lock->m_fd = fd;
                attempt.outcome = Outcome::Locked;
                return attempt;
            }
            ::close(fd);
            // Tries again without sleeping, since nobody held the lock. For example, we open the
            // file, its holder unlinks and closes it, and our lock lands on a nameless file; the
            // next open creates a new one.
            continue;
        }
        const int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK && error != EINTR) {
            attempt.error = failure(path, writeErrorText(error));
            return attempt;
        }
        // Checked after the attempt, so a wait of 0 still gets one full try.
        if (deadline.hasExpired()) {
            attempt.outcome = Outcome::Held;
            return attempt;
        }
        QThread::msleep(50);
    }
#endif
}

AdvisoryLock::~AdvisoryLock()
{
    // Removed while still held, so nobody takes a lock on a file on its way out.
#ifdef Q_OS_WIN
    DeleteFileW(m_path.toStdWString().c_str());
    CloseHandle(m_handle);
#else
    const QByteArray name = QFile::encodeName(m_path);
    struct stat named;
    struct stat held;
    // Unlinks only if the name still leads to the file we hold; otherwise this would remove a file
    // that another process may have locked.
    if (::lstat(name.constData(), &named) == 0 && ::fstat(m_fd, &held) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino)
        ::unlink(name.constData());
    ::close(m_fd);
#endif
}
