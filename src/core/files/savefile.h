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
//
// A target that exists and is not a regular file (a device, a pipe, a folder)
// is refused, never replaced. A link the user named is written through to the
// regular file it points at, as editors do; inside folders Quenlor owns (a
// split's files) Links::Refuse turns every link away.
class SaveFile final
{
public:
    enum class Links { WriteThrough, Refuse };
    explicit SaveFile(const QString &path, Links links = Links::WriteThrough);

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
std::optional<QString> saveWholeFile(const QString &path, QByteArrayView bytes,
                                     SaveFile::Links links = SaveFile::Links::WriteThrough);

// Why `path` cannot be a whole-file target, or nothing; `target` gets the
// file that would be written (the end of a link the rule lets through).
std::optional<QString> saveTargetRefusal(const QString &path, SaveFile::Links links,
                                         QString *target = nullptr);

// The same for a file of a run's own that is replaced often, a job's status
// above all: never through a link, and a reader sees the old file or the new
// one whole, but nothing is synced to disk, which would have every job of a
// large study wait on the disk. The error: "cannot write PATH: why".
std::optional<QString> replaceRunFile(const QString &path, const QByteArray &bytes);

// The system's words for the error of a write, a full disk named as such:
// "no space left on device".
QString writeErrorText(int error);
