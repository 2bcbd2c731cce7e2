/*
 * Lists the directories below a root whose names match a wildcard pattern, ignoring letter case.
 * NamePattern turns the pattern into tokens once and then tests each name against them. Walker
 * goes depth first: it lists and sorts a directory, records the matches, then descends,
 * remembering resolved paths so that links cannot lead it round in circles. Hooks let the caller
 * follow progress and stop the walk, in which case the matches found so far are still returned.
 */
#include "platform/directorywalk.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace {

// Folds one UTF-16 unit to one unit, so the length of a name never changes and matching can go
// index by index.
char16_t folded(char16_t c)
{
    return QChar(c).toCaseFolded().unicode();
}

} // namespace

NamePattern::NamePattern(QStringView pattern)
{
    const qsizetype size = pattern.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = pattern.at(i).unicode();
        Token token;
        if (c == u'*') {
            // A run of stars is one star; fewer tokens, less backtracking.
            if (!m_tokens.empty() && m_tokens.back().kind == Kind::AnyRun)
                continue;
            token.kind = Kind::AnyRun;
        } else if (c == u'?') {
            token.kind = Kind::AnyOne;
        } else if (c == u'[') {
            qsizetype j = i + 1;
            if (j < size && (pattern.at(j) == u'!' || pattern.at(j) == u'^')) {
                token.negated = true;
                ++j;
            }
            // A "]" in first place, also after "!" or "^", belongs to the set: "[]a]" matches "]"
            // or "a".
            const qsizetype first = j;
            while (j < size && (pattern.at(j) != u']' || j == first))
                ++j;
            // Without a closing bracket the "[" stands for itself, and `i` stays put so that the
            // characters after it are read as ordinary pattern text.
            if (j >= size) {
                token.kind = Kind::Literal;
                token.folded = folded(c);
            } else {
                token.kind = Kind::Set;
                for (qsizetype k = first; k < j; ++k) {
                    const char16_t low = pattern.at(k).unicode();
                    // A range needs a character on both sides of the dash inside the brackets:
                    // "[a-cx]" gives a to c and x, while "[a-]" gives "a" and "-". A reversed
                    // range such as "[c-a]" holds nothing.
                    if (k + 2 < j && pattern.at(k + 1) == u'-') {
                        token.ranges.emplace_back(low, pattern.at(k + 2).unicode());
                        k += 2;
                    } else {
                        token.ranges.emplace_back(low, low);
                    }
                }
                i = j;
            }
        } else {
            token.kind = Kind::Literal;
            token.folded = folded(c);
        }
        m_tokens.push_back(std::move(token));
    }
    m_everything = m_tokens.size() == 1 && m_tokens.front().kind == Kind::AnyRun;
}

bool NamePattern::inSet(const Token &set, char16_t c)
{
    const QChar ch(c);
    // Range ends are stored unfolded, so the character is tried in its case variants instead: "b"
    // is in "[A-Z]" through "B". Negation is applied after that, so "[!a]" turns away "A" too.
    const char16_t variants[] = {c, ch.toLower().unicode(), ch.toUpper().unicode(),
                                 ch.toCaseFolded().unicode()};
    bool found = false;
    for (const auto &[low, high] : set.ranges) {
        for (char16_t v : variants) {
            if (v >= low && v <= high) {
                found = true;
                break;
            }
        }
        if (found)
            break;
    }
    return found != set.negated;
}

bool NamePattern::matches(QStringView name) const
{
    if (m_everything)
        return true;
    // Greedy with a return to the last star: enough for wildcards, where every
    // token but the star takes exactly one character.
    const std::size_t count = m_tokens.size();
    const qsizetype length = name.size();
    std::size_t t = 0;
    qsizetype n = 0;
    // `count` is no valid token index and means that no star has been passed yet.
    std::size_t starToken = count;
    qsizetype starName = 0;
    while (n < length) {
        if (t < count) {
            const Token &token = m_tokens[t];
            if (token.kind == Kind::AnyRun) {
                starToken = t++;
                starName = n;
                continue;
            }
            const char16_t c = name.at(n).unicode();
            bool ok = false;
            switch (token.kind) {
            case Kind::Literal:
                ok = token.folded == c || token.folded == folded(c);
                break;
            case Kind::AnyOne:
                ok = true;
                break;
            case Kind::Set:
                ok = inSet(token, c);
                break;
            case Kind::AnyRun:
                break;
            }
            if (ok) {
                ++t;
                ++n;
                continue;
            }
        }
        // Reached on a mismatch or when the tokens ran out before the name. The last star then
        // takes one more character: "*ab" on "aab" fails at the second "a", restarts with starName
        // 1 and matches. Without a star there is nothing to retry.
        if (starToken == count)
            return false;
        t = starToken + 1;
        n = ++starName;
    }
    // Stars left over at the end of the name match nothing; another token left over means no
    // match.
    while (t < count && m_tokens[t].kind == Kind::AnyRun)
        ++t;
    return t == count;
}

QString joinDirectoryPath(const QString &parent, const QString &name)
{
    // A root such as "/" already ends in a slash, and a second one would make "//usr", which would
    // not equal the resolved path.
    if (parent.endsWith(u'/'))
        return parent + name;
    return parent + u'/' + name;
}

namespace {

struct Entry
{
    QString name;
    bool link = false;
};

// Good for one walk: run() moves the results out, and the visited paths are not reset. The hooks
// are held by reference and must outlive the object.
class Walker
{
public:
    Walker(const QString &pattern, const DirectoryWalkHooks &hooks)
        : m_pattern(pattern)
        , m_hooks(hooks)
    {}

    DirectoryWalkResult run(const QString &root)
    {
        // QDir takes an empty path as the working directory.
        const QString start = QDir::cleanPath(QDir(root).absolutePath());
        const QFileInfo info(start);
        if (!info.isDir())
            return {};
        const QString canonical = info.canonicalFilePath();
        if (canonical.isEmpty())
            return {};
        // The root counts as visited, so a link below that points back to it is not entered.
        m_visited.insert(canonical);
        walk(start, canonical);
        return {std::move(m_found), m_stopped, m_progress};
    }

private:
    bool stopRequested()
    {
        // Once the hook has said yes, the answer is kept and the hook is not asked again, so all
        // levels of the recursion unwind.
        if (!m_stopped && m_hooks.stopRequested && m_hooks.stopRequested())
            m_stopped = true;
        return m_stopped;
    }

    // `canonical` is the directory's path with every link resolved; for a
    // walk that has not passed a link it is the same string as `dir`, shared.
    void walk(const QString &dir, const QString &canonical)
    {
        // One listing per directory serves both the matches and the descent.
        std::vector<Entry> entries;
        QDirIterator it(dir, QDir::Dirs | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            const QFileInfo info = it.nextFileInfo();
            entries.push_back({info.fileName(), info.isSymLink() || info.isJunction()});
        }
        // Equal but for letter case: upper case first, so the order never
        // depends on how the file system happened to list them.
        std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
            const int r = a.name.compare(b.name, Qt::CaseInsensitive);
            return r != 0 ? r < 0 : a.name < b.name;
        });

        // Matches are recorded before any descent, so siblings come before their children, and a
        // linked directory is listed even when its target was already walked.
        for (const Entry &entry : entries) {
            if (m_pattern.matches(entry.name))
                m_found.append(joinDirectoryPath(dir, entry.name));
        }

        const qint64 count = qint64(entries.size());
        // The total grows as directories are listed. With 3 directories in the root and 2 in the
        // first of them, it goes from 3 to 5; `value` follows only when a directory's whole
        // subtree is done, and stays behind after a stop.
        m_progress.maximum += count;
        if (stopRequested())
            return;
        const bool resolved = dir == canonical;
        for (const Entry &entry : entries) {
            if (m_hooks.beforeSubdirectory)
                m_hooks.beforeSubdirectory(m_progress);
            const QString child = joinDirectoryPath(dir, entry.name);
            QString childCanonical;
            // Only links need a file system lookup; other paths follow from the parent's. The
            // result is empty when the target can no longer be resolved, and such an entry is not
            // entered.
            if (entry.link)
                childCanonical = QFileInfo(child).canonicalFilePath();
            else if (resolved)
                childCanonical = child;
            else
                childCanonical = joinDirectoryPath(canonical, entry.name);
            if (!childCanonical.isEmpty() && !m_visited.contains(childCanonical)) {
                // Marked before the descent, so a link inside the child that leads back to it
                // finds it already visited.
                m_visited.insert(childCanonical);
                walk(child, childCanonical);
            }
            if (stopRequested())
                return;
        }
        m_progress.value += count;
    }

    NamePattern m_pattern;
    const DirectoryWalkHooks &m_hooks;
    DirectoryWalkProgress m_progress;
    QSet<QString> m_visited;
    QStringList m_found;
    bool m_stopped = false;
};

} // namespace

DirectoryWalkResult walkDirectories(const QString &root, const QString &pattern,
                                    const DirectoryWalkHooks &hooks)
{
    return Walker(pattern, hooks).run(root);
}
