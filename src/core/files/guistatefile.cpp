/*
 * Converts a GuiState to XML text and back, stored either plain or as a length prefix followed by
 * a zlib stream. Writing goes from guiStateToXml, through qCompress for the compressed form, to a
 * SaveFile that must be committed. Reading loads the file under a size limit; compressed data is
 * then measured against its prefix, inflated once just to check it, and inflated again as the
 * device parseState pulls its tokens from. Plain text goes to parseState without those steps. A
 * failure comes back as nullopt or false, with its reason passed through setError.
 */
#include "files/guistatefile.h"

#include "files/filekind.h"
#include "files/savefile.h"

#include <QFile>
#include <QIODevice>
#include <QXmlStreamReader>

#include <zlib.h>

#include <algorithm>

namespace {

// Writer and parser share these words. The parser compares exactly, so "True", "1" or a missing
// attribute all read as false.
const QString trueText = QStringLiteral("true");
const QString falseText = QStringLiteral("false");

// Deflate cannot do better than 1032 : 1; a length prefix beyond that is a lie.
constexpr qint64 maxInflateRatio = 1032;
// Bytes of big-endian length in front of the zlib stream. readCompressed cuts them off, and the
// file size limit adds them on top of the stream's bound.
constexpr int prefixSize = 4;

// Callers may pass a null error and need not check it. A later call replaces an earlier text,
// which readCompressed uses to put the cause of a failure in place of its symptom.
void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// Characters XML 1.0 cannot carry, not even as references.
bool isXmlChar(char32_t c)
{
    // appendEscaped asks about single UTF-16 units, after it has dealt with whole surrogate pairs.
    // What fails here is then a control character other than tab, line feed and carriage return, a
    // lone surrogate, or U+FFFE and U+FFFF.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Escapes as the files have always been written, so that old and new files
// differ in nothing. A character XML cannot hold becomes U+FFFD: written as
// it is, it would make the whole file unreadable.
void appendEscaped(QString &out, const QString &text, bool attribute)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = text.at(i);
        // A valid pair is copied whole, and the index moves past its second half. Unit by unit,
        // each half would reach the default case and become U+FFFD, so one emoji would turn into
        // two replacement characters.
        if (ch.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            out += ch;
            out += text.at(++i);
            continue;
        }
        switch (ch.unicode()) {
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'"':
            // Attribute values are written between double quotes, so a quote must be escaped
            // there; in element text it can stand as it is.
            out += attribute ? QLatin1String("&quot;") : QLatin1String("\"");
            break;
        case u'>':
            // Only "]]>" must not stand in text.
            if (i >= 2 && text.at(i - 1) == u']' && text.at(i - 2) == u']')
                out += QLatin1String("&gt;");
            else
                out += ch;
            break;
        // An XML parser turns a bare carriage return into a line feed, in text as well as in
        // attributes. Only the reference brings it back unchanged.
        case u'\r':
            out += QLatin1String("&#xd;");
            break;
        // In an attribute a parser reads a raw line feed or tab as a blank, so both are written as
        // references there. Element text keeps them.
        case u'\n':
            out += attribute ? QLatin1String("&#xa;") : QLatin1String("\n");
            break;
        case u'\t':
            out += attribute ? QLatin1String("&#x9;") : QLatin1String("\t");
            break;
        default:
            // The surrogates that get this far have no partner and cannot be encoded as UTF-8.
            out += ch.isSurrogate() || !isXmlChar(ch.unicode()) ? QChar(QChar::ReplacementCharacter) : ch;
        }
    }
}

// Builds indented XML in one string. The caller keeps the elements balanced: each start() that is
// not empty needs an end() with the same name, since nothing here remembers the names or checks
// the depth.
class XmlText
{
public:
    void start(QLatin1String name, std::initializer_list<std::pair<QLatin1String, QString>> attributes = {},
               bool empty = false)
    {
        indent();
        m_out += u'<' + name;
        appendAttributes(attributes);
        // An empty element closes itself and leaves the depth alone, so no end() may follow it.
        // Callers test the same condition for the empty flag and for the end() call.
        if (empty) {
            m_out += QLatin1String("/>\n");
            return;
        }
        m_out += QLatin1String(">\n");
        ++m_depth;
    }
    void end(QLatin1String name)
    {
        // The depth drops before indenting so that the closing tag lines up with its opening tag.
        --m_depth;
        indent();
        m_out += QLatin1String("</") + name + QLatin1String(">\n");
    }
    // Writes tags and text on one line. The parser keeps all character data inside such an
    // element, so a line break or indentation between the tags would become part of the value.
    void textElement(QLatin1String name, const QString &text,
                     std::initializer_list<std::pair<QLatin1String, QString>> attributes = {})
    {
        indent();
        m_out += u'<' + name;
        appendAttributes(attributes);
        m_out += u'>';
        appendEscaped(m_out, text, false);
        m_out += QLatin1String("</") + name + QLatin1String(">\n");
    }
    QString &text() { return m_out; }

private:
    // At depth 2, for instance, this adds 8 blanks.
    void indent() { m_out += QString(m_depth * 4, u' '); }
    void appendAttributes(std::initializer_list<std::pair<QLatin1String, QString>> attributes)
    {
        for (const auto &[key, value] : attributes) {
            m_out += u' ' + key + QLatin1String("=\"");
            appendEscaped(m_out, value, true);
            m_out += u'"';
        }
    }

    QString m_out;
    int m_depth = 0;
};

const QString &boolText(bool value)
{
    return value ? trueText : falseText;
}

// Inflates the zlib stream after the length prefix as the XML reader asks for
// it, so a damaged stream stops the reader at the first bad block instead of
// after everything has been inflated. The stream must give exactly the
// announced number of bytes.
class InflateDevice final : public QIODevice
{
public:
    // Keeps its own QByteArray because the zlib stream points into it for as long as the device
    // lives. The cast only satisfies zlib's non-const input pointer; inflate does not write to its
    // input.
    InflateDevice(const QByteArray &body, qint64 expected)
        : m_body(body)
        , m_expected(expected)
    {
        m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(m_body.constData()));
        m_stream.avail_in = uInt(m_body.size());
        if (m_body.isEmpty() && expected == 0)
            m_state = State::Done; // what the toolkit writes for an empty text
        else if (inflateInit(&m_stream) != Z_OK)
            m_state = State::Failed;
        else
            m_initialised = true;
        open(QIODevice::ReadOnly);
    }
    ~InflateDevice() override
    {
        // inflateEnd may only follow a successful inflateInit. The empty text and a failed start
        // skip both.
        if (m_initialised)
            inflateEnd(&m_stream);
    }

    // Inflating only runs forward, so there is no seeking back. Whoever needs the text twice makes
    // a second device, as readCompressed does.
    bool isSequential() const override { return true; }
    bool succeeded() const { return m_state == State::Done; }
    bool running() const { return m_state == State::Running; }
    bool failed() const { return m_state == State::Failed; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Done and Failed are final: once in either, the stream is not touched again. The end of
        // the text gives 0, damage gives -1.
        if (m_state == State::Done)
            return 0;
        if (m_state == State::Failed)
            return -1;
        qint64 total = 0;
        // A stream that is cut off can use up its last input without giving a byte. Returning 0
        // then would look like the end while the state is still Running; another round makes
        // inflate report the lack of input and settles the state.
        while (total == 0 && m_state == State::Running) {
            // One byte beyond the announced size is enough to catch a lie.
            const qint64 room = std::min({maxSize, m_expected - m_produced + 1, qint64(1) << 20});
            // Only a request for no bytes gets here with no room. With 10 bytes announced and 10
            // produced the room is still 1, which lets inflate reach the end marker of the stream.
            if (room <= 0)
                break;
            // Writing at the start of the buffer in each round loses nothing, because the loop
            // repeats only while no byte has been produced.
            m_stream.next_out = reinterpret_cast<Bytef *>(data);
            m_stream.avail_out = uInt(room);
            // Without any progress zlib answers Z_BUF_ERROR instead of Z_OK, and that counts as
            // failure below.
            const int rc = inflate(&m_stream, Z_NO_FLUSH);
            const qint64 got = room - m_stream.avail_out;
            m_produced += got;
            total += got;
            // The count is tested before the return code, since a stream that gives too much may
            // still report Z_OK. An end marker counts as success only at exactly the announced
            // size: 9 bytes where 10 were announced fail.
            if (m_produced > m_expected)
                m_state = State::Failed;
            else if (rc == Z_STREAM_END)
                m_state = m_produced == m_expected ? State::Done : State::Failed;
            else if (rc != Z_OK)
                m_state = State::Failed; // bad data, or a stream that ends too early
        }
        // Bytes inflated in the same call as the failure are withheld from the reader.
        if (m_state == State::Failed)
            return -1;
        return total;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    enum class State { Running, Done, Failed };

    QByteArray m_body;
    z_stream m_stream{};
    qint64 m_expected = 0;
    // Total over all calls, not just the current one; the room and the final comparison both
    // depend on it.
    qint64 m_produced = 0;
    State m_state = State::Running;
    bool m_initialised = false;
};

// The first element of a name within a subtree, as the format takes it;
// descendants of other names are gathered from the whole subtree too.
// Text of an element: all character data in its subtree, blanks included.
struct Collector
{
    enum Kind { Line, Cell, Vary };
    // Depth of the element that opened the collector; its end tag at the same depth removes it.
    int depth;
    Kind kind;
    // Position in lines, loops or study rows, depending on the kind. A position stays valid when
    // the list grows and moves its items, which a pointer would not.
    qsizetype index;
    // Cell position within the loop, used by the Cell kind only; the others set 0.
    qsizetype row;
};

// Nested LINE, COLUMN or ROW elements each take the text inside them, which
// XML allows, but a small document could so hand out its text many times
// over. A document of ours gives each character and each element once, so
// what one may hand out is bounded by twice its size.
std::optional<GuiState> parseState(GuardedXml &xml, qint64 documentSize, QString *error)
{
    QXmlStreamReader &reader = xml.reader();
    // A document of 1000 bytes may hand out 3024 units, where a unit is one character stored once
    // or one list item. The fixed part gives very small documents some slack.
    qint64 budget = 2 * documentSize + 1024;
    auto spend = [&budget, &reader](qint64 units) {
        budget -= units;
        // An error that is already there is kept, so the message names the first cause.
        if (budget < 0 && !reader.hasError())
            reader.raiseError(QStringLiteral("the document repeats its text beyond its own size"));
    };
    // Starts from the defaults, so whatever the document leaves out keeps its default value.
    GuiState state;
    FirstElement qnlg, gui, setting, file, table, visibility, directory, responses, study;
    // Used as a stack with the innermost COLUMN last, as is the list of collectors below. End tags
    // can then take entries off the back.
    QList<std::pair<int, qsizetype>> openColumns; // depth, loop index
    QList<Collector> collectors;
    const auto attribute = [&reader](const char *name) {
        return reader.attributes().value(QLatin1String(name)).toString();
    };

    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            const int depth = xml.depth();
            const QStringView name = reader.name();
            if (name == u"QNLG") {
                qnlg.enter(depth);
                break;
            }
            // Elements outside an open QNLG are passed over, and below the same holds for GUI. The
            // scopes further down therefore open only inside both.
            if (!qnlg.open())
                break;
            if (name == u"GUI") {
                gui.enter(depth);
                break;
            }
            if (!gui.open())
                break;
            // SETTING, FILE, TABLE and STUDY carry attributes, which are taken only when enter()
            // accepts the element. VISIBILITY, DIRECTORY and RESPONSES merely open a scope for the
            // elements inside them.
            if (name == u"SETTING" && setting.enter(depth)) {
                state.pauseAfterLoop = attribute("PauseAfterLoop") == trueText;
                state.resetBeforeLoop = attribute("ResetBeforeLoop") == trueText;
                state.readCurveView = attribute("ReadCurveView") == trueText;
                state.convertMappedDrive = attribute("ConvertMappedDrive") == trueText;
            } else if (name == u"FILE" && file.enter(depth)) {
                state.hasFile = true;
                state.fileType = attribute("type");
                state.fileName = attribute("name");
            } else if (name == u"TABLE" && table.enter(depth)) {
                // Text that is not a number reads as 0, and so do the numbers of STUDY below.
                state.vars = attribute("vars").toInt();
            } else if (name == u"VISIBILITY") {
                visibility.enter(depth);
            } else if (name == u"DIRECTORY") {
                directory.enter(depth);
            } else if (name == u"RESPONSES") {
                responses.enter(depth);
            } else if (name == u"STUDY" && study.enter(depth)) {
                state.study.method = sampleMethodNamed(attribute("method"));
                state.study.count = attribute("count").toLongLong();
                state.study.seed = attribute("seed").toULongLong();
                state.study.start = attribute("start").toLongLong();
            }
            // One element may count in several roles when elements are nested
            // oddly; each role looks at its own scope.
            if (name == u"LINE" && file.open()) {
                // The collector takes the list size before the new item is appended, which is the
                // index that item will get: the third LINE gets 2. Swapping the two statements
                // would point it past the end. COLUMN, ROW and VARY follow the same order.
                collectors.append({depth, Collector::Line, state.lines.size(), 0});
                state.lines.append(QString());
                spend(1);
            }
            if (name == u"COLUMN" && table.open()) {
                openColumns.append({depth, state.loops.size()});
                state.loops.append(QStringList());
                spend(1);
            }
            if (name == u"ROW") {
                // Each COLUMN still open gets its own cell, so a ROW inside two nested COLUMN
                // elements adds one cell and one collector for both loops.
                for (const auto &[at, loop] : std::as_const(openColumns)) {
                    collectors.append({depth, Collector::Cell, loop, state.loops.at(loop).size()});
                    state.loops[loop].append(QString());
                }
                spend(openColumns.size());
                // ROW has two meanings: a cell inside a COLUMN, and a visibility flag inside
                // VISIBILITY. The open scopes decide which one applies, not the name.
                if (visibility.open()) {
                    state.rowVisible.append(attribute("visible") == trueText);
                    spend(1);
                }
            }
            if (name == u"ENTRY" && directory.open()) {
                state.directories.append(attribute("path"));
                spend(1);
            }
            if (name == u"RESPONSE" && responses.open()) {
                state.responses.append({attribute("name"), attribute("source"), attribute("rule")});
                spend(1);
            }
            if (name == u"VARY" && study.open()) {
                collectors.append({depth, Collector::Vary, state.study.rows.size(), 0});
                // Rows count from 1 in the file and from 0 in memory, so "3" becomes 2. A missing
                // or unreadable number becomes -1.
                state.study.rows.append({attribute("row").toInt() - 1, attribute("label"), QString()});
                spend(1);
            }
            break;
        }
        case QXmlStreamReader::EndElement: {
            // Matching by depth relies on an end tag reporting the same depth as its start tag
            // did.
            const int depth = xml.depth();
            for (FirstElement *scope :
                 {&qnlg, &gui, &setting, &file, &table, &visibility, &directory, &responses, &study})
                scope->leave(depth);
            while (!openColumns.isEmpty() && openColumns.constLast().first == depth)
                openColumns.removeLast();
            // More than one collector can sit at the same depth, as after a ROW inside nested
            // columns, so all of them are removed here.
            while (!collectors.isEmpty() && collectors.constLast().depth == depth)
                collectors.removeLast();
            break;
        }
        case QXmlStreamReader::Characters: {
            const QStringView text = reader.text();
            // The cost is charged before anything is copied: 500 characters inside three open
            // collectors cost 1500 units. Once the budget is spent, the check below leaves before
            // the strings grow.
            spend(text.size() * collectors.size());
            if (reader.hasError())
                break;
            // The reader may deliver the text of one element in several pieces, so each piece is
            // appended rather than assigned.
            for (const Collector &c : std::as_const(collectors)) {
                if (c.kind == Collector::Line)
                    state.lines[c.index] += text;
                else if (c.kind == Collector::Vary)
                    state.study.rows[c.index].text += text;
                else
                    state.loops[c.index][c.row] += text;
            }
            break;
        }
        default:
            break;
        }
    }
    // A study of a method we do not know is no study we can draw again.
    if (state.study.method == SampleMethod::None)
        state.study = {};
    // Errors of the reader and the spent budget both end up here. What was gathered until then is
    // dropped, so callers never get half a state.
    if (reader.hasError()) {
        setError(error, QStringLiteral("not a readable document: %1 (line %2)")
                            .arg(reader.errorString())
                            .arg(reader.lineNumber()));
        return std::nullopt;
    }
    // A well-formed document without QNLG or GUI is no error; it gives a state of defaults.
    return state;
}

std::optional<QByteArray> readWhole(const QString &path, qint64 limit, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("cannot open: %1").arg(file.errorString()));
        return std::nullopt;
    }
    // The size is checked before reading, so an oversized file costs no memory.
    if (file.size() > limit) {
        setError(error, QStringLiteral("larger than any set-up we write"));
        return std::nullopt;
    }
    const qint64 before = file.size();
    QByteArray data = readCapped(file, limit);
    // Empty data from a file that had a size means that reading failed. A file that really is
    // empty passes and is left to the caller to judge.
    if (data.isEmpty() && before > 0) {
        setError(error, QStringLiteral("cannot read: %1").arg(file.errorString()));
        return std::nullopt;
    }
    return data;
}

bool inflatesToExactly(const QByteArray &body, qint64 expected)
{
    // The inflated bytes are thrown away as they come, so even a large text needs only this 64 KiB
    // buffer. The verdict comes from the device's final state, not from the last read.
    InflateDevice device(body, expected);
    char sink[1 << 16];
    while (device.running() && device.read(sink, sizeof sink) > 0) {
    }
    return device.succeeded();
}

// The checks run from cheap to costly: prefix, announced size, ratio, trial inflation, parsing.
// Each one limits what the next may spend.
std::optional<GuiState> readCompressed(const QByteArray &data, QString *error)
{
    if (data.size() < prefixSize) {
        setError(error, QStringLiteral("too short for a compressed file"));
        return std::nullopt;
    }
    const auto *p = reinterpret_cast<const uchar *>(data.constData());
    // The bytes 00 00 01 2C give 300. Reading them as unsigned and widening before the shift keeps
    // a first byte of 80 or more (hexadecimal) from turning the length negative.
    const qint64 expected = (qint64(p[0]) << 24) | (qint64(p[1]) << 16) | (qint64(p[2]) << 8) | qint64(p[3]);
    const QByteArray body = data.mid(prefixSize);
    if (expected > maxGuiStateText) {
        setError(error,
                 QStringLiteral("announces %1 bytes of text, more than any set-up we write").arg(expected));
        return std::nullopt;
    }
    // A body of 100 bytes may announce up to 104224 bytes. The added 1024 leaves slack for very
    // small streams.
    if (expected > body.size() * maxInflateRatio + 1024) {
        setError(error, QStringLiteral("announces %1 bytes of text, more than %2 compressed bytes can hold")
                            .arg(expected)
                            .arg(body.size()));
        return std::nullopt;
    }
    // Inflating alone is cheap next to parsing: a stream that lies about its
    // length or breaks off is refused before any XML work.
    if (!inflatesToExactly(body, expected)) {
        setError(error, QStringLiteral("the compressed data is damaged"));
        return std::nullopt;
    }
    InflateDevice device(body, expected);
    // The format has no document type; refusing one keeps entity tricks out.
    GuardedXml reader(&device, GuardedXml::Dtd::Refused);
    std::optional<GuiState> state = parseState(reader, expected, error);
    if (!state) {
        // When the stream itself broke, the XML error is only a consequence, so its text is
        // replaced.
        if (device.failed())
            setError(error, QStringLiteral("the compressed data is damaged"));
        return std::nullopt;
    }
    // The reader stops at the end of the document; the rest must still inflate cleanly.
    char sink[4096];
    while (device.running() && device.read(sink, sizeof sink) > 0) {
    }
    // The state is handed out only if this second pass also ended at exactly the announced length.
    if (!device.succeeded()) {
        setError(error, QStringLiteral("the compressed data is damaged"));
        return std::nullopt;
    }
    return state;
}

// Every character of the state takes at least one byte of text.
qint64 textLowerBound(const GuiState &state)
{
    // Sizes count UTF-16 units, and none of them takes less than one byte in UTF-8: a surrogate
    // pair is 2 units and 4 bytes, a replaced lone surrogate 1 unit and 3 bytes. Tags and escapes
    // are not counted, so passing this test does not yet prove that the text fits.
    qint64 n = state.fileType.size() + state.fileName.size();
    for (const QString &line : state.lines)
        n += line.size();
    for (const QStringList &loop : state.loops)
        for (const QString &cell : loop)
            n += cell.size();
    for (const QString &dir : state.directories)
        n += dir.size();
    for (const GuiStateResponse &response : state.responses)
        n += response.name.size() + response.source.size() + response.rule.size();
    for (const StudyRowSpec &row : state.study.rows)
        n += row.label.size() + row.text.size();
    return n;
}

} // namespace

// Builds the whole text in memory. parseState must understand every name and number format used
// here, so the two have to be changed together.
QByteArray guiStateToXml(const GuiState &state)
{
    XmlText x;
    x.text() += QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    x.start(QLatin1String("QNLG"));
    x.start(QLatin1String("GUI"));
    x.start(QLatin1String("SETTING"),
            {{QLatin1String("PauseAfterLoop"), boolText(state.pauseAfterLoop)},
             {QLatin1String("ResetBeforeLoop"), boolText(state.resetBeforeLoop)},
             {QLatin1String("ReadCurveView"), boolText(state.readCurveView)},
             {QLatin1String("ConvertMappedDrive"), boolText(state.convertMappedDrive)}},
            true);

    // FILE is written whatever hasFile says, so a state read back from this text has hasFile set.
    x.start(QLatin1String("FILE"),
            {{QLatin1String("type"), state.fileType}, {QLatin1String("name"), state.fileName}},
            state.lines.isEmpty());
    if (!state.lines.isEmpty()) {
        for (const QString &line : state.lines)
            x.textElement(QLatin1String("LINE"), line);
        x.end(QLatin1String("FILE"));
    }

    x.start(QLatin1String("TABLE"), {{QLatin1String("vars"), QString::number(state.vars)}},
            state.loops.isEmpty());
    if (!state.loops.isEmpty()) {
        for (const QStringList &loop : state.loops) {
            // A loop without cells still gets its own empty COLUMN, so the loops after it keep
            // their positions.
            x.start(QLatin1String("COLUMN"), {}, loop.isEmpty());
            // start() has already closed the element, so the end() below must be skipped.
            if (loop.isEmpty())
                continue;
            for (const QString &cell : loop)
                x.textElement(QLatin1String("ROW"), cell);
            x.end(QLatin1String("COLUMN"));
        }
        x.end(QLatin1String("TABLE"));
    }

    x.start(QLatin1String("VISIBILITY"), {}, state.rowVisible.isEmpty());
    if (!state.rowVisible.isEmpty()) {
        for (const bool visible : state.rowVisible)
            x.start(QLatin1String("ROW"), {{QLatin1String("visible"), boolText(visible)}}, true);
        x.end(QLatin1String("VISIBILITY"));
    }

    x.start(QLatin1String("DIRECTORY"), {}, state.directories.isEmpty());
    if (!state.directories.isEmpty()) {
        for (const QString &path : state.directories)
            x.start(QLatin1String("ENTRY"), {{QLatin1String("path"), path}}, true);
        x.end(QLatin1String("DIRECTORY"));
    }

    // Unlike the elements above, STUDY and RESPONSES are left out altogether when there is nothing
    // to store.
    if (!state.study.isEmpty()) {
        const StudyDefinition &study = state.study;
        x.start(QLatin1String("STUDY"),
                {{QLatin1String("method"), sampleMethodName(study.method)},
                 {QLatin1String("count"), QString::number(study.count)},
                 {QLatin1String("seed"), QString::number(study.seed)},
                 {QLatin1String("start"), QString::number(study.start)}},
                study.rows.isEmpty());
        if (!study.rows.isEmpty()) {
            // The row goes out counted from 1, and parseState takes the 1 off again: row 0 is
            // written as "1".
            for (const StudyRowSpec &row : study.rows)
                x.textElement(QLatin1String("VARY"), row.text,
                              {{QLatin1String("row"), QString::number(row.row + 1)},
                               {QLatin1String("label"), row.label}});
            x.end(QLatin1String("STUDY"));
        }
    }
    if (!state.responses.isEmpty()) {
        x.start(QLatin1String("RESPONSES"));
        for (const GuiStateResponse &response : state.responses)
            x.start(QLatin1String("RESPONSE"),
                    {{QLatin1String("name"), response.name},
                     {QLatin1String("source"), response.source},
                     {QLatin1String("rule"), response.rule}},
                    true);
        x.end(QLatin1String("RESPONSES"));
    }

    x.end(QLatin1String("GUI"));
    x.end(QLatin1String("QNLG"));
    // The declaration at the top promises UTF-8, so the bytes must be stored as they are returned
    // here.
    return x.text().toUtf8();
}

std::optional<GuiState> guiStateFromXml(const QByteArray &text, QString *error)
{
    // Counts bytes, not characters. The same size then sets parseState's budget.
    if (text.size() > maxGuiStateText) {
        setError(error, QStringLiteral("larger than any set-up we write"));
        return std::nullopt;
    }
    GuardedXml reader(text, GuardedXml::Dtd::Refused);
    return parseState(reader, text.size(), error);
}

std::optional<GuiState> readGuiStateFile(const QString &path, GuiStateForm form, QString *error)
{
    if (form == GuiStateForm::Plain) {
        const auto text = readWhole(path, maxGuiStateText, error);
        return text ? guiStateFromXml(*text, error) : std::nullopt;
    }
    // Incompressible text grows a little in a zlib stream; allow for that.
    const qint64 limit = prefixSize + qint64(compressBound(uLong(maxGuiStateText)));
    // This limit covers the compressed bytes only; the size of the inflated text is checked in
    // readCompressed.
    const auto data = readWhole(path, limit, error);
    return data ? readCompressed(*data, error) : std::nullopt;
}

std::optional<GuiState> readGuiStateFile(const QString &path, QString *error)
{
    switch (fileKindOf(path)) {
    case FileKind::PlainState:
        return readGuiStateFile(path, GuiStateForm::Plain, error);
    case FileKind::CompressedState:
        return readGuiStateFile(path, GuiStateForm::Compressed, error);
    // A session file is a known kind but holds no GUI state, so it is refused just like an unknown
    // name.
    case FileKind::Session:
    case FileKind::Unknown:
        break;
    }
    setError(error, QStringLiteral("the name ends neither in qxml nor in sesb"));
    return std::nullopt;
}

bool writeGuiStateFile(const QString &path, const GuiState &state, QString *error)
{
    return writeGuiStateFile(path, GuiStateForm::Compressed, state, error);
}

bool writeGuiStateFile(const QString &path, GuiStateForm form, const GuiState &state, QString *error)
{
    // A file we would refuse to open again is not worth writing.
    if (textLowerBound(state) > maxGuiStateText) {
        setError(error, QStringLiteral("the set-up needs more than %1 bytes of text").arg(maxGuiStateText));
        return false;
    }
    const QByteArray text = guiStateToXml(state);
    // Tags, indentation and escapes can push a text over the limit although the lower bound
    // passed: a single "&" becomes 5 bytes.
    if (text.size() > maxGuiStateText) {
        setError(error, QStringLiteral("the set-up needs %1 bytes of text, more than %2")
                            .arg(text.size())
                            .arg(maxGuiStateText));
        return false;
    }
    // The toolkit's own format: big-endian length, then zlib at level 9.
    const QByteArray data = form == GuiStateForm::Compressed ? qCompress(text, 9) : text;
    SaveFile file(path);
    if (!file.open()) {
        setError(error, QStringLiteral("cannot open for writing: %1").arg(file.errorString()));
        return false;
    }
    // commit() runs only after the write succeeded. Leaving without it is what keeps the previous
    // file in place.
    if (!file.write(data) || !file.commit()) {
        setError(error, QStringLiteral("cannot write: %1").arg(file.errorString()));
        return false;
    }
    return true;
}
