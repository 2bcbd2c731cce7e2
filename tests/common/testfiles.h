#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

// The whole file, or empty when it cannot be read.
inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether the file now holds exactly `bytes`.
inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

// The same, making the file's folder first.
inline bool writeFileMakingFolders(const QString &path, const QByteArray &bytes)
{
    return QDir().mkpath(QFileInfo(path).absolutePath()) && writeBytes(path, bytes);
}

// Writes the file, made executable by its owner when asked; its path, or
// empty when it could not be written whole.
inline QString writtenFile(const QString &path, const QByteArray &bytes, bool executable = false)
{
    if (!writeBytes(path, bytes))
        return {};
    if (executable && !QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner))
        return {};
    return path;
}

// A folder nobody may create files in while the guard lives; writable again
// afterwards so the temporary folder holding it can be removed. Some users
// (root) write into read-only folders anyway: holds() says whether this one
// really keeps files out.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const QString &path)
        : m_path(path)
        , m_ok(QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner))
    {}
    ~ReadOnlyFolder()
    {
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    bool holds() const
    {
        if (!m_ok)
            return false;
        QFile probe(m_path + QStringLiteral("/.probe"));
        if (!probe.open(QIODevice::WriteOnly))
            return true;
        probe.remove();
        return false;
    }

private:
    QString m_path;
    bool m_ok;
};

#ifdef Q_OS_UNIX
// Files of this process cannot grow past `bytes` while the guard lives: a
// write past it fails with "File too large" instead of stopping the process.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_ok = getrlimit(RLIMIT_FSIZE, &m_saved) == 0;
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = m_saved;
        small.rlim_cur = bytes;
        m_ok = m_ok && setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool ok() const { return m_ok; }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = SIG_DFL;
    bool m_ok = false;
};
#endif

// A run's started marker carries a token of that run; --print, which starts
// nothing, names the slot alone. Compared with the token taken out.
inline QByteArray withoutRunToken(QByteArray text)
{
    static const QRegularExpression token(QStringLiteral("(started-[0-9]{4})-[0-9a-z]+(\\.txt)"));
    return QString::fromUtf8(text).replace(token, QStringLiteral("\\1\\2")).toUtf8();
}
