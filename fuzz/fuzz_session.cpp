// The session file parser with a command settings document. An input is a
// Setting.xml, the line "--session--" and a session file; an input without
// that line is a session file read with the delivered Setting.xml.
#include "fuzzcheck.h"
#include "session/commandsettings.h"
#include "session/markers.h"
#include "session/sessionparser.h"
#include "session/sessionstream.h"
#include "session/sessionwriter.h"
#include "sessioncheck.h"
#include "study/looper.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

namespace {

CommandSettings delivered;

// A session line filled the way the run engine's definition reads: every
// marker of each variable replaced one rank after the other. Empty when the
// text passes maxLength on the way, where the linear fill may rightly stop.
QString filledOneByOne(const Session &s, int line, const std::function<QString(int)> &cell,
                       qsizetype maxLength)
{
    QStringList parts = s.line(line).split(u';');
    const auto [first, end] = s.variablesOfLine(line);
    for (qsizetype index = first; index < end; ++index) {
        const Variable v = s.variable(index);
        if (v.part < 0 || v.part >= parts.size())
            continue;
        for (int m = 1; m <= v.values.size(); ++m) {
            parts[v.part].replace(valueMarker(m), cell(v.firstRow + m - 1));
            if (parts.at(v.part).size() > maxLength)
                return {};
        }
    }
    return parts.join(u';');
}

// Cells taken from the input's own lines, so that they hold markers, digits
// and "~" as often as the lines do.
void checkFilledLines(const Session &s)
{
    const QStringList viewerLines = s.viewerLines();
    if (viewerLines.isEmpty())
        return;
    auto cell = [&viewerLines](int row) { return viewerLines.at(row % viewerLines.size()).left(12); };
    for (const int line : s.linesWithVariables()) {
        if (s.line(line).size() > 4096)
            continue;
        const QString expected = filledOneByOne(s, line, cell, 32 * 1024);
        if (!expected.isNull())
            FUZZ_CHECK(s.filledLine(line, cell) == expected);
    }
}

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
    checkFilledLines(session);
    // The window reads the file's text itself: the same session either way.
    const Session fromText = parseSession(path, SessionText(text), settings);
    FUZZ_CHECK(fromText.lines() == session.lines());
    FUZZ_CHECK(fromText.viewerLines() == session.viewerLines());
    FUZZ_CHECK(fromText.variableMap() == session.variableMap());

    // --list and --save-session read the file line by line instead of
    // keeping its parse: they must give what the parse gives.
    const SessionText streamed(text);
    QString listed;
    writeSessionTableCsv(streamed, settings, [&listed](const QString &chunk) { listed += chunk; });
    const QString table = loopTableCsv(loopTableFor(buildTableRows(session, settings.commandWords())));
    FUZZ_CHECK(listed == table);
    QByteArray bytes = text;
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    listed.clear();
    // Small pieces, so lines and CR LF pairs are cut where pieces end.
    FUZZ_CHECK(writeSessionTableCsv(
        device, settings, [&listed](const QString &chunk) { listed += chunk; }, 5));
    FUZZ_CHECK(listed == table);
    QStringList saved;
    forEachSessionFileLine(streamed, settings, [&saved](const QString &line) { saved.append(line); });
    FUZZ_CHECK(saved == sessionFileLines(session));

    // Saved and read again, a session must give the same variables: Save
    // Session File may not lose or alter a value. Line numbers only stay the
    // same when no bye line was dropped. Mix mode puts its one value, joined
    // with the separator, where its first word was: that reads back as the
    // same value only when the separator is a blank.
    bool mixRoundTrips = true;
    for (const auto &checks : settings.rules)
        for (const Check &check : checks)
            mixRoundTrips = mixRoundTrips && (!check.mix || check.separator == QStringLiteral(" "));
    if (mixRoundTrips && session.lineCount() == lines.size()) {
        const Session again = parseSession(path, sessionFileLines(session), settings);
        FUZZ_CHECK(again.variableMap() == session.variableMap());
    }
    return 0;
}
