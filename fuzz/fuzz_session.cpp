// The session file parser with a command settings document. An input is a
// Setting.xml, the line "--session--" and a session file; an input without
// that line is a session file read with the delivered Setting.xml.
#include "commandsettings.h"
#include "fuzzcheck.h"
#include "sessioncheck.h"
#include "sessionparser.h"
#include "sessionwriter.h"

#include <cstddef>
#include <cstdint>

namespace {

CommandSettings delivered;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    delivered = readCommandSettings(QStringLiteral(QUENLOR_DELIVERED_SETTINGS));
    FUZZ_CHECK(!delivered.rules.isEmpty());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QByteArray separator("\n--session--\n");
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype cut = input.indexOf(separator);
    const CommandSettings settings = cut >= 0 ? parseCommandSettings(input.left(cut)) : delivered;
    const QByteArray text = cut >= 0 ? input.mid(cut + separator.size()) : input;

    const QStringList lines = sessionLinesFromBytes(text);
    const QString path = QStringLiteral("/fuzz/a.ses");
    const Session session = parseSession(path, lines, settings);
    checkSession(session, settings.commandWords());

    // Saved and read again, a session must give the same variables: Save
    // Session File may not lose or alter a value. Line numbers only stay the
    // same when no bye line was dropped.
    if (session.lines.size() == lines.size()) {
        const Session again = parseSession(path, sessionFileLines(session), settings);
        FUZZ_CHECK(again.variableMap() == session.variableMap());
    }
    return 0;
}
