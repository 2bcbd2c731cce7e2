#include "savefile.h"
#include "testfiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class TestSaveFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesWhole_data();
    void writesWhole();
    void failureKeepsOldFile_data();
    void failureKeepsOldFile();
    void streamedPiecesStopAtFirstFailure();
};

void TestSaveFile::writesWhole_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("existing");
    QTest::newRow("new file") << QByteArray("one\ntwo\n") << false;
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
        if (!locked.holds())
            QSKIP("this user can write into read-only folders");
        error = saveWholeFile(path, bytes);
    } else {
        const FileSizeLimit limit(4096);
        QVERIFY(limit.ok());
        error = saveWholeFile(path, bytes);
    }
    QVERIFY(error.has_value());
    QVERIFY(!error->isEmpty());
    QVERIFY2(*error != QLatin1String("Unknown error"), qPrintable(*error));
    if (!reason.isEmpty())
        QCOMPARE(*error, reason);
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
        for (int i = 0; i < 100 && !file.failed(); ++i)
            file.write(QByteArray(64 << 10, 'b'));
    }
    QVERIFY(file.failed());
    QVERIFY(!file.write("c"));
    QVERIFY(!file.commit());
    QCOMPARE(file.errorString(), QStringLiteral("File too large"));
    QCOMPARE(readBytes(path), QByteArray("old"));
}

QTEST_GUILESS_MAIN(TestSaveFile)
#include "tst_savefile.moc"
