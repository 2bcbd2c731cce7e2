// A split folder's job list, status files and lock file, as other programs
// may leave them.
#include "files/advisorylock.h"
#include "fuzzcheck.h"
#include "runs/jobs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

void put(const QString &path, QByteArrayView bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes.data(), bytes.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir dir;
    static const bool made = QDir(dir.path()).mkpath(QStringLiteral("status"));
    FUZZ_CHECK(made);
    // jobs.tsv, then the statuses of jobs 1, 2, 3, cut at NUL bytes.
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    QList<QByteArrayView> parts;
    qsizetype from = 0;
    while (parts.size() < 4) {
        const qsizetype nul = input.indexOf('\0', from);
        parts.append(input.sliced(from, (nul < 0 ? input.size() : nul) - from));
        if (nul < 0)
            break;
        from = nul + 1;
    }
    put(dir.filePath(QStringLiteral("jobs.tsv")), parts.at(0));
    for (int k = 1; k <= 3; ++k) {
        const QString status = dir.filePath(QStringLiteral("status/%1").arg(k));
        if (k < parts.size())
            put(status, parts.at(k));
        else
            QFile::remove(status);
    }

    // Whatever a lock file holds, it is taken over when nobody holds it.
    put(dir.filePath(QStringLiteral(".jobs.lock")), parts.at(0));
    FUZZ_CHECK(AdvisoryLock::take(dir.filePath(QStringLiteral(".jobs.lock"))).outcome ==
               AdvisoryLock::Outcome::Locked);

    const JobsRead read = readJobs(dir.path());
    if (!read.error.isEmpty()) {
        FUZZ_CHECK(read.error.contains(dir.path()));
        return 0;
    }
    FUZZ_CHECK(!read.jobs.isEmpty());
    for (qsizetype i = 0; i < read.jobs.size(); ++i) {
        const Job &job = read.jobs.at(i).job;
        FUZZ_CHECK(job.index == i + 1 && job.loop >= 1);
        FUZZ_CHECK(!job.file.isEmpty() && !job.file.contains(u'/') && !job.file.startsWith(u'.'));
        // A pid is one a system could give, never a number cut to one.
        FUZZ_CHECK(read.jobs.at(i).pid >= 0 && read.jobs.at(i).pid <= 2147483647);
        FUZZ_CHECK(read.jobs.at(i).pidStart.size() <= 32);
    }
    const QString pending = pendingRanges(read.jobs);
    FUZZ_CHECK(pending.isEmpty() == allDone(read.jobs));
    FUZZ_CHECK(
        jobsSummary(read.jobs).startsWith(QString::number(read.jobs.size()) + QStringLiteral(" jobs: ")));
    return 0;
}
