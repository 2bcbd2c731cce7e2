#include "batchprocess.h"
#include "runs/remoterun.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

using Outcome = BatchOutcome;

} // namespace

// quenlor-batch's --response, --table and --sensitivity over a study the
// model stand-in ran through --run-jobs.
class TestFindingsRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void tableHoldsWhatEachJobWrote();
    void sensitivityOfARunFolder();
    void clusterRunFolderIsReadFromItsMirror();
    void badInputIsNamed_data();
    void badInputIsNamed();
    void hostileResultFilesGiveReasons();

private:
    QTemporaryDir m_dir;
    // Set by initTestCase(); Qt Test skips the tests when that function fails, so they can count
    // on a finished study here.
    QString m_runFolder;

    QStringList settings() const { return {"--settings", QStringLiteral(MODEL_SETTINGS_PATH)}; }

    Outcome batch(const QStringList &arguments) const
    {
        return runBatch(QStringLiteral(BATCH_PATH), m_dir.path(), arguments);
    }
};

void TestFindingsRun::initTestCase()
{
    QVERIFY(
        writeFile(m_dir.filePath("ishigami.ses"),
                  "$ The Ishigami function\nset x1 0\nset x2 0\nset x3 0\nmod ishigami\nwri txt out.txt\n"));
    m_runFolder = m_dir.filePath("run");
    const QString pi = QStringLiteral("-3.14159265:3.14159265");
    // 16 base samples over 3 rows give 16 * (3 + 2) = 80 loops. The txt row gives each loop an
    // output file of its own, out/001.txt and on, so that no job writes over another's result.
    const Outcome run =
        batch(settings() + QStringList{"--saltelli", "16", "--vary", "x1=" + pi, "--vary", "x2=" + pi,
                                       "--vary", "x3=" + pi, "--vary", "txt=out/{loop:03}.txt", "--response",
                                       "y=txt", "--exe", QStringLiteral(MODEL_PATH), "--run-jobs",
                                       "--jobs-dir", m_runFolder, m_dir.filePath("ishigami.ses")});
    QVERIFY2(run.status == 0, run.err.constData());
    // No rule was given with y=txt, so this also checks that the default rule is recorded, and
    // that it is last.
    QVERIFY(
        readAll(m_runFolder + "/setup.qxml").contains("<RESPONSE name=\"y\" source=\"txt\" rule=\"last\"/>"));
}

void TestFindingsRun::tableHoldsWhatEachJobWrote()
{
    const Outcome table = batch(settings() + QStringList{"--table", "-", m_runFolder});
    QVERIFY2(table.status == 0, table.err.constData());
    const QList<QByteArray> lines = table.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 1 + 16 * 5);
    QCOMPARE(lines.at(0), QByteArray("directory,loop,1. x1,2. x2,3. x3,4. txt,y,status"));
    for (int l = 1; l < lines.size(); ++l) {
        const QList<QByteArray> fields = lines.at(l).split(',');
        QCOMPARE(fields.size(), 8);
        QCOMPARE(fields.at(1).toInt(), l);
        QCOMPARE(fields.at(5), QString::asprintf("out/%03d.txt", l).toUtf8());
        // The cell must be the file's text as written, not a number read and printed again.
        QCOMPARE(fields.at(6), readAll(m_runFolder + '/' + fields.at(5)).trimmed());
        QCOMPARE(fields.at(7), QByteArray("done"));
        const double x1 = fields.at(2).toDouble();
        const double x2 = fields.at(3).toDouble();
        const double x3 = fields.at(4).toDouble();
        const double y =
            std::sin(x1) + 7 * std::sin(x2) * std::sin(x2) + 0.1 * std::pow(x3, 4) * std::sin(x1);
        // QCOMPARE allows doubles about one part in 10^12, so the x values in the table must carry
        // nearly all their digits for the formula to agree.
        QCOMPARE(fields.at(6).toDouble(), y);
    }
}

void TestFindingsRun::sensitivityOfARunFolder()
{
    const Outcome result = batch(settings() + QStringList{"--sensitivity", "-", m_runFolder});
    QVERIFY2(result.status == 0, result.err.constData());
    const QList<QByteArray> lines = result.out.trimmed().split('\n');
    QCOMPARE(lines.at(0), QByteArray("directory,response,row,measure,value,low,high,method"));
    QCOMPARE(lines.size(), 1 + 3 * 2);
    QVERIFY(lines.at(1).startsWith(",y,1. x1,S1,"));
    QVERIFY(lines.at(1).endsWith(",saltelli-2010"));
    QVERIFY(lines.at(2).startsWith(",y,1. x1,ST,"));
    QVERIFY(lines.at(2).endsWith(",jansen-1999"));
    // Interval widths shrink with the square root of the sample, so half the width takes four
    // times the 16 base samples: 48 more, each worth 5 loops, is 240.
    QVERIFY(result.err.contains("240 more loops (--extend 48) would halve the widest interval"));
}

// The same study as a cluster leaves it once fetched: the jobs' files are in
// the run's mirror only, and one has not come back yet.
void TestFindingsRun::clusterRunFolderIsReadFromItsMirror()
{
    const QString folder = m_dir.filePath("cluster-run");
    const QString remote = QStringLiteral("/scratch/me/cluster-run");
    // The remote path starts with a slash, so it is joined on as it stands and the mirror repeats
    // the remote tree beneath it.
    const QString mirrored = resultsMirror(folder) + remote;
    QDirIterator files(m_runFolder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString relative = QDir(m_runFolder).relativeFilePath(files.next());
        // Result files go to the mirror and the rest, such as setup.qxml, to the run folder, so
        // the values in the table can come from the mirror alone.
        const QString target = (relative.startsWith("out/") ? mirrored : folder) + '/' + relative;
        QVERIFY(QDir().mkpath(QFileInfo(target).path()));
        QVERIFY(QFile::copy(files.filePath(), target));
    }
    RemoteRecord record;
    record.profile.name = "hpc";
    record.profile.destination = "me@login";
    record.profile.remoteBase = "/scratch/me";
    record.remoteFolder = remote;
    record.jobIds = {"4242"};
    // The return value tests false on success.
    QVERIFY(!writeRemoteRecord(folder, record));
    QVERIFY(QFile::remove(mirrored + "/out/005.txt"));
    // Lists job 5's output under its remote path, while the copy in the mirror has just been
    // removed.
    QVERIFY(writeFile(clusterOutputsPath(folder), "5\t" + remote.toUtf8() + "/out/005.txt\n"));

    const Outcome here = batch(settings() + QStringList{"--table", "-", m_runFolder});
    QCOMPARE(here.status, 0);
    // The expected table is the local one with y blanked in loop 5: item 0 is the header, so item
    // 5 is loop 5, and field 6 is y. Splitting without trimming carries the last newline through
    // the join.
    QList<QByteArray> expected = here.out.split('\n');
    QList<QByteArray> fields = expected.at(5).split(',');
    fields[6].clear();
    expected[5] = fields.join(',');
    const Outcome fetched = batch(settings() + QStringList{"--table", "-", folder});
    QCOMPARE(fetched.status, 1);
    QCOMPARE(fetched.out, expected.join('\n'));
    QVERIFY2(fetched.err.contains(
                 QByteArray("y, loop 5: not fetched yet (" + QFile::encodeName(mirrored) + "/out/005.txt)")),
             fetched.err.constData());
}

void TestFindingsRun::badInputIsNamed_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("pattern that does not compile")
        << QStringList{"--response", "y=txt:regex=(a", "--table", "-"} << 2
        << "--response y=txt:regex=(a: response y: the pattern \"(a\" does not compile: missing closing "
           "parenthesis at character 3";
    QTest::newRow("unknown row") << QStringList{"--response", "y=speed", "--table", "-"} << 2
                                 << "--response: response y: no row \"speed\"";
    // Names the session, because the run folder has y recorded and so would have a response to
    // read.
    QTest::newRow("no response") << QStringList{"--table", "-", "ishigami.ses"} << 2
                                 << "no response to read: give --response NAME=SOURCE[:RULE]";
    // Status 1, not 2: the options are well formed and the trouble lies in the result files.
    QTest::newRow("column that does not exist")
        << QStringList{"--response", "y=txt:col=force:max", "--table", "-"} << 1
        << "y, loop 1: no column named \"force\": the table has no header";
    // One row gives N * (1 + 2) loops: N = 3 makes 9, and the powers of two on either side, 2 and
    // 4, make the 6 and 12 offered.
    QTest::newRow("saltelli off a power of two")
        << QStringList{"--saltelli", "3", "--vary", "x1=0:1", "--print"} << 2
        << "A Saltelli study of 1 rows gives N x 3 loops, N a power of two: 9 loops in all is not that; give "
           "6 "
           "or 12.";
    QTest::newRow("table beside another mode")
        << QStringList{"--table", "-", "--print"} << 2 << "--print and --table cannot go together";
}

// The last argument of a row decides its FILE, so a row that names a session must put it last.
void TestFindingsRun::badInputIsNamed()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, message);
    // The run folder unless the case names its own FILE.
    if (!arguments.constLast().endsWith(".ses"))
        arguments.append(m_runFolder);
    const Outcome outcome = batch(settings() + arguments);
    QVERIFY2(outcome.err.contains(message.toUtf8()), outcome.err.constData());
    QCOMPARE(outcome.status, status);
}

void TestFindingsRun::hostileResultFilesGiveReasons()
{
    // A set-up without a record: the files on disk are all there is.
    const QString folder = m_dir.filePath("hostile");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeFile(folder + "/1.txt", "12\n"));
    // The length is given because the zero byte would otherwise end the array after its first
    // character.
    QVERIFY(writeFile(folder + "/2.txt", QByteArray("1\0\2", 3)));
    QVERIFY(writeFile(folder + "/3.txt", "none\n"));
#ifdef Q_OS_UNIX
    // Opening a FIFO for reading normally blocks until something opens it for writing, so the file
    // type has to be looked at before the file is opened.
    QCOMPARE(::mkfifo(QFile::encodeName(folder + "/4.txt").constData(), 0600), 0);
#endif
    QFile huge(folder + "/5.txt");
    // 1 GiB is four times the limit in the message below; resize() sets the length without the
    // test writing the bytes.
    QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(qint64(1) << 30));
    huge.close();
    // 1:6:1 gives six loops for five files, so loop 6 has no result and is listed as not run.
    const Outcome outcome =
        batch(settings() + QStringList{"--vary", "x1=1:6:1", "--response", "y={loop}.txt", "--results-dir",
                                       folder, "--table", "-", m_dir.filePath("ishigami.ses")});
    QCOMPARE(outcome.status, 1);
    const QList<QByteArray> lines = outcome.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 7);
    QVERIFY(lines.at(1).endsWith(",12,done"));
    QVERIFY(lines.at(6).endsWith(",,not run"));
    for (const char *reason : {"y, loop 2: a binary file, not text", "y, loop 3: no number in the file",
                               "y, loop 4: not a regular file", "y, loop 5: larger than 268435456 bytes"})
        QVERIFY2(outcome.err.contains(reason), outcome.err.constData());
}

QTEST_GUILESS_MAIN(TestFindingsRun)
#include "tst_findingsrun.moc"
