#include "batchprocess.h"
#include "testfiles.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Outcome = BatchOutcome;

// The cells of --list CSV by row label (no quoted fields in these tables).
QHash<QByteArray, QList<QByteArray>> listRows(const QByteArray &csv)
{
    QHash<QByteArray, QList<QByteArray>> rows;
    for (const QByteArray &line : csv.trimmed().split('\n')) {
        QList<QByteArray> cells = line.split(',');
        const QByteArray label = cells.takeFirst();
        rows.insert(label, cells);
    }
    return rows;
}

} // namespace

// quenlor-batch --propose over runs of the model stand-in.
class TestOptimiseRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void proposeAddsNewLoopsAfterTheRuns();
    void badInputIsRefused_data();
    void badInputIsRefused();
    void everyJobFailingEndsWithAMessage();

private:
    QTemporaryDir m_dir;
    QString m_runFolder;

    QStringList settings() const { return {"--settings", QStringLiteral(MODEL_SETTINGS_PATH)}; }
    QStringList rows() const
    {
        return {"--vary", "x1=-5.000:10.000", "--vary", "x2=0.000:15.000", "--vary", "txt=out/{loop:03}.txt"};
    }

    Outcome batch(const QStringList &arguments) const
    {
        return runBatch(QStringLiteral(BATCH_PATH), m_dir.path(), arguments);
    }
};

void TestOptimiseRun::initTestCase()
{
    QVERIFY(writeBytes(m_dir.filePath("branin.ses"), "set x1 0\nset x2 0\nmod branin\nwri txt out.txt\n"));
    m_runFolder = m_dir.filePath("run");
    const Outcome run =
        batch(settings() + QStringList{"--lhs", "6"} + rows() +
              QStringList{"--response", "y=txt", "--exe", QStringLiteral(MODEL_PATH), "--run-jobs",
                          "--jobs-dir", m_runFolder, m_dir.filePath("branin.ses")});
    QVERIFY2(run.status == 0, run.err.constData());
}

void TestOptimiseRun::proposeAddsNewLoopsAfterTheRuns()
{
    const Outcome listed = batch(settings() + QStringList{"--list", m_runFolder});
    QVERIFY2(listed.status == 0, listed.err.constData());
    const Outcome proposed = batch(settings() + QStringList{"--propose", "3", "--minimize", "y"} + rows() +
                                   QStringList{m_runFolder});
    QVERIFY2(proposed.status == 0, proposed.err.constData());
    QVERIFY2(
        QRegularExpression("best so far: loop [1-6] \\(1\\. x1=-?[0-9.]+, 2\\. x2=[0-9.]+\\): y = [0-9.]+\n")
            .match(QString::fromUtf8(proposed.err))
            .hasMatch(),
        proposed.err.constData());
    const auto before = listRows(listed.out);
    const auto after = listRows(proposed.out);
    QCOMPARE(after.value("Variable").size(), 9);
    QSet<QByteArray> seen;
    for (int l = 0; l < 9; ++l) {
        const QByteArray x1 = after.value("1. x1").value(l);
        const QByteArray x2 = after.value("2. x2").value(l);
        if (l < 6) {
            QCOMPARE(x1, before.value("1. x1").value(l));
            QCOMPARE(x2, before.value("2. x2").value(l));
        } else {
            QVERIFY2(QRegularExpression("^-?\\d+\\.\\d{3}$").match(QString::fromUtf8(x1)).hasMatch(),
                     x1.constData());
            QVERIFY(x1.toDouble() >= -5 && x1.toDouble() <= 10);
            QVERIFY(x2.toDouble() >= 0 && x2.toDouble() <= 15);
        }
        const QByteArray point = x1 + ',' + x2;
        QVERIFY2(!seen.contains(point), point.constData());
        seen.insert(point);
        QCOMPARE(after.value("3. txt").value(l), QString::asprintf("out/%03d.txt", l + 1).toUtf8());
    }
    // The same run and seed, the same proposals.
    QCOMPARE(batch(settings() + QStringList{"--propose", "3", "--minimize", "y"} + rows() +
                   QStringList{m_runFolder})
                 .out,
             proposed.out);
}

void TestOptimiseRun::badInputIsRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("onSession");
    const QStringList x2 = {"--vary", "x2=0.000:15.000"};
    QTest::newRow("undefined response") << (QStringList{"--propose", "2", "--minimize", "peak"} + rows()) << 2
                                        << "no response is named \"peak\"" << false;
    QTest::newRow("not an interval")
        << (QStringList{"--propose", "2", "--minimize", "y", "--vary", "x1=log:-1:5"} + x2) << 2
        << "--vary 1. x1: \"log:-1:5\" is not an interval LO:HI, log:LO:HI or a list" << false;
    QTest::newRow("unknown row") << (QStringList{"--propose", "2", "--minimize", "y", "--vary", "x9=0:1"})
                                 << 2 << "--vary: no row is named \"x9\"" << false;
    QTest::newRow("no rows") << QStringList{"--propose", "2", "--minimize", "y"} << 2
                             << "--propose needs the rows it moves" << false;
    QTest::newRow("no direction") << (QStringList{"--propose", "2"} + rows()) << 2
                                  << "--propose needs one of --minimize NAME and --maximize NAME" << false;
    QTest::newRow("both directions") << (QStringList{"--propose", "2", "--minimize", "y", "--maximize", "y"} +
                                         rows())
                                     << 2 << "--propose needs one of --minimize NAME and --maximize NAME"
                                     << false;
    QTest::newRow("no count") << (QStringList{"--propose", "0", "--minimize", "y"} + rows()) << 2
                              << "--propose takes a number of loops from 1, not \"0\"" << false;
    QTest::newRow("with another mode")
        << (QStringList{"--propose", "2", "--minimize", "y", "--list"} + rows()) << 2
        << "--list and --propose cannot go together" << false;
    QTest::newRow("a session, not a run") << (QStringList{"--propose", "2", "--minimize", "y"} + rows()) << 2
                                          << "--propose takes a run folder as FILE" << true;
}

void TestOptimiseRun::badInputIsRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(bool, onSession);
    const Outcome result =
        batch(settings() + arguments + QStringList{onSession ? m_dir.filePath("branin.ses") : m_runFolder});
    QCOMPARE(result.status, status);
    QVERIFY2(result.err.contains(message.toUtf8()), result.err.constData());
    QVERIFY(result.out.isEmpty());
}

void TestOptimiseRun::everyJobFailingEndsWithAMessage()
{
    QVERIFY(
        writeBytes(m_dir.filePath("broken.ses"), "set x1 0\nset x2 0\nstandin exit 3\nwri txt out.txt\n"));
    const QString folder = m_dir.filePath("broken");
    const Outcome run = batch(settings() + QStringList{"--lhs", "3"} + rows() +
                              QStringList{"--response", "y=txt", "--exe", QStringLiteral(MODEL_PATH),
                                          "--run-jobs", "--jobs-dir", folder, m_dir.filePath("broken.ses")});
    QCOMPARE(run.status, 1);
    const Outcome proposed =
        batch(settings() + QStringList{"--propose", "2", "--minimize", "y"} + rows() + QStringList{folder});
    QCOMPARE(proposed.status, 1);
    QVERIFY2(proposed.err.contains("No job gave a value of the response: nothing to propose from."),
             proposed.err.constData());
    QVERIFY(proposed.out.isEmpty());
}

QTEST_GUILESS_MAIN(TestOptimiseRun)
#include "tst_optimiserun.moc"
