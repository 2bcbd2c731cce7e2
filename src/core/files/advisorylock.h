#pragma once

#include <QString>

#include <memory>

// A lock held by the system on an open file, not by the file's content: it is
// let go when its holder ends however it ends, so a lock file that is empty,
// damaged or left by a crash never locks anyone out. The file is opened
// without blocking and must be a regular file of its own (no link, no pipe,
// no folder). Another process is told apart from a lock that cannot be had.
class AdvisoryLock final
{
public:
    enum class Outcome { Locked, Held, Failed };

    ~AdvisoryLock();
    AdvisoryLock(const AdvisoryLock &) = delete;
    AdvisoryLock &operator=(const AdvisoryLock &) = delete;

    struct Attempt
    {
        Outcome outcome = Outcome::Failed;
        std::unique_ptr<AdvisoryLock> lock; // Locked only
        QString error;                      // Failed only: "PATH: why"
    };
    // One try, then up to `waitMs` more of them while another process holds it.
    static Attempt take(const QString &path, int waitMs = 0);

    QString path() const { return m_path; }

private:
    AdvisoryLock() = default;
    QString m_path;
#ifdef Q_OS_WIN
    void *m_handle = nullptr;
#else
    int m_fd = -1;
#endif
};
