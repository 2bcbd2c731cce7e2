// run.json as anyone may have written it: read, its cluster record and the
// access decided from it, then written back and read again unchanged.
#include "fuzzcheck.h"
#include "runs/remoterun.h"
#include "runs/runstore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir dir;
    const QString folder = dir.path();
    QFile file(QDir(folder).filePath(runInfoFileName));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();

    const RunInfoRead read = readRunInfo(folder);
    FUZZ_CHECK(read.info.has_value() != !read.error.isEmpty());
    if (!read.info)
        return 0;
    ClusterProfile own;
    own.name = QStringLiteral("hpc");
    own.destination = QStringLiteral("me@login");
    own.remoteBase = QStringLiteral("/scratch/me");
    const ClusterAccess access = clusterAccess(folder, {own});
    // Only the user's own profile is ever handed back to reach a cluster.
    if (access.profile)
        FUZZ_CHECK(*access.profile == own);
    if (const std::optional<RemoteRecord> record = readRemoteRecord(folder))
        FUZZ_CHECK(profileRefusal(record->profile).isEmpty() && record->remoteFolder.startsWith(u'/'));

    FUZZ_CHECK(!writeRunInfo(folder, *read.info));
    const RunInfoRead again = readRunInfo(folder);
    FUZZ_CHECK(again.info);
    FUZZ_CHECK(again.info->first.started == read.info->first.started);
    FUZZ_CHECK(again.info->first.state == read.info->first.state);
    FUZZ_CHECK(again.info->reruns.size() == read.info->reruns.size());
    for (qsizetype i = 0; i < read.info->reruns.size(); ++i)
        FUZZ_CHECK(again.info->reruns.at(i).jobs == read.info->reruns.at(i).jobs);
    FUZZ_CHECK(again.info->executable == read.info->executable);
    FUZZ_CHECK(again.info->jobs == read.info->jobs);
    FUZZ_CHECK(again.info->extra == read.info->extra);
    return 0;
}
