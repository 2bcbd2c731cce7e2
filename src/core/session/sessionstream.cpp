#include "session/sessionstream.h"

#include "study/csv.h"
#include "study/looper.h"

#include <QIODevice>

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

// Puts lines gathered in file order into key order. Lines come in file
// order, and so in key order as long as their tags have the same number of
// digits: a few rising runs, merged one by one. No two lines tie.
void sortByKeyOrder(std::vector<KeyedLine> &keyed)
{
    const auto byOrder = [](const KeyedLine &a, const KeyedLine &b) { return a.order < b.order; };
    for (auto run = keyed.begin(); run != keyed.end();) {
        const auto end = std::is_sorted_until(run, keyed.end(), byOrder);
        std::inplace_merge(keyed.begin(), run, end, byOrder);
        run = end;
    }
}

// The CSV records of the gathered lines, in key order, each line parsed
// again as its rows are written.
void writeKeyedRows(const std::vector<KeyedLine> &keyed,
                    const std::function<QString(const KeyedLine &)> &lineOf, SessionLineParser &parser,
                    const CommandSettings &settings, const std::function<void(const QString &chunk)> &sink)
{
    constexpr qsizetype chunkSize = 64 * 1024;
    QString chunk;
    chunk.reserve(chunkSize + 1024);
    chunk += QStringLiteral("Variable,Loop 1\n");
    const auto record = [&chunk, &sink](QStringView label, QStringView value) {
        appendCsvField(chunk, label);
        chunk += u',';
        appendCsvField(chunk, value);
        chunk += u'\n';
        if (chunk.size() >= chunkSize) {
            sink(chunk);
            chunk.resize(0);
        }
    };
    std::vector<Variable> variables;
    QString label;
    qsizetype rows = 0;
    for (const KeyedLine &line : keyed) {
        // Held while its variables are written: their values share its text.
        const QString lineText = lineOf(line);
        if (!parser.parseVariables(lineText, line.fileLine, variables))
            continue;
        std::stable_sort(variables.begin(), variables.end(),
                         [](const Variable &a, const Variable &b) { return a.key < b.key; });
        for (const Variable &v : variables) {
            const QString name = variableNamePart(v.key);
            for (qsizetype k = 1; k <= v.values.size(); ++k) {
                setRowLabel(label, ++rows, name, k);
                record(label, v.values.at(k - 1));
            }
        }
        variables.clear();
    }
    if (rows == 0)
        for (const TableRow &row : noCommandRows(settings.commandWords()))
            record(row.label, row.value);
    if (!chunk.isEmpty())
        sink(chunk);
}

} // namespace

void writeSessionTableCsv(const SessionText &text, const CommandSettings &settings,
                          const std::function<void(const QString &chunk)> &sink)
{
    SessionLineParser parser(settings);
    std::vector<KeyedLine> keyed;
    int fileLine = 0;
    text.forEachLine([&](const QString &line, qsizetype begin, qsizetype end) {
        ++fileLine;
        if (parser.mayHaveVariables(line))
            keyed.push_back({lineKeyOrder(fileLine), begin, end, fileLine});
    });
    sortByKeyOrder(keyed);
    writeKeyedRows(
        keyed, [&text](const KeyedLine &line) { return text.lineAt(line.begin, line.end); }, parser, settings,
        sink);
}

bool writeSessionTableCsv(QIODevice &device, const CommandSettings &settings,
                          const std::function<void(const QString &chunk)> &sink, qint64 pieceSize)
{
    // Read in pieces, keeping only the lines that may hold variables: the
    // file is not held at all. Lines are split as SessionText splits them.
    SessionLineParser parser(settings);
    std::vector<KeyedLine> keyed;
    QByteArray kept;
    QByteArray piece;
    QByteArray carried; // the start of a line the last piece cut
    int fileLine = 0;
    bool ascii = true;
    const auto take = [&](QByteArrayView bytes) {
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        ++fileLine;
        if (parser.mayHaveVariables(QLatin1StringView(bytes))) {
            keyed.push_back({lineKeyOrder(fileLine), kept.size(), kept.size() + bytes.size(), fileLine});
            kept += bytes;
        }
    };
    // Room for what a recorded session keeps, so the lists seldom move: about
    // half its bytes lie in lines that may hold variables, one line in sixty
    // bytes or so. Either list grows past that when it must.
    if (const qint64 size = device.size(); size > 0) {
        kept.reserve(size / 2);
        keyed.reserve(size_t(size / 64));
    }
    while (!device.atEnd()) {
        piece.resize(pieceSize);
        const qint64 read = device.read(piece.data(), pieceSize);
        if (read < 0)
            return false;
        piece.resize(read);
        // Only plain ASCII reads the same in every 8-bit encoding line by line.
        if (!isPlainAscii(piece)) {
            ascii = false;
            break;
        }
        QByteArrayView rest(piece);
        for (qsizetype end; (end = rest.indexOf('\n')) >= 0; rest = rest.sliced(end + 1)) {
            if (carried.isEmpty()) {
                take(rest.first(end));
            } else {
                carried += rest.first(end);
                take(carried);
                carried.clear();
            }
        }
        carried += rest;
        if (read == 0)
            break;
    }
    if (!ascii) {
        if (!device.seek(0))
            return false;
        writeSessionTableCsv(SessionText(device.readAll()), settings, sink);
        return true;
    }
    if (!carried.isEmpty())
        take(carried);
    sortByKeyOrder(keyed);
    writeKeyedRows(
        keyed,
        [&kept](const KeyedLine &l) {
            return QString::fromLatin1(QByteArrayView(kept).sliced(l.begin, l.end - l.begin));
        },
        parser, settings, sink);
    return true;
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
    forEachSessionFileLine(
        text, settings, [&writer, &written](const QString &line) { written = written && writer.add(line); });
    if (!written)
        return {false, writer.errorString()};
    return writer.commit();
}
