#include "sessionparser.h"

#include "markers.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace {

int countOf(QStringView text, QChar c)
{
    return int(text.count(c));
}

// Joins elements that a lone quote or apostrophe opened, in one pass: the
// counts are carried along so a line of many words stays linear.
QStringList groupQuotes(const QStringList &elements)
{
    QStringList out;
    out.reserve(elements.size());
    bool open = false;
    int quotes = 0;
    int apostrophes = 0;
    for (const QString &element : elements) {
        const int q = countOf(element, u'"');
        const int a = countOf(element, u'\'');
        if (open) {
            QString &group = out.last();
            group += u' ';
            group += element;
            quotes += q;
            apostrophes += a;
            open = quotes == 1 || apostrophes == 1;
        } else {
            out.append(element);
            quotes = q;
            apostrophes = a;
            open = q == 1 || a == 1;
        }
    }
    return out;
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
    bool hasEmpty() const { return m_hasEmpty; }

private:
    QSet<QString> m_words;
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

PartScan scanPart(QStringView part)
{
    PartScan scan;
    const QChar *text = part.data();
    const qsizetype size = part.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (c == u':')
            scan.lastColon = i;
        else if (c == u'b' && i + 2 < size && text[i + 1] == u'y' && text[i + 2] == u'e')
            scan.hasBye = true;
    }
    return scan;
}

// Whether any word that could become the part's command word is configured.
bool mayBeCommand(QStringView part, qsizetype colon, const CommandWords &words)
{
    if (words.hasEmpty())
        return true;
    if (colon >= 0 && words.contains(part.first(colon + 1)))
        return true;
    qsizetype begin = colon + 1;
    const qsizetype size = part.size();
    while (begin < size && part.at(begin) == u' ')
        ++begin;
    if (begin < size && part.at(begin) == u'!')
        ++begin;
    qsizetype end = begin;
    while (end < size && part.at(end) != u' ')
        ++end;
    return end > begin && words.contains(part.sliced(begin, end - begin));
}

struct Entry
{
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

QString joinWords(const QStringList &words)
{
    QString text = words.join(u' ');
    if (text.startsWith(u' '))
        text.remove(0, 1);
    return text;
}

// Positions below 1 address no word; they take no part in checks, names or values.
std::optional<Detected> detect(const QString &tag, const QMap<QString, Check> &checks, QStringList words)
{
    const int n = int(words.size());
    auto word = [&words](int position) -> QString & { return words[position - 1]; };
    for (auto it = checks.cbegin(); it != checks.cend(); ++it) {
        const Check &check = it.value();
        int p = check.checkPosition;
        if (p < 0)
            p += n;
        if (p < 1 || p >= n || word(p) != it.key())
            continue;

        QString name = check.prefix;
        bool overflow = false;
        for (qsizetype i = 0; i < check.namePositions.size(); ++i) {
            int q = check.namePositions.at(i);
            if (q < 0)
                q += n;
            if (q > n) {
                overflow = true;
                break;
            }
            if (i > 0)
                name += u'.';
            if (q >= 1)
                name += word(q);
        }

        const QList<int> positions = check.valuePositions.positionsIn(n);
        for (int q : positions)
            if (containsBraceExpression(word(q)))
                return std::nullopt;

        QStringList found;
        QStringList own = words;
        for (qsizetype j = 0; j < positions.size(); ++j) {
            QString &w = word(positions.at(j));
            found.append(w);
            if (check.mix)
                w = j == 0 ? valueMarker(1) : QString();
            else
                w = valueMarker(int(j) + 1);
        }

        Detected d;
        if (overflow) {
            // The line goes out as it stood: filling its markers with the
            // command's own words would corrupt the command.
            d.key = tag + QStringLiteral(". *** WARNING : ");
            d.values = words;
            return d;
        }
        d.key = tag + QStringLiteral(". ") + name;
        if (!found.isEmpty()) {
            d.values = check.mix ? QStringList{found.join(check.separator)} : found;
            d.rewrittenPart = joinWords(words);
            // In mix mode the one value goes where its one marker is.
            if (check.mix) {
                for (qsizetype j = 0; j < positions.size(); ++j)
                    own[positions.at(j) - 1] = j == 0 ? d.values.constFirst() : QString();
            }
            d.ownPart = joinWords(own);
        }
        return d;
    }
    return std::nullopt;
}

} // namespace

CommandPart splitCommandPart(QStringView part)
{
    const qsizetype colon = lastColon(part);
    const QStringView prefix = colon >= 0 ? part.left(colon + 1) : QStringView();
    const QStringView rest = colon >= 0 ? part.mid(colon + 1) : part;

    QStringList pieces;
    for (const QStringView piece : rest.split(u' ', Qt::SkipEmptyParts))
        pieces.append(piece.toString());

    QStringList elements;
    if (pieces.size() < 2) {
        elements.append(prefix.toString());
        // Leading blanks go, inner runs fold to one: only a trailing blank can remain.
        QString normalised = pieces.isEmpty() ? QString() : pieces.constFirst();
        if (!pieces.isEmpty() && rest.endsWith(u' '))
            normalised += u' ';
        elements.append(normalised);
    } else {
        const QString &first = pieces.constFirst();
        elements.append(first.startsWith(u'!') ? first.mid(1) : first);
        elements.append(prefix + u' ' + first);
        for (qsizetype i = 1; i < pieces.size(); ++i)
            elements.append(pieces.at(i));
    }
    elements = groupQuotes(elements);

    CommandPart result;
    if (elements.size() > 1) {
        result.commandWord = elements.takeFirst();
        result.words = elements;
    } else {
        result.words = elements;
    }
    return result;
}

QStringList readSessionLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return sessionLinesFromBytes(file.readAll());
}

QStringList sessionLinesFromBytes(const QByteArray &bytes)
{
    QStringList lines;
    lines.reserve(std::count(bytes.cbegin(), bytes.cend(), '\n') + 1);
    auto split = [&lines](auto view, auto newline, auto carriageReturn, auto toString) {
        for (qsizetype start = 0; start < view.size();) {
            qsizetype end = view.indexOf(newline, start);
            if (end < 0)
                end = view.size();
            qsizetype stop = end;
            if (stop > start && view.at(stop - 1) == carriageReturn)
                --stop;
            lines.append(toString(view.sliced(start, stop - start)));
            start = end + 1;
        }
    };
    // Plain ASCII reads the same in every 8-bit encoding: each line is widened
    // straight from the bytes, with no decoded copy of the whole file.
    const bool ascii = std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) < 0x80; });
    if (ascii) {
        split(QByteArrayView(bytes), '\n', '\r',
              [](QByteArrayView line) { return QString::fromLatin1(line); });
    } else {
        QStringDecoder decode(QStringConverter::System);
        const QString text = decode(bytes);
        split(QStringView(text), QChar(u'\n'), QChar(u'\r'),
              [](QStringView line) { return line.toString(); });
    }
    return lines;
}

Session parseSession(const QString &path, const QStringList &fileLines, const CommandSettings &settings)
{
    Session session;
    session.path = path;
    session.lines.reserve(fileLines.size());
    session.fileLines.reserve(fileLines.size());

    // Command key ("00012.rea") -> the part's words; ascending key order is
    // the order in which variables are detected.
    QMap<QString, Entry> entries;
    const CommandWords words(settings);
    for (qsizetype i = 0; i < fileLines.size(); ++i) {
        const QString &line = fileLines.at(i);
        const int fileLine = int(i) + 1;
        const int sessionLine = int(session.lines.size());
        if (line.startsWith(u'$')) {
            session.lines.append(line);
            session.fileLines.append(fileLine);
            continue;
        }
        bool bye = false;
        QList<std::pair<QString, Entry>> found;
        const QStringView view(line);
        const QChar *text = view.data();
        const qsizetype size = view.size();
        int thisPart = 0;
        for (qsizetype start = 0, end = 0;; ++thisPart, start = ++end) {
            while (end < size && text[end] != u';')
                ++end;
            const QStringView part = view.sliced(start, end - start);
            const PartScan scan = scanPart(part);
            if (scan.hasBye || mayBeCommand(part, scan.lastColon, words)) {
                CommandPart command = splitCommandPart(part);
                if (scan.hasBye && !command.words.isEmpty() &&
                    command.words.constFirst().contains(u"bye", Qt::CaseInsensitive)) {
                    bye = true;
                    break;
                }
                if (words.contains(command.commandWord))
                    found.append({lineTag(fileLine) + u'.' + command.commandWord,
                                  Entry{command.words, sessionLine, thisPart}});
            }
            if (end == size)
                break;
        }
        // A bye line is dropped whole, its other commands with it.
        if (bye)
            continue;
        session.lines.append(line);
        session.fileLines.append(fileLine);
        for (auto &[key, entry] : found)
            entries.insert(key, std::move(entry));
    }
    session.viewerLines = session.lines;

    // Detection may rewrite parts; keep each line's parts to rejoin them once,
    // and its parts as read for a rewrite that a later command undoes.
    QHash<int, QStringList> partsOfLine;
    QHash<int, QStringList> readPartsOfLine;
    QMap<QString, Variable> variables;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const QString &commandKey = it.key();
        const qsizetype dot = commandKey.indexOf(u'.');
        const QString tag = commandKey.left(dot);
        const QString commandWord = commandKey.mid(dot + 1);
        const Entry &entry = it.value();
        const auto detected = detect(tag, settings.rules.value(commandWord), entry.words);
        if (!detected)
            continue;

        auto previous = variables.constFind(detected->key);
        if (previous != variables.cend() && previous->part >= 0 && previous->line == entry.line) {
            // A later command of the same name on this line wins; the earlier one
            // must not keep markers nobody fills.
            auto read = readPartsOfLine.find(entry.line);
            if (read == readPartsOfLine.end())
                read = readPartsOfLine.insert(entry.line, session.lines.at(entry.line).split(u';'));
            partsOfLine[entry.line][previous->part] = read->at(previous->part);
        }
        Variable v;
        v.key = detected->key;
        v.values = detected->values;
        v.line = entry.line;
        if (detected->rewrittenPart) {
            auto parts = partsOfLine.find(entry.line);
            if (parts == partsOfLine.end())
                parts = partsOfLine.insert(entry.line, session.lines.at(entry.line).split(u';'));
            (*parts)[entry.part] = *detected->rewrittenPart;
            v.part = entry.part;
            v.ownPart = detected->ownPart;
            // " $rea ses a" is a command; without its blank it would read as a
            // comment, in the run and in the saved file alike.
            if (entry.part == 0 && v.ownPart.startsWith(u'$')) {
                (*parts)[0].prepend(u' ');
                v.ownPart.prepend(u' ');
            }
        }
        variables.insert(v.key, v);
    }
    for (auto it = partsOfLine.cbegin(); it != partsOfLine.cend(); ++it)
        session.lines[it.key()] = it.value().join(u';');

    int row = 0;
    for (Variable &v : variables) {
        v.firstRow = row;
        row += int(v.values.size());
        session.variablesOfLine[v.line].append(int(session.variables.size()));
        session.variables.append(std::move(v));
    }
    return session;
}
