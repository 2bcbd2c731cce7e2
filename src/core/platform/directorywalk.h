#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <vector>

// A wildcard that must match a whole name, letter case ignored everywhere:
// "*" any run of characters, "?" any one character, "[...]" one character of
// a set ("a-z" ranges, a leading "!" or "^" negates, a "]" right after the
// opening bracket belongs to the set). A "[" without its closing bracket
// stands for itself, and so does a backslash: directory names may hold one.
class NamePattern
{
public:
    explicit NamePattern(QStringView pattern);

    bool matches(QStringView name) const;

private:
    enum class Kind { Literal, AnyOne, AnyRun, Set };
    struct Token
    {
        Kind kind = Kind::Literal;
        char16_t folded = 0;                               // Literal
        bool negated = false;                              // Set
        std::vector<std::pair<char16_t, char16_t>> ranges; // Set
    };

    static bool inSet(const Token &set, char16_t c);

    std::vector<Token> m_tokens;
    bool m_everything = false;
};

// How far a walk has come: directories discovered below those entered
// (maximum) and the part of them whose own walk has ended (value). The value
// reaches the maximum only when the whole tree has been walked.
struct DirectoryWalkProgress
{
    qint64 value = 0;
    qint64 maximum = 0;
};

struct DirectoryWalkHooks
{
    // Asked before the first subdirectory of each directory and after each
    // subdirectory's walk; true ends the walk there.
    std::function<bool()> stopRequested;
    // Called before each subdirectory is entered: the place to let a user
    // interface breathe. Keep it cheap, it runs once per directory.
    std::function<void(const DirectoryWalkProgress &)> beforeSubdirectory;
};

struct DirectoryWalkResult
{
    QStringList paths; // absolute, "/" separated, in walk order
    bool stopped = false;
    DirectoryWalkProgress progress; // where the walk ended
};

// Every directory below `root` (the working directory when empty) whose name
// matches `pattern`, the root itself never. Each directory is listed once:
// its own matches in name order ignoring case come first, then its
// subdirectories are walked depth first in the same order. Hidden and system
// entries are left out. Links to directories are listed when they match and
// followed, but a directory already visited (by canonical path) is not walked
// again, so link cycles end. A missing or unreadable root yields nothing.
DirectoryWalkResult walkDirectories(const QString &root, const QString &pattern,
                                    const DirectoryWalkHooks &hooks = {});

// "parent/name" without doubling the separator after a root such as "/" or "C:/".
QString joinDirectoryPath(const QString &parent, const QString &name);
