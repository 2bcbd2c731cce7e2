#include "runs/runengine.h"

#include "session/markers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cstdint>
#include <cstring>

namespace {

// Session lines of one loop as bytes. Lines without variables are encoded
// once for the whole run. A line with variables is kept as pieces (text and
// cell references) when filling it piece by piece is sure to give what
// Session::filledLine gives; otherwise, and for loops whose cells could form
// markers of their own, filledLine does the work.
class LineFiller
{
public:
    explicit LineFiller(const Session &session);

    // Cells are encoded once per loop for the whole run, not once per directory.
    void setLoop(int loop, const QStringList &cells);
    QByteArrayView line(int index);
    // The line straight into the channel's buffer where it offers one.
    void writeLine(int index, AnimatorChannel &channel);
    // The first line and loop (both from 1) whose markers stopped growing at
    // the cap; 0: none so far.
    int cappedLine = 0;
    int cappedLoop = 0;

private:
    // Texts of all lines lie in one buffer, and the pieces of all lines in
    // one list: a run goes through them in order, again and again.
    struct Piece
    {
        qsizetype start = 0; // text: m_text from start, size bytes
        qsizetype size = 0;
        int row = -1; // >= 0: the cell of this row instead
    };
    struct Line
    {
        qsizetype start = 0; // lines without variables: their text
        qsizetype size = 0;
        qsizetype firstPiece = 0;
        qsizetype pieceCount = 0;
        bool hasVariables = false;
        bool pieced = false;
    };

    bool compile(const QString &lineText, int index, Line &line);
    QString cell(int row) const;
    bool piecedInThisLoop(const Line &line) const;
    qsizetype piecedLength(const Line &line) const;
    void copyPieces(const Line &line, char *out) const;

    const Session &m_session;
    QStringEncoder m_encoder{QStringConverter::System};
    QList<Line> m_lines;
    QByteArray m_text;
    QList<Piece> m_pieces;
    void appendText(QStringView text, qsizetype &start, qsizetype &size);
    struct Cells
    {
        bool ready = false;
        QByteArray bytes;        // every cell of the loop, one after the other
        QList<qsizetype> starts; // where each cell begins, and where the last ends
        QList<bool> mayMark;     // holds a "~": could make a marker of its own
        qsizetype count() const { return mayMark.size(); }
        QByteArrayView cell(qsizetype row) const
        {
            return QByteArrayView(bytes.constData() + starts.at(row), starts.at(row + 1) - starts.at(row));
        }
    };
    QList<Cells> m_loops;
    const QStringList *m_cells = nullptr;
    const Cells *m_current = nullptr;
    int m_loop = 0;
    QByteArray m_buffer;
};

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Splits a command part into text and marker pieces. Only parts whose every
// "~" belongs to a marker of 1..n, and whose markers are kept apart by text
// that is not all digits, qualify: then filling the markers one after the
// other cannot form a marker that the part did not hold.
bool splitMarkers(QStringView part, int n, int firstRow, QList<std::pair<QString, int>> &out)
{
    qsizetype literalStart = 0;
    qsizetype i = 0;
    bool afterMarker = false;
    while (i < part.size()) {
        if (part[i] != u'~') {
            ++i;
            continue;
        }
        const MarkerMatch marker = markerAt(part, i, n);
        if (marker.rank == 0)
            return false;
        const QStringView between = part.mid(literalStart, i - literalStart);
        if (afterMarker && std::all_of(between.begin(), between.end(), isAsciiDigit))
            return false;
        out.append({between.toString(), -1});
        out.append({QString(), firstRow + marker.rank - 1});
        afterMarker = true;
        i = marker.end;
        literalStart = i;
    }
    out.append({part.mid(literalStart).toString(), -1});
    return true;
}

LineFiller::LineFiller(const Session &session)
    : m_session(session)
{
    const int count = int(session.lineCount());
    m_lines.resize(count);
    for (int i = 0; i < count; ++i) {
        Line &line = m_lines[i];
        line.hasVariables = session.lineHasVariables(i);
        if (!line.hasVariables)
            appendText(session.line(i), line.start, line.size);
        else
            line.pieced = compile(session.line(i), i, line);
    }
}

void LineFiller::appendText(QStringView text, qsizetype &start, qsizetype &size)
{
    start = m_text.size();
    m_text += m_encoder.encode(text);
    size = m_text.size() - start;
}

bool LineFiller::compile(const QString &lineText, int index, Line &line)
{
    const QStringList parts = lineText.split(u';');
    QList<int> owner(parts.size(), -1);
    const auto [first, end] = m_session.variablesOfLine(index);
    for (qsizetype v = first; v < end; ++v) {
        const int part = m_session.variablePart(v);
        if (part < 0 || part >= parts.size())
            continue;
        // Two variables in one part fill each other's text: leave that to filledLine.
        if (owner[part] >= 0)
            return false;
        owner[part] = int(v);
    }
    QList<std::pair<QString, int>> pieces;
    for (qsizetype p = 0; p < parts.size(); ++p) {
        if (p > 0)
            pieces.append({QStringLiteral(";"), -1});
        if (owner[p] < 0) {
            pieces.append({parts.at(p), -1});
            continue;
        }
        if (!splitMarkers(parts.at(p), m_session.valueCount(owner[p]), m_session.variableFirstRow(owner[p]),
                          pieces))
            return false;
    }
    line.firstPiece = m_pieces.size();
    QString text;
    Piece piece;
    for (const auto &[pieceText, row] : pieces) {
        if (row < 0) {
            text += pieceText;
            continue;
        }
        appendText(text, piece.start, piece.size);
        m_pieces.append(piece);
        m_pieces.append({0, 0, row});
        text.clear();
    }
    appendText(text, piece.start, piece.size);
    m_pieces.append(piece);
    line.pieceCount = m_pieces.size() - line.firstPiece;
    return true;
}

QString LineFiller::cell(int row) const
{
    return row >= 0 && row < m_cells->size() ? m_cells->at(row) : QString();
}

void LineFiller::setLoop(int loop, const QStringList &cells)
{
    if (loop >= m_loops.size())
        m_loops.resize(loop + 1);
    Cells &loopCells = m_loops[loop];
    if (!loopCells.ready) {
        qsizetype space = 0;
        for (const QString &cell : cells)
            space += m_encoder.requiredSpace(cell.size());
        loopCells.bytes.resize(space);
        loopCells.starts.reserve(cells.size() + 1);
        loopCells.mayMark.reserve(cells.size());
        char *const begin = loopCells.bytes.data();
        char *out = begin;
        for (const QString &cell : cells) {
            loopCells.starts.append(out - begin);
            out = m_encoder.appendToBuffer(out, cell);
            loopCells.mayMark.append(cell.contains(u'~'));
        }
        loopCells.starts.append(out - begin);
        loopCells.bytes.resize(out - begin);
        loopCells.ready = true;
    }
    m_cells = &cells;
    m_current = &loopCells;
    m_loop = loop;
}

// Most pieces are a few bytes long: copied inline rather than through a
// library call for each.
char *copyBytes(char *out, const char *in, qsizetype size)
{
    if (size >= 8 && size <= 16) {
        std::uint64_t head;
        std::uint64_t tail;
        std::memcpy(&head, in, 8);
        std::memcpy(&tail, in + size - 8, 8);
        std::memcpy(out, &head, 8);
        std::memcpy(out + size - 8, &tail, 8);
    } else if (size >= 4 && size < 8) {
        std::uint32_t head;
        std::uint32_t tail;
        std::memcpy(&head, in, 4);
        std::memcpy(&tail, in + size - 4, 4);
        std::memcpy(out, &head, 4);
        std::memcpy(out + size - 4, &tail, 4);
    } else if (size > 16) {
        std::memcpy(out, in, size_t(size));
    } else {
        for (qsizetype i = 0; i < size; ++i)
            out[i] = in[i];
    }
    return out + size;
}

bool LineFiller::piecedInThisLoop(const Line &line) const
{
    if (!line.pieced)
        return false;
    const Piece *piece = m_pieces.constData() + line.firstPiece;
    for (const Piece *end = piece + line.pieceCount; piece != end; ++piece)
        if (piece->row >= 0 && piece->row < m_current->count() && m_current->mayMark.at(piece->row))
            return false;
    return true;
}

qsizetype LineFiller::piecedLength(const Line &line) const
{
    qsizetype length = 0;
    const Piece *piece = m_pieces.constData() + line.firstPiece;
    for (const Piece *end = piece + line.pieceCount; piece != end; ++piece)
        length += piece->row < 0 ? piece->size
                                 : (piece->row < m_current->count() ? m_current->cell(piece->row).size() : 0);
    return length;
}

void LineFiller::copyPieces(const Line &line, char *out) const
{
    const char *text = m_text.constData();
    const Piece *piece = m_pieces.constData() + line.firstPiece;
    for (const Piece *end = piece + line.pieceCount; piece != end; ++piece) {
        if (piece->row < 0) {
            out = copyBytes(out, text + piece->start, piece->size);
        } else if (piece->row < m_current->count()) {
            const QByteArrayView cell = m_current->cell(piece->row);
            out = copyBytes(out, cell.data(), cell.size());
        }
    }
}

QByteArrayView LineFiller::line(int index)
{
    const Line &line = m_lines.at(index);
    if (!line.hasVariables)
        return QByteArrayView(m_text.constData() + line.start, line.size);
    if (!piecedInThisLoop(line)) {
        bool capped = false;
        m_buffer = m_encoder.encode(m_session.filledLine(
            index, [this](int row) { return cell(row); }, &capped));
        if (capped && cappedLine == 0) {
            cappedLine = index + 1;
            cappedLoop = m_loop + 1;
        }
        return m_buffer;
    }
    const qsizetype length = piecedLength(line);
    if (m_buffer.size() < length)
        m_buffer.resize(std::max(length, 2 * m_buffer.size()));
    copyPieces(line, m_buffer.data());
    return QByteArrayView(m_buffer.constData(), length);
}

void LineFiller::writeLine(int index, AnimatorChannel &channel)
{
    // This is the inner loop of a run: one copy of each piece, into place.
    const Line &line = m_lines.at(index);
    if (!line.hasVariables) {
        if (char *out = channel.lineSpace(line.size)) {
            copyBytes(out, m_text.constData() + line.start, line.size);
            channel.commitLine(line.size);
            return;
        }
    } else if (piecedInThisLoop(line)) {
        const qsizetype length = piecedLength(line);
        if (char *out = channel.lineSpace(length)) {
            copyPieces(line, out);
            channel.commitLine(length);
            return;
        }
    }
    channel.write(RunLineKind::Session, this->line(index));
}

// Keeps a progress display from costing more than the run: a report every
// 1/200 of the run, and at least every tenth of a second while lines go out.
class ProgressReporter
{
public:
    ProgressReporter(const RunProgress &progress, qint64 total)
        : m_progress(progress)
        , m_total(total)
        , m_step(std::max<qint64>(1, total / 200))
        , m_next(m_step)
    {
        m_clock.start();
        if (m_progress)
            m_progress(0, m_total);
    }
    void advance()
    {
        ++m_done;
        if (!m_progress)
            return;
        if (m_done >= m_next || ((m_done & 63) == 0 && m_clock.elapsed() >= 100)) {
            m_progress(m_done, m_total);
            m_next = m_done + m_step;
            m_clock.restart();
        }
    }
    void finish()
    {
        if (m_progress)
            m_progress(0, m_total);
    }

private:
    const RunProgress &m_progress;
    qint64 m_total;
    qint64 m_step;
    qint64 m_next;
    qint64 m_done = 0;
    QElapsedTimer m_clock;
};

class CollectingChannel final : public AnimatorChannel
{
public:
    QList<RunLine> lines;
    void write(RunLineKind kind, QByteArrayView line) override
    {
        lines.append({kind, QString::fromLocal8Bit(line)});
    }
    bool finish() override { return true; }
};

} // namespace

const QStringList &clearSequence()
{
    static const QStringList lines{
        QStringLiteral("s[all]v[all]:xcm vie clo"),
        QStringLiteral("s[all][std]v[all][std]p[all][std]:pre rem 1-100"),
        QStringLiteral("s[all]v[all]:set var del all"),
        QStringLiteral("s[all]v[all]:set pat del all"),
        QStringLiteral("del slo all"),
        QStringLiteral("xcm vie new mod"),
        QStringLiteral("s[all][std]v[all][std]p[all][std]:rea ses \"{VA4DIR}/Sessions/options.ses\""),
    };
    return lines;
}

bool hasWork(const RunPlan &plan)
{
    return !plan.loops.isEmpty() && !plan.loops.constFirst().isEmpty();
}

qint64 runLength(const RunPlan &plan)
{
    if (!hasWork(plan))
        return 0;
    return qint64(plan.loops.size()) * std::max<qint64>(1, plan.directories.size()) *
           plan.session.lineCount();
}

QString directoryLine(const QString &directory)
{
    return QStringLiteral("opt cdi '") + directory + u'\'';
}

bool isSafeRunDirectory(QStringView path)
{
    for (const QChar c : path) {
        // In a session line ";" ends a command wherever it stands, quoted or not.
        if (c == u'\'' || c == u'\n' || c == u'\r' || c == u';')
            return false;
    }
    return true;
}

bool isSafeDirectory(const QString &directory)
{
    return directoryFault(directory).isEmpty();
}

QString directoryFault(const QString &directory)
{
    if (directory.isEmpty())
        return QStringLiteral("is empty");
    if (directory.contains(u';'))
        return QStringLiteral("holds a \";\", which would end its command");
    if (!isSafeRunDirectory(directory))
        return QStringLiteral("holds a quote or a line break");
    if (QDir::isRelativePath(directory))
        return QStringLiteral("is not an absolute path");
    if (QFile::decodeName(QFile::encodeName(directory)) != directory)
        return QStringLiteral("cannot be written in the system's file name encoding");
    return {};
}

namespace {

bool hasLineBreak(const QString &text)
{
    return text.contains(u'\n') || text.contains(u'\r');
}

} // namespace

std::optional<RunResult> refusalOf(const RunPlan &plan)
{
    RunResult refused;
    for (const QString &directory : plan.directories) {
        const QString fault = directoryFault(directory);
        if (!fault.isEmpty()) {
            refused.outcome = RunOutcome::UnsafeDirectory;
            refused.detail = directory;
            refused.reason = fault;
            return refused;
        }
    }
    refused.outcome = RunOutcome::UnsafeText;
    const QString linesFrom = plan.linesFrom.isEmpty() ? plan.session.path : plan.linesFrom;
    for (qsizetype l = 0; l < plan.session.lineCount(); ++l) {
        if (hasLineBreak(plan.session.line(l))) {
            refused.reason =
                QStringLiteral("session line %1 of %2 holds a line break").arg(l + 1).arg(linesFrom);
            return refused;
        }
    }
    const QString valuesFrom =
        plan.valuesFrom.isEmpty() ? QStringLiteral("the Looper Table") : plan.valuesFrom;
    for (qsizetype k = 0; k < plan.loops.size(); ++k) {
        const QStringList &cells = plan.loops.at(k);
        for (qsizetype row = 0; row < cells.size(); ++row) {
            // The session's grammar cuts a line into commands at every ";",
            // in quotes too: a value holding one would add a command.
            const QString &cell = cells.at(row);
            const bool separator = cell.contains(u';');
            if (separator || hasLineBreak(cell)) {
                refused.reason =
                    QStringLiteral("row %1, loop %2 of %3 holds %4")
                        .arg(row + 1)
                        .arg(k + 1)
                        .arg(valuesFrom, separator ? QStringLiteral("a \";\", which would end its command")
                                                   : QStringLiteral("a line break"));
                return refused;
            }
        }
    }
    return std::nullopt;
}

RunPosition writeRun(const RunPlan &plan, const RunOptions &options, AnimatorChannel &channel,
                     const RunProgress &progress, CappedLine *capped)
{
    RunPosition position;
    if (!hasWork(plan))
        return position;
    QStringEncoder encoder(QStringConverter::System);
    QList<QByteArray> clear;
    for (const QString &line : clearSequence())
        clear.append(encoder.encode(line));
    const QByteArray pause = encoder.encode(pauseLine());
    const bool pauses = options.pauseAfterLoop && plan.loops.size() > 1;

    LineFiller filler(plan.session);
    const int lineCount = int(plan.session.lineCount());
    ProgressReporter reporter(progress, runLength(plan));
    const qsizetype passes = std::max<qsizetype>(1, plan.directories.size());
    position.loops = int(plan.loops.size());
    position.directories = plan.directories.size();
    const std::atomic_bool *cancel = options.cancel;
    // Checked before every line, so a cancelled run ends on a line boundary.
    const auto stopped = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
    for (qsizetype d = 0; d < passes; ++d) {
        if (!plan.directories.isEmpty()) {
            if (stopped())
                return position;
            position.directory = d + 1;
            channel.write(RunLineKind::Directory,
                          QByteArray(encoder.encode(directoryLine(plan.directories.at(d)))));
        }
        for (int k = 0; k < plan.loops.size(); ++k) {
            if (options.resetBeforeLoop)
                for (const QByteArray &line : clear) {
                    if (stopped())
                        return position;
                    position.loop = k + 1;
                    channel.write(RunLineKind::Clear, line);
                }
            filler.setLoop(k, plan.loops.at(k));
            for (int l = 0; l < lineCount; ++l) {
                if (stopped())
                    return position;
                position.loop = k + 1;
                filler.writeLine(l, channel);
                reporter.advance();
                if (channel.broken()) {
                    reporter.finish();
                    if (capped)
                        *capped = {filler.cappedLine, filler.cappedLoop};
                    return position;
                }
            }
            if (pauses) {
                if (stopped())
                    return position;
                channel.write(RunLineKind::Pause, pause);
            }
        }
    }
    reporter.finish();
    position.complete = true;
    if (capped)
        *capped = {filler.cappedLine, filler.cappedLoop};
    return position;
}

QList<RunLine> runLines(const RunPlan &plan, const RunOptions &options)
{
    CollectingChannel channel;
    writeRun(plan, options, channel);
    return channel.lines;
}

RunResult runSession(const RunPlan &plan, const RunOptions &options, const RunProgress &progress)
{
    RunResult result;
    if (!hasWork(plan)) {
        result.outcome = RunOutcome::NothingToRun;
        return result;
    }
    if (auto refused = refusalOf(plan))
        return *refused;

    // Both modes clean the slots and need a free one, as Animator users know it.
    // The slot stays ours until Animator has reported in on its own marker.
    const TempSlot slot(options.settingsDir);
    if (!slot.isTaken()) {
        result.outcome = RunOutcome::NoTempFile;
        return result;
    }
    result.tempFile = slot.file();

    const auto takePosition = [&result](const RunPosition &position) {
        result.loop = position.loop;
        result.loops = position.loops;
        result.directory = position.directory;
        result.directories = position.directories;
        if (!position.complete)
            result.outcome = RunOutcome::Cancelled;
    };

    if (options.hosted) {
        HostedChannel channel(options.output ? *options.output : standardOutput(), options.settingsDir,
                              options.barrierBound, options.cancel);
        takePosition(writeRun(plan, options, channel, progress, &result.capped));
        // A cancelled run still hands over what it wrote, as at a normal end.
        if (!channel.finish())
            result.outcome = RunOutcome::OutputClosed;
        result.lateBarriers = channel.lateBarrierCount();
        return result;
    }

    {
        StandaloneChannel channel(options.settingsDir, slot.number(), slot.token());
        if (!channel.open()) {
            result.outcome = RunOutcome::NoTempFile;
            return result;
        }
        takePosition(writeRun(plan, options, channel, progress, &result.capped));
        if (result.outcome == RunOutcome::Cancelled) {
            // Half a run is not handed to Animator; the slot file never appears.
            channel.discard();
            return result;
        }
        if (!channel.finish()) {
            result.outcome = RunOutcome::NoTempFile;
            return result;
        }
    }

    result.detail = options.executable;
    if (!QFile::exists(options.executable)) {
        QFile::remove(result.tempFile);
        result.outcome = RunOutcome::MissingExecutable;
        return result;
    }
    const QString marker = slot.marker();
    const AnimatorStart start = startAnimator(options.executable, result.tempFile, marker, options.startBound,
                                              options.cancel, slot.animatorFile());
    QFile::remove(marker);
    switch (start.outcome) {
    case AnimatorStart::Confirmed:
        result.markerSeen = true;
        break;
    case AnimatorStart::NotStarted:
        QFile::remove(result.tempFile);
        result.outcome = RunOutcome::StartFailed;
        break;
    case AnimatorStart::Ended:
        // Nobody is left to read it.
        QFile::remove(result.tempFile);
        QFile::remove(slot.animatorFile());
        result.outcome = RunOutcome::EndedUnconfirmed;
        result.exitCode = start.exitCode;
        result.crashed = start.crashed;
        break;
    case AnimatorStart::Cancelled:
        // Animator has the whole file and may still take it up: the file stays.
        result.outcome = RunOutcome::Cancelled;
        break;
    case AnimatorStart::NoAnswer:
        result.outcome = RunOutcome::NoAnswer;
        break;
    }
    return result;
}
