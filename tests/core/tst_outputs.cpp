/*
 * Checks how a run plan is expanded into jobs and the picture and movie files they write, which
 * jobs write the same file, and which files are already on disk. Each test builds its plan with
 * planOf, which parses a short session text against the command settings below, and hands it to
 * outputJobs. The resulting jobs are then flattened to text, passed through outputCollisions and
 * collisionWarnings, or marked by markExistingOutputs. Apart from the existence test, the paths
 * are made-up names compared as text.
 */
#include "results/outputs.h"
#include "session/sessionparser.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using Loops = QList<QStringList>;

namespace {

// The check numbers are the same in every entry, so only the command and the check value tell the
// rows apart: wri with png, avi or csv, and rea with res.
const char *const settingsXml = R"(<s><CMD>
    <ENTRY cmd="wri">
      <CHECK checkvalue="png" checkindex="2" varname="2" varvalue="3"/>
      <CHECK checkvalue="avi" checkindex="2" varname="2" varvalue="3"/>
      <CHECK checkvalue="csv" checkindex="2" varname="2" varvalue="3"/>
    </ENTRY>
    <ENTRY cmd="rea"><CHECK checkvalue="res" checkindex="2" varname="2" varvalue="3"/></ENTRY>
    </CMD></s>)";

// The plan of a session text; no loops given: one loop of the file's own values.
RunPlan planOf(const QString &text, Loops loops, const QStringList &directories)
{
    RunPlan plan;
    plan.session =
        parseSession(QStringLiteral("t.ses"), text.split(u'\n'), parseCommandSettings(settingsXml));
    // Empty loops stand for a session run as it is. The values of every variable are joined into
    // one row, so "wri png pics/p.png" gives the single loop {"pics/p.png"}. A caller's own loops
    // replace the file's values entirely.
    if (loops.isEmpty()) {
        QStringList own;
        for (qsizetype i = 0; i < plan.session.variableCount(); ++i)
            own += plan.session.variable(i).values;
        loops.append(own);
    }
    plan.loops = loops;
    plan.directories = directories;
    return plan;
}

// Turns the kind into a word for the expected texts. Other has a word too, so a file of that kind
// listed by mistake shows up in the failed comparison.
QString kindName(OutputKind kind)
{
    switch (kind) {
    case OutputKind::Picture:
        return "picture";
    case OutputKind::Movie:
        return "movie";
    case OutputKind::Other:
        break;
    }
    return "other";
}

} // namespace

// Qt Test runs each private slot as a test and takes its rows from the slot of the same name
// ending in _data, so the two names must be changed together.
class TestOutputs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void jobsAndFiles_data();
    void jobsAndFiles();
    void collisions_data();
    void collisions();
    void existence();
};

void TestOutputs::jobsAndFiles_data()
{
    QTest::addColumn<QString>("session");
    QTest::addColumn<Loops>("loops");
    QTest::addColumn<QStringList>("directories");
    QTest::addColumn<QString>("resultsDir");
    // "job directory loop: row name kind path" per file, jobs in run order
    QTest::addColumn<QStringList>("expected");

    const QStringList a{"/d/a"};
    // The text reads: job 1, directory index 0, loop 1, row 0. The picture's row is 0 although its
    // line is the second, because rows count variables and vie has no entry in settingsXml.
    QTest::newRow("picture under the run directory")
        << "vie zoo 2\nwri png pics/p.png" << Loops{} << a << ""
        << QStringList{"1 0 1: 0 pics/p.png picture /d/a/pics/p.png"};
    QTest::newRow("movie, case ignored") << "wri avi m/Side.AVI" << Loops{} << a << ""
                                         << QStringList{"1 0 1: 0 m/Side.AVI movie /d/a/m/Side.AVI"};
    // The loop values replace a.png, so the kind follows from each loop's own extension. Without
    // directories or a results folder the directory index is -1 and the path stays relative.
    QTest::newRow("every picture and movie extension")
        << "wri png a.png" << Loops{{"a.JPG"}, {"a.jpeg"}, {"a.gif"}, {"a.Bmp"}, {"a.tif"},  {"a.TIFF"},
                                    {"a.svg"}, {"a.ppm"},  {"a.mp4"}, {"a.mpg"}, {"a.MPEG"}, {"a.webm"}}
        << QStringList{} << ""
        << QStringList{"1 -1 1: 0 a.JPG picture a.JPG",   "2 -1 2: 0 a.jpeg picture a.jpeg",
                       "3 -1 3: 0 a.gif picture a.gif",   "4 -1 4: 0 a.Bmp picture a.Bmp",
                       "5 -1 5: 0 a.tif picture a.tif",   "6 -1 6: 0 a.TIFF picture a.TIFF",
                       "7 -1 7: 0 a.svg picture a.svg",   "8 -1 8: 0 a.ppm picture a.ppm",
                       "9 -1 9: 0 a.mp4 movie a.mp4",     "10 -1 10: 0 a.mpg movie a.mpg",
                       "11 -1 11: 0 a.MPEG movie a.MPEG", "12 -1 12: 0 a.webm movie a.webm"};
    // The jobs still exist but hold no files. In "pics.png/a" the dot belongs to the folder, so
    // the file itself has no extension.
    QTest::newRow("not a picture: table, no extension, dotted folder")
        << "wri png a.png" << Loops{{"t.csv"}, {"png"}, {"pics.png/a"}, {""}} << a << "" << QStringList{};
    QTest::newRow("writing row of another kind") << "wri csv c/t.csv\nwri png p.png" << Loops{} << a << ""
                                                 << QStringList{"1 0 1: 1 p.png picture /d/a/p.png"};
    // The png extension is not enough: the row's command must be one that writes.
    QTest::newRow("picture name in a command that reads")
        << "rea res results/run01/frontal.png" << Loops{} << a << "" << QStringList{};
    QTest::newRow("absolute name ignores the run directory")
        << "wri png /abs/p.png" << Loops{} << a << ""
        << QStringList{"1 0 1: 0 /abs/p.png picture /abs/p.png"};
    QTest::newRow("no run directories: results folder")
        << "wri png pics/p.png" << Loops{} << QStringList{} << "/res"
        << QStringList{"1 -1 1: 0 pics/p.png picture /res/pics/p.png"};
    // The name is kept as typed, while the path loses its leading "./".
    QTest::newRow("no run directories, no results folder")
        << "wri png ./pics/p.png" << Loops{} << QStringList{} << ""
        << QStringList{"1 -1 1: 0 ./pics/p.png picture pics/p.png"};
    QTest::newRow("dot dot is resolved") << "wri png ../b/p.png" << Loops{} << a << ""
                                         << QStringList{"1 0 1: 0 ../b/p.png picture /d/b/p.png"};
    QTest::newRow("selection prefix") << "s[all]v[all]:wri png p.png" << Loops{} << a << ""
                                      << QStringList{"1 0 1: 0 p.png picture /d/a/p.png"};
    QTest::newRow("quoted name, blanks around") << "wri png p.png" << Loops{{" 'my pic.png' "}} << a << ""
                                                << QStringList{"1 0 1: 0 my pic.png picture /d/a/my pic.png"};
    // Jobs run through all loops of one directory before the next: with two loops, directory index
    // 1 and loop 1 give job 1 * 2 + 1 = 3. The results folder is not used once directories are
    // given, and m2.txt is left out as neither picture nor movie.
    QTest::newRow("directories outer, loops inner")
        << "wri png p.png\nwri avi m.avi" << Loops{{"p1.png", "m1.avi"}, {"p2.png", "m2.txt"}}
        << QStringList{"/d/a", "/d/b/"} << "/ignored"
        << QStringList{"1 0 1: 0 p1.png picture /d/a/p1.png", "1 0 1: 1 m1.avi movie /d/a/m1.avi",
                       "2 0 2: 0 p2.png picture /d/a/p2.png", "3 1 1: 0 p1.png picture /d/b/p1.png",
                       "3 1 1: 1 m1.avi movie /d/b/m1.avi",   "4 1 2: 0 p2.png picture /d/b/p2.png"};
}

void TestOutputs::jobsAndFiles()
{
    QFETCH(QString, session);
    QFETCH(Loops, loops);
    QFETCH(QStringList, directories);
    QFETCH(QString, resultsDir);
    QFETCH(QStringList, expected);

    const RunPlan plan = planOf(session, loops, directories);
    const QList<OutputJob> jobs = outputJobs(plan, resultsDir);
    // Without directories each loop still makes one job, hence the factor of at least 1. Jobs
    // without files count too, which the text comparison below could not show.
    QCOMPARE(jobs.size(), std::max<qsizetype>(1, directories.size()) * plan.loops.size());
    QStringList actual;
    for (const OutputJob &job : jobs) {
        QCOMPARE(job.values, plan.loops.at(job.loop));
        // job.loop is a zero-based index into the plan's loops and is printed from 1. Name, kind
        // and path go into one arg call, so a percent sign in a name is not taken for a place
        // marker.
        for (const OutputFile &f : job.files)
            actual << QString("%1 %2 %3: %4 %5 %6 %7")
                          .arg(job.number)
                          .arg(job.directory)
                          .arg(job.loop + 1)
                          .arg(f.row)
                          .arg(f.name, kindName(f.kind), f.path);
    }
    QCOMPARE(actual, expected);
}

void TestOutputs::collisions_data()
{
    QTest::addColumn<Loops>("loops");
    QTest::addColumn<QStringList>("directories");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QStringList>("expected");

    // Ending for exactly two writers; three or more take the other ending below.
    const QString tail = ": the second overwrites the first";
    QTest::newRow("distinct files") << Loops{{"p1.png"}, {"p2.png"}} << QStringList{"/d/a", "/d/b"} << 20
                                    << QStringList{};
    const QString each = ": each overwrites the one before";
    QTest::newRow("copied loop, every loop named once")
        << Loops{{"pictures/run01/frontal.png"},
                 {"pictures/run01/frontal.png"},
                 {"pictures/run01/frontal.png"}}
        << QStringList{"/d/a"} << 20
        << QStringList{"loops 1, 2 and 3 all write pictures/run01/frontal.png in /d/a" + each};
    // Nine writers are cut to the first five, leaving 9 - 5 = 4 for the count.
    QTest::newRow("many loops: the first ones and a count")
        << Loops(9, {"x.png"}) << QStringList{"/d/a"} << 20
        << QStringList{"loops 1, 2, 3, 4, 5 and 4 more all write x.png in /d/a" + each};
    QTest::newRow("six loops: all named") << Loops(6, {"x.png"}) << QStringList{} << 20
                                          << QStringList{"loops 1, 2, 3, 4, 5 and 6 all write x.png" + each};
    // Clashes are counted per file, not per name: x.png in two directories is two files, so two
    // warnings.
    QTest::newRow("same file in every directory")
        << Loops{{"x.png"}, {"x.png"}} << QStringList{"/d/a", "/d/b"} << 20
        << QStringList{"loops 1 and 2 both write x.png in /d/a" + tail,
                       "loops 1 and 2 both write x.png in /d/b" + tail};
    // Both names resolve to the same path although they are typed differently; the warning shows
    // the plain one.
    QTest::newRow("no run directory") << Loops{{"x.png"}, {"./x.png"}} << QStringList{} << 20
                                      << QStringList{"loops 1 and 2 both write x.png" + tail};
    QTest::newRow("absolute name across directories")
        << Loops{{"/abs/p.png"}} << QStringList{"/d/a", "/d/b", "/d/c"} << 20
        << QStringList{"directories /d/a, /d/b and /d/c all write /abs/p.png in loop 1" + each};
    // Two loops in two directories make four jobs for one file, so each writer is named by both
    // its loop and its directory.
    QTest::newRow("mixed loops and directories")
        << Loops{{"/abs/p.png"}, {"/abs/p.png"}} << QStringList{"/d/a", "/d/b"} << 20
        << QStringList{
               "loop 1 in /d/a, loop 2 in /d/a, loop 1 in /d/b and loop 2 in /d/b all write /abs/p.png" +
               each};
    // /d/a with sub/m.png and /d/a/sub with m.png meet in one path. The typed names differ, so the
    // warning gives the full path instead.
    QTest::newRow("other loop in another directory")
        << Loops{{"sub/m.png"}, {"m.png"}} << QStringList{"/d/a", "/d/a/sub"} << 20
        << QStringList{"loop 1 in /d/a and loop 2 in /d/a/sub both write /d/a/sub/m.png" + tail};
    // Names and directories must reach the message unchanged, even where they look like the
    // markers of QString::arg.
    QTest::newRow("a name holding a placeholder")
        << Loops{{"%1.png"}, {"%1.png"}} << QStringList{"/d/%2"} << 20
        << QStringList{"loops 1 and 2 both write %1.png in /d/%2" + tail};
    // Three directories give three clashes. The limit of 1 lets one be spelled out, and the
    // closing line counts the other 3 - 1 = 2 on top of the limit.
    QTest::newRow("beyond the limit, counted")
        << Loops{{"x.png"}, {"x.png"}} << QStringList{"/d/a", "/d/b", "/d/c"} << 1
        << QStringList{"loops 1 and 2 both write x.png in /d/a" + tail,
                       "2 more files are written by more than one job"};
}

// The session is always one writing row, so each loop holds just a file name. The comparison
// covers the wording and the order of the warnings.
void TestOutputs::collisions()
{
    QFETCH(Loops, loops);
    QFETCH(QStringList, directories);
    QFETCH(int, limit);
    QFETCH(QStringList, expected);

    const QList<OutputJob> jobs = outputJobs(planOf("wri png p.png", loops, directories));
    QCOMPARE(collisionWarnings(jobs, outputCollisions(jobs), limit), expected);
}

void TestOutputs::existence()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath("b"));
    QFile made(dir.filePath("b/there.png"));
    // Opening for writing creates the file, and it stays empty: existence does not depend on
    // content. The folder has to be made first, as QFile does not create it.
    QVERIFY(made.open(QIODevice::WriteOnly));
    made.close();
    QList<OutputJob> jobs =
        outputJobs(planOf("wri png x.png", Loops{{"there.png"}, {"gone.png"}}, {dir.filePath("b")}));
    // Fills in the exists flag of the files in place, so the list cannot be const.
    markExistingOutputs(jobs);
    QCOMPARE(jobs.at(0).files.at(0).exists, true);
    QCOMPARE(jobs.at(1).files.at(0).exists, false);
}

// Runs with a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestOutputs)
#include "tst_outputs.moc"
