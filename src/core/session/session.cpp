#include "session/session.h"

#include "session/markers.h"

#include <QVarLengthArray>

#include <algorithm>
#include <vector>

namespace {

// Where a text lies in the session's own text; a negative size: nowhere.
struct Span
{
    qsizetype begin = 0;
    qsizetype size = -1;
};

} // namespace

struct SessionData : public QSharedData
{
    struct Line
    {
        qsizetype begin = 0; // in the file's text, or in what the parse made when `own`
        qsizetype size = 0;
        int fileLine = 0;
        bool own = false;
    };
    // A line the parse rewrote or found variables in.
    struct LineVariables
    {
        int line = 0;
        int firstVariable = 0;
        int count = 0;
        Span text; // the session line when it differs from the line as read
    };
    struct Entry
    {
        int line = 0;
        int part = -1;
        int firstRow = 0;
        int valueCount = 0;
        qsizetype firstValue = 0;
        Span key;
        Span ownPart;
    };

    QByteArray latin1; // the file's text when it is plain ASCII
    QString wide;      // otherwise
    bool isWide = false;
    // Rewritten lines, keys, values and own parts, one after the other: as
    // bytes while they are plain ASCII, which they are for most files.
    QByteArray madeBytes;
    QString made; // once they are not
    bool madeWide = false;
    std::vector<Line> lines;
    std::vector<LineVariables> withVariables; // ascending line
    std::vector<Entry> variables;
    std::vector<Span> values;

    Span add(QStringView text)
    {
        const qsizetype size = text.size();
        const Span span{madeWide ? made.size() : madeBytes.size(), size};
        if (!madeWide) {
            // Copied and looked at in one pass; taken back when not plain ASCII.
            const qsizetype at = madeBytes.size();
            if (madeBytes.capacity() < at + size)
                madeBytes.reserve(std::max(at + size, 2 * madeBytes.capacity()));
            madeBytes.resize(at + size);
            char *out = madeBytes.data() + at;
            const char16_t *in = text.utf16();
            char16_t seen = 0;
            for (qsizetype i = 0; i < size; ++i) {
                seen |= in[i];
                out[i] = char(in[i]);
            }
            if (seen < 0x80)
                return span;
            madeBytes.resize(at);
            // The offsets stay: a character of plain ASCII is one byte.
            made = QString::fromLatin1(madeBytes);
            madeBytes = QByteArray();
            madeWide = true;
        }
        made += text;
        return span;
    }
    QString madeText(qsizetype begin, qsizetype size) const
    {
        return madeWide ? QStringView(made).sliced(begin, size).toString()
                        : QString::fromLatin1(QByteArrayView(madeBytes).sliced(begin, size));
    }
    QString madeText(Span span) const { return span.size < 0 ? QString() : madeText(span.begin, span.size); }
    QString viewerText(const Line &line) const
    {
        if (line.own)
            return madeText(line.begin, line.size);
        if (isWide)
            return QStringView(wide).sliced(line.begin, line.size).toString();
        return QString::fromLatin1(QByteArrayView(latin1).sliced(line.begin, line.size));
    }
    const LineVariables *find(qsizetype line) const
    {
        const auto it = std::lower_bound(withVariables.cbegin(), withVariables.cend(), line,
                                         [](const LineVariables &l, qsizetype at) { return l.line < at; });
        return it != withVariables.cend() && it->line == line ? &*it : nullptr;
    }
};

Session::Session()
    : d(new SessionData)
{}
Session::Session(const Session &) = default;
Session::Session(Session &&) noexcept = default;
Session &Session::operator=(const Session &) = default;
Session &Session::operator=(Session &&) noexcept = default;
Session::~Session() = default;

QString lineTag(int fileLine)
{
    return QStringLiteral("%1").arg(fileLine, 5, 10, QLatin1Char('0'));
}

qsizetype Session::lineCount() const
{
    return qsizetype(d->lines.size());
}

QString Session::line(qsizetype index) const
{
    if (const auto *with = d->find(index); with && with->text.size >= 0)
        return d->madeText(with->text);
    return viewerLine(index);
}

QString Session::viewerLine(qsizetype index) const
{
    return d->viewerText(d->lines.at(size_t(index)));
}

int Session::fileLine(qsizetype index) const
{
    return d->lines.at(size_t(index)).fileLine;
}

QStringList Session::lines() const
{
    QStringList all;
    all.reserve(lineCount());
    for (qsizetype i = 0; i < lineCount(); ++i)
        all.append(line(i));
    return all;
}

QStringList Session::viewerLines() const
{
    QStringList all;
    all.reserve(lineCount());
    for (const SessionData::Line &line : d->lines)
        all.append(d->viewerText(line));
    return all;
}

qsizetype Session::variableCount() const
{
    return qsizetype(d->variables.size());
}

Variable Session::variable(qsizetype index) const
{
    const SessionData::Entry &e = d->variables.at(size_t(index));
    Variable v;
    v.key = d->madeText(e.key);
    v.values.reserve(e.valueCount);
    for (int k = 0; k < e.valueCount; ++k)
        v.values.append(d->madeText(d->values.at(size_t(e.firstValue + k))));
    v.line = e.line;
    v.part = e.part;
    v.ownPart = d->madeText(e.ownPart);
    v.firstRow = e.firstRow;
    return v;
}

QString Session::variableKey(qsizetype index) const
{
    return d->madeText(d->variables.at(size_t(index)).key);
}

int Session::variableLine(qsizetype index) const
{
    return d->variables.at(size_t(index)).line;
}

int Session::variablePart(qsizetype index) const
{
    return d->variables.at(size_t(index)).part;
}

int Session::variableFirstRow(qsizetype index) const
{
    return d->variables.at(size_t(index)).firstRow;
}

int Session::valueCount(qsizetype index) const
{
    return d->variables.at(size_t(index)).valueCount;
}

QString Session::value(qsizetype index, qsizetype rank) const
{
    const SessionData::Entry &e = d->variables.at(size_t(index));
    return d->madeText(d->values.at(size_t(e.firstValue + rank)));
}

std::pair<qsizetype, qsizetype> Session::variablesOfLine(qsizetype line) const
{
    if (const auto *with = d->find(line))
        return {with->firstVariable, with->firstVariable + with->count};
    return {0, 0};
}

bool Session::lineHasVariables(qsizetype line) const
{
    const auto *with = d->find(line);
    return with && with->count > 0;
}

QList<int> Session::linesWithVariables() const
{
    QList<int> lines;
    for (const SessionData::LineVariables &with : d->withVariables)
        if (with.count > 0)
            lines.append(with.line);
    return lines;
}

void Session::clearVariables()
{
    d->variables.clear();
    d->values.clear();
    for (SessionData::LineVariables &with : d->withVariables)
        with.count = 0;
}

QMap<QString, QStringList> Session::variableMap() const
{
    QMap<QString, QStringList> map;
    for (qsizetype i = 0; i < variableCount(); ++i) {
        Variable v = variable(i);
        map.insert(v.key, v.values);
    }
    return map;
}

int Session::rowCount() const
{
    if (d->variables.empty())
        return 0;
    const SessionData::Entry &last = d->variables.back();
    return last.firstRow + last.valueCount;
}

QStringList Session::rowKeys() const
{
    QStringList keys;
    keys.reserve(rowCount());
    for (qsizetype i = 0; i < variableCount(); ++i) {
        const QString key = variableKey(i);
        for (int k = 0; k < valueCount(i); ++k)
            keys.append(key);
    }
    return keys;
}

QString Session::filledLine(int line, const std::function<QString(int row)> &cell, bool *capped) const
{
    const auto [first, end] = variablesOfLine(line);
    const QString text = this->line(line);
    if (first == end)
        return text;
    QStringList parts = text.split(u';');
    for (qsizetype index = first; index < end; ++index) {
        const SessionData::Entry &v = d->variables.at(size_t(index));
        if (v.part < 0 || v.part >= parts.size())
            continue;
        // One after the other, as Animator users expect: a value may itself
        // name a later marker of the same command.
        const int firstRow = v.firstRow;
        parts[v.part] = replaceMarkersInTurn(
            parts.at(v.part), v.valueCount, [&cell, firstRow](int m) { return cell(firstRow + m - 1); },
            capped);
    }
    return parts.join(u';');
}

QString Session::lineWithOwnValues(int line) const
{
    const auto [first, end] = variablesOfLine(line);
    if (first == end)
        return this->line(line);
    QVarLengthArray<Variable, 4> own;
    QVarLengthArray<const Variable *, 4> pointers;
    for (qsizetype index = first; index < end; ++index)
        own.append(variable(index));
    for (const Variable &v : own)
        pointers.append(&v);
    return withOwnValues(this->line(line), pointers);
}

void Session::setText(const QByteArray &latin1, const QString &wide)
{
    // Room for every line the text may hold, so the list seldom moves.
    d->lines.reserve(size_t(wide.isNull() ? latin1.count('\n') + 1 : wide.count(u'\n') + 1));
    d->latin1 = latin1;
    d->wide = wide;
    d->isWide = !wide.isNull();
}

void Session::appendLine(qsizetype begin, qsizetype end, int fileLine, const QString &sessionText)
{
    const int index = int(d->lines.size());
    d->lines.push_back({begin, end - begin, fileLine, false});
    if (!sessionText.isNull())
        d->withVariables.push_back({index, 0, 0, d->add(sessionText)});
}

void Session::appendLine(const QString &viewerText, int fileLine, const QString &sessionText)
{
    const Span own = d->add(viewerText);
    const int index = int(d->lines.size());
    d->lines.push_back({own.begin, own.size, fileLine, true});
    if (!sessionText.isNull())
        d->withVariables.push_back({index, 0, 0, d->add(sessionText)});
}

void Session::appendVariables(std::span<const Variable> variables)
{
    if (variables.empty())
        return;
    const int line = int(d->lines.size()) - 1;
    if (d->withVariables.empty() || d->withVariables.back().line != line)
        d->withVariables.push_back({line, 0, 0, Span()});
    SessionData::LineVariables &with = d->withVariables.back();
    with.firstVariable = int(d->variables.size());
    with.count = int(variables.size());
    for (const Variable &v : variables) {
        SessionData::Entry e;
        e.line = line;
        e.part = v.part;
        e.valueCount = int(v.values.size());
        e.firstValue = qsizetype(d->values.size());
        e.key = d->add(v.key);
        if (v.part >= 0)
            e.ownPart = d->add(v.ownPart);
        for (const QString &value : v.values)
            d->values.push_back(d->add(value));
        d->variables.push_back(e);
    }
}

void Session::finish()
{
    // Lines come in file order, and so in key order as long as their tags
    // have the same number of digits: a few rising runs, merged one by one.
    struct Keyed
    {
        quint64 order;
        SessionData::LineVariables *with;
    };
    std::vector<Keyed> keyed;
    for (SessionData::LineVariables &with : d->withVariables)
        if (with.count > 0)
            keyed.push_back({lineKeyOrder(d->lines.at(size_t(with.line)).fileLine), &with});
    const auto byOrder = [](const Keyed &a, const Keyed &b) { return a.order < b.order; };
    for (auto run = keyed.begin(); run != keyed.end();) {
        const auto end = std::is_sorted_until(run, keyed.end(), byOrder);
        std::inplace_merge(keyed.begin(), run, end, byOrder);
        run = end;
    }
    std::vector<SessionData::Entry> variables;
    variables.reserve(d->variables.size());
    int row = 0;
    for (const Keyed &k : keyed) {
        SessionData::LineVariables &with = *k.with;
        const int first = int(variables.size());
        for (int i = 0; i < with.count; ++i) {
            SessionData::Entry e = d->variables.at(size_t(with.firstVariable + i));
            e.firstRow = row;
            row += e.valueCount;
            variables.push_back(e);
        }
        with.firstVariable = first;
    }
    d->variables = std::move(variables);
}

QString withOwnValues(const QString &sessionLine, std::span<const Variable *const> variables)
{
    // The parser kept each part as it wrote it, with values where it put the
    // markers: a value, or any other word of the file, may look like a marker
    // ("~2~") and must come back as it was.
    QStringList parts = sessionLine.split(u';');
    for (const Variable *v : variables)
        if (v->part >= 0 && v->part < parts.size())
            parts[v->part] = v->ownPart;
    return parts.join(u';');
}

namespace {

// The digits of lineTag(fileLine), most significant first, as numbers 0 to 9;
// returns how many there are (at least five).
int tagDigits(int fileLine, char (&digits)[16])
{
    char reversed[16];
    int n = 0;
    for (unsigned value = unsigned(fileLine); value > 0 || n == 0; value /= 10)
        reversed[n++] = char(value % 10);
    while (n < 5)
        reversed[n++] = 0;
    for (int i = 0; i < n; ++i)
        digits[i] = reversed[n - 1 - i];
    return n;
}

} // namespace

QString fastLineTag(int fileLine)
{
    char digits[16];
    const int n = tagDigits(fileLine, digits);
    QString tag(n, Qt::Uninitialized);
    QChar *out = tag.data();
    for (int i = 0; i < n; ++i)
        out[i] = QChar(u'0' + digits[i]);
    return tag;
}

quint64 lineKeyOrder(int fileLine)
{
    // Each of the (at most eleven) characters of the tag and its "." is a
    // base-11 digit, "." the lowest: comparing numbers is much cheaper than
    // comparing texts.
    char digits[16];
    const int n = tagDigits(fileLine, digits);
    quint64 order = 0;
    for (int i = 0; i < 11; ++i)
        order = order * 11 + (i < n ? quint64(digits[i]) + 1 : 0);
    return order;
}
