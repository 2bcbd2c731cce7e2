#include "guistatefile.h"
#include "testenvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

namespace {

struct Result
{
    int status = -1;
    QByteArray out;
    QByteArray err;
};

Result runBatch(const QStringList &arguments,
                const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/quenlor-batch"), arguments);
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

QString write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(bytes);
    return path;
}

} // namespace

class TestBatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_profile = std::make_unique<TestProfile>(); }
    void cleanup() { m_profile.reset(); }
    void list();
    void listWithoutVariables();
    void loops_data();
    void loops();
    void usageErrors_data();
    void usageErrors();
    void runErrors_data();
    void runErrors();
    void saveSession();
    void readingLeavesSettingsAlone_data();
    void readingLeavesSettingsAlone();

private:
    std::unique_ptr<TestProfile> m_profile;
    QString session(const QByteArray &text = "rea ses a.ses\nx\nrea ses \"b,c.ses\"\n")
    {
        return write(m_profile->filePath(QStringLiteral("case.ses")), text);
    }
};

void TestBatch::list()
{
    const Result r = runBatch({QStringLiteral("--list"), session()});
    QCOMPARE(r.status, 0);
    QCOMPARE(r.out, QByteArray("Variable,Loop 1\n1. ses,a.ses\n2. ses,\"\"\"b,c.ses\"\"\"\n"));
}

void TestBatch::listWithoutVariables()
{
    const Result r = runBatch({QStringLiteral("--list"), session("opt x\n")});
    QCOMPARE(r.status, 0);
    QVERIFY(r.out.startsWith("Variable,Loop 1\n,** Warning No command was found in the File\n"));
    QCOMPARE(r.out.count('\n'), 4);
}

void TestBatch::loops_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("edit one cell")
        << QByteArray("Variable,Loop 1\n1. ses,z.ses\n2. ses,\"\"\"b,c.ses\"\"\"\n")
        << QByteArray("Variable,Loop 1\n1. ses,z.ses\n2. ses,\"\"\"b,c.ses\"\"\"\n");
    QTest::newRow("more loops, quoted, CRLF")
        << QByteArray("Variable,Loop 1,Loop 2\r\n1. ses,a,\"x\ny\"\r\n2. ses,b,\"q\"\"\"\r\n")
        << QByteArray("Variable,Loop 1,Loop 2\n1. ses,a,\"x\ny\"\n2. ses,b,\"q\"\"\"\n");
    QTest::newRow("surplus records") << QByteArray("V,L1\n1,a\n2,b\n3,c\n4,d\n")
                                     << QByteArray("Variable,Loop 1\n1. ses,a\n2. ses,b\n");
}

void TestBatch::loops()
{
    QFETCH(QByteArray, csv);
    QFETCH(QByteArray, expected);
    const QString loops = write(m_profile->filePath(QStringLiteral("loops.csv")), csv);
    const Result r = runBatch({QStringLiteral("--list"), QStringLiteral("--loops"), loops, session()});
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.status, 0);
    QCOMPARE(r.out, expected);
}

void TestBatch::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("loops");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("no file") << QStringList{"--list"} << QByteArray() << 2 << QByteArray("no FILE given");
    QTest::newRow("unknown option") << QStringList{"--bogus", "SESSION"} << QByteArray() << 2
                                    << QByteArray("bogus");
    QTest::newRow("wrong ending") << QStringList{"--list", "case.txt"} << QByteArray() << 2
                                  << QByteArray("case.txt");
    QTest::newRow("missing file") << QStringList{"--list", "missing.ses"} << QByteArray() << 1
                                  << QByteArray("missing.ses");
    QTest::newRow("field count") << QStringList{"--list", "--loops", "LOOPS", "SESSION"}
                                 << QByteArray("V,L1\n1,a\n2,b,c\n") << 2 << QByteArray("line 3");
    QTest::newRow("open quote") << QStringList{"--list", "--loops", "LOOPS", "SESSION"}
                                << QByteArray("V,L1\n1,\"a\n") << 2 << QByteArray("never closed");
    QTest::newRow("fewer records than rows")
        << QStringList{"--list", "--loops", "LOOPS", "SESSION"}
        << QByteArray("Variable,Loop 1,Loop 2\n1. ses,a,b\n") << 2 << QByteArray("1 records for the 2 rows");
    QTest::newRow("missing loops file") << QStringList{"--list", "--loops", "nothere.csv", "SESSION"}
                                        << QByteArray() << 2 << QByteArray("nothere.csv");
}

void TestBatch::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, loops);
    QFETCH(int, status);
    QFETCH(QByteArray, message);
    const QString sessionPath = session();
    const QString loopsPath = write(m_profile->filePath(QStringLiteral("loops.csv")), loops);
    for (QString &a : arguments) {
        if (a == QLatin1String("SESSION"))
            a = sessionPath;
        else if (a == QLatin1String("LOOPS"))
            a = loopsPath;
        else if (!a.startsWith(QLatin1String("--")))
            a = m_profile->filePath(a);
    }
    const Result r = runBatch(arguments);
    QCOMPARE(r.status, status);
    QVERIFY2(r.err.contains(message), r.err.constData());
    QCOMPARE(r.err.count('\n'), 1);
    QVERIFY(r.out.isEmpty());
}

void TestBatch::runErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("standalone without --exe") << QStringList{"SESSION"} << 2 << QByteArray("--exe");
    QTest::newRow("missing executable")
        << QStringList{"--exe", "DIR/none", "SESSION"} << 1 << QByteArray("/none does not exist");
    QTest::newRow("quote in a run directory")
        << QStringList{"--print", "--dir", "DIR/it's", "SESSION"} << 1 << QByteArray("it's");
    QTest::newRow("line break in a run directory")
        << QStringList{"--exe", "DIR/none", "--dir", "DIR/a\nb", "SESSION"} << 1 << QByteArray("a\\nb");
    QTest::newRow("damaged state file")
        << QStringList{"--print", "DIR/broken.sesb"} << 1 << QByteArray("broken.sesb");
    QTest::newRow("linked session missing")
        << QStringList{"--print", "DIR/link.qxml"} << 1 << QByteArray("gone.ses");
    QTest::newRow("state file without FILE")
        << QStringList{"--print", "DIR/nofile.qxml"} << 1 << QByteArray("no FILE");
}

void TestBatch::runErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, message);
    const QString sessionPath = session();
    write(m_profile->filePath(QStringLiteral("broken.sesb")), QByteArray("\xff\xff\xff\xffnot zlib"));
    GuiState link;
    link.hasFile = true;
    link.fileType = QStringLiteral("Link");
    link.fileName = m_profile->filePath(QStringLiteral("gone.ses"));
    write(m_profile->filePath(QStringLiteral("link.qxml")), guiStateToXml(link));
    write(m_profile->filePath(QStringLiteral("nofile.qxml")), "<?xml version=\"1.0\"?><QNLG><GUI/></QNLG>");
    for (QString &a : arguments) {
        a.replace(QStringLiteral("SESSION"), sessionPath);
        a.replace(QStringLiteral("DIR"), m_profile->path());
        a.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("GNS_APPLICATION"));
    const Result r = runBatch(arguments, env);
    QCOMPARE(r.status, status);
    QVERIFY2(r.err.contains(message), r.err.constData());
    QCOMPARE(r.err.count('\n'), 1);
    QVERIFY(r.out.isEmpty());
}

void TestBatch::saveSession()
{
    const QString out = m_profile->filePath(QStringLiteral("out"));
    const Result r =
        runBatch({QStringLiteral("--save-session"), out, session("rea  ses a.ses;x\nplain  line\n")});
    QCOMPARE(r.status, 0);
    // As Save Session File writes it: no suffix added, the command part as parsed, other text as read.
    QCOMPARE(QFile(out).size() > 0, true);
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("rea ses a.ses;x\nplain  line\n"));
}

void TestBatch::readingLeavesSettingsAlone_data()
{
    QTest::addColumn<QString>("option");
    QTest::newRow("list") << QStringLiteral("--list");
    QTest::newRow("print") << QStringLiteral("--print");
}

void TestBatch::readingLeavesSettingsAlone()
{
    QFETCH(QString, option);
    const Result r = runBatch({option, session()});
    QCOMPARE(r.status, 0);
    QVERIFY(!r.out.isEmpty());
    QVERIFY(!QFileInfo::exists(m_profile->settingsDir()));
}

QTEST_GUILESS_MAIN(TestBatch)
#include "tst_batch.moc"
