/*
 * Wraps a QSaveFile so that the first failure sticks: open, write and commit must run in that
 * order, and after a failure later writes and commits return false at once. Failures of the file
 * calls go through fail(), which leaves a reason behind.
 */
#include "savefile.h"

#include <cerrno>
#include <cstring>

SaveFile::SaveFile(const QString &path)
    : m_file(path)
{}

void SaveFile::fail()
{
    // Read before anything else, since the calls below may change errno.
    const int code = errno;
    m_error = m_file.errorString();
    // The toolkit has no words for some failures; the system always has.
    if ((m_error.isEmpty() || m_error == QLatin1String("Unknown error")) && code != 0)
        m_error = QString::fromLocal8Bit(std::strerror(code));
    // m_error must never stay empty here, because failed() is nothing but a test for text in it.
    if (m_error.isEmpty())
        m_error = QStringLiteral("Unknown error");
    if (m_file.isOpen())
        m_file.cancelWriting();
}

bool SaveFile::open()
{
    // Cleared so that fail() can't report a code left by some earlier call.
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

std::optional<QString> saveWholeFile(const QString &path, QByteArrayView bytes)
{
    SaveFile file(path);
    if (file.open() && file.write(bytes) && file.commit())
        return std::nullopt;
    return file.errorString();
}
