#include "files/regularfile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

void setError(QString *error, const QString &why)
{
    if (error)
        *error = why;
}

const QString notRegular = QStringLiteral("not a regular file");

} // namespace

bool openRegularFile(QFile &file, const QString &path, QString *error)
{
#ifdef Q_OS_UNIX
    // Non-blocking, so that a pipe with no writer cannot hold the open; the
    // type is then taken from what was opened, not from a look beforehand.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        setError(error, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        setError(error, notRegular);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        setError(error, file.errorString());
        return false;
    }
    return true;
#else
    if (!QFileInfo(path).isFile()) {
        setError(error, QFileInfo::exists(path) ? notRegular : QStringLiteral("No such file or directory"));
        return false;
    }
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, file.errorString());
        return false;
    }
    return true;
#endif
}

std::optional<QByteArray> readRegularFile(const QString &path, qint64 cap, QString *error)
{
    QFile file;
    if (!openRegularFile(file, path, error))
        return std::nullopt;
    // Known too large before a byte is read. The size may still lie (a file
    // growing): reading stops one byte past the cap to know, asking for no
    // more memory than the file then holds.
    const qint64 size = file.size();
    if (size > cap) {
        setError(error, QStringLiteral("larger than %1 bytes").arg(cap));
        return std::nullopt;
    }
    QByteArray data = file.read(size + 1);
    while (data.size() <= cap && !file.atEnd() && file.error() == QFileDevice::NoError) {
        const QByteArray more = file.read(std::min<qint64>(1 << 16, cap + 1 - data.size()));
        if (more.isEmpty())
            break;
        data += more;
    }
    if (data.size() > cap) {
        setError(error, QStringLiteral("larger than %1 bytes").arg(cap));
        return std::nullopt;
    }
    if (file.error() != QFileDevice::NoError) {
        setError(error, file.errorString());
        return std::nullopt;
    }
    return data;
}

QString shownText(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n')
            shown += QStringLiteral("\\n");
        else if (u == u'\r')
            shown += QStringLiteral("\\r");
        else if (u == u'\t')
            shown += QStringLiteral("\\t");
        else if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
            shown += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}
