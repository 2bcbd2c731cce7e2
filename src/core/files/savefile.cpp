#include "files/savefile.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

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
