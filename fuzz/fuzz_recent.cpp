// The Recent.xml reader, and the store it writes read back.
#include "files/recentstore.h"
#include "fuzzcheck.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const RecentLists lists = parseRecentStore(input);
    FUZZ_CHECK(lists.files.size() <= recentFileLimit);
    FUZZ_CHECK(lists.executables.size() <= recentFileLimit);

    // Whatever was read survives the next write: the store must never lose an
    // entry to its own escaping. Only the first "Browse.." stays behind.
    RecentLists expected = lists;
    expected.executables.removeOne(browseItem());
    FUZZ_CHECK(parseRecentStore(recentStoreXml(lists)) == expected);
    return 0;
}
