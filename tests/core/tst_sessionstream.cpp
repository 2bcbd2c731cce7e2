// The list and the saved session made line by line must be those of the parse.
#include "parserrules.h"
#include "session/commandsettings.h"
#include "session/sessionparser.h"
#include "session/sessionstream.h"
#include "session/sessionwriter.h"
#include "study/looper.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Both sides start from the same bytes: one goes through parseSession, the other through
// SessionText or a device, and the outputs are compared as text. A new parser rule is covered once
// a row in the data function exercises it, since the parse supplies the expected result.
class TestSessionStream : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameAsTheParse_data();
    void sameAsTheParse();
    void saveFailsWithoutFolder();
};

void TestSessionStream::sameAsTheParse_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("no commands") << QByteArray("$ comment\nvie fit\n\n");
    QTest::newRow("plain") << QByteArray("rea ses a.ses\ncol set r g\nvie fit;rea ses b.ses\n");
    QTest::newRow("keys of one line out of command order")
        << QByteArray("rea ses z.ses;col set 1 2;crv axis x 1 2 3 4 5 6 7;neg 5 k\n");
    QTest::newRow("same command twice") << QByteArray("rea ses a.ses;rea ses b.ses\n");
    QTest::newRow("two checks") << QByteArray("two a x y;two q b z w\n");
    QTest::newRow("overflow") << QByteArray("ovf x 1 2\n");
    QTest::newRow("bye lines") << QByteArray("rea ses a.ses\nrea ses b.ses;BYE\nrea ses c.ses\n");
    QTest::newRow("dollar command") << QByteArray(" $rea ses a\n$rea ses b\n");
    QTest::newRow("markers and braces") << QByteArray("rea ses ~1~\nrea ses {x}.ses\nall w ~2~ ~1~ x\n");
    QTest::newRow("quotes") << QByteArray("rea ses 'a  b.ses'\nrea ses \"x\n");
    // Forty values on a single command, so one line yields far more values than the other rows do.
    QTest::newRow("many values") << QByteArray("all w ") + QByteArray("v ").repeated(40) + "\n";
    QTest::newRow("CRLF, no last line feed") << QByteArray("rea ses a.ses\r\nvie fit\r\nrea ses b.ses");
    QTest::newRow("not ASCII") << QByteArray("rea ses \xc3\xa9t\xc3\xa9.ses\n$ \xe2\x82\xac\n");
    // Tags grow to six digits past line 99999, and "100000" sorts before "99999".
    QByteArray long_;
    for (int i = 1; i <= 100010; ++i)
        long_ += i > 99990 ? "rea ses f" + QByteArray::number(i) + ".ses\n" : QByteArray("vie fit\n");
    QTest::newRow("past line 99999") << long_;
}

void TestSessionStream::sameAsTheParse()
{
    QFETCH(QByteArray, bytes);
    const CommandSettings settings = parserTestSettings();
    const Session session = parseSession(QStringLiteral("/s.ses"), sessionLinesFromBytes(bytes), settings);
    const SessionText text(bytes);

    // The reference goes parse, rows, loop table, CSV. It is built once and serves both the
    // in-memory listing and the three device readings below.
    const QString expected = loopTableCsv(loopTableFor(buildTableRows(session, settings.commandWords())));
    QString listed;
    // Only the joined text counts; where one chunk ends and the next begins is left open.
    writeSessionTableCsv(text, settings, [&listed](const QString &chunk) { listed += chunk; });
    QCOMPARE(listed, expected);
    // Read in pieces: lines, and CR LF pairs, cut where the pieces end.
    for (const qint64 pieceSize : {1, 7, 1024 * 1024}) {
        QBuffer device(&bytes);
        QVERIFY(device.open(QIODevice::ReadOnly));
        // The callback appends, so the listing of the previous round has to go first.
        listed.clear();
        QVERIFY(writeSessionTableCsv(
            device, settings, [&listed](const QString &chunk) { listed += chunk; }, pieceSize));
        QCOMPARE(listed, expected);
    }

    QStringList saved;
    forEachSessionFileLine(text, settings, [&saved](const QString &line) { saved.append(line); });
    QCOMPARE(saved, sessionFileLines(session));

    QTemporaryDir dir;
    const QString streamed = dir.filePath("streamed.ses");
    const QString whole = dir.filePath("whole.ses");
    QVERIFY(writeSessionFile(streamed, text, settings));
    QVERIFY(writeSessionFile(whole, session));
    QFile a(streamed);
    QFile b(whole);
    // Opened without the Text flag, so line endings are compared byte for byte as well.
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    QCOMPARE(a.readAll(), b.readAll());
}

void TestSessionStream::saveFailsWithoutFolder()
{
    // QTemporaryDir creates only its own folder, so the three levels below it do not exist and the
    // target cannot be created.
    QTemporaryDir dir;
    const SessionWriteResult result = writeSessionFile(dir.filePath("no/such/folder/out.ses"),
                                                       SessionText("rea ses a.ses\n"), parserTestSettings());
    QVERIFY(!result);
    QVERIFY(!result.error.isEmpty());
}

QTEST_GUILESS_MAIN(TestSessionStream)
#include "tst_sessionstream.moc"
