#include "sessionparser.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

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

// Cheap look at the words that can become the command word, so that lines
// without a configured command never build a word list.
bool mayBeCommand(QStringView part, const CommandSettings &settings)
{
    if (settings.rules.contains(QString()))
        return true;
    const qsizetype colon = part.lastIndexOf(u':');
    if (colon >= 0 && settings.rules.contains(part.left(colon + 1).toString()))
        return true;
    QStringView rest = colon >= 0 ? part.mid(colon + 1) : part;
    while (rest.startsWith(u' '))
        rest = rest.mid(1);
    QStringView first = rest.left(rest.indexOf(u' '));
    if (first.startsWith(u'!'))
        first = first.mid(1);
    return !first.isEmpty() && settings.rules.contains(first.toString());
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

        QList<int> positions;
        for (int q : check.valuePositions) {
            if (q < 0)
                q += n;
            if (q > n)
                break;
            if (q >= 1)
                positions.append(q);
        }
        for (int q : positions)
            if (containsBraceExpression(word(q)))
                return std::nullopt;

        QStringList found;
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
        }
        return d;
    }
    return std::nullopt;
}

} // namespace

CommandPart splitCommandPart(QStringView part)
{
    const qsizetype colon = part.lastIndexOf(u':');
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
    QStringDecoder decode(QStringConverter::System);
    const QString text = decode(file.readAll());
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    for (QString &line : lines)
        if (line.endsWith(u'\r'))
            line.chop(1);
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
        int partIndex = 0;
        for (const QStringView part : QStringView(line).split(u';')) {
            const int thisPart = partIndex++;
            const bool mayBeBye = part.contains(u"bye");
            // Cheap look at the first word before building the word list.
            if (!mayBeBye && !mayBeCommand(part, settings))
                continue;
            CommandPart command = splitCommandPart(part);
            if (mayBeBye && !command.words.isEmpty()
                && command.words.constFirst().contains(u"bye", Qt::CaseInsensitive)) {
                bye = true;
                break;
            }
            if (!settings.rules.contains(command.commandWord))
                continue;
            found.append({lineTag(fileLine) + u'.' + command.commandWord,
                          Entry{command.words, sessionLine, thisPart}});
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

    // Detection may rewrite parts; keep each line's parts to rejoin them once.
    QHash<int, QStringList> partsOfLine;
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
            partsOfLine[entry.line][previous->part] =
                session.lines.at(entry.line).split(u';').at(previous->part);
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
