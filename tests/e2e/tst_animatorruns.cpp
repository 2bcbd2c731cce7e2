#include "files/recentstore.h"
#include "runs/runengine.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened yields a text with its path, so it cannot pass for an empty
    // file and the failed comparison names it.
    return file.open(QIODevice::ReadOnly) ? file.readAll()
                                          : QByteArray("<missing " + path.toLocal8Bit() + ">");
}

QByteArray lines(const QStringList &list)
{
    QByteArray bytes;
    for (const QString &line : list)
        bytes += line.toLocal8Bit() + '\n';
    return bytes;
}

// Both ends are included: numbered(2, 12) gives the eleven lines L2 to L12.
QStringList numbered(int from, int to)
{
    QStringList list;
    for (int i = from; i <= to; ++i)
        list.append(QStringLiteral("L%1").arg(i));
    return list;
}

} // namespace

// Real runs: the window in one process, the stand-in for Animator in another.
class TestAnimatorRuns : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init before each test. Replacing m_dir deletes the previous directory, so no
    // files carry over from one run to the next.
    void init();
    void hostedRun();
    void standaloneRun();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_settings;
    QString m_session;
    QString m_loops;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Moves the .quenlor settings directory into the temporary one, away from the user's own.
        env.insert("USERPROFILE", m_dir->path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("GNS_APPLICATION");
        return env;
    }
    void finish(QProcess &process)
    {
        QVERIFY2(process.waitForFinished(60000), qPrintable(process.errorString()));
        // The window program exits with 3 once a message or dialog came up, so 0 also means that
        // the run went through without one.
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
                 process.readAllStandardError().constData());
    }
};

void TestAnimatorRuns::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // The path ends with a slash. The commands expected in hostedRun add another, and that double
    // slash is part of the comparison.
    m_settings = m_dir->path() + "/.quenlor/";
    QVERIFY(QDir().mkpath(m_settings));
    // Twelve lines, the first with a variable: two loops make 24 session lines.
    m_session = m_dir->filePath("case.ses");
    QVERIFY(writeBytes(m_session, lines(QStringList{"rea ses first.ses"} + numbered(2, 12))));
    m_loops = m_dir->filePath("loops.txt");
    QVERIFY(writeBytes(m_loops, "one.ses\ntwo.ses\n"));
}

void TestAnimatorRuns::hostedRun()
{
    const QString record = m_dir->filePath("received.txt");
    QProcess standin;
    standin.setProcessEnvironment(environment());
    standin.start(STANDIN_PATH, {"--host", record, RUNNER_PATH, m_session, m_loops});
    finish(standin);

    const QString barrier = "0:wri txt '" + m_settings + "/command_done.info' \"testing\"";
    const QString pause = "rea ses '" + m_settings + "/pause.ses'";
    // A barrier follows every tenth command, and the pause counts as one: first one.ses and L2 to
    // L10, then L11, L12, the pause, two.ses and L2 to L7. The last six commands do not fill a
    // group and get none.
    const QStringList expected = QStringList{"rea ses one.ses"} + numbered(2, 10) + QStringList{barrier} +
                                 numbered(11, 12) + QStringList{pause, "rea ses two.ses"} + numbered(2, 7) +
                                 QStringList{barrier} + numbered(8, 12) + QStringList{pause};
    QCOMPARE(readAll(record), lines(expected));
    QCOMPARE(readAll(m_settings + "pause.ses"), QByteArray("opt ses pau\n"));
    // command_done.info must not remain. QDir sorts by name ignoring case, which puts pause.ses
    // before Recent.xml.
    QCOMPARE(QDir(m_settings).entryList(QDir::Files), (QStringList{"pause.ses", "Recent.xml"}));
}

void TestAnimatorRuns::standaloneRun()
{
    // Has to be written before the window program starts, which takes the program to launch from
    // this store.
    QVERIFY(writeRecentStore(recentStorePath(m_settings), {{}, {STANDIN_PATH}}));
    const QString kept = m_dir->filePath("kept");
    QProcessEnvironment env = environment();
    env.insert("ANIMATOR_STANDIN_KEEP", kept);
    QProcess runner;
    runner.setProcessEnvironment(env);
    runner.start(RUNNER_PATH, {m_session, m_loops, "--reset"});
    finish(runner);

    const QString started = QFileInfo(m_settings + "started-0000.txt").absoluteFilePath();
    // Here both loops go into one file, with no barriers and the pause written out as a command.
    // Because of --reset, the clear sequence precedes each loop.
    const QStringList expected =
        QStringList{"wri txt " + started + " started"} + clearSequence() + QStringList{"rea ses one.ses"} +
        numbered(2, 12) + QStringList{"opt ses pau"} + clearSequence() + QStringList{"rea ses two.ses"} +
        numbered(2, 12) + QStringList{"opt ses pau"};
    // Animator got the file and reported in; the run took its marker away.
    QCOMPARE(withoutRunToken(readAll(kept + "/tmpSesFile0000.ses")), lines(expected));
    QCOMPARE(withoutRunToken(readAll(m_settings + "tmpSesFile0000.ses")), lines(expected));
    QVERIFY(!QFile::exists(started));
}

QTEST_GUILESS_MAIN(TestAnimatorRuns)
#include "tst_animatorruns.moc"
