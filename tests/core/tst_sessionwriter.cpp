/*
 * Parses small sessions, writes them to a temporary folder and compares the bytes on disk with
 * what each source line should become. One group of tests covers successful writes: the text of
 * each line, reading back, and the running line count given to the callback. The other makes the
 * write fail and checks that the file already there keeps its content. The command rules in
 * settingsXml decide which words become values, so the expected texts depend on them.
 */
#include "session/commandsettings.h"
#include "session/sessionparser.h"
#include "session/sessionwriter.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// rea: "rea ses FILE"; ani: two values; ovf: a name position past any line.
const char *settingsXml = R"(<setting><CMD>
    <ENTRY cmd="rea"><CHECK checkvalue="ses" checkindex="2" varname="2" varvalue="3"/></ENTRY>
    <ENTRY cmd="ani"><CHECK checkvalue="sta" checkindex="2" varname="2" varvalue="3-4"/></ENTRY>
    <ENTRY cmd="vie"><CHECK checkvalue="zoo" checkindex="2" varname="2" varvalue="3"/></ENTRY>
    <ENTRY cmd="ovf"><CHECK checkvalue="x" checkindex="2" varname="20" varvalue="3"/></ENTRY>
</CMD></setting>)";

// Takes the text as lines without going through a file. A final line feed leaves one empty piece
// after the split, which is dropped: "a\nb\n" gives a, b. Empty text also splits into one empty
// piece, so constLast always has an element and the result is a session of no lines.
Session parse(const QByteArray &text)
{
    QStringList lines = QString::fromUtf8(text).split(u'\n');
    if (lines.constLast().isEmpty())
        lines.removeLast();
    return parseSession(QStringLiteral("/s.ses"), lines, parseCommandSettings(settingsXml));
}

// The marker keeps a file that cannot be opened apart from an empty one; without it the "empty
// session" row would pass with no file written.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

class TestSessionWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesEachLineWithItsOwnValues_data();
    void writesEachLineWithItsOwnValues();
    void readsBackAsWritten();
    void countsEveryLine();
    void failedWriteKeepsEarlierFile_data();
    void failedWriteKeepsEarlierFile();
    void directoryGoneWhileWritingKeepsEarlierFile();
};

void TestSessionWriter::writesEachLineWithItsOwnValues_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("two values on line 3")
        << QByteArray("a\nb\nani sta 10 20\nd\ne\n") << QByteArray("a\nb\nani sta 10 20\nd\ne\n");
    QTest::newRow("lines without variables as read")
        << QByteArray("$ comment ~1~\n\n  spaced   out  \nxcm\tvie clo\nrea ses {VA4DIR}/x.ses\n")
        << QByteArray("$ comment ~1~\n\n  spaced   out  \nxcm\tvie clo\nrea ses {VA4DIR}/x.ses\n");
    QTest::newRow("two keys on one line") << QByteArray("rea ses a.ses;vie zoo 2\nrea ses b.ses\n")
                                          << QByteArray("rea ses a.ses;vie zoo 2\nrea ses b.ses\n");
    QTest::newRow("after a dropped bye line")
        << QByteArray("rea ses a.ses\nbye\nrea ses b.ses\nani sta 1 9\n")
        << QByteArray("rea ses a.ses\nrea ses b.ses\nani sta 1 9\n");
    // The rule asks for word 20 of a command with three words; the line has to come out unchanged
    // and the next one must still get its own value.
    QTest::newRow("overflowed command as read")
        << QByteArray("ovf x v\nrea ses a.ses\n") << QByteArray("ovf x v\nrea ses a.ses\n");
    QTest::newRow("line feeds only") << QByteArray("rea ses a.ses\r\nx\r\n")
                                     << QByteArray("rea ses a.ses\nx\n");
    QTest::newRow("blanks folded in a command")
        << QByteArray("rea   ses  a.ses\n") << QByteArray("rea ses a.ses\n");
    QTest::newRow("empty session") << QByteArray() << QByteArray();
}

void TestSessionWriter::writesEachLineWithItsOwnValues()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, written);
    QTemporaryDir dir;
    // Read the way a loaded file is read, so carriage returns go as they do there.
    const QString in = dir.filePath(QStringLiteral("in.ses"));
    QFile file(in);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(source);
    // Closing flushes the bytes; readSessionLines opens the file anew by its path and could
    // otherwise find it empty.
    file.close();
    const Session session = parseSession(in, readSessionLines(in), parseCommandSettings(settingsXml));
    const QString out = dir.filePath(QStringLiteral("out.ses"));
    const SessionWriteResult result = writeSessionFile(out, session);
    QVERIFY(result);
    QVERIFY(result.error.isEmpty());
    QCOMPARE(readAll(out), written);
}

void TestSessionWriter::readsBackAsWritten()
{
    // Non-ASCII text survives the local 8-bit round trip with the reader.
    const Session session = parse("rea ses d\xC3\xA9j\xC3\xA0.ses\n$ \xC3\xBC\n");
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.ses"));
    QVERIFY(writeSessionFile(out, session));
    QCOMPARE(readSessionLines(out), sessionFileLines(session));
    // The comparison above would also hold if writer and sessionFileLines garbled the accents
    // alike, so the first line is checked against a literal.
    QCOMPARE(readSessionLines(out).constFirst(), QStringLiteral("rea ses d\u00e9j\u00e0.ses"));
}

void TestSessionWriter::countsEveryLine()
{
    // Four lines go in and bye is dropped, so the callback reports 1, 2, 3: a running total of
    // lines written, not source line numbers.
    const Session session = parse("a\nrea ses a.ses\nbye\nc\n");
    QTemporaryDir dir;
    QList<int> counted;
    QVERIFY(writeSessionFile(dir.filePath(QStringLiteral("out.ses")), session,
                             [&counted](int lines) { counted.append(lines); }));
    QCOMPARE(counted, (QList<int>{1, 2, 3}));
}

// Each target is unwritable for a different reason: a folder that does not exist, a path leading
// through a plain file, a name taken by a folder that is not empty, and a folder without write
// permission.
void TestSessionWriter::failedWriteKeepsEarlierFile_data()
{
    QTest::addColumn<QString>("target"); // relative to the test folder
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::newRow("missing folder") << "missing/out.ses" << false;
    QTest::newRow("folder is a file") << "earlier.ses/out.ses" << false;
    QTest::newRow("target is a folder") << "folder.ses" << false;
    QTest::newRow("read-only folder") << "locked/earlier.ses" << true;
}

void TestSessionWriter::failedWriteKeepsEarlierFile()
{
    QFETCH(QString, target);
    QFETCH(bool, readOnlyFolder);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("folder.ses/inside")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("locked")));
    const QByteArray earlier("earlier content\n");
    // Each QFile closes at the end of its turn, so both earlier files are complete on disk before
    // the write is tried.
    for (const QString &name : {QStringLiteral("earlier.ses"), QStringLiteral("locked/earlier.ses")}) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(earlier);
    }
    // Declared outside the block because the checks need it after the guard is gone.
    SessionWriteResult result;
    {
        // The optional holds a guard only for the read-only row. It is destroyed at the end of the
        // block, before the files are read back and before the temporary folder is removed.
        std::optional<ReadOnlyFolder> locked;
        if (readOnlyFolder) {
            locked.emplace(dir.filePath(QStringLiteral("locked")));
            // Some users may write regardless of folder permissions; for them the failure cannot
            // be provoked, so the row is skipped instead of reported as failed.
            if (!locked->holds())
                QSKIP("this user can write into read-only folders");
        }
        result = writeSessionFile(dir.filePath(target), parse("rea ses new.ses\n"));
    }
    QVERIFY(!result);
    QVERIFY(!result.error.isEmpty());
    QCOMPARE(readAll(dir.filePath(QStringLiteral("earlier.ses"))), earlier);
    QCOMPARE(readAll(dir.filePath(QStringLiteral("locked/earlier.ses"))), earlier);
    // The folder inside folder.ses shows that the target was neither replaced nor emptied.
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("folder.ses/inside"))).isDir());
}

void TestSessionWriter::directoryGoneWhileWritingKeepsEarlierFile()
{
    // The folder is moved away half-way, as when a share drops: the earlier
    // file must come through untouched, not half-overwritten.
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("share")));
    const QString target = dir.filePath(QStringLiteral("share/out.ses"));
    QFile file(target);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("earlier content\n");
    file.close();

    bool moved = false;
    // The session has two lines, so a count of 1 means the write has begun but is not complete.
    // Later calls leave the folder alone, as a second rename would fail and reset the flag.
    const SessionWriteResult result = writeSessionFile(target, parse("rea ses a.ses\nx\n"), [&](int lines) {
        if (lines == 1)
            moved = QDir(dir.path()).rename(QStringLiteral("share"), QStringLiteral("moved"));
    });
    // Where the system refuses to rename a folder holding an open file, nothing was disturbed and
    // the write may well succeed.
    if (!moved)
        QSKIP("the folder cannot be moved while a file in it is open");
    QVERIFY(!result);
    // The earlier file travelled with its folder, so it is looked for under the new name.
    QCOMPARE(readAll(dir.filePath(QStringLiteral("moved/out.ses"))), QByteArray("earlier content\n"));
    // The writer must not bring the old path back to life to finish its work.
    QVERIFY(!QFileInfo::exists(target));
}

QTEST_GUILESS_MAIN(TestSessionWriter)
#include "tst_sessionwriter.moc"
