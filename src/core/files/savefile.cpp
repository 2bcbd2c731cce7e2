#include "files/savefile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <filesystem>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <cstdio>
#endif

std::optional<QString> saveTargetRefusal(const QString &path, SaveFile::Links links, QString *target)
{
    const QFileInfo info(path);
    QString end = path;
    if (info.isSymLink()) {
        if (links == SaveFile::Links::Refuse)
            return QStringLiteral("a symbolic link; Quenlor writes no file through a link here");
        end = info.canonicalFilePath();
        if (end.isEmpty() || !QFileInfo(end).isFile())
            return QStringLiteral("a symbolic link to something that is not a regular file");
    } else if (info.exists() && !info.isFile()) {
        return QStringLiteral("not a regular file (a folder, device or pipe is never replaced)");
    }
    if (target)
        *target = end;
    return std::nullopt;
}

SaveFile::SaveFile(const QString &path, Links links)
    : m_file(path)
{
    QString target;
    if (const auto why = saveTargetRefusal(path, links, &target))
        m_error = *why;
    else
        m_file.setFileName(target);
}

QString writeErrorText(int error)
{
    if (error == ENOSPC)
        return QStringLiteral("no space left on device");
    return QString::fromLocal8Bit(std::strerror(error));
}

void SaveFile::fail()
{
    const int code = errno;
    m_error = m_file.errorString();
    // The toolkit has no words for some failures; the system always has.
    if ((m_error.isEmpty() || m_error == QLatin1String("Unknown error")) && code != 0)
        m_error = QString::fromLocal8Bit(std::strerror(code));
    if (m_error.isEmpty())
        m_error = QStringLiteral("Unknown error");
    if (code == ENOSPC || m_error == QString::fromLocal8Bit(std::strerror(ENOSPC)))
        m_error = writeErrorText(ENOSPC);
    if (m_file.isOpen())
        m_file.cancelWriting();
}

bool SaveFile::open()
{
    if (failed())
        return false;
    errno = 0;
    if (!m_file.open(QIODevice::WriteOnly)) {
        fail();
        return false;
    }
    return true;
}

bool SaveFile::write(QByteArrayView bytes)
{
    if (failed() || !m_file.isOpen())
        return false;
    errno = 0;
    if (m_file.write(bytes.data(), bytes.size()) != bytes.size()) {
        fail();
        return false;
    }
    return true;
}

bool SaveFile::commit()
{
    if (failed() || !m_file.isOpen())
        return false;
    errno = 0;
    // commit() alone takes a short last write for a whole one.
    if (!m_file.flush()) {
        fail();
        return false;
    }
    if (!m_file.commit()) {
        fail();
        return false;
    }
    return true;
}

std::optional<QString> saveWholeFile(const QString &path, QByteArrayView bytes, SaveFile::Links links)
{
    SaveFile file(path, links);
    if (file.open() && file.write(bytes) && file.commit())
        return std::nullopt;
    return file.errorString();
}

std::optional<QString> replaceRunFile(const QString &path, const QByteArray &bytes)
{
    // Replaced by a rename, as the cluster's jobs replace their statuses, so
    // a reader never sees half of one; not synced to disk, which would cost
    // every job of a large study a wait on the disk.
    const QString temporary = path + QStringLiteral(".%1.tmp").arg(QCoreApplication::applicationPid());
    const auto failed = [&path](const QString &why) {
        return std::optional<QString>(QStringLiteral("cannot write %1: %2").arg(path, why));
    };
#ifdef Q_OS_UNIX
    const QByteArray to = QFile::encodeName(path);
    const QByteArray from = QFile::encodeName(temporary);
    // Made anew, so that nothing found under its name is written through.
    ::unlink(from.constData());
    const int fd = ::open(from.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return failed(writeErrorText(errno));
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            const int error = wrote < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(from.constData());
            return failed(writeErrorText(error));
        }
        done += wrote;
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(from.constData());
        return failed(writeErrorText(error));
    }
#ifdef Q_OS_LINUX
    // A rename over a file has ext4 write the new one out at once, a wait on
    // the disk for every status of every job. Exchanging the two is as whole
    // for a reader, and the old one is then removed.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0) {
        if (::unlink(from.constData()) == 0)
            return std::nullopt;
        // A folder was in its place: it goes back there.
        ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE);
        ::unlink(from.constData());
        return failed(QStringLiteral("a folder is in its place"));
    }
#endif
    if (::rename(from.constData(), to.constData()) != 0) {
        const int error = errno;
        ::unlink(from.constData());
        return failed(writeErrorText(error));
    }
    return std::nullopt;
#else
    QFile::remove(temporary);
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return failed(file.errorString());
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString why = file.errorString();
        file.remove();
        return failed(why);
    }
    file.close();
    if (file.error() != QFileDevice::NoError) {
        const QString why = file.errorString();
        file.remove();
        return failed(why);
    }
    std::error_code error;
    std::filesystem::rename(temporary.toStdU16String(), path.toStdU16String(), error);
    if (error) {
        QFile::remove(temporary);
        return failed(QString::fromStdString(error.message()));
    }
    return std::nullopt;
#endif
}
