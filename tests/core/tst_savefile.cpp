/*
 * Checks that a save either replaces the whole file or leaves the old one, and that reading
 * refuses targets that are not regular files or exceed a size cap. Qt Test runs a slot once for
 * each row that the slot of the same name with _data adds, and QFETCH hands over the row's
 * columns. The tests build their targets in a fresh QTemporaryDir, save through saveWholeFile() or
 * through SaveFile's open, write and commit, then compare bytes and folder listings.
 * ReadOnlyFolder and FileSizeLimit provoke failures while in scope, so where their blocks end
 * matters.
 */
#include "files/regularfile.h"
#include "files/savefile.h"
#include "testfiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

class TestSaveFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesWhole_data();
    void writesWhole();
    void failureKeepsOldFile_data();
    void failureKeepsOldFile();
    void streamedPiecesStopAtFirstFailure();
    void specialTargets_data();
    void specialTargets();
    void readsOnlyRegularFilesWithinCap();
};

void TestSaveFile::writesWhole_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("existing");
    QTest::newRow("new file") << QByteArray("one\ntwo\n") << false;
    // The old text has 24 bytes, so a save that wrote over it without cutting it short would leave
    // a tail behind "new".
    QTest::newRow("replaces") << QByteArray("new") << true;
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("large") << QByteArray(3 << 20, 'x') << false;
}

void TestSaveFile::writesWhole()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, existing);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    if (existing)
        QVERIFY(writeBytes(path, "an older and longer text"));
    QCOMPARE(saveWholeFile(path, bytes), std::nullopt);
    QCOMPARE(readBytes(path), bytes);
    // A single name in the listing means no helper file with a visible name stays beside the
    // target; QDir::Files alone leaves hidden names out.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"out.txt"});
}

void TestSaveFile::failureKeepsOldFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("reason"); // empty: any, as long as there is one
    QTest::newRow("missing folder") << "missing folder"
                                    << "";
    QTest::newRow("target is a folder") << "folder"
                                        << "";
    QTest::newRow("read-only folder") << "read-only"
                                      << "";
#ifdef Q_OS_UNIX
    QTest::newRow("disk full half way") << "size limit"
                                        << "File too large";
#endif
}

void TestSaveFile::failureKeepsOldFile()
{
    QFETCH(QString, how);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    // Makes sub and, inside it, the folder out.txt.d, the target of one row. The closing listing
    // asks for files only, so this folder does not show up there.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("sub/out.txt.d")));
    const QString folder = dir.filePath(QStringLiteral("sub"));
    QString path = folder + QStringLiteral("/out.txt");
    const QByteArray old("the previous file");
    QVERIFY(writeBytes(path, old));
    const QByteArray bytes(1 << 20, 'n');

    std::optional<QString> error;
    if (how == QLatin1String("missing folder")) {
        path = dir.filePath(QStringLiteral("none/out.txt"));
        error = saveWholeFile(path, bytes);
        QVERIFY(!QFileInfo::exists(path));
    } else if (how == QLatin1String("folder")) {
        error = saveWholeFile(folder + QStringLiteral("/out.txt.d"), bytes);
        QVERIFY(QFileInfo(folder + QStringLiteral("/out.txt.d")).isDir());
    } else if (how == QLatin1String("read-only")) {
        const ReadOnlyFolder locked(folder);
        // A superuser may write whatever the folder's mode says; the save would then succeed, so
        // the row proves nothing and is skipped.
        if (!locked.holds())
            QSKIP("this user can write into read-only folders");
        error = saveWholeFile(path, bytes);
    } else {
        // Also the branch for a row name not compared above. The text is 1048576 bytes against a
        // limit of 4096, and the named guard lives to the end of the branch, so it covers the
        // whole save.
        const FileSizeLimit limit(4096);
        QVERIFY(limit.ok());
        error = saveWholeFile(path, bytes);
    }
    QVERIFY(error.has_value());
    QVERIFY(!error->isEmpty());
    // QIODevice gives this text when no reason was set, so seeing it would mean the real cause got
    // lost on the way.
    QVERIFY2(*error != QLatin1String("Unknown error"), qPrintable(*error));
    if (!reason.isEmpty())
        QCOMPARE(*error, reason);
    // Built from folder and not from path, because one row has pointed path at a folder that does
    // not exist.
    QCOMPARE(readBytes(folder + QStringLiteral("/out.txt")), old);
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"out.txt"});
}

void TestSaveFile::streamedPiecesStopAtFirstFailure()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    QVERIFY(writeBytes(path, "old"));
    SaveFile file(path);
    QVERIFY(file.open());
    QVERIFY(file.write("a"));
    {
        const FileSizeLimit limit(1024);
        QVERIFY(limit.ok());
        // Each piece is 65536 bytes, far past the limit. Watching failed() instead of the first
        // write allows for buffering that puts the failure off to a later piece.
        for (int i = 0; i < 100 && !file.failed(); ++i)
            file.write(QByteArray(64 << 10, 'b'));
    }
    QVERIFY(file.failed());
    // The limit's guard is gone by now, yet one failed piece spoils the file: later writes and the
    // commit are refused, and errorString() still gives the first cause.
    QVERIFY(!file.write("c"));
    QVERIFY(!file.commit());
    QCOMPARE(file.errorString(), QStringLiteral("File too large"));
    QCOMPARE(readBytes(path), QByteArray("old"));
}

void TestSaveFile::specialTargets_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("refuseLinks");
    QTest::addColumn<bool>("written");
    QTest::newRow("pipe") << "fifo" << false << false;
    QTest::newRow("folder") << "dir" << false << false;
    QTest::newRow("link to a file, written through") << "link" << false << true;
    QTest::newRow("link where links are refused") << "link" << true << false;
    QTest::newRow("link to nothing") << "dangling" << false << false;
    QTest::newRow("link to a pipe") << "fifolink" << false << false;
}

// A target that is not a regular file is named and left as it is; a link
// the user named reaches its file and stays a link.
void TestSaveFile::specialTargets()
{
    QFETCH(QString, kind);
    QFETCH(bool, refuseLinks);
    QFETCH(bool, written);
    QTemporaryDir dir;
    const QString target = dir.filePath("target");
    const QString aside = dir.filePath("aside");
    QVERIFY(writeBytes(aside, "old\n"));
    // Nobody reads from the pipes made here. A plain blocking open for writing would wait for a
    // reader, so a save that opened one that way would hang the test.
    if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
    else if (kind == "dir")
        QVERIFY(QDir().mkdir(target));
    else if (kind == "link")
        QVERIFY(QFile::link(aside, target));
    else if (kind == "dangling")
        QVERIFY(QFile::link(dir.filePath("nothing"), target));
    else if (kind == "fifolink") {
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("pipe")).constData(), 0600), 0);
        QVERIFY(QFile::link(dir.filePath("pipe"), target));
    }
    const QFileInfo before(target);
    const auto error =
        saveWholeFile(target, "new\n", refuseLinks ? SaveFile::Links::Refuse : SaveFile::Links::WriteThrough);
    QCOMPARE(!error.has_value(), written);
    const QFileInfo after(target);
    QCOMPARE(after.isSymLink(), before.isSymLink());
    QCOMPARE(after.isDir(), before.isDir());
    QCOMPARE(after.isFile(), before.isFile());
    QCOMPARE(readBytes(aside), written ? QByteArray("new\n") : QByteArray("old\n"));
    // System brings in pipes and broken links, Hidden the dot names. The target's own name has no
    // dot behind it, so only a leftover such as "target.x" would be counted.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden).filter("target.").size(),
             0);
}

void TestSaveFile::readsOnlyRegularFilesWithinCap()
{
    QTemporaryDir dir;
    const QString pipe = dir.filePath("pipe");
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QString why;
    // Would block for ever if the pipe were opened as a file.
    QVERIFY(!readRegularFile(pipe, 100, &why));
    QCOMPARE(why, QStringLiteral("not a regular file"));
    QVERIFY(!readRegularFile(QStringLiteral("/dev/zero"), 100, &why));
    QVERIFY(!readRegularFile(dir.path(), 100, &why));
    const QString file = dir.filePath("file");
    QVERIFY(writeBytes(file, QByteArray(101, 'x')));
    // The cap is inclusive: 101 bytes are refused at 100 and read whole at 101.
    QVERIFY(!readRegularFile(file, 100, &why));
    QVERIFY2(why.contains("100"), qPrintable(why));
    QCOMPARE(readRegularFile(file, 101).value_or(QByteArray()), QByteArray(101, 'x'));
    QVERIFY(QFile::link(file, dir.filePath("link")));
    QCOMPARE(readRegularFile(dir.filePath("link"), 101).value_or(QByteArray()).size(), 101);
    // Control characters come out as visible escapes. In the input literal the hex escape ends at
    // "[", which is no hex digit.
    QCOMPARE(shownText(QStringLiteral("a\x1b[2Jb\n\tc")), QStringLiteral("a\\x1b[2Jb\\n\\tc"));
}

QTEST_GUILESS_MAIN(TestSaveFile)
#include "tst_savefile.moc"
