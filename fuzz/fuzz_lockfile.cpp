// A run record's lock file as a crash, a full disk or another user may have
// left it: a change of the record either goes through or says why, without
// waiting on a lock nobody holds.
#include "fuzzcheck.h"
#include "runs/runstore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir dir;
    const QString folder = dir.path();
    RunInfo info;
    info.first.started = QStringLiteral("2026-12-16T09:53:51Z");
    info.jobs = 3;
    QFile::remove(QDir(folder).filePath(runInfoFileName));
    FUZZ_CHECK(!writeRunInfo(folder, info));
    QFile lock(QDir(folder).filePath(runInfoFileName + QStringLiteral(".lock")));
    if (!lock.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    lock.write(reinterpret_cast<const char *>(data), qint64(size));
    lock.flush();
    // As a crash leaves it: not being written this moment.
    lock.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime);
    lock.close();

    const std::optional<QString> error = updateRunInfo(folder, [](RunInfo &record) { record.jobs = 4; });
    const RunInfoRead read = readRunInfo(folder);
    // Whatever the lock held, the record stays whole.
    FUZZ_CHECK(read.info);
    FUZZ_CHECK(read.info->jobs == (error ? 3 : 4));
    QFile::remove(lock.fileName());
    return 0;
}
