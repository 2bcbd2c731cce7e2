#include "session/sessionparser.h"

#include "session/markers.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QVarLengthArray>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>

namespace {

char16_t codeOf(QChar c)
{
    return c.unicode();
}
char16_t codeOf(char c)
{
    return uchar(c);
}
char16_t codeOf(QLatin1Char c)
{
    return c.unicode();
}

int countOf(QStringView text, QChar c)
{
    return int(text.count(c));
}

// Where c next occurs from `from` on, or the end of the text. The library's
// search is made for longer texts: each call costs more than a short part.
template <typename View> qsizetype nextOf(View text, qsizetype from, char16_t c)
{
    const auto *chars = text.data();
    const qsizetype size = text.size();
    while (from < size && codeOf(chars[from]) != c)
        ++from;
    return from;
}

// Joins elements that a lone quote or apostrophe opened, in one pass: the
// counts are carried along so a line of many words stays linear.
void groupQuotes(QStringList &elements)
{
    qsizetype kept = 0;
    bool open = false;
    int quotes = 0;
    int apostrophes = 0;
    for (qsizetype i = 0; i < elements.size(); ++i) {
        const QString &element = elements.at(i);
        const int q = countOf(element, u'"');
        const int a = countOf(element, u'\'');
        if (open) {
            QString &group = elements[kept - 1];
            group += u' ';
            group += element;
            quotes += q;
            apostrophes += a;
            open = quotes == 1 || apostrophes == 1;
        } else {
            if (kept != i)
                elements[kept] = std::move(elements[i]);
            ++kept;
            quotes = q;
            apostrophes = a;
            open = q == 1 || a == 1;
        }
    }
    elements.resize(kept);
}

bool containsBraceExpression(const QString &word)
{
    static const QRegularExpression brace(QStringLiteral("\\{([^}{]*)\\}"));
    return word.contains(u'{') && word.contains(brace);
}

qsizetype lastColon(QStringView text)
{
    for (qsizetype i = text.size() - 1; i >= 0; --i)
        if (text.at(i) == u':')
            return i;
    return -1;
}

// Command words as a set, looked up without copying the word: lines without
// a configured command must cost next to nothing, so most words are turned
// away by their first letter before any hashing.
class CommandWords
{
public:
    explicit CommandWords(const CommandSettings &settings)
    {
        for (auto it = settings.rules.cbegin(); it != settings.rules.cend(); ++it) {
            const QString &word = it.key();
            m_words.insert(word);
            // Plain ASCII text can only hold ASCII words.
            if (std::all_of(word.cbegin(), word.cend(), [](QChar c) { return c.unicode() < 128; }))
                m_asciiWords.insert(word.toLatin1());
            if (word.isEmpty())
                m_hasEmpty = true;
            else if (word.at(0).unicode() < 128)
                m_firstLetters[word.at(0).unicode()] = true;
            else
                m_hasWide = true;
        }
    }
    bool contains(QStringView word) const
    {
        if (word.isEmpty())
            return m_hasEmpty;
        const char16_t first = word.at(0).unicode();
        if (first < 128 ? !m_firstLetters[first] : !m_hasWide)
            return false;
        return m_words.contains(QString::fromRawData(word.data(), word.size()));
    }
    // The same for text known to be plain ASCII.
    bool contains(QLatin1StringView word) const
    {
        if (word.isEmpty())
            return m_hasEmpty;
        const char16_t first = word.front().unicode();
        if (first >= 128 || !m_firstLetters[first])
            return false;
        return m_asciiWords.contains(QByteArray::fromRawData(word.data(), word.size()));
    }
    bool hasEmpty() const { return m_hasEmpty; }

private:
    QSet<QString> m_words;
    QSet<QByteArray> m_asciiWords;
    bool m_firstLetters[128] = {};
    bool m_hasEmpty = false;
    bool m_hasWide = false;
};

// What one pass over a part tells: where its selection prefix ends and
// whether "bye" occurs in it.
struct PartScan
{
    qsizetype lastColon = -1;
    bool hasBye = false;
};

template <typename View> PartScan scanPart(View part)
{
    PartScan scan;
    const auto *text = part.data();
    const qsizetype size = part.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = codeOf(text[i]);
        if (c == u':')
            scan.lastColon = i;
        else if (c == u'b' && i + 2 < size && codeOf(text[i + 1]) == u'y' && codeOf(text[i + 2]) == u'e')
            scan.hasBye = true;
    }
    return scan;
}

// Whether any word that could become the part's command word is configured.
template <typename View> bool mayBeCommand(View part, qsizetype colon, const CommandWords &words)
{
    if (words.hasEmpty())
        return true;
    if (colon >= 0 && words.contains(part.first(colon + 1)))
        return true;
    qsizetype begin = colon + 1;
    const qsizetype size = part.size();
    while (begin < size && codeOf(part.at(begin)) == u' ')
        ++begin;
    if (begin < size && codeOf(part.at(begin)) == u'!')
        ++begin;
    qsizetype end = begin;
    while (end < size && codeOf(part.at(end)) != u' ')
        ++end;
    return end > begin && words.contains(part.sliced(begin, end - begin));
}

struct Entry
{
    QString commandWord;
    QStringList words;
    int line = 0; // session line index
    int part = 0;
};

struct Detected
{
    QString key;
    QStringList values;
    std::optional<QString> rewrittenPart; // absent: the line stays as read
    QString ownPart;                      // the rewritten part with its values in place
};

// A command's words joined by blanks, without the blank a leading empty word
// or a leading blank gives; each word taken through a pointer, so words put
// in place of others need no copy of the list.
template <typename Words> QString joinWords(const Words &words)
{
    qsizetype size = words.size() > 0 ? words.size() - 1 : 0;
    for (const QString *word : words)
        size += word->size();
    // The blank a leading blank or a leading empty word would give is left out.
    bool skip = !words.isEmpty() && (words[0]->isEmpty() ? words.size() > 1 : words[0]->startsWith(u' '));
    QString text(size - (skip ? 1 : 0), Qt::Uninitialized);
    QChar *out = text.data();
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (i > 0 && !std::exchange(skip, false))
            *out++ = u' ';
        auto begin = words[i]->cbegin();
        if (i == 0 && skip && begin != words[i]->cend()) {
            ++begin;
            skip = false;
        }
        out = std::copy(begin, words[i]->cend(), out);
    }
    return text;
}

// The markers most commands use, made once and shared.
const QString &markerText(int rank)
{
    static const QStringList common = [] {
        QStringList markers;
        for (int k = 1; k <= 32; ++k)
            markers.append(valueMarker(k));
        return markers;
    }();
    return common.at(rank - 1);
}

// Positions below 1 address no word; they take no part in checks, names or values.
// Without `withText` the rewritten part and the own part are left empty.
std::optional<Detected> detect(const QString &tag, const QMap<QString, Check> &checks,
                               const QStringList &words, bool withText = true)
{
    static const QString empty;
    const int n = int(words.size());
    for (auto it = checks.cbegin(); it != checks.cend(); ++it) {
        const Check &check = it.value();
        int p = check.checkPosition;
        if (p < 0)
            p += n;
        if (p < 1 || p >= n || words.at(p - 1) != it.key())
            continue;

        // The name's words; a position past the last word means overflow.
        QVarLengthArray<int, 8> names;
        bool overflow = false;
        qsizetype keySize = tag.size() + 2 + check.prefix.size();
        for (qsizetype i = 0; i < check.namePositions.size(); ++i) {
            int q = check.namePositions.at(i);
            if (q < 0)
                q += n;
            if (q > n) {
                overflow = true;
                break;
            }
            names.append(q);
            keySize += (i > 0 ? 1 : 0) + (q >= 1 ? words.at(q - 1).size() : 0);
        }
        Detected d;
        if (!overflow) {
            // Sized exactly: keys are kept for as long as the session.
            d.key.reserve(keySize);
            d.key += tag;
            d.key += QStringLiteral(". ");
            d.key += check.prefix;
            for (qsizetype i = 0; i < names.size(); ++i) {
                if (i > 0)
                    d.key += u'.';
                if (names.at(i) >= 1)
                    d.key += words.at(names.at(i) - 1);
            }
        }

        const QList<int> positions = check.valuePositions.positionsIn(n);
        for (int q : positions)
            if (containsBraceExpression(words.at(q - 1)))
                return std::nullopt;

        // The words as detection leaves them: markers in the values' places.
        // A position named twice gives the marker it already holds.
        QVarLengthArray<const QString *, 32> current(n);
        for (int i = 0; i < n; ++i)
            current[i] = &words.at(i);
        QStringList others; // markers past the common ones, kept while pointed at
        others.reserve(positions.size());
        QStringList found;
        found.reserve(positions.size());
        for (qsizetype j = 0; j < positions.size(); ++j) {
            const QString *&w = current[positions.at(j) - 1];
            found.append(*w);
            const int rank = int(j) + 1;
            if (check.mix && j > 0) {
                w = &empty;
            } else if (check.mix || rank <= 32) {
                w = &markerText(check.mix ? 1 : rank);
            } else {
                others.append(valueMarker(rank));
                w = &others.constLast();
            }
        }

        if (overflow) {
            // The line goes out as it stood: filling its markers with the
            // command's own words would corrupt the command.
            d.key = tag + QStringLiteral(". *** WARNING : ");
            d.values.reserve(n);
            for (const QString *w : current)
                d.values.append(*w);
            return d;
        }
        if (!found.isEmpty()) {
            d.values = check.mix ? QStringList{found.join(check.separator)} : found;
            d.rewrittenPart = withText ? joinWords(current) : QString();
            if (!withText)
                return d;
            for (int i = 0; i < n; ++i)
                current[i] = &words.at(i);
            // In mix mode the one value goes where its one marker is.
            if (check.mix)
                for (qsizetype j = 0; j < positions.size(); ++j)
                    current[positions.at(j) - 1] = j == 0 ? &d.values.constFirst() : &empty;
            d.ownPart = joinWords(current);
        }
        return d;
    }
    return std::nullopt;
}

} // namespace

namespace {

// splitCommandPart(); with `borrow` the words share the part's text where they
// are its own characters, so they stay valid only while that text lives.
CommandPart splitWords(QStringView part, bool borrow)
{
    const auto word = [borrow](QStringView text) {
        return borrow ? QString::fromRawData(text.data(), text.size()) : text.toString();
    };
    const qsizetype colon = lastColon(part);
    const QStringView prefix = colon >= 0 ? part.left(colon + 1) : QStringView();
    const QStringView rest = colon >= 0 ? part.mid(colon + 1) : part;

    // Words between blanks, empty ones left out.
    QVarLengthArray<QStringView, 16> pieces;
    const QChar *text = rest.data();
    for (qsizetype i = 0, size = rest.size(); i < size;) {
        while (i < size && text[i] == u' ')
            ++i;
        const qsizetype begin = i;
        while (i < size && text[i] != u' ')
            ++i;
        if (i > begin)
            pieces.append(rest.sliced(begin, i - begin));
    }

    QStringList elements;
    elements.reserve(pieces.size() + 1);
    if (pieces.size() < 2) {
        elements.append(word(prefix));
        // Leading blanks go, inner runs fold to one: only a trailing blank can remain.
        QString normalised = pieces.isEmpty() ? QString() : word(pieces.front());
        if (!pieces.isEmpty() && rest.endsWith(u' '))
            normalised += u' ';
        elements.append(normalised);
    } else {
        const QStringView first = pieces.front();
        elements.append(word(first.startsWith(u'!') ? first.mid(1) : first));
        QString second;
        second.reserve(prefix.size() + 1 + first.size());
        second += prefix;
        second += u' ';
        second += first;
        elements.append(second);
        for (qsizetype i = 1; i < pieces.size(); ++i)
            elements.append(word(pieces.at(i)));
    }
    if (std::any_of(part.begin(), part.end(), [](QChar c) { return c == u'"' || c == u'\''; }))
        groupQuotes(elements);

    CommandPart result;
    if (elements.size() > 1) {
        result.commandWord = elements.takeFirst();
        result.words = std::move(elements);
    } else {
        result.words = std::move(elements);
    }
    return result;
}

} // namespace

CommandPart splitCommandPart(QStringView part)
{
    return splitWords(part, false);
}

QStringList readSessionLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return sessionLinesFromBytes(file.readAll());
}

bool isPlainAscii(QByteArrayView bytes)
{
    // Eight bytes at a time: this looks at every byte of a file.
    const char *data = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, data + i, 8);
        if (word & 0x8080808080808080ULL)
            return false;
    }
    for (; i < size; ++i)
        if (uchar(data[i]) >= 0x80)
            return false;
    return true;
}

SessionText::SessionText(const QByteArray &bytes)
    : m_bytes(bytes)
    // Plain ASCII reads the same in every 8-bit encoding: lines are widened
    // straight from the bytes, with no decoded copy of the whole file.
    , m_ascii(isPlainAscii(bytes))
{
    if (!m_ascii) {
        QStringDecoder decode(QStringConverter::System);
        m_decoded = decode(bytes);
        m_bytes.clear();
    }
}

QString SessionText::lineAt(qsizetype begin, qsizetype end) const
{
    return m_ascii ? QString::fromLatin1(QByteArrayView(m_bytes).sliced(begin, end - begin))
                   : m_decoded.sliced(begin, end - begin);
}

namespace {

// Lines end at a line feed, and a carriage return right before it belongs to
// the break; a last line without a line feed counts, an empty rest does not.
template <typename View, typename Char, typename Take>
void splitLines(View text, Char newline, Char carriageReturn, const Take &take)
{
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = text.indexOf(newline, start);
        if (end < 0)
            end = text.size();
        qsizetype stop = end;
        if (stop > start && text.at(stop - 1) == carriageReturn)
            --stop;
        take(start, stop);
        start = end + 1;
    }
}

} // namespace

void SessionText::forEachLine(
    const std::function<void(const QString &line, qsizetype begin, qsizetype end)> &take) const
{
    // One text for every line: a line nobody keeps leaves its room to the next.
    QString line;
    if (m_ascii) {
        // Lines are looked for in the bytes, where the search is a plain memchr.
        const QByteArrayView bytes(m_bytes);
        splitLines(bytes, '\n', '\r', [&](qsizetype begin, qsizetype end) {
            line = QLatin1StringView(bytes.sliced(begin, end - begin));
            take(line, begin, end);
        });
        return;
    }
    const QStringView text(m_decoded);
    splitLines(text, QChar(u'\n'), QChar(u'\r'), [&](qsizetype begin, qsizetype end) {
        line = text.sliced(begin, end - begin).toString();
        take(line, begin, end);
    });
}

qsizetype SessionText::lineCountAtMost() const
{
    return m_ascii ? m_bytes.count('\n') + 1 : m_decoded.count(u'\n') + 1;
}

QStringList sessionLinesFromBytes(const QByteArray &bytes)
{
    const SessionText text(bytes);
    QStringList lines;
    lines.reserve(text.lineCountAtMost());
    text.forEachLine([&lines](const QString &line, qsizetype, qsizetype) { lines.append(line); });
    return lines;
}

namespace {

// The line with some of its ";" parts replaced.
QString withParts(QStringView line, const QVarLengthArray<std::pair<int, QString>, 4> &replaced)
{
    const auto forEachPart = [&](auto &&take) {
        int part = 0;
        for (qsizetype start = 0;; ++part) {
            const qsizetype end = nextOf(line, start, u';');
            const auto r = std::find_if(replaced.cbegin(), replaced.cend(),
                                        [part](const auto &entry) { return entry.first == part; });
            take(part, r != replaced.cend() ? QStringView(r->second) : line.sliced(start, end - start));
            if (end == line.size())
                return;
            start = end + 1;
        }
    };
    // Sized exactly: session lines are kept for as long as the session.
    qsizetype size = 0;
    forEachPart([&size](int part, QStringView text) { size += text.size() + (part > 0 ? 1 : 0); });
    QString text;
    text.reserve(size);
    forEachPart([&text](int part, QStringView piece) {
        if (part > 0)
            text += u';';
        text += piece;
    });
    return text;
}

} // namespace

struct SessionLineParser::State
{
    explicit State(const CommandSettings &settings)
        : settings(settings)
        , words(settings)
    {}
    const CommandSettings &settings;
    const CommandWords words;
    std::vector<Entry> found;
    QVarLengthArray<std::pair<int, QString>, 4> rewritten; // ";" part -> its new text
};

SessionLineParser::SessionLineParser(const CommandSettings &settings)
    : m_state(std::make_unique<State>(settings))
{}

SessionLineParser::~SessionLineParser() = default;

bool SessionLineParser::parse(const QString &line, int fileLine, int sessionLine, QString &text,
                              std::vector<Variable> &variables)
{
    return parse(line, fileLine, sessionLine, &text, variables, false);
}

bool SessionLineParser::parseBorrowing(const QString &line, int fileLine, int sessionLine, QString &text,
                                       std::vector<Variable> &variables)
{
    return parse(line, fileLine, sessionLine, &text, variables, true);
}

bool SessionLineParser::parseVariables(const QString &line, int fileLine, std::vector<Variable> &variables)
{
    return parse(line, fileLine, -1, nullptr, variables, true);
}

bool SessionLineParser::parse(const QString &line, int fileLine, int sessionLine, QString *text,
                              std::vector<Variable> &variables, bool borrow)
{
    variables.clear();
    if (line.startsWith(u'$')) {
        if (text)
            *text = line;
        return true;
    }
    std::vector<Entry> &found = m_state->found;
    const CommandWords &words = m_state->words;
    found.clear();
    const QStringView view(line);
    const qsizetype size = view.size();
    int thisPart = 0;
    QString tag;
    for (qsizetype start = 0, end = 0;; ++thisPart, start = ++end) {
        end = nextOf(view, end, u';');
        const QStringView part = view.sliced(start, end - start);
        const PartScan scan = scanPart(part);
        if (scan.hasBye || mayBeCommand(part, scan.lastColon, words)) {
            // Variables kept beyond the line must own their values.
            CommandPart command = splitWords(part, borrow);
            // A bye line is dropped whole, its other commands with it.
            if (scan.hasBye && !command.words.isEmpty() &&
                command.words.constFirst().contains(u"bye", Qt::CaseInsensitive))
                return false;
            if (words.contains(command.commandWord)) {
                if (tag.isEmpty())
                    tag = fastLineTag(fileLine);
                Entry entry;
                entry.commandWord = std::move(command.commandWord);
                entry.words = std::move(command.words);
                entry.line = sessionLine;
                entry.part = thisPart;
                found.push_back(std::move(entry));
            }
        }
        if (end == size)
            break;
    }
    if (found.empty()) {
        if (text)
            *text = line;
        return true;
    }

    // In key order, which for one line is command word order; of commands
    // with the same word the later one counts.
    std::stable_sort(found.begin(), found.end(),
                     [](const Entry &a, const Entry &b) { return a.commandWord < b.commandWord; });
    found.erase(found.begin(), std::unique(found.rbegin(), found.rend(), [](const Entry &a, const Entry &b) {
                                   return a.commandWord == b.commandWord;
                               }).base());

    // Detection may rewrite parts; the line is put together once at the end.
    auto &rewritten = m_state->rewritten;
    rewritten.clear();
    const auto rewriteOf = [&rewritten](int part) {
        return std::find_if(rewritten.begin(), rewritten.end(),
                            [part](const auto &r) { return r.first == part; });
    };
    for (const Entry &entry : found) {
        const auto checks = m_state->settings.rules.constFind(entry.commandWord);
        if (checks == m_state->settings.rules.cend())
            continue;
        auto detected = detect(tag, *checks, entry.words, text != nullptr);
        if (!detected)
            continue;

        auto previous = std::find_if(variables.begin(), variables.end(),
                                     [&detected](const Variable &v) { return v.key == detected->key; });
        if (previous != variables.end() && previous->part >= 0) {
            // A later command of the same name on this line wins; the earlier one
            // must not keep markers nobody fills.
            const auto earlier = rewriteOf(previous->part);
            if (earlier != rewritten.end())
                rewritten.erase(earlier);
        }
        Variable v;
        v.key = std::move(detected->key);
        v.values = std::move(detected->values);
        v.line = entry.line;
        if (detected->rewrittenPart) {
            QString partText = std::move(*detected->rewrittenPart);
            v.part = entry.part;
            v.ownPart = std::move(detected->ownPart);
            // " $rea ses a" is a command; without its blank it would read as a
            // comment, in the run and in the saved file alike.
            if (entry.part == 0 && v.ownPart.startsWith(u'$')) {
                partText.prepend(u' ');
                v.ownPart.prepend(u' ');
            }
            const auto same = rewriteOf(entry.part);
            if (same != rewritten.end())
                same->second = std::move(partText);
            else
                rewritten.append({entry.part, std::move(partText)});
        }
        if (previous != variables.end())
            *previous = std::move(v);
        else
            variables.push_back(std::move(v));
    }
    if (text)
        *text = rewritten.isEmpty() ? line : withParts(line, rewritten);
    return true;
}

bool SessionLineParser::mayHaveVariables(QStringView line) const
{
    return firstLook(line);
}

bool SessionLineParser::mayHaveVariables(QLatin1StringView line) const
{
    return firstLook(line);
}

template <typename View> bool SessionLineParser::firstLook(View line) const
{
    if (!line.isEmpty() && codeOf(line.front()) == u'$')
        return false;
    // The same first look parse() takes at each part before it splits one.
    for (qsizetype start = 0;;) {
        const qsizetype end = nextOf(line, start, u';');
        const View part = line.sliced(start, end - start);
        const PartScan scan = scanPart(part);
        if (scan.hasBye || mayBeCommand(part, scan.lastColon, m_state->words))
            return true;
        if (end == line.size())
            return false;
        start = end + 1;
    }
}

namespace {

// The parse of one line into the session being built; false for a bye line.
// Lines the first look turns away are kept as read without a word split.
template <typename Append>
void parseLine(SessionLineParser &parser, const QString &line, int fileLine, Session &session,
               std::vector<Variable> &variables, QString &text, const Append &append, bool looked = false)
{
    if (!looked && !parser.mayHaveVariables(line)) {
        append(QString());
        return;
    }
    // The session copies what it keeps of the variables before the line goes.
    if (!parser.parseBorrowing(line, fileLine, int(session.lineCount()), text, variables))
        return;
    if (variables.empty()) {
        append(QString());
        return;
    }
    // Keys of one line begin with the same tag: their texts decide.
    std::stable_sort(variables.begin(), variables.end(),
                     [](const Variable &a, const Variable &b) { return a.key < b.key; });
    append(text);
    session.appendVariables(variables);
}

} // namespace

Session parseSession(const QString &path, const QStringList &textLines, const CommandSettings &settings)
{
    Session session;
    session.path = path;
    SessionLineParser parser(settings);
    std::vector<Variable> variables;
    QString text;
    for (qsizetype i = 0; i < textLines.size(); ++i) {
        const QString &line = textLines.at(i);
        const int fileLine = int(i) + 1;
        parseLine(parser, line, fileLine, session, variables, text,
                  [&](const QString &sessionText) { session.appendLine(line, fileLine, sessionText); });
    }
    session.finish();
    return session;
}

Session parseSession(const QString &path, const SessionText &text, const CommandSettings &settings)
{
    Session session;
    session.path = path;
    session.setText(text.latin1(), text.wide());
    SessionLineParser parser(settings);
    std::vector<Variable> variables;
    QString sessionText;
    int fileLine = 0;
    const auto take = [&](const QString &line, qsizetype begin, qsizetype end, bool looked) {
        parseLine(
            parser, line, fileLine, session, variables, sessionText,
            [&](const QString &rewritten) { session.appendLine(begin, end, fileLine, rewritten); }, looked);
    };
    if (text.wide().isNull()) {
        // Most lines are turned away by their bytes: only the others are widened.
        const QByteArrayView bytes(text.latin1());
        QString line;
        splitLines(bytes, '\n', '\r', [&](qsizetype begin, qsizetype end) {
            ++fileLine;
            const QLatin1StringView view(bytes.sliced(begin, end - begin));
            if (!parser.mayHaveVariables(view)) {
                session.appendLine(begin, end, fileLine);
                return;
            }
            line = view;
            take(line, begin, end, true);
        });
    } else {
        text.forEachLine([&](const QString &line, qsizetype begin, qsizetype end) {
            ++fileLine;
            take(line, begin, end, false);
        });
    }
    session.finish();
    return session;
}
