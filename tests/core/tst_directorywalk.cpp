/*
 * Checks a name pattern matcher, a recursive walk that collects the directories whose names match,
 * and two helpers that work on path text. The pattern and path tests only compare values, while
 * the walk tests build small trees on disk and compare the paths found, mostly relative to the
 * root. The first test that needs the standard tree creates it and later ones reuse it, so a test
 * must not change it; tests that need another shape make their own folder beside it. The stop and
 * progress tests reach into the running walk through its hooks.
 */
#include "platform/directorywalk.h"
#include "runs/runengine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Makes each "a/b/c" below `root`; a trailing "!" makes a plain file instead.
bool makeTree(const QString &root, const QStringList &entries)
{
    for (const QString &entry : entries) {
        // Opening a file does not create its parent, so a "!" entry must come after one that makes
        // the directory: "beta/run!" works because "beta/model.old" precedes it.
        if (entry.endsWith(u'!')) {
            QFile file(root + u'/' + entry.chopped(1));
            if (!file.open(QIODevice::WriteOnly))
                return false;
        } else if (!QDir(root).mkpath(entry)) {
            // mkpath creates missing parents and also succeeds when the directory already exists,
            // so entries may share parents.
            return false;
        }
    }
    return true;
}

// Paths below `root`, relative to it, for short expectations.
QStringList relative(const QString &root, const QStringList &paths)
{
    QStringList out;
    // The comparison includes the slash, so a sibling such as "tree2" does not pass as lying below
    // "tree". A path outside the root is marked, which makes it show up in a failed comparison.
    for (const QString &path : paths)
        out.append(path.startsWith(root + u'/') ? path.mid(root.size() + 1)
                                                : QStringLiteral("<outside> ") + path);
    return out;
}

} // namespace

class TestDirectoryWalk : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pattern_data();
    void pattern();
    void walk_data();
    void walk();
    void walk_equalNamesOrderedUpperCaseFirst();
    void walk_rootForms();
    void walk_missingOrFileRootYieldsNothing();
    void walk_stop_data();
    void walk_stop();
    void walk_progressReachesMaximumAtTheEnd();
    void walk_linksEndAndAreNotWalkedTwice();
    void safeRunDirectory_data();
    void safeRunDirectory();
    void joinDirectoryPath_data();
    void joinDirectoryPath();

private:
    // Lives as long as the test object and removes its content when destroyed. The tests keep
    // apart by using different folders in it: tree, order, links and outside.
    QTemporaryDir m_dir;
    QString tree();
};

// alpha, beta, Run at the top; Run holds a nested match; hidden entries and a
// plain file named like a match must never show.
QString TestDirectoryWalk::tree()
{
    const QString root = m_dir.path() + QStringLiteral("/tree");
    // Builds the tree on the first call only, so tests can run alone or in any order.
    if (!QDir(root).exists()) {
        // Leaving out the hidden ones, this makes eight directories: alpha, alpha/run, beta,
        // beta/model.old, Run, Run/inner, Run/inner/RUN and Run/run_01. The progress test counts
        // on that number, and the walk and stop tests on these names.
        const bool made = makeTree(root, {"Run/run_01", "Run/inner/RUN", "alpha/run", "beta/model.old",
                                          "beta/run!", ".hidden/run", "Run/.git"});
        // The empty result tells the caller that building failed; tests check for it before they
        // walk.
        if (!made)
            return {};
    }
    return root;
}

void TestDirectoryWalk::pattern_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("matches");
    QTest::newRow("exact") << "run"
                           << "run" << true;
    QTest::newRow("exact, upper") << "run"
                                  << "RUN" << true;
    QTest::newRow("exact, mixed") << "rUn"
                                  << "Run" << true;
    QTest::newRow("exact is whole name") << "run"
                                         << "run_01" << false;
    QTest::newRow("exact, not a suffix") << "run"
                                         << "xrun" << false;
    QTest::newRow("star suffix") << "run*"
                                 << "Run_01" << true;
    QTest::newRow("star matches empty") << "run*"
                                        << "run" << true;
    QTest::newRow("star prefix") << "*.old"
                                 << "model.old" << true;
    QTest::newRow("star prefix, whole name") << "*.old"
                                             << "model.older" << false;
    // The first star can take "X" and the second "YbZ", or the first "XbY" and the second "Z";
    // either way the whole name is used up.
    QTest::newRow("stars backtrack") << "a*b*c"
                                     << "aXbYbZc" << true;
    // However the stars divide the name, nothing is left to match the c, so the matcher has to
    // give up after its retries.
    QTest::newRow("stars, last letter missing") << "a*b*c"
                                                << "aXbYbZ" << false;
    QTest::newRow("repeated stars") << "a**b"
                                    << "ab" << true;
    QTest::newRow("star alone") << "*"
                                << "anything.at all" << true;
    QTest::newRow("question mark") << "?x"
                                   << "Ax" << true;
    QTest::newRow("question mark, one only") << "?x"
                                             << "abx" << false;
    QTest::newRow("question mark, not none") << "?x"
                                             << "x" << false;
    QTest::newRow("question mark takes a dot") << "model?old"
                                               << "model.old" << true;
    QTest::newRow("set") << "[ab]x"
                         << "bx" << true;
    QTest::newRow("set, case ignored") << "[ab]x"
                                       << "Bx" << true;
    QTest::newRow("set, outside") << "[ab]x"
                                  << "cx" << false;
    QTest::newRow("set, one character") << "[ab]x"
                                        << "abx" << false;
    QTest::newRow("range") << "case_[0-3]"
                           << "case_2" << true;
    QTest::newRow("range, outside") << "case_[0-3]"
                                    << "case_4" << false;
    // Bounds and name must be brought to one letter case before comparing: by character code, b
    // (98) lies outside A to C (65 to 67).
    QTest::newRow("range, upper bounds") << "[A-C]x"
                                         << "bx" << true;
    QTest::newRow("range, lower bounds") << "[a-c]x"
                                         << "Bx" << true;
    QTest::newRow("negated with !") << "[!a]x"
                                    << "bx" << true;
    // Case is ignored inside a negated set too: A counts as the excluded a.
    QTest::newRow("negated with !, excluded") << "[!a]x"
                                              << "Ax" << false;
    QTest::newRow("negated with ^") << "[^a]x"
                                    << "ax" << false;
    // A ] directly after the opening bracket is a member, so this set holds ] and a and is closed
    // by the second ].
    QTest::newRow("bracket first in set") << "[]a]z"
                                          << "]z" << true;
    // A dash with no upper bound after it is an ordinary member, not a range.
    QTest::newRow("dash last in set") << "[a-]z"
                                      << "-z" << true;
    // With no closing bracket the [ stands for itself, and the letters after it still match in
    // either case.
    QTest::newRow("open bracket alone is literal") << "[a"
                                                   << "[A" << true;
    // The ] comes first and so would be a member, which leaves no bracket to close the set; the
    // whole text is then taken literally.
    QTest::newRow("empty brackets are literal") << "x[]"
                                                << "x[]" << true;
    // Each literal holds a single backslash after C++ escaping. It matches itself and does not
    // escape the b.
    QTest::newRow("backslash is literal") << "a\\b"
                                          << "a\\b" << true;
    QTest::newRow("blank is literal") << "two words"
                                      << "Two Words" << true;
    // The escapes are the small and the capital e with acute accent, so ignoring case has to reach
    // beyond ASCII.
    QTest::newRow("non-ASCII case") << "\u00e9TE"
                                    << "\u00c9te" << true;
    QTest::newRow("empty pattern") << ""
                                   << "run" << false;
}

void TestDirectoryWalk::pattern()
{
    QFETCH(QString, pattern);
    QFETCH(QString, name);
    QFETCH(bool, matches);
    QCOMPARE(NamePattern(pattern).matches(name), matches);
}

void TestDirectoryWalk::walk_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("expected");
    // A directory's own matches first, then its subdirectories depth first,
    // all in name order ignoring case; outer matches before nested ones.
    QTest::newRow("exact name") << "run" << QStringList{"Run", "alpha/run", "Run/inner/RUN"};
    // Run/run_01 comes before Run/inner/RUN although "inner" sorts first: the matches directly in
    // Run are listed before the walk goes down into inner. The file beta/run and .hidden/run match
    // by name but are left out.
    QTest::newRow("star suffix") << "run*" << QStringList{"Run", "alpha/run", "Run/run_01", "Run/inner/RUN"};
    QTest::newRow("single star lists all but the root")
        << "*" << QStringList{"alpha",          "beta",      "Run",        "alpha/run",
                              "beta/model.old", "Run/inner", "Run/run_01", "Run/inner/RUN"};
    // The question marks take "u" and "0", and the capitals match the lower-case name run_01.
    QTest::newRow("question marks") << "R?N_?1" << QStringList{"Run/run_01"};
    QTest::newRow("set") << "[rb]*" << QStringList{"beta", "Run", "alpha/run", "Run/run_01", "Run/inner/RUN"};
    QTest::newRow("dotted name") << "*.old" << QStringList{"beta/model.old"};
    QTest::newRow("empty pattern") << "" << QStringList{};
    QTest::newRow("no match") << "nothing" << QStringList{};
}

void TestDirectoryWalk::walk()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, expected);
    const QString root = tree();
    QVERIFY(!root.isEmpty());
    const DirectoryWalkResult result = walkDirectories(root, pattern);
    QCOMPARE(relative(root, result.paths), expected);
    QVERIFY(!result.stopped);
}

void TestDirectoryWalk::walk_equalNamesOrderedUpperCaseFirst()
{
    const QString root = m_dir.path() + QStringLiteral("/order");
    QVERIFY(makeTree(root, {"b", "a.b", "C", "_x", "a"}));
    // Only where the file system keeps names apart by letter case.
    const bool caseSensitive = QDir(root).mkdir(QStringLiteral("A"));
    const DirectoryWalkResult result = walkDirectories(root, QStringLiteral("*"));
    // The underscore (95) comes before a (97) but after the capitals (65 to 90), so this order
    // fits names compared in lower case.
    QStringList expected{"_x", "a", "a.b", "b", "C"};
    // On a file system that ignores case, mkdir fails because "a" exists, and the list stays as it
    // is. Otherwise "A" belongs right before "a", at index 1 after "_x": the names are equal
    // without case, and upper case goes first.
    if (caseSensitive)
        expected.insert(1, QStringLiteral("A"));
    QCOMPARE(relative(root, result.paths), expected);
}

void TestDirectoryWalk::walk_rootForms()
{
    const QString root = tree();
    QVERIFY(!root.isEmpty());
    const QStringList expected{root + QStringLiteral("/beta/model.old")};
    // A slash at the end of the root must not turn into a double slash in the results.
    QCOMPARE(walkDirectories(root + QStringLiteral("/"), QStringLiteral("*.old")).paths, expected);
    // The "alpha/.." part has to be resolved away, so that the paths start with the plain root.
    QCOMPARE(walkDirectories(root + QStringLiteral("/alpha/.."), QStringLiteral("*.old")).paths, expected);

    // An empty folder text means the working directory.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(root));
    const QStringList found = walkDirectories(QString(), QStringLiteral("*.old")).paths;
    // The working directory belongs to the whole process. It is restored before the comparison
    // because a failing QCOMPARE returns at once and would leave later tests in the wrong folder.
    QDir::setCurrent(before);
    // The system may report the working directory with symbolic links resolved, and the temporary
    // folder can lie behind one, hence the canonical path.
    QCOMPARE(found, QStringList{QDir(root).canonicalPath() + QStringLiteral("/beta/model.old")});
}

void TestDirectoryWalk::walk_missingOrFileRootYieldsNothing()
{
    const QString root = tree();
    QVERIFY(!root.isEmpty());
    QVERIFY(walkDirectories(root + QStringLiteral("/missing"), QStringLiteral("*")).paths.isEmpty());
    // beta/run is the plain file from the tree: it exists but cannot be walked.
    QVERIFY(walkDirectories(root + QStringLiteral("/beta/run"), QStringLiteral("*")).paths.isEmpty());
}

void TestDirectoryWalk::walk_stop_data()
{
    QTest::addColumn<int>("stopAt"); // Stop pressed before entering this subdirectory (1-based)
    QTest::addColumn<QStringList>("expected");
    // The root's matches stand; the subdirectory being entered still gives its
    // own matches and no further one is entered.
    QTest::newRow("at once") << 0 << QStringList{"alpha", "beta", "Run"};
    QTest::newRow("entering alpha") << 1 << QStringList{"alpha", "beta", "Run", "alpha/run"};
    // alpha/run has no subdirectories, so stopping there gives the same list as stopping one step
    // earlier.
    QTest::newRow("entering alpha/run") << 2 << QStringList{"alpha", "beta", "Run", "alpha/run"};
    // beta is the third directory entered, since the walk goes down into alpha/run first. Its own
    // match is still delivered.
    QTest::newRow("entering beta") << 3 << QStringList{"alpha", "beta", "Run", "alpha/run", "beta/model.old"};
}

void TestDirectoryWalk::walk_stop()
{
    QFETCH(int, stopAt);
    QFETCH(QStringList, expected);
    const QString root = tree();
    QVERIFY(!root.isEmpty());
    // With 0 the stop is set before the walk begins. The hook cannot trigger it, as its count
    // starts at 1.
    bool stop = stopAt == 0;
    int entered = 0;
    DirectoryWalkHooks hooks;
    // Both lambdas refer to local variables, so a change made in one hook is seen by the other;
    // the locals must outlive the walk.
    hooks.stopRequested = [&] { return stop; };
    hooks.beforeSubdirectory = [&](const DirectoryWalkProgress &) {
        if (++entered == stopAt)
            stop = true;
    };
    const DirectoryWalkResult result = walkDirectories(root, QStringLiteral("*"), hooks);
    QCOMPARE(relative(root, result.paths), expected);
    QVERIFY(result.stopped);
    // The hook must not be called again once stop is set, so the count ends exactly at the
    // directory where it was set.
    QCOMPARE(entered, stopAt);
    // Progress stays below its maximum after a stop, which sets it apart from a walk that ran to
    // the end.
    QVERIFY(result.progress.value < result.progress.maximum);
}

void TestDirectoryWalk::walk_progressReachesMaximumAtTheEnd()
{
    const QString root = tree();
    QVERIFY(!root.isEmpty());
    QList<DirectoryWalkProgress> seen;
    DirectoryWalkHooks hooks;
    hooks.beforeSubdirectory = [&](const DirectoryWalkProgress &p) { seen.append(p); };
    // The pattern matches no directory, which shows that the walk enters subdirectories whether or
    // not they match.
    const DirectoryWalkResult result = walkDirectories(root, QStringLiteral("nothing"), hooks);
    // Eight directories below the root, each entered once.
    QCOMPARE(seen.size(), 8);
    qint64 lastMaximum = 0;
    // The maximum may grow while the walk finds more directories but must not shrink, and before
    // each entry at least one step is still open.
    for (const DirectoryWalkProgress &p : seen) {
        QVERIFY(p.value < p.maximum);
        QVERIFY(p.maximum >= lastMaximum);
        lastMaximum = p.maximum;
    }
    QCOMPARE(result.progress.maximum, 8);
    QCOMPARE(result.progress.value, 8);
}

void TestDirectoryWalk::walk_linksEndAndAreNotWalkedTwice()
{
#ifndef Q_OS_UNIX
    QSKIP("symbolic links to directories are made here with the Unix calls of QFile::link");
#else
    const QString root = m_dir.path() + QStringLiteral("/links");
    const QString outside = m_dir.path() + QStringLiteral("/outside");
    QVERIFY(makeTree(root, {"a/b", "z/y"}));
    QVERIFY(makeTree(outside, {"x"}));
    QVERIFY(QFile::link(root, root + QStringLiteral("/a/loop")));                        // back to the root
    QVERIFY(QFile::link(root + QStringLiteral("/a"), root + QStringLiteral("/a/b/up"))); // to an ancestor
    QVERIFY(QFile::link(root + QStringLiteral("/z"), root + QStringLiteral("/c")));      // to a sibling
    QVERIFY(QFile::link(outside, root + QStringLiteral("/ext")));                        // out of the tree
    QVERIFY(QFile::link(root + QStringLiteral("/gone"), root + QStringLiteral("/dangling")));

    const DirectoryWalkResult result = walkDirectories(root, QStringLiteral("*"));
    // Links are listed where they match; a directory is walked once, through
    // whichever path reaches it first: z was walked as c, so z/y is not listed
    // again. The dangling link is no directory at all.
    const QStringList expected{"a", "c", "ext", "z", "a/b", "a/loop", "a/b/up", "c/y", "ext/x"};
    // The root gives a, c, ext and z. a/loop and a/b/up are listed but lead to directories already
    // walked, so they are not entered. c/y and ext/x keep the path through the link; a resolved
    // path for ext/x would show up here as "<outside>".
    QCOMPARE(relative(root, result.paths), expected);
    QVERIFY(!result.stopped);
#endif
}

void TestDirectoryWalk::safeRunDirectory_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("safe");
    QTest::newRow("plain") << "/runs/case 12" << true;
    QTest::newRow("dots and double quotes") << "/runs/model.old/\"q\"" << true;
    QTest::newRow("single quote") << "/runs/it's" << false;
    QTest::newRow("line feed") << "/runs/a\nb" << false;
    QTest::newRow("carriage return") << "/runs/a\rb" << false;
    // The whole path is examined, not just its last part.
    QTest::newRow("quote in a parent") << "/o'neil/runs" << false;
}

void TestDirectoryWalk::safeRunDirectory()
{
    QFETCH(QString, path);
    QFETCH(bool, safe);
    QCOMPARE(isSafeRunDirectory(path), safe);
}

void TestDirectoryWalk::joinDirectoryPath_data()
{
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("joined");
    QTest::newRow("plain") << "/runs"
                           << "case 1"
                           << "/runs/case 1";
    // A parent that already ends in a slash, like this one or "C:/", must not get a second one.
    QTest::newRow("unix root") << "/"
                               << "runs"
                               << "/runs";
    QTest::newRow("drive root") << "C:/"
                                << "runs"
                                << "C:/runs";
}

void TestDirectoryWalk::joinDirectoryPath()
{
    QFETCH(QString, parent);
    QFETCH(QString, name);
    QFETCH(QString, joined);
    // The leading :: is needed because this slot has the same name as the free function and hides
    // it; without it the call would find only the slot, which takes no arguments, and would not
    // compile.
    QCOMPARE(::joinDirectoryPath(parent, name), joined);
}

QTEST_GUILESS_MAIN(TestDirectoryWalk)
#include "tst_directorywalk.moc"
