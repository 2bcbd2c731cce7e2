/*
 * Writes a session's variables as CSV, or its lines as a session file, straight from the text. The
 * CSV takes two passes: the first notes where lines with possible variables lie, the second
 * fetches just those in key order and hands the records to the sink in pieces. The session file
 * needs one pass in file order, each line going to the writer once its values are back in place.
 */
#include "sessionstream.h"

#include "csv.h"
#include "looper.h"

#include <algorithm>
#include <vector>

namespace {

// A line that may hold variables, where it lies and where its keys sort.
struct KeyedLine
{
    quint64 order = 0;
    qsizetype begin = 0;
    qsizetype end = 0;
    int fileLine = 0;
};

} // namespace

void writeSessionTableCsv(const SessionText &text, const CommandSettings &settings,
                          const std::function<void(const QString &chunk)> &sink)
{
    SessionLineParser parser(settings);
    std::vector<Variable> variables;
    QString parsed;
    std::vector<KeyedLine> keyed;
    int fileLine = 0;
    // Each line is counted, kept or not, since both the sort order and the later parse depend on
    // the line's number in the file.
    text.forEachLine([&](const QString &line, qsizetype begin, qsizetype end) {
        ++fileLine;
        if (parser.mayHaveVariables(line))
            keyed.push_back({lineKeyOrder(fileLine), begin, end, fileLine});
    });
    // Lines come in file order, and so in key order as long as their tags
    // have the same number of digits: a few rising runs, merged one by one.
    // Each line has its own order: no two lines tie.
    const auto byOrder = [](const KeyedLine &a, const KeyedLine &b) { return a.order < b.order; };
    // All before run is sorted already. With orders 5, 7, 2, 9 the first run 5, 7 merges with
    // nothing, then 2, 9 merges in to give 2, 5, 7, 9.
    for (auto run = keyed.begin(); run != keyed.end();) {
        const auto end = std::is_sorted_until(run, keyed.end(), byOrder);
        std::inplace_merge(keyed.begin(), run, end, byOrder);
        run = end;
    }

    constexpr qsizetype chunkSize = 64 * 1024;
    QString chunk;
    chunk.reserve(chunkSize + 1024);
    chunk += QStringLiteral("Variable,Loop 1\n");
    const auto record = [&chunk, &sink](QStringView label, QStringView value) {
        appendCsvField(chunk, label);
        chunk += u',';
        appendCsvField(chunk, value);
        chunk += u'\n';
        // Checked after a whole record, so no record is split between two chunks; resize keeps the
        // buffer for the next one.
        if (chunk.size() >= chunkSize) {
            sink(chunk);
            chunk.resize(0);
        }
    };
    qsizetype rows = 0;
    for (const KeyedLine &line : keyed) {
        // Held while its variables are written: their values share its text.
        const QString lineText = text.lineAt(line.begin, line.end);
        if (!parser.parseVariables(lineText, line.fileLine, variables))
            continue;
        // Only this line's variables need sorting, as the merge has settled the order between
        // lines; equal keys keep their parse order.
        std::stable_sort(variables.begin(), variables.end(),
                         [](const Variable &a, const Variable &b) { return a.key < b.key; });
        for (const Variable &v : variables) {
            const QString name = variableNamePart(v.key);
            for (qsizetype k = 1; k <= v.values.size(); ++k)
                record(rowLabel(++rows, name, k), v.values.at(k - 1));
        }
    }
    if (rows == 0)
        for (const TableRow &row : noCommandRows(settings.commandWords()))
            record(row.label, row.value);
    if (!chunk.isEmpty())
        sink(chunk);
}

void forEachSessionFileLine(const SessionText &text, const CommandSettings &settings,
                            const std::function<void(const QString &line)> &take)
{
    SessionLineParser parser(settings);
    std::vector<Variable> variables;
    std::vector<const Variable *> own;
    QString parsed;
    int fileLine = 0;
    text.forEachLine([&](const QString &line, qsizetype, qsizetype) {
        ++fileLine;
        if (!parser.parse(line, fileLine, 0, parsed, variables))
            return;
        if (variables.empty()) {
            take(parsed);
            return;
        }
        // The pointers lead into variables, which the next parse fills anew, so they are good for
        // this line only.
        own.clear();
        for (const Variable &v : variables)
            own.push_back(&v);
        take(withOwnValues(parsed, own));
    });
}

SessionWriteResult writeSessionFile(const QString &path, const SessionText &text,
                                    const CommandSettings &settings)
{
    SessionFileWriter writer(path);
    if (!writer.open())
        return {false, writer.errorString()};
    bool written = true;
    // The walk goes on after a failed write, but && then keeps add from being called again.
    forEachSessionFileLine(
        text, settings, [&writer, &written](const QString &line) { written = written && writer.add(line); });
    if (!written)
        return {false, writer.errorString()};
    return writer.commit();
}
