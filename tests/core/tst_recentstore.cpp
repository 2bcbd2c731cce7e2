/*
 * Checks how two lists of recent paths, files and executables, are written to an XML file, read
 * back, merged between windows and kept when a write fails. Most tests come in pairs: a _data slot
 * fills a table and the slot of the same name runs once for each row, fetching columns by name, so
 * names and types must agree on both sides. Tests that touch the disk make their own temporary
 * folder, so they share no state and need no order among themselves.
 */
#include "files/recentstore.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// Counts from 1 to count, both included, so number n stands at index n - 1. The expected lists
// rely on this: numbered(p, 25).mid(5) starts at number 6.
QStringList numbered(const QString &pattern, int count)
{
    QStringList list;
    for (int i = 1; i <= count; ++i)
        list.append(pattern.arg(i));
    return list;
}

} // namespace

class TestRecentStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void twoWindowsKeepEachOthersEntries();
    void format_data();
    void format();
    void roundTrip_data();
    void roundTrip();
    void read_data();
    void read();
    void readMissingStore();
    void storeNotARegularFileIsIgnored_data();
    void storeNotARegularFileIsIgnored();
    void addIsExact_data();
    void addIsExact();
    void failedWriteKeepsTheOldStore();
};

void TestRecentStore::format_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("executables");
    QTest::addColumn<QByteArray>("xml");
    // "Browse.." alone leaves nothing to write, so its list becomes the empty element <ANIM/>, the
    // same form as an empty file list.
    QTest::newRow("empty") << QStringList{} << QStringList{"Browse.."}
                           << QByteArray("<QNLG>\n    <GUI/>\n    <ANIM/>\n</QNLG>\n");
    QTest::newRow("one of each") << QStringList{"C:/jobs/case1.sesb"}
                                 << QStringList{"C:/Animator/bin/anim.bat"}
                                 << QByteArray("<QNLG>\n"
                                               "    <GUI>\n"
                                               "        <ENTRY>C:/jobs/case1.sesb</ENTRY>\n"
                                               "    </GUI>\n"
                                               "    <ANIM>\n"
                                               "        <ENTRY>C:/Animator/bin/anim.bat</ENTRY>\n"
                                               "    </ANIM>\n"
                                               "</QNLG>\n");
    // Of the markup characters here & and < are escaped while > stays as it is, and é goes out as
    // its two UTF-8 bytes, c3 a9.
    QTest::newRow("text escaped, UTF-8") << QStringList{"/a&b/<x>/é.ses"} << QStringList{}
                                         << QByteArray("<QNLG>\n"
                                                       "    <GUI>\n"
                                                       "        <ENTRY>/a&amp;b/&lt;x>/\xc3\xa9.ses</ENTRY>\n"
                                                       "    </GUI>\n"
                                                       "    <ANIM/>\n"
                                                       "</QNLG>\n");
    // Four entries go in and three come out: the "Browse.." at the second place is dropped, the
    // one at the end is written like a path.
    QTest::newRow("only the first Browse.. left out")
        << QStringList{} << QStringList{"/x/anim", "Browse..", "/y/anim", "Browse.."}
        << QByteArray("<QNLG>\n"
                      "    <GUI/>\n"
                      "    <ANIM>\n"
                      "        <ENTRY>/x/anim</ENTRY>\n"
                      "        <ENTRY>/y/anim</ENTRY>\n"
                      "        <ENTRY>Browse..</ENTRY>\n"
                      "    </ANIM>\n"
                      "</QNLG>\n");
}

void TestRecentStore::format()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, executables);
    QFETCH(QByteArray, xml);
    QTemporaryDir dir;
    // The folder is given with a slash at its end, and the doubled slash checked next shows that
    // the name is joined on without cleaning the path.
    const QString path = recentStorePath(dir.path() + "/");
    QVERIFY(path.endsWith("//Recent.xml"));
    QVERIFY(writeRecentStore(path, {files, executables}));
    // Compares bytes and not parsed lists, so the indent of four, the last newline and the lack of
    // an XML declaration are all part of what is fixed here.
    QCOMPARE(readBytes(path), xml);
}

void TestRecentStore::roundTrip_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("executables");
    // The lists read back have columns of their own because a long list comes back shorter than it
    // went in.
    QTest::addColumn<QStringList>("filesBack");
    QTest::addColumn<QStringList>("executablesBack");
    // XML does not allow a bare ]]> in text, so a path that holds it must still give a file the
    // reader accepts.
    QTest::newRow("special characters")
        << QStringList{"/a&b/<x>/\"q\"/é.ses", "/b c.sesb"} << QStringList{"/e]]>x"}
        << QStringList{"/a&b/<x>/\"q\"/é.ses", "/b c.sesb"} << QStringList{"/e]]>x"};
    // Each list is cut by itself and from the front: files 6 to 25 and executables 2 to 21 come
    // back, twenty of each.
    QTest::newRow("twenty-five added, last twenty kept")
        << numbered("/w/f%1.ses", 25) << numbered("/bin/a%1", 21) << numbered("/w/f%1.ses", 25).mid(5)
        << numbered("/bin/a%1", 21).mid(1);
    // The edge of the limit: the twentieth entry must not push out the first.
    QTest::newRow("twenty exactly") << numbered("/w/f%1.ses", 20) << QStringList{}
                                    << numbered("/w/f%1.ses", 20) << QStringList{};
}

void TestRecentStore::roundTrip()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, executables);
    QFETCH(QStringList, filesBack);
    QFETCH(QStringList, executablesBack);
    QTemporaryDir dir;
    const QString path = dir.filePath("Recent.xml");
    QVERIFY(writeRecentStore(path, {files, executables}));
    const RecentRead read = readRecentStore(path);
    QVERIFY(read.exists);
    QCOMPARE(read.lists.files, filesBack);
    QCOMPARE(read.lists.executables, executablesBack);
}

void TestRecentStore::read_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("executables");
    // The reader hands back "Browse.." when the file has it; leaving it out is the writer's doing
    // alone.
    QTest::newRow("declaration and other layout")
        << QByteArray("<?xml version=\"1.0\"?><QNLG><GUI><ENTRY>/a.ses</ENTRY></GUI><ANIM><ENTRY>/x</ENTRY>"
                      "<ENTRY>Browse..</ENTRY></ANIM></QNLG>")
        << QStringList{"/a.ses"} << QStringList{"/x", "Browse.."};
    // A missing list reads as empty and does not cost the other list its entries.
    QTest::newRow("missing ANIM") << QByteArray("<QNLG><GUI><ENTRY>/a.ses</ENTRY></GUI></QNLG>")
                                  << QStringList{"/a.ses"} << QStringList{};
    // A second GUI element is ignored, not joined to the first, so /b must not turn up.
    QTest::newRow("first GUI only") << QByteArray(
                                           "<QNLG><GUI><ENTRY>/a</ENTRY></GUI><GUI><ENTRY>/b</ENTRY></GUI>"
                                           "<ANIM/></QNLG>")
                                    << QStringList{"/a"} << QStringList{};
    QTest::newRow("ANIM before GUI") << QByteArray(
                                            "<QNLG><ANIM><ENTRY>/x</ENTRY></ANIM><GUI><ENTRY>/a</ENTRY></GUI>"
                                            "</QNLG>")
                                     << QStringList{"/a"} << QStringList{"/x"};
    // An ENTRY counts at any depth inside its list, and the text of elements within it is joined:
    // /b<i>c</i> gives /bc.
    QTest::newRow("entries deeper inside a list count")
        << QByteArray("<QNLG><GUI><group><ENTRY>/a</ENTRY></group><ENTRY>/b<i>c</i></ENTRY></GUI></QNLG>")
        << QStringList{"/a", "/bc"} << QStringList{};
    QTest::newRow("other root") << QByteArray("<other><GUI><ENTRY>/a</ENTRY></GUI></other>") << QStringList{}
                                << QStringList{};
    // The GUI list is complete before the text breaks off, yet /a must not come back: an error
    // later in the file empties both lists.
    QTest::newRow("malformed") << QByteArray("<QNLG><GUI><ENTRY>/a</ENTRY></GUI><ANIM>") << QStringList{}
                               << QStringList{};
    // The length of 9 has to be given, since the data starts with a NUL byte, where a plain C
    // string would end.
    QTest::newRow("not xml") << QByteArray("\x00\x01 binary", 9) << QStringList{} << QStringList{};
    QTest::newRow("empty file") << QByteArray() << QStringList{} << QStringList{};
    // The entry in front of the nesting is whole, so the empty result shows that entries already
    // read are dropped as well.
    QByteArray deep = "<QNLG><GUI><ENTRY>/a</ENTRY>";
    for (int i = 0; i < 5000; ++i)
        deep += "<d>";
    QTest::newRow("nesting past the limit") << deep << QStringList{} << QStringList{};
    // Twenty times as deep as the row before: a reader that called itself for each level could run
    // out of stack here.
    QByteArray deeper = "<QNLG><GUI><ENTRY>/a</ENTRY>";
    for (int i = 0; i < 100000; ++i)
        deeper += "<d>";
    QTest::newRow("nested 100,000 deep") << deeper << QStringList{} << QStringList{};
    // Each entity ten times the one before: in full, 2 * 10^9 characters.
    QByteArray entities = "<!DOCTYPE QNLG [<!ENTITY e0 \"/a\">";
    // Each definition is only ten references of four bytes, such as ten times &e0; in e1, so the
    // file stays small and grows only when an entity is expanded.
    for (int i = 1; i < 10; ++i) {
        entities += "<!ENTITY e" + QByteArray::number(i) + " \"";
        for (int j = 0; j < 10; ++j)
            entities += "&e" + QByteArray::number(i - 1) + ";";
        entities += "\">";
    }
    entities += "]>";
    QTest::newRow("entities expanding without bound")
        << entities + "<QNLG><GUI><ENTRY>&e9;</ENTRY></GUI></QNLG>" << QStringList{} << QStringList{};
    // The same definitions with only e0 used: /a and .ses make /a.ses. Declaring large entities is
    // no error, and small ones are still expanded.
    QTest::newRow("a small entity") << entities + "<QNLG><GUI><ENTRY>&e0;.ses</ENTRY></GUI></QNLG>"
                                    << QStringList{"/a.ses"} << QStringList{};
    QByteArray many = "<QNLG><GUI>";
    for (int i = 1; i <= 1000; ++i)
        many += "<ENTRY>/f" + QByteArray::number(i) + "</ENTRY>";
    many += "</GUI></QNLG>";
    // mid(980) leaves /f981 to /f1000. The reader has to cut by itself here, because this file did
    // not come from writeRecentStore.
    QTest::newRow("a list longer than ours keeps its last twenty")
        << many << numbered("/f%1", 1000).mid(980) << QStringList{};
}

void TestRecentStore::read()
{
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, files);
    QFETCH(QStringList, executables);
    QTemporaryDir dir;
    const QString path = dir.filePath("Recent.xml");
    // The bytes go to disk past writeRecentStore, which could not produce the damaged rows.
    QVERIFY(writeBytes(path, xml));
    const RecentRead read = readRecentStore(path);
    // exists tells that there is a file, not that it could be parsed: the malformed and the empty
    // rows must give true together with empty lists.
    QVERIFY(read.exists);
    QCOMPARE(read.lists.files, files);
    QCOMPARE(read.lists.executables, executables);
}

void TestRecentStore::readMissingStore()
{
    QTemporaryDir dir;
    const RecentRead read = readRecentStore(dir.filePath("Recent.xml"));
    // This flag is what tells a store that was never written from one with nothing in it, as the
    // lists are empty in both cases.
    QVERIFY(!read.exists);
    QCOMPARE(read.lists, RecentLists{});
}

void TestRecentStore::storeNotARegularFileIsIgnored_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a pipe nobody writes") << "fifo";
    QTest::newRow("a folder") << "dir";
    QTest::newRow("a link to a device without end") << "device";
    QTest::newRow("a link to a pipe") << "fifolink";
}

// Opening a pipe used to wait for a writer for ever, and a device was read
// until the cap.
void TestRecentStore::storeNotARegularFileIsIgnored()
{
#ifndef Q_OS_UNIX
    QSKIP("pipes and devices as files are a Unix matter");
#else
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath("Recent.xml");
    const QString pipe = dir.filePath("pipe");
    // Each kind from the table has its branch here. mkfifo takes the name as bytes, hence
    // encodeName.
    if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == "dir")
        QVERIFY(QDir().mkdir(path));
    else if (kind == "device")
        QVERIFY(QFile::link("/dev/zero", path));
    else if (kind == "fifolink") {
        // The pipe must exist before the read, or the link would point to nothing and the row
        // would test a missing file.
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QVERIFY(QFile::link(pipe, path));
    }
    const QFileInfo before(path);
    const RecentRead read = readRecentStore(path);
    QCOMPARE(read.lists, RecentLists{});

    // Nor is it replaced by this window's lists.
    RecentLists known = read.lists;
    QVERIFY(!mergeRecentStore(path, {{"/a.ses"}, {}}, known));
    const QFileInfo after(path);
    QCOMPARE(after.isSymLink(), before.isSymLink());
    QCOMPARE(after.isDir(), before.isDir());
    // isFile() follows links, so this also fails if a regular file had been put behind the link.
    QCOMPARE(after.isFile(), false);
#endif
}

void TestRecentStore::addIsExact_data()
{
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("added");
    QTest::newRow("new") << QStringList{"C:/w/b.ses"} << "C:/w/a.ses" << true;
    QTest::newRow("already there") << QStringList{"C:/w/a.ses"} << "C:/w/a.ses" << false;
    // This row and the next try a path that is the start of an entry and one that begins with an
    // entry: whole strings are compared, not parts.
    QTest::newRow("part of a longer entry") << QStringList{"C:/w/a.sesb"} << "C:/w/a.ses" << true;
    QTest::newRow("longer than an entry") << QStringList{"C:/w/a.ses"} << "C:/w/a.sesb" << true;
    QTest::newRow("letter case counts") << QStringList{"C:/w/A.ses"} << "C:/w/a.ses" << true;
}

void TestRecentStore::addIsExact()
{
    QFETCH(QStringList, list);
    QFETCH(QString, path);
    QFETCH(bool, added);
    const QStringList before = list;
    QCOMPARE(addRecentPath(list, path), added);
    // A new path goes to the end; one already there leaves the list as it was, without moving up.
    QCOMPARE(list, added ? before + QStringList{path} : before);
}

void TestRecentStore::failedWriteKeepsTheOldStore()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Recent.xml");
    QVERIFY(writeRecentStore(path, {{"/old.ses"}, {"/old/anim"}}));
    const QByteArray old = readBytes(path);

    // The folder is not there, so the write has to report failure and not pass over it.
    QVERIFY(!writeRecentStore(dir.filePath("no such folder/Recent.xml"), {{"/new.ses"}, {}}));

#ifdef Q_OS_UNIX
    // The disk fills up half way: root or not, the write fails, and the store
    // that was there must still be whole.
    bool written = true;
    {
        // Twenty entries of at least 35 bytes each come to 700 bytes or more, far past 64, so the
        // write must break off. The inner block ends the object's life before the checks below.
        const FileSizeLimit limit(64);
        QVERIFY(limit.ok());
        written = writeRecentStore(path, {numbered("/new/f%1.ses", 20), {}});
    }
    QVERIFY(!written);
    QCOMPARE(readBytes(path), old);
    // A half-written helper file left beside the store would show up in this listing.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"Recent.xml"});
#endif
}

// Each window once wrote its own lists over the other's.
void TestRecentStore::twoWindowsKeepEachOthersEntries()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Recent.xml");
    QVERIFY(writeRecentStore(path, {{"/old.ses"}, {"/bin/anim"}}));
    RecentLists first = readRecentStore(path).lists;
    RecentLists second = readRecentStore(path).lists;
    // Each window has two copies: the lists as it last knew the store, and the lists it shows. The
    // merge works out additions and removals from the difference between them.
    RecentLists firstShown = first;
    RecentLists secondShown = second;

    firstShown.files.append("/a.ses");
    QVERIFY(mergeRecentStore(path, firstShown, first));
    secondShown.files.append("/b.ses");
    secondShown.executables.append("/bin/other");
    // The second window read the store before /a.ses was in it, so the merge has to start from
    // what the file holds now, or that entry would be lost.
    QVERIFY(mergeRecentStore(path, secondShown, second));
    // The extra parentheses keep the commas inside the braces from being taken as more macro
    // arguments.
    QCOMPARE(readRecentStore(path).lists,
             (RecentLists{{"/old.ses", "/a.ses", "/b.ses"}, {"/bin/anim", "/bin/other"}}));

    // A removal takes away only that entry; memory stays as the window had it.
    firstShown.files.removeAll("/old.ses");
    QVERIFY(mergeRecentStore(path, firstShown, first));
    // /b.ses stays although the first window does not show it: it never knew the entry, so its
    // absence there is no removal.
    QCOMPARE(readRecentStore(path).lists.files, (QStringList{"/a.ses", "/b.ses"}));
    QCOMPARE(firstShown.files, (QStringList{"/a.ses"}));
    // The second window still shows /old.ses, but it also knew it from the start, so it is no
    // addition and must not come back.
    QVERIFY(mergeRecentStore(path, secondShown, second));
    QCOMPARE(readRecentStore(path).lists.files, (QStringList{"/a.ses", "/b.ses"}));
}

// Runs the slots under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class stands in a .cpp file.
QTEST_GUILESS_MAIN(TestRecentStore)
#include "tst_recentstore.moc"
