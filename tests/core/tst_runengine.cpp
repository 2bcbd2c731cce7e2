/*
 * Drives a run from a plan (parsed session lines, one list of cells for each loop, optional
 * directories) and compares what comes out, byte for byte or line for line. The stream tests pass
 * the plan to writeRun with a channel or writer, where open comes before the run and finish after
 * it. The tests of slots, outcomes and cancellation go through runSession and judge the returned
 * result and the files left in the settings folder. In place of the real reader stand an in-memory
 * device that can answer barriers, a channel that cancels after a set number of lines, and small
 * scripts. The tests share a temporary settings folder that init replaces before each one.
 */
#include "runs/animatorchannel.h"
#include "runs/runengine.h"
#include "session/commandsettings.h"
#include "session/sessionparser.h"
#include "testfiles.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

// rea: one value (word 3). crv: two values and a prefix. xcm: a second
// command that can share a line with rea. ovf: a name past the end (warning key).
const char *settingsXml = R"(<setting><CMD>
    <ENTRY cmd="rea"><CHECK checkvalue="ses" checkindex="2" varname="2" varvalue="3"/></ENTRY>
    <ENTRY cmd="crv"><CHECK checkvalue="axis" checkindex="2" varname="3" varvalue="4,5,9" prefix="c_"/></ENTRY>
    <ENTRY cmd="xcm"><CHECK checkvalue="vie" checkindex="2" varname="2" varvalue="3"/></ENTRY>
    <ENTRY cmd="ovf"><CHECK checkvalue="x" checkindex="2" varname="20" varvalue="3"/></ENTRY>
</CMD></setting>)";

// An inner list of loops holds the cells of one loop, and a cell's index is the row of the
// variable it fills, in the order the parser met the values. For "crv axis x 0 10" followed by
// "xcm vie clo", row 0 is "0", row 1 is "10" and row 2 is "clo".
RunPlan makePlan(const QStringList &lines, const QList<QStringList> &loops, const QStringList &dirs = {})
{
    RunPlan plan;
    plan.session = parseSession(QStringLiteral("/s.ses"), lines, parseCommandSettings(settingsXml));
    plan.loops = loops;
    plan.directories = dirs;
    return plan;
}

// The last line gets its line feed too, and an empty list gives no bytes at all, which is what an
// empty job file is compared with.
QByteArray joined(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toLocal8Bit() + '\n';
    return bytes;
}

// Returning a text for a file that cannot be opened keeps a missing file apart from an empty one
// in a failed comparison.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Plays Animator on the reading end of standard output: records what arrives
// and, when asked, writes the done marker before the run starts waiting.
class PeerDevice final : public QIODevice
{
public:
    // With answer false no marker is ever made, so a channel waiting on a barrier has to run out
    // its time bound.
    explicit PeerDevice(bool answer)
        : m_answer(answer)
    {
        // Opened here so that a channel can write at once; a QIODevice that is not open refuses
        // writes.
        open(QIODevice::WriteOnly);
    }
    QByteArray received;
    QList<int> barriersAfterLine; // session lines received before each barrier
    // Counts calls, not lines: several lines flushed together raise it by one, which lets a test
    // see when a flush happened.
    int writes = 0;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    // Runs inside the channel's own write call, so an answering peer has the marker on disk before
    // that call returns and the wait begins. It depends on a barrier line arriving whole in one
    // chunk, since the chunk is searched on its own.
    qint64 writeData(const char *data, qint64 size) override
    {
        ++writes;
        const QByteArray chunk(data, size);
        received += chunk;
        // Going through the new chunk rather than everything received counts a barrier once, not
        // again at later writes.
        for (const QByteArray &line : chunk.split('\n')) {
            if (!line.contains("wri txt '"))
                continue;
            // The chunk was added to received above, so session lines that were flushed together
            // with the barrier are part of the count.
            barriersAfterLine.append(sessionLines());
            // The marker path stands between the first two single quotes. In "0:wri txt
            // '/s/command_done.info' ..." the quotes are at 10 and 31, so 31 - 10 - 1 = 20
            // characters are taken from position 11.
            const qsizetype open = line.indexOf('\'');
            const QString marker =
                QString::fromLocal8Bit(line.mid(open + 1, line.indexOf('\'', open + 1) - open - 1));
            if (m_answer) {
                QFile file(marker);
                if (file.open(QIODevice::WriteOnly))
                    file.write("testing\n");
            }
        }
        return size;
    }

private:
    // Counts over the whole stream by the leading "L", so a test of barrier positions must name
    // its session lines L1, L2 and so on. Directory, reset and barrier lines start otherwise and
    // stay out of the count.
    int sessionLines() const
    {
        int n = 0;
        for (const QByteArray &line : received.split('\n'))
            n += line.startsWith("L");
        return n;
    }
    bool m_answer;
};

} // namespace

// Qt Test calls the private slots as tests and pairs a slot with the _data slot of the same name.
// A _data slot runs before init does for its rows, so paths in the new folder cannot be put in a
// table; the tests add them later.
class TestRunEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void leftoverAnimatorNeitherConfirmsNorLosesItsFile();
    void init();
    void bothStreams_data();
    void bothStreams();
    void hostedStream();
    void standaloneLayouts_data();
    void standaloneLayouts();
    void barrierPositions_data();
    void barrierPositions();
    void barrierWithoutAnswerWaitsOutItsBound();
    void markerWaitWakes_data();
    void markerWaitWakes();
    void hostedWritesOnlyThePauseFile();
    void closedOutputStopsTheRun();
    void cappedLineIsNamed();
    void piecedLinesMatchFilledLine_data();
    void piecedLinesMatchFilledLine();
    void progressReportsTheRun();
    void slotChoice_data();
    void slotChoice();
    void allSlotsTakenStopsTheRun();
    void outcomes_data();
    void outcomes();
    void tempFileThatCannotBeWrittenStopsTheRun();
    void clearSequenceFlushedLineByLine();
    void cancelStopsAfterTheLine_data();
    void cancelStopsAfterTheLine();
    void cancelledStandaloneRunLeavesNoFile();

private:
    // Replacing the pointer destroys the previous QTemporaryDir, which removes its folder, so
    // files of one test cannot reach the next.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Ends in a slash, so tests append file names directly. Where the expected text adds a slash
    // of its own, the path shows two.
    QString m_settings;
};

// Runs before every data row as well as before tests without data, so a row starts with an empty
// settings folder.
void TestRunEngine::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_settings = m_dir->path() + QStringLiteral("/.quenlor/");
    QVERIFY(QDir().mkpath(m_settings));
}

// The expected column is written as the standalone file has it, without the started request; the
// test derives the hosted form from it.
void TestRunEngine::bothStreams_data()
{
    QTest::addColumn<QStringList>("session");
    QTest::addColumn<QList<QStringList>>("loops");
    QTest::addColumn<QStringList>("dirs");
    QTest::addColumn<bool>("reset");
    QTest::addColumn<bool>("pause");
    QTest::addColumn<QStringList>("expected");

    const QStringList three{"$ c", "crv axis x 0 10", "xcm vie clo"};
    // Rows: 0 c_x first value, 1 c_x second value, 2 vie.
    const QList<QStringList> twoLoops{{"0", "10", "clo"}, {"5", "20", "new"}};
    // The first loop repeats the session's own values and the second changes all three, so the
    // rows show up in their places: 0 and 1 in the crv line, 2 in the xcm line.
    QTest::newRow("two loops, line with two values")
        << three << twoLoops << QStringList{} << false << false
        << QStringList{"$ c", "crv axis x 0 10", "xcm vie clo", "$ c", "crv axis x 5 20", "xcm vie new"};
    // Directories are the outer level and loops the inner one: two of each give four reads. The
    // pause follows the last loop of a directory as well, also at the very end.
    QTest::newRow("directories and pause")
        << QStringList{"rea ses a.ses"} << QList<QStringList>{{"a"}, {"b"}}
        << QStringList{"D:/r/one", "D:/r/two"} << false << true
        << QStringList{"opt cdi 'D:/r/one'", "rea ses a", "opt ses pau", "rea ses b", "opt ses pau",
                       "opt cdi 'D:/r/two'", "rea ses a", "opt ses pau", "rea ses b", "opt ses pau"};
    // Pausing is switched on, yet a single loop without directories gets no pause line.
    QTest::newRow("pause with one loop") << QStringList{"rea ses a.ses"} << QList<QStringList>{{"a"}}
                                         << QStringList{} << false << true << QStringList{"rea ses a"};
    // The directory line comes once, then the clearing lines before loop one and again before loop
    // two.
    QStringList reset{"opt cdi '/w/d'"};
    reset += clearSequence();
    reset += "rea ses a";
    reset += clearSequence();
    reset += "rea ses b";
    QTest::newRow("reset before every loop, after the directory")
        << QStringList{"rea ses a.ses"} << QList<QStringList>{{"a"}, {"b"}} << QStringList{"/w/d"} << true
        << false << reset;
    // Values go in by rank. The line is "crv axis x ~1~ ~2~"; filling ~1~ with "a~2~b" brings in a
    // second ~2~, and the next step turns both into Z.
    QTest::newRow("marker inside a cell value is filled by its own variable")
        << QStringList{"crv axis x 0 10"} << QList<QStringList>{{"a~2~b", "Z"}} << QStringList{} << false
        << false << QStringList{"crv axis x aZb Z"};
    // The first line has a single variable, so ~2~ in its cell matches nothing there, although the
    // second line's variable is row two of the table.
    QTest::newRow("marker of another line in a cell stays text")
        << QStringList{"rea ses a.ses", "rea ses b.ses"} << QList<QStringList>{{"~2~", "x"}} << QStringList{}
        << false << false << QStringList{"rea ses ~2~", "rea ses x"};
    // Rows are handed out from left to right within a line before the next line gets any: A to
    // rea, B to xcm, C to the second rea.
    QTest::newRow("two keys on one line take their own rows")
        << QStringList{"rea ses a.ses;xcm vie clo", "rea ses b.ses"} << QList<QStringList>{{"A", "B", "C"}}
        << QStringList{} << false << false << QStringList{"rea ses A;xcm vie B", "rea ses C"};
    // The bye line is not sent and takes no row, so A and B still land on the two reads after it.
    QTest::newRow("bye line before the variables")
        << QStringList{"$ start", "bye", "rea ses a.ses", "rea ses b.ses"} << QList<QStringList>{{"A", "B"}}
        << QStringList{} << false << false << QStringList{"$ start", "rea ses A", "rea ses B"};
    // The overflowed command still takes up four rows, which is why the read gets the fifth cell,
    // A, while the command's own text is left as it was.
    QTest::newRow("overflowed command goes out as it stood")
        << QStringList{"ovf x y z", "rea ses a.ses"} << QList<QStringList>{{"1", "2", "3", "4", "A"}}
        << QStringList{} << false << false << QStringList{"ovf x y z", "rea ses A"};
    QTest::newRow("lines without variables unchanged in every loop")
        << QStringList{"xcm vie", "s[all]:del slo all"} << QList<QStringList>{{"r"}, {"s"}} << QStringList{}
        << false << true << QStringList{"xcm vie", "s[all]:del slo all", "opt ses pau",
                                        "xcm vie", "s[all]:del slo all", "opt ses pau"};
    // The second value has no cell, so it becomes empty; the space before it remains, and the
    // expected line ends in that space.
    QTest::newRow("rows past the table read as empty")
        << QStringList{"crv axis x 0 10"} << QList<QStringList>{{"7"}} << QStringList{} << false << false
        << QStringList{"crv axis x 7 "};
}

// One plan goes through three outlets, the slot file, the plain line list and the hosted stream,
// which must agree apart from the started request and the form of the pause.
void TestRunEngine::bothStreams()
{
    QFETCH(QStringList, session);
    QFETCH(QList<QStringList>, loops);
    QFETCH(QStringList, dirs);
    QFETCH(bool, reset);
    QFETCH(bool, pause);
    QFETCH(QStringList, expected);

    RunOptions options;
    options.resetBeforeLoop = reset;
    options.pauseAfterLoop = pause;
    const RunPlan plan = makePlan(session, loops, dirs);
    const QString temp = tempSessionFile(m_settings, 3);
    StandaloneChannel channel(m_settings, 3);
    // The slot file has to be open before the first line and finished before it is read back
    // below, or buffered lines might not be in it yet.
    QVERIFY(channel.open());
    writeRun(plan, options, channel);
    QVERIFY(channel.finish());

    // The slot's own marker: no other run's Animator can end this run's wait.
    const QString started = QFileInfo(m_settings + "started-0003.txt").absoluteFilePath();
    QVERIFY(!started.contains("//"));
    QCOMPARE(readAll(temp), joined(QStringList{"wri txt " + started + " started"} + expected));

    // The line list comes without a channel, so it has neither the started request of the file nor
    // the pause file of the hosted stream.
    QStringList texts;
    for (const RunLine &line : runLines(plan, options))
        texts.append(line.text);
    QCOMPARE(texts, expected);

    // Standard output: the same lines, the pause read from the pause file.
    // These runs are too short for a barrier.
    QStringList hosted = expected;
    // Anchored at both ends so that just a whole pause line is swapped, not a session line that
    // happens to contain the same words.
    hosted.replaceInStrings(QRegularExpression("^opt ses pau$"), "rea ses '" + m_settings + "/pause.ses'");
    PeerDevice peer(true);
    HostedChannel stdoutChannel(peer, m_settings, 1s);
    writeRun(plan, options, stdoutChannel);
    QVERIFY(stdoutChannel.finish());
    QCOMPARE(peer.received, joined(hosted));
    // The two lists differ exactly when a pause line was swapped, so this also checks that a run
    // without pauses makes no pause file.
    QCOMPARE(QFile::exists(m_settings + "pause.ses"), hosted != expected);
}

void TestRunEngine::hostedStream()
{
    // Two directories, two loops, reset and pause: only the pause differs from
    // the file, and the read line waits for the next flush.
    const RunPlan plan = makePlan({"rea ses a.ses"}, {{"a"}, {"b"}}, {"/d1", "/d2"});
    RunOptions options;
    options.resetBeforeLoop = false;
    options.pauseAfterLoop = true;
    PeerDevice peer(true);
    HostedChannel channel(peer, m_settings, 1s);
    writeRun(plan, options, channel);
    // Taken before finish so that the comparison below can show exactly one more write, the
    // held-back read line.
    const int writesBeforeFinish = peer.writes;
    QVERIFY(channel.finish());

    // The folder already ends in a slash and the stream adds another; the doubled slash is part of
    // the text compared here.
    const QString read = "rea ses '" + m_settings + "/pause.ses'";
    QVERIFY(read.contains(".quenlor//pause.ses"));
    QCOMPARE(peer.received, joined({"opt cdi '/d1'", "rea ses a", read, "rea ses b", read, "opt cdi '/d2'",
                                    "rea ses a", read, "rea ses b", read}));
    // The last read line goes out only when the run ends.
    QCOMPARE(peer.writes, writesBeforeFinish + 1);
    QCOMPARE(readAll(m_settings + "pause.ses"), QByteArray("opt ses pau\n"));
    // Ten lines go out, but four of them are session lines. Directory and pause lines do not move
    // the barrier counter, so the tenth session line is never reached.
    QCOMPARE(channel.barrierCount(), 0);
}

// The first barrier comes after ten session lines and later ones nine lines apart: 10, 19, 28. The
// after column lists how many session lines had arrived at each barrier.
void TestRunEngine::barrierPositions_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("loops");
    QTest::addColumn<QStringList>("dirs");
    QTest::addColumn<bool>("reset");
    QTest::addColumn<QList<int>>("after");
    QTest::newRow("30 lines, one loop") << 30 << 1 << QStringList{} << false << QList<int>{10, 19, 28};
    QTest::newRow("9 lines, no barrier") << 9 << 1 << QStringList{} << false << QList<int>{};
    // Four lines, three loops and two directories make 24 session lines, so barriers fall after 10
    // and 19, and the next, at 28, is out of reach. Neither a new loop, a new directory nor the
    // reset lines restart or advance the count.
    QTest::newRow("counter runs across loops and directories")
        << 4 << 3 << QStringList{"/a", "/b"} << true << QList<int>{10, 19};
    QTest::newRow("exactly ten lines: one barrier, none at the end")
        << 10 << 1 << QStringList{} << false << QList<int>{10};
}

// Compares the positions the peer saw with the channel's own count and with the number of exact
// barrier lines in the stream.
void TestRunEngine::barrierPositions()
{
    QFETCH(int, lines);
    QFETCH(int, loops);
    QFETCH(QStringList, dirs);
    QFETCH(bool, reset);
    QFETCH(QList<int>, after);

    QStringList session;
    for (int i = 1; i <= lines; ++i)
        session.append(QStringLiteral("L%1").arg(i));
    RunOptions options;
    options.resetBeforeLoop = reset;
    PeerDevice peer(true);
    // The peer answers during the write, so the five seconds are room for a slow machine and are
    // not normally spent.
    HostedChannel channel(peer, m_settings, 5s);
    // The session lines have no variables; the single cell "x" is there because a loop without
    // rows counts as nothing to run.
    writeRun(makePlan(session, QList<QStringList>(loops, QStringList{"x"}), dirs), options, channel);
    channel.finish();
    QCOMPARE(peer.barriersAfterLine, after);
    QCOMPARE(channel.barrierCount(), after.size());
    // The prefix, the doubled slash and the quoting are compared literally, so a change in the
    // barrier's wording shows up here.
    const QByteArray barrier =
        "0:wri txt '" + (m_settings + "/command_done.info").toLocal8Bit() + "' \"testing\"\n";
    QCOMPARE(peer.received.count(barrier), after.size());
    // Every marker was taken away after its barrier.
    QVERIFY(!QFile::exists(m_settings + "command_done.info"));
}

void TestRunEngine::barrierWithoutAnswerWaitsOutItsBound()
{
    // A stale marker from an aborted run must not stand in for the answer.
    QFile stale(doneMarker(m_settings));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();
    PeerDevice peer(false);
    HostedChannel channel(peer, m_settings, 30ms);
    QStringList session;
    for (int i = 1; i <= 12; ++i)
        session.append(QStringLiteral("L%1").arg(i));
    QElapsedTimer clock;
    clock.start();
    writeRun(makePlan(session, {{"x"}}), RunOptions{}, channel);
    channel.finish();
    // Had the stale marker been taken for an answer, the wait would have ended at once; the
    // elapsed time shows that the full 30 ms passed.
    QVERIFY(clock.elapsed() >= 30);
    QCOMPARE(peer.barriersAfterLine, QList<int>{10});
    // L1 opens the stream with no line feed before it, so twelve session lines give eleven
    // matches.
    QCOMPARE(peer.received.count("\nL"), 11); // the run went on to its end
    QCOMPARE(channel.lateBarrierCount(), 1);
}

void TestRunEngine::markerWaitWakes_data()
{
    // What happens 20 ms into the wait; the bound is far off unless said.
    QTest::addColumn<QString>("event");
    QTest::addColumn<int>("boundMs");
    QTest::addColumn<bool>("found");
    QTest::newRow("marker made") << "marker" << 5000 << true;
    // A change in the folder wakes the waiter without the marker being there; it must go on
    // waiting rather than report success or give up.
    QTest::newRow("other file made, then the marker") << "other+marker" << 5000 << true;
    QTest::newRow("run cancelled") << "cancel" << 5000 << false;
    QTest::newRow("nothing within the bound") << "" << 60 << false;
}

// The timer fires in this same thread, so the wait has to keep Qt's event loop turning; otherwise
// neither the files nor the cancel flag would appear before the bound.
void TestRunEngine::markerWaitWakes()
{
    QFETCH(QString, event);
    QFETCH(int, boundMs);
    QFETCH(bool, found);
    const QString marker = doneMarker(m_settings);
    QFile::remove(marker);
    std::atomic_bool cancel{false};
    const auto touch = [](const QString &path) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    };
    QTimer::singleShot(20, [&] {
        if (event.contains("other"))
            touch(m_settings + "other.txt");
        // Both "marker" and "other+marker" match. In the second case the marker comes 20 ms after
        // the other file, so the two changes reach the waiter apart.
        if (event.contains("marker"))
            QTimer::singleShot(event.contains("other") ? 20 : 0, [&] { touch(marker); });
        if (event == "cancel")
            cancel = true;
    });
    QElapsedTimer clock;
    clock.start();
    FileWaiter waiter(marker);
    // False stands for a cancelled wait as well as for one that ran out; the clock checks below
    // tell the two apart.
    QCOMPARE(waiter.wait(std::chrono::milliseconds(boundMs), &cancel), found);
    // Woken by the change or the next look, well before the bound.
    if (boundMs > 1000)
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    else
        QVERIFY(clock.elapsed() >= boundMs);
    QFile::remove(marker);
}

// A hosted run clears a leftover slot file and still names a slot file in its result, but writes
// none. The pause file is the one file left in the folder.
void TestRunEngine::hostedWritesOnlyThePauseFile()
{
    QFile leftover(tempSessionFile(m_settings, 0));
    QVERIFY(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    RunOptions options;
    options.hosted = true;
    options.settingsDir = m_settings;
    options.output = &out;
    const RunResult result = runSession(makePlan({"rea ses a.ses"}, {{"a"}, {"b"}}), options);
    QCOMPARE(result.outcome, RunOutcome::Done);
    QCOMPARE(result.tempFile, tempSessionFile(m_settings, 0));
    QCOMPARE(QDir(m_settings).entryList(QDir::Files), QStringList{"pause.ses"});
    // Two loops with a read and a pause each make four lines. That is too few session lines for a
    // barrier, so a plain buffer that never answers is enough.
    QCOMPARE(out.data().count('\n'), 4);
}

void TestRunEngine::closedOutputStopsTheRun()
{
    // A reader that went away: every write fails.
    QBuffer gone;
    // Open for reading alone, the buffer makes QIODevice::write return -1 from the first attempt.
    QVERIFY(gone.open(QIODevice::ReadOnly));
    RunOptions options;
    options.hosted = true;
    options.settingsDir = m_settings;
    options.output = &gone;
    QStringList session;
    for (int i = 1; i <= 30; ++i)
        session.append(QStringLiteral("L%1").arg(i));
    qint64 lastDone = -1;
    // The callback skips zero because a run ends its reports with a call of zero done; without the
    // test that call would overwrite the last real figure.
    const RunResult result = runSession(makePlan(session, {{"x"}, {"y"}}), options, [&](qint64 done, qint64) {
        if (done > 0)
            lastDone = done;
    });
    QCOMPARE(result.outcome, RunOutcome::OutputClosed);
    QCOMPARE(result.lateBarriers, 0); // no barrier was waited for
    // Thirty lines in two loops would be 60, so anything less shows that the run broke off instead
    // of writing on to a closed output.
    QVERIFY(lastDone < 60);
}

void TestRunEngine::cappedLineIsNamed()
{
    // Each value names the next marker twice: the line would double with
    // every rank, so it stops at its cap.
    const int values = 24;
    Session session;
    session.appendLine(QStringLiteral("plain"), 1);
    Variable v;
    v.key = "00002. v";
    QStringList plain;
    QStringList doubling;
    for (int i = 0; i < values; ++i) {
        v.values.append(QString::number(i));
        plain.append("a");
        // Cell 0 is "~2~~2~", cell 1 is "~3~~3~" and so on, with "x" in the last. Every rank
        // doubles the number of markers, so uncapped the line would hold 2 to the power 23, or
        // 8,388,608, letters.
        doubling.append(i + 1 < values ? QStringLiteral("~%1~~%1~").arg(i + 2) : QStringLiteral("x"));
    }
    v.part = 0;
    session.appendLine(QStringLiteral("~1~"), 2, QStringLiteral("~1~"));
    session.appendVariables({&v, 1});
    session.finish();
    RunPlan plan;
    plan.session = session;
    plan.loops = {plain, doubling};
    QBuffer device;
    QVERIFY(device.open(QIODevice::WriteOnly));
    StandaloneWriter writer(device);
    CappedLine capped;
    writeRun(plan, RunOptions{}, writer, {}, &capped);
    QCOMPARE(capped.line, 2);
    QCOMPARE(capped.loop, 2);

    plan.loops = {plain, plain};
    writeRun(plan, RunOptions{}, writer, {}, &capped);
    QCOMPARE(capped.line, 0);
}

// Marker shapes where cutting the line into pieces once could give another text than filling the
// markers one after another.
void TestRunEngine::piecedLinesMatchFilledLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("values");
    QTest::addColumn<QStringList>("cells");
    QTest::newRow("plain") << "crv axis x ~1~ ~2~" << 2 << QStringList{"a", "b"};
    // This reads either as ~3~, a 1 and ~2~, or as ~1~ with loose characters around it, because
    // neighbouring markers could share a tilde. Both ways of filling must settle it alike.
    QTest::newRow("digits between markers") << "~3~1~2~" << 3 << QStringList{"a", "b", "c"};
    // Putting "2" in place of ~1~ leaves "~4~2~5~", where the value and its neighbours' tildes
    // spell a new ~2~.
    QTest::newRow("adjacent markers, digit value")
        << "~4~~1~~5~" << 5 << QStringList{"2", "b", "c", "d", "e"};
    QTest::newRow("marker in a value") << "~1~ ~2~" << 2 << QStringList{"x~2~y", "Z"};
    QTest::newRow("tilde in the text") << "a~b ~1~" << 1 << QStringList{"v"};
    QTest::newRow("marker beyond the values") << "~1~ ~3~" << 2 << QStringList{"a", "b"};
    QTest::newRow("zero-padded marker") << "~01~ ~1~" << 1 << QStringList{"a"};
    // The variable is tied to part 0, the text before the semicolon, so the same marker after it
    // is not its own.
    QTest::newRow("other part keeps its markers") << "~1~;~1~" << 1 << QStringList{"a"};
    QTest::newRow("non-ascii") << "zé ~1~ ü" << 1 << QStringList{"ñ"};
}

// Session::filledLine serves as the reference, and the text that runLines builds for the same
// cells must equal it.
void TestRunEngine::piecedLinesMatchFilledLine()
{
    QFETCH(QString, line);
    QFETCH(int, values);
    QFETCH(QStringList, cells);
    // Built by hand: these shapes cannot all come out of the parser.
    Session session;
    session.appendLine(line, 1, line);
    Variable v;
    v.key = "00001. v";
    for (int i = 0; i < values; ++i)
        v.values.append(QString::number(i));
    v.part = 0;
    session.appendVariables({&v, 1});
    session.finish();
    RunPlan plan;
    plan.session = session;
    // Two equal loops show whether anything kept from filling the first one leaks into the second.
    plan.loops = {cells, cells};
    const QString expected =
        session.filledLine(0, [&cells](int row) { return row < cells.size() ? cells.at(row) : QString(); });
    RunOptions options;
    // Without this the two loops would bring pause lines along, and the list would hold more than
    // the two lines compared.
    options.pauseAfterLoop = false;
    const QList<RunLine> lines = runLines(plan, options);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0).text, expected);
    QCOMPARE(lines.at(1).text, expected);
}

// A writer made with a settings folder and slot gives a run file, which opens with the started
// request and keeps pauses. One made from the device alone gives a job file, which has neither.
void TestRunEngine::standaloneLayouts_data()
{
    QTest::addColumn<bool>("runFile");
    QTest::addColumn<QStringList>("session");
    QTest::addColumn<QList<QStringList>>("loops");
    QTest::addColumn<QStringList>("expected");
    const QStringList one{"rea ses x"};
    const QList<QStringList> two{{"a"}, {"b"}};
    QTest::newRow("run file: started request first, pauses kept")
        << true << one << two
        << QStringList{"STARTED", "rea ses a", "opt ses pau", "rea ses b", "opt ses pau"};
    QTest::newRow("job file: lines only") << false << one << two << QStringList{"rea ses a", "rea ses b"};
    QTest::newRow("nothing to run: the started request alone")
        << true << one << QList<QStringList>{} << QStringList{"STARTED"};
    // An empty session with a loop in the table still writes no loop content and no pause, just
    // the request.
    QTest::newRow("empty session: the started request alone")
        << true << QStringList{} << QList<QStringList>{{"** Warning"}} << QStringList{"STARTED"};
    QTest::newRow("empty session, job file: nothing")
        << false << QStringList{} << QList<QStringList>{{"** Warning"}} << QStringList{};
}

void TestRunEngine::standaloneLayouts()
{
    QFETCH(bool, runFile);
    QFETCH(QStringList, session);
    QFETCH(QList<QStringList>, loops);
    QFETCH(QStringList, expected);
    // The request holds the path of this test's folder, which is not known when the table is
    // built, so the word STARTED stands in for it until now.
    expected.replaceInStrings("STARTED", startedRequest(m_settings, 0));
    QBuffer device;
    QVERIFY(device.open(QIODevice::WriteOnly));
    std::unique_ptr<StandaloneWriter> writer = runFile
                                                   ? std::make_unique<StandaloneWriter>(device, m_settings, 0)
                                                   : std::make_unique<StandaloneWriter>(device);
    writeRun(makePlan(session, loops), RunOptions{}, *writer);
    QVERIFY(writer->finish());
    QCOMPARE(device.data(), joined(expected));
}

// Reports begin with zero done, rise strictly to the full length and close with another zero call,
// so a progress display returns to its start.
void TestRunEngine::progressReportsTheRun()
{
    QList<std::pair<qint64, qint64>> calls;
    const RunPlan plan =
        makePlan({"$ c", "crv axis x 0 10", "xcm vie clo"}, {{"0", "1", "2"}, {"3", "4", "5"}});
    // Three session lines times two loops. Length is worked out from the plan alone, so pause and
    // reset lines, which depend on the options, are not in it.
    QCOMPARE(runLength(plan), 6);
    StandaloneChannel channel(m_settings, 0);
    QVERIFY(channel.open());
    writeRun(plan, RunOptions{}, channel, [&calls](qint64 done, qint64 total) {
        calls.append({done, total});
    });
    QVERIFY(calls.size() >= 3);
    QCOMPARE(calls.constFirst(), (std::pair<qint64, qint64>(0, 6)));
    QCOMPARE(calls.constLast(), (std::pair<qint64, qint64>(0, 6)));
    // Leaves out the closing zero call, which would break the rising order; the call before it
    // must carry the full 6.
    for (qsizetype i = 1; i + 1 < calls.size(); ++i) {
        QVERIFY(calls.at(i).first > calls.at(i - 1).first);
        QVERIFY(calls.at(i).first <= 6);
    }
    QCOMPARE(calls.at(calls.size() - 2).first, 6);

    RunPlan bigger = plan;
    bigger.directories = {"/a", "/b", "/c"};
    // Three lines, two loops and three directories: 3 x 2 x 3 = 18.
    QCOMPARE(runLength(bigger), 18);
}

// Held slots cannot be cleared and must be passed over; stale ones are files that can be deleted.
// The lowest slot that is not held is chosen.
void TestRunEngine::slotChoice_data()
{
    QTest::addColumn<QList<int>>("held");
    QTest::addColumn<QList<int>>("stale");
    QTest::addColumn<int>("chosen");
    QTest::newRow("all free") << QList<int>{} << QList<int>{} << 0;
    // Slot 999 is cleaned although slot 0 is taken, so the cleanup does not stop at the first free
    // slot.
    QTest::newRow("stale files are cleaned") << QList<int>{} << QList<int>{0, 1, 999} << 0;
    QTest::newRow("first held") << QList<int>{0} << QList<int>{1} << 1;
    QTest::newRow("run of held slots") << QList<int>{0, 1, 2} << QList<int>{3} << 3;
    QTest::newRow("gap") << QList<int>{0, 2} << QList<int>{} << 1;
}

// The executable is missing on purpose: the run gets as far as choosing its slot and then ends, so
// the choice can be read from the result without starting a program.
void TestRunEngine::slotChoice()
{
    QFETCH(QList<int>, held);
    QFETCH(QList<int>, stale);
    QFETCH(int, chosen);
    // A folder in a slot's place cannot be deleted, like a file Animator still holds.
    for (int slot : held)
        QVERIFY(QDir().mkpath(tempSessionFile(m_settings, slot) + "/held"));
    for (int slot : stale) {
        QFile file(tempSessionFile(m_settings, slot));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    RunOptions options;
    options.settingsDir = m_settings;
    options.executable = m_dir->filePath("missing-animator");
    const RunResult result = runSession(makePlan({"rea ses a.ses"}, {{"a"}}), options);
    QCOMPARE(result.outcome, RunOutcome::MissingExecutable);
    QCOMPARE(result.tempFile, tempSessionFile(m_settings, chosen));
    for (int slot : stale)
        QVERIFY(!QFile::exists(tempSessionFile(m_settings, slot)));
    for (int slot : held)
        QVERIFY(QFileInfo(tempSessionFile(m_settings, slot)).isDir());
}

// With no slot to be had the run ends before its first line and its first progress report. This
// holds for hosted runs too, although they write no slot file.
void TestRunEngine::allSlotsTakenStopsTheRun()
{
    for (int slot = 0; slot < tempSlotCount; ++slot)
        QVERIFY(QDir().mkpath(tempSessionFile(m_settings, slot) + "/held"));
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    for (const bool hosted : {false, true}) {
        RunOptions options;
        options.settingsDir = m_settings;
        options.hosted = hosted;
        options.output = &out;
        options.executable = m_dir->filePath("missing-animator");
        bool progressed = false;
        const RunResult result = runSession(makePlan({"rea ses a.ses"}, {{"a"}}), options,
                                            [&](qint64, qint64) { progressed = true; });
        // The executable does not exist either, so this also fixes the order: the slot is settled
        // before the program is looked for.
        QCOMPARE(result.outcome, RunOutcome::NoTempFile);
        QVERIFY(!progressed);
    }
    QVERIFY(out.data().isEmpty());
}

// The detail column holds the offending directory as given, or a program name that the test turns
// into a full path.
void TestRunEngine::outcomes_data()
{
    QTest::addColumn<QList<QStringList>>("loops");
    QTest::addColumn<QStringList>("dirs");
    QTest::addColumn<QString>("executable"); // relative to the test folder
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("detail");
    const QList<QStringList> one{{"a"}};
    QTest::newRow("no loops") << QList<QStringList>{} << QStringList{} << "prog"
                              << int(RunOutcome::NothingToRun) << "";
    QTest::newRow("no rows") << QList<QStringList>{QStringList{}} << QStringList{} << "prog"
                             << int(RunOutcome::NothingToRun) << "";
    // A good directory stands first, so the detail must name the one at fault and not simply the
    // first in the list.
    QTest::newRow("quote in a directory")
        << one << QStringList{"/ok", "/it's"} << "prog" << int(RunOutcome::UnsafeDirectory) << "/it's";
    QTest::newRow("line feed in a directory") << one << QStringList{"/a\nrea ses x"} << "prog"
                                              << int(RunOutcome::UnsafeDirectory) << "/a\nrea ses x";
    QTest::newRow("carriage return in a directory")
        << one << QStringList{"/a\r"} << "prog" << int(RunOutcome::UnsafeDirectory) << "/a\r";
    QTest::newRow("empty directory") << one << QStringList{""} << "prog" << int(RunOutcome::UnsafeDirectory)
                                     << "";
    QTest::newRow("relative directory")
        << one << QStringList{"cases/a"} << "prog" << int(RunOutcome::UnsafeDirectory) << "cases/a";
    // A lone high surrogate has no partner to form a character, so it cannot be turned into UTF-8
    // and back unchanged.
    const QString unpaired = QStringLiteral("/a") + QChar(0xD800);
    QTest::newRow("directory the file name encoding cannot hold")
        << one << QStringList{unpaired} << "prog" << int(RunOutcome::UnsafeDirectory) << unpaired;
    // The text after the line feed would go out as a command line of its own, so the run is
    // refused before anything is written.
    QTest::newRow("line break in a value") << QList<QStringList>{{"a"}, {"b\nwri txt owned.txt owned"}}
                                           << QStringList{} << "prog" << int(RunOutcome::UnsafeText) << "";
    QTest::newRow("command separator in a directory")
        << one << QStringList{"/a;b"} << "prog" << int(RunOutcome::UnsafeDirectory) << "/a;b";
    // The single quotes around the value make no difference; a semicolon is refused inside them as
    // well.
    QTest::newRow("command separator in a value, quoted or not")
        << QList<QStringList>{{"a"}, {"'b;wri txt owned.txt owned'"}} << QStringList{} << "prog"
        << int(RunOutcome::UnsafeText) << "";
    QTest::newRow("missing executable")
        << one << QStringList{} << "missing.exe" << int(RunOutcome::MissingExecutable) << "missing.exe";
#ifdef Q_OS_UNIX
    QTest::newRow("executable that ends before it reports in")
        << one << QStringList{} << "ends" << int(RunOutcome::EndedUnconfirmed) << "ends";
#endif
    QTest::newRow("executable that cannot start")
        << one << QStringList{} << "prog" << int(RunOutcome::StartFailed) << "prog";
}

void TestRunEngine::outcomes()
{
    QFETCH(QList<QStringList>, loops);
    QFETCH(QStringList, dirs);
    QFETCH(QString, executable);
    QFETCH(int, outcome);
    QFETCH(QString, detail);

    // Not a program: plain text without the right to run.
    QFile prog(m_dir->filePath("prog"));
    QVERIFY(prog.open(QIODevice::WriteOnly));
    prog.write("not a program\n");
    prog.close();
    // Without the right to execute, the file exists but cannot be started, which separates
    // StartFailed from MissingExecutable.
    QVERIFY(prog.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    QFile ends(m_dir->filePath("ends"));
    QVERIFY(ends.open(QIODevice::WriteOnly));
    // The script ends at once without writing a started marker; its exit code 3 must come back in
    // the result.
    ends.write("#!/bin/sh\nexit 3\n");
    ends.close();
    QVERIFY(ends.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Left from a run before: stays unless the run gets as far as the cleanup.
    QFile old(tempSessionFile(m_settings, 0));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.close();

    RunOptions options;
    options.settingsDir = m_settings;
    options.executable = m_dir->filePath(executable);
    const RunResult result = runSession(makePlan({"rea ses a.ses"}, loops, dirs), options);
    QCOMPARE(int(result.outcome), outcome);
    if (result.outcome == RunOutcome::MissingExecutable || result.outcome == RunOutcome::StartFailed ||
        result.outcome == RunOutcome::EndedUnconfirmed)
        QCOMPARE(result.detail, m_dir->filePath(detail));
    else
        QCOMPARE(result.detail, detail);
    if (result.outcome == RunOutcome::EndedUnconfirmed)
        QCOMPARE(result.exitCode, 3);
    // The message counts rows and loops from one, while loops.at(1).at(0) counts from zero: both
    // mean the first cell of the second loop.
    if (result.outcome == RunOutcome::UnsafeText)
        QCOMPARE(result.reason, QStringLiteral("row 1, loop 2 of the Looper Table holds ") +
                                    (loops.at(1).at(0).contains(u';')
                                         ? QStringLiteral("a \";\", which would end its command")
                                         : QStringLiteral("a line break")));
    // These outcomes come from checking the plan, ahead of the slot cleanup, so the old file must
    // still be there. Later outcomes have cleared it and must leave no file of their own in its
    // place.
    const bool stopsEarly = result.outcome == RunOutcome::NothingToRun ||
                            result.outcome == RunOutcome::UnsafeDirectory ||
                            result.outcome == RunOutcome::UnsafeText;
    QCOMPARE(QFile::exists(tempSessionFile(m_settings, 0)), stopsEarly);
    QVERIFY(!QFile::exists(startedMarker(m_settings, 0)));
}

void TestRunEngine::tempFileThatCannotBeWrittenStopsTheRun()
{
    RunOptions options;
    options.executable = m_dir->filePath("missing-animator");
    // One line is 33 bytes with its line feed, so 2000 loops make at least 66,000 bytes, far past
    // the 4096 allowed below.
    const RunPlan plan =
        makePlan({"rea ses a.ses"}, QList<QStringList>(2000, QStringList{"a-long-value-for-the-run"}));

    options.settingsDir = m_dir->filePath("no such folder/");
    QCOMPARE(runSession(plan, options).outcome, RunOutcome::NoTempFile);

#ifdef Q_OS_UNIX
    // The disk fills up half way through the file.
    options.settingsDir = m_settings;
    RunResult result;
    {
        // Kept in its own block so that the limit ends with the run and does not touch the checks
        // and tests that follow.
        const FileSizeLimit limit(4096);
        QVERIFY(limit.ok());
        result = runSession(plan, options);
    }
    QCOMPARE(result.outcome, RunOutcome::NoTempFile);
    // The part of the file already written must be removed too, not left in the slot.
    QVERIFY(QDir(m_settings).entryList(QDir::Files).isEmpty());
#endif
}

void TestRunEngine::clearSequenceFlushedLineByLine()
{
    PeerDevice peer(false);
    writeLinesFlushed(peer, clearSequence());
    // Seven lines in seven writes: nothing is gathered up, so the reader can act on one line
    // before the next arrives.
    QCOMPARE(peer.writes, 7);
    QCOMPARE(peer.received,
             QByteArray("s[all]v[all]:xcm vie clo\n"
                        "s[all][std]v[all][std]p[all][std]:pre rem 1-100\n"
                        "s[all]v[all]:set var del all\n"
                        "s[all]v[all]:set pat del all\n"
                        "del slo all\n"
                        "xcm vie new mod\n"
                        "s[all][std]v[all][std]p[all][std]:rea ses \"{VA4DIR}/Sessions/options.ses\"\n"));
}

namespace {

// Takes the lines and asks the run to stop once `stopAfter` lines arrived.
class StoppingChannel final : public AnimatorChannel
{
public:
    // Keeps a reference to the flag, which the caller must hold for as long as the channel is in
    // use.
    StoppingChannel(std::atomic_bool &cancel, int stopAfter)
        : m_cancel(cancel)
        , m_stopAfter(stopAfter)
    {}
    QStringList lines;
    void write(RunLineKind, QByteArrayView line) override
    {
        lines.append(QString::fromLocal8Bit(line));
        // Set while the line is still being written, so the engine first sees it after this line
        // is complete. Testing for equality sets it once, at exactly that line.
        if (lines.size() == m_stopAfter)
            m_cancel = true;
    }
    bool finish() override { return true; }

private:
    std::atomic_bool &m_cancel;
    int m_stopAfter;
};

} // namespace

// Without a reset one loop is three lines, two from the session and a pause, so three loops make
// nine. A directory adds one line in front, which makes ten for each directory.
void TestRunEngine::cancelStopsAfterTheLine_data()
{
    QTest::addColumn<QStringList>("dirs");
    QTest::addColumn<bool>("reset");
    QTest::addColumn<int>("stopAfter");
    QTest::addColumn<QList<int>>("position"); // loop, loops, directory, directories
    // Two session lines, three loops, pauses between loops.
    QTest::newRow("first line") << QStringList{} << false << 1 << QList<int>{1, 3, 0, 0};
    QTest::newRow("mid loop") << QStringList{} << false << 4 << QList<int>{2, 3, 0, 0};
    QTest::newRow("on a pause") << QStringList{} << false << 6 << QList<int>{2, 3, 0, 0};
    QTest::newRow("second directory") << QStringList{"/a", "/b"} << false << 12 << QList<int>{1, 3, 2, 2};
    // Stopping on the directory line itself reports the new directory, but the loop number is
    // still the 3 that the first directory ended on.
    QTest::newRow("directory line") << QStringList{"/a", "/b"} << false << 11 << QList<int>{3, 3, 2, 2};
    QTest::newRow("in a reset") << QStringList{} << true << 3 << QList<int>{1, 3, 0, 0};
    QTest::newRow("last line") << QStringList{} << false << 9 << QList<int>{3, 3, 0, 0};
}

void TestRunEngine::cancelStopsAfterTheLine()
{
    QFETCH(QStringList, dirs);
    QFETCH(bool, reset);
    QFETCH(int, stopAfter);
    QFETCH(QList<int>, position);
    const RunPlan plan = makePlan({"rea ses a.ses", "opt x"}, {{"a"}, {"b"}, {"c"}}, dirs);
    RunOptions options;
    options.resetBeforeLoop = reset;
    std::atomic_bool cancel{false};
    options.cancel = &cancel;
    StoppingChannel channel(cancel, stopAfter);
    const RunPosition where = writeRun(plan, options, channel);

    // Exactly the lines an uncancelled run starts with, up to the one that was going.
    QStringList whole;
    // The flag is still set from the run above; left in the options, it could cut short the full
    // list used for comparison.
    options.cancel = nullptr;
    for (const RunLine &line : runLines(plan, options))
        whole.append(line.text);
    QCOMPARE(channel.lines, whole.mid(0, stopAfter));
    QCOMPARE(where.complete, stopAfter == whole.size());
    QCOMPARE((QList<int>{where.loop, where.loops, int(where.directory), int(where.directories)}), position);
}

// A run cancelled while its file is being written must report how far it got, remove that file and
// not start the program.
void TestRunEngine::cancelledStandaloneRunLeavesNoFile()
{
    // Would leave a file behind if it were ever started.
    const QString started = m_dir->filePath("started");
    QFile exe(m_dir->filePath("anim"));
    QVERIFY(exe.open(QIODevice::WriteOnly));
    exe.write("#!/bin/sh\ntouch '" + started.toLocal8Bit() + "'\n");
    exe.close();
    exe.setPermissions(exe.permissions() | QFile::ExeOwner);

    RunOptions options;
    options.settingsDir = m_settings;
    options.executable = exe.fileName();
    std::atomic_bool cancel{false};
    options.cancel = &cancel;
    const RunResult result =
        runSession(makePlan({"rea ses a.ses"}, QList<QStringList>(400, QStringList{"a"})), options,
                   [&cancel](qint64 done, qint64) {
                       // At least, rather than exactly, 100: reports need not come after every
                       // line, so the exact number might be skipped.
                       if (done >= 100)
                           cancel = true;
                   });
    QCOMPARE(result.outcome, RunOutcome::Cancelled);
    // A loop has one session line, so a hundred lines done means loop 100 or later, and stopping
    // short of 400 shows that the cancel took effect.
    QVERIFY(result.loop >= 100 && result.loop < 400);
    QCOMPARE(result.loops, 400);
    QVERIFY(QDir(m_settings).entryList({"tmpSesFile*"}).isEmpty());
    // Gives a program started by mistake time to leave its file; checking at once could pass
    // before the script had run.
    QTest::qWait(200);
    QVERIFY(!QFile::exists(started));
}

// A run killed while its Animator started once left that Animator to read
// the next run's file in the same slot and to confirm that run.
void TestRunEngine::leftoverAnimatorNeitherConfirmsNorLosesItsFile()
{
    QProcess leftover;
    // A process that simply stays alive stands in for the Animator left over from a killed run.
    leftover.start("sleep", {"30"});
    QVERIFY(leftover.waitForStarted());
    QVERIFY(writeBytes(tempSessionFile(m_settings, 0), "left\n"));
    // The process id recorded beside the slot file ties the slot to a living program. While that
    // program runs, slot 0 must be passed over and its file left alone.
    QVERIFY(writeBytes(slotAnimatorFile(m_settings, 0), QByteArray::number(leftover.processId()) + '\n'));
    {
        const TempSlot slot(m_settings);
        QCOMPARE(slot.number(), 1);
        QCOMPARE(readBytes(tempSessionFile(m_settings, 0)), QByteArray("left\n"));
        // Taken while the first slot is still held. The tokens differ, and the token is part of
        // the marker's name, so one run's marker cannot be read as the other's.
        const TempSlot other(m_settings);
        QVERIFY(other.token() != slot.token());
        QVERIFY(QFileInfo(slot.marker()).fileName().startsWith("started-0001-"));
    }
    leftover.kill();
    // Waiting until the process is gone matters, since the next block expects slot 0 to be free
    // again.
    QVERIFY(leftover.waitForFinished());
    {
        const TempSlot slot(m_settings);
        QCOMPARE(slot.number(), 0);
    }

    // What an Animator of an earlier run writes confirms nothing now.
    const QString script = m_dir->filePath("old-animator");
    // The script writes the marker name without a token and stays for 0.3 seconds, long enough for
    // a run watching that name to notice. The run waits for its own token's marker, so it must end
    // unconfirmed.
    QVERIFY(writeBytes(script, "#!/bin/sh\necho started > '" + startedMarker(m_settings, 0).toUtf8() +
                                   "'\nsleep 0.3\nexit 0\n"));
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    RunOptions options;
    options.settingsDir = m_settings;
    options.executable = script;
    const RunResult result = runSession(makePlan({"rea ses a.ses"}, {{"a"}}), options);
    QCOMPARE(int(result.outcome), int(RunOutcome::EndedUnconfirmed));
}

// Makes a QCoreApplication without a display, which the timers and event waits above need. The moc
// file is included below because the Q_OBJECT class is declared in a source file, not a header.
QTEST_GUILESS_MAIN(TestRunEngine)
#include "tst_runengine.moc"
