#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The two lists Recent.xml keeps, oldest first.
struct RecentLists
{
    QStringList files;       // session files and GUI state files
    QStringList executables; // Animator executables or files that start it

    bool operator==(const RecentLists &) const = default;
};

inline constexpr int recentFileLimit = 20;
// The executable box's own last item; never stored.
inline QString browseItem()
{
    return QStringLiteral("Browse..");
}

QString recentStorePath(const QString &settingsDir);

struct RecentRead
{
    RecentLists lists;
    bool exists = false; // false: there was no store yet
};
// An unreadable or malformed store reads as empty lists.
RecentRead readRecentStore(const QString &path);
RecentLists parseRecentStore(const QByteArray &xml);

// Each list limited to its last 20 entries, the first "Browse.." left out.
QByteArray recentStoreXml(const RecentLists &lists);
// All or nothing: a write that fails leaves the previous store whole.
bool writeRecentStore(const QString &path, const RecentLists &lists);

// Writes this process's lists without losing what other windows and
// processes wrote since: what `lists` has and `known` (the lists as this
// process last read or wrote them) had not is added to the lists on disk,
// what `known` had and `lists` has not is removed, under a lock. `known`
// then becomes `lists`. The lists in memory stay as they are.
bool mergeRecentStore(const QString &path, const RecentLists &lists, RecentLists &known);

// A path joins the list unless an entry is exactly equal to it.
bool addRecentPath(QStringList &list, const QString &path);
