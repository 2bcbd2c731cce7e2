// What a cluster's sbatch, sacct, squeue and scontrol print, read as Quenlor
// reads it, and what it keeps of it for a message.
#include "fuzzcheck.h"
#include "runs/remote.h"

#include <QSet>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

bool isPlainId(const QString &id)
{
    return !id.isEmpty() && !id.contains(u'_') && !id.contains(u'.') && !id.contains(u'+') &&
           !id.contains(u'\n') && id.trimmed() == id;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QStringList &ids : {parseSqueue(input), parseSacctActive(input)}) {
        FUZZ_CHECK(QSet<QString>(ids.begin(), ids.end()).size() == ids.size());
        FUZZ_CHECK(std::all_of(ids.begin(), ids.end(), isPlainId));
    }
    if (const std::optional<QString> id = parseSbatchJobId(input)) {
        FUZZ_CHECK(!id->isEmpty());
        FUZZ_CHECK(std::all_of(id->begin(), id->end(), [](QChar c) { return c >= u'0' && c <= u'9'; }));
    }
    const SlurmLimits limits = parseSlurmConfig(input);
    FUZZ_CHECK(limits.maxArraySize >= 1 && limits.maxSubmitJobs >= 0);

    // However it comes in pieces, what is kept is bounded and ends as the output did.
    CappedOutput capped(64);
    for (qsizetype at = 0; at < input.size(); at += 7)
        capped.append(input.mid(at, 7));
    FUZZ_CHECK(capped.seen() == input.size());
    FUZZ_CHECK(capped.kept().size() <= 64 + 64);
    if (!capped.cut())
        FUZZ_CHECK(capped.kept() == input);
    else
        FUZZ_CHECK(capped.kept().endsWith(input.right(32)) && capped.kept().startsWith(input.left(32)));
    const QString said = remoteSaid(input);
    FUZZ_CHECK(
        std::none_of(said.begin(), said.end(), [](QChar c) { return c.unicode() < 0x20 || c == u'\x7f'; }));
    FUZZ_CHECK(said.size() <= 4 * 700);
    return 0;
}
