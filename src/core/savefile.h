#pragma once

#include <QByteArrayView>
#include <QSaveFile>
#include <QString>

#include <optional>

// A whole-file write: the file on disk changes only once every byte is
// written, flushed and committed; on failure it stays as it was and
// errorString() says why in the system's words ("No space left on device").
// Writes after a failure do nothing, so a caller streaming many pieces can
// check once at the end.
class SaveFile final
{
public:
    explicit SaveFile(const QString &path);

    bool open();
    bool write(QByteArrayView bytes);
    bool commit();
    bool failed() const { return !m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    QString fileName() const { return m_file.fileName(); }

private:
    void fail();

    QSaveFile m_file;
    QString m_error;
};

// Writes `bytes` as the whole file; nullopt on success, else the reason.
std::optional<QString> saveWholeFile(const QString &path, QByteArrayView bytes);
