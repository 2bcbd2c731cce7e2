/*
 * Drives the quenlor-batch executable from outside: it runs the program as a child process and
 * checks the exit status, standard output and standard error. Before a test or data row runs,
 * init() makes a fresh TestProfile, and the test writes its input files there through write() or
 * session(). runBatch() then starts the program and hands back a Result for the checks. The
 * profile does not exist yet while the _data functions fill their tables, so rows hold words such
 * as SESSION, LOOPS or DIR, which the test bodies turn into real paths before the run.
 */
#include "files/guistatefile.h"
#include "testenvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <sys/stat.h>

namespace {

// What one run of the program left behind. The two streams are kept apart because many tests
// require one of them to be empty while the other holds text.
struct Result
{
    // A crash is reported as -1 too. A process exit code is never negative, so a crash cannot pass
    // for an expected refusal with status 1 or 2.
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Starts the program that lies in the same directory as the test binary and blocks until it ends,
// so callers can look at files on disk as soon as this returns. The given environment replaces the
// child's whole environment; a caller that wants to change one variable starts from a copy of the
// system's, as usageErrors() does.
Result runBatch(const QStringList &arguments,
                const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/quenlor-batch"), arguments);
    // The limit is in milliseconds, so one minute. Waiting also keeps collecting the child's
    // output, so a long listing does not block it on a full pipe.
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

// Returns the path it was given, so a call can stand directly in an argument list; an empty string
// means the file could not be opened. Opening for writing cuts off earlier content, so a second
// call with the same path replaces the file. The file is closed on return, hence the child sees
// the complete bytes.
QString write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(bytes);
    return path;
}

} // namespace

// Qt Test calls the private slots in the order they are declared and pairs name() with
// name_data(). A new test therefore has to be declared among the slots, or it will not run.
class TestBatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test function and again before each data row, so files of one row cannot
    // affect the next. readingLeavesSettingsAlone() depends on this: it expects the settings
    // folder not to exist.
    void init() { m_profile = std::make_unique<TestProfile>(); }
    // Qt Test calls this after a failed check as well, so the profile is let go on that path too.
    void cleanup() { m_profile.reset(); }
    void list();
    void runRecordChoosesNoProgram();
    void listWithoutVariables();
    void loops_data();
    void loops();
    void vary_data();
    void vary();
    void help();
    void splitSaysWhatItWrote();
    void sampled();
    void usageErrors_data();
    void usageErrors();
    void runErrors_data();
    void runErrors();
    void saveSession();
    void readingLeavesSettingsAlone_data();
    void readingLeavesSettingsAlone();
    void refusedInputs_data();
    void refusedInputs();
    void lineBreaksAreRefused_data();
    void lineBreaksAreRefused();
    void report_data();
    void report();
    void overwriteWarning_data();
    void overwriteWarning();
    void specialFilesAreNeitherReadNorReplaced_data();
    void specialFilesAreNeitherReadNorReplaced();
    void outputsOnAPipe();

private:
    std::unique_ptr<TestProfile> m_profile;
    // The default text has two lines that yield variables, with a plain line between them, and so
    // gives a table with the rows "1. ses" and "2. ses". The second value contains quotes and a
    // comma to exercise CSV quoting. The file name is fixed: a second call in the same test
    // overwrites the first session.
    QString session(const QByteArray &text = "rea ses a.ses\nx\nrea ses \"b,c.ses\"\n")
    {
        return write(m_profile->filePath(QStringLiteral("case.ses")), text);
    }
};

void TestBatch::list()
{
    const Result r = runBatch({QStringLiteral("--list"), session()});
    QCOMPARE(r.status, 0);
    // The quotes belong to the value of row 2. CSV doubles each of them and then wraps the field
    // because of the comma, so "b,c.ses" with its quotes comes out with three quotes at either
    // end.
    QCOMPARE(r.out, QByteArray("Variable,Loop 1\n1. ses,a.ses\n2. ses,\"\"\"b,c.ses\"\"\"\n"));
}

// A session without variables is no error: the status stays 0 and the warning takes the place of a
// table row on standard output.
void TestBatch::listWithoutVariables()
{
    const Result r = runBatch({QStringLiteral("--list"), session("opt x\n")});
    QCOMPARE(r.status, 0);
    QVERIFY(r.out.startsWith("Variable,Loop 1\n,** Warning No command was found in the File\n"));
    // Four lines in total: the header, the warning and two more whose wording is left open here.
    QCOMPARE(r.out.count('\n'), 4);
}

// Pairs a loops file with the table the program must print after reading it. The two differ where
// the reader normalises something, such as line ends or headings.
void TestBatch::loops_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("edit one cell")
        << QByteArray("Variable,Loop 1\n1. ses,z.ses\n2. ses,\"\"\"b,c.ses\"\"\"\n")
        << QByteArray("Variable,Loop 1\n1. ses,z.ses\n2. ses,\"\"\"b,c.ses\"\"\"\n");
    // CRLF between records becomes LF, while the line feed inside the quoted field is data and
    // stays. The last field shows the quoting in both directions: "q""" is read as q followed by
    // one quote and written back the same way.
    QTest::newRow("more loops, quoted, CRLF")
        << QByteArray("Variable,Loop 1,Loop 2\r\n1. ses,a,\"x\ny\"\r\n2. ses,b,\"q\"\"\"\r\n")
        << QByteArray("Variable,Loop 1,Loop 2\n1. ses,a,\"x\ny\"\n2. ses,b,\"q\"\"\"\n");
    // With empty labels the records are matched by position: the first goes to row 1, the second
    // to row 2. The headings V and L1 are not kept either; the output has the program's own.
    QTest::newRow("empty labels match any row")
        << QByteArray("V,L1\n,a\n,b\n") << QByteArray("Variable,Loop 1\n1. ses,a\n2. ses,b\n");
    // A lone CR ends a record when it stands outside quotes, but within "b\rc" it is part of the
    // value and must survive unchanged.
    QTest::newRow("CR line ends") << QByteArray("Variable,Loop 1\r1. ses,a\r2. ses,\"b\rc\"\r")
                                  << QByteArray("Variable,Loop 1\n1. ses,a\n2. ses,\"b\rc\"\n");
}

void TestBatch::loops()
{
    QFETCH(QByteArray, csv);
    QFETCH(QByteArray, expected);
    const QString loops = write(m_profile->filePath(QStringLiteral("loops.csv")), csv);
    const Result r = runBatch({QStringLiteral("--list"), QStringLiteral("--loops"), loops, session()});
    // Standard error is compared before the status so that a failing row shows the program's
    // message and not just a number.
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.status, 0);
    QCOMPARE(r.out, expected);
}

// Shows how the values given with --vary become loops under the different study modes. The session
// is the default one, so loop 1 starts out as a.ses and "b,c.ses".
void TestBatch::vary_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("expected");
    // Without a mode option the values are crossed: 2 values times 2 values give 4 loops, and the
    // later row changes fastest, hence x,x,y,y over 1,2,1,2. A range is start:end:step with the
    // end included, so 1:2:1 gives 1 and 2.
    QTest::newRow("grid by number") << QStringList{"--vary=1=x, y", "--vary=2=1:2:1"}
                                    << QByteArray("Variable,Loop 1,Loop 2,Loop 3,Loop 4\n1. ses,x,x,y,y\n"
                                                  "2. ses,1,2,1,2\n");
    // Zip pairs the first values, then the second ones, so two lists of two give 2 loops instead
    // of 4. Rows are found by label here, and the options may come in another order than the rows.
    // The quoted "a,b" counts as one value despite its comma.
    QTest::newRow("zip by label") << QStringList{"--zip", "--vary=2. ses=0.1:0.2:0.1",
                                                 "--vary=1. ses=\"a,b\", c"}
                                  << QByteArray("Variable,Loop 1,Loop 2\n1. ses,\"a,b\",c\n2. ses,0.1,0.2\n");
    // Loop 1 keeps the session's own values and each varied value adds one loop: 1 + 2 = 3. Row 1
    // is not varied and so repeats a.ses throughout.
    QTest::newRow("one at a time") << QStringList{"--one-at-a-time", "--vary=2=k, m"}
                                   << QByteArray("Variable,Loop 1,Loop 2,Loop 3\n1. ses,a.ses,a.ses,a.ses\n"
                                                 "2. ses,\"\"\"b,c.ses\"\"\",k,m\n");
    // An empty list is accepted, not refused: it leaves the row as it was and adds no loop.
    QTest::newRow("empty values keep loop 1") << QStringList{"--vary=1="}
                                              << QByteArray("Variable,Loop 1\n1. ses,a.ses\n"
                                                            "2. ses,\"\"\"b,c.ses\"\"\"\n");
}

void TestBatch::vary()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, expected);
    const Result r = runBatch(QStringList{QStringLiteral("--list")} + arguments + QStringList{session()});
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.status, 0);
    QCOMPARE(r.out, expected);
}

// Asking for help is a success, so the text belongs on standard output with status 0 and nothing
// on standard error.
void TestBatch::help()
{
    const Result r = runBatch({QStringLiteral("--help")});
    QCOMPARE(r.status, 0);
    QVERIFY(r.err.isEmpty());
    const QList<QByteArray> lines = r.out.split('\n');
    // The program by its name, wherever it was started from.
    QCOMPARE(lines.constFirst(), QByteArray("Usage: quenlor-batch [options] FILE"));
    for (const char *heading : {"Options:", "Arguments:", "Exit status:", "Environment:", "Examples:"})
        QVERIFY2(lines.contains(heading), heading);
    // Cut from the heading onwards, so that a similar looking line further up cannot satisfy the
    // checks for the status codes.
    const QByteArray exitStatus = r.out.mid(r.out.indexOf("Exit status:"));
    for (const char *status : {"\n  0  ", "\n  1  ", "\n  2  "})
        QVERIFY(exitStatus.contains(status));
    // The line break and two spaces before the name and the space after it pin a whole entry; a
    // longer name that merely begins the same way would not match.
    for (const char *variable : {"GNS_APPLICATION", "QUENLOR_ANIMATOR", "QUENLOR_JOBS_DIR", "USERPROFILE"})
        QVERIFY2(r.out.contains(QByteArray(QByteArray("\n  ") + variable + " ")), variable);
    const QByteArray examples = r.out.mid(r.out.indexOf("Examples:"));
    // An exact count: adding or removing an example in the help text means changing this number as
    // well.
    QCOMPARE(examples.count("\n    quenlor-batch "), 8);
}

// The session has one loop, so one job is written. The notice goes to standard error and leaves
// standard output empty. The folder is expected in single quotes in the suggested command, ready
// for a shell.
void TestBatch::splitSaysWhatItWrote()
{
    const QString folder = m_profile->filePath(QStringLiteral("jobs"));
    const Result r = runBatch(
        {QStringLiteral("--split"), folder, QStringLiteral("--exe"), QStringLiteral("/opt/a"), session()});
    QCOMPARE(r.status, 0);
    QVERIFY(r.out.isEmpty());
    QCOMPARE(r.err, QByteArray("quenlor-batch: 1 job written to " + folder.toUtf8() +
                               "; submit with: sbatch '" + folder.toUtf8() + "/submit.sbatch'\n"));
}

// Covers the sampled studies: the spread of a Latin hypercube, repeatability by seed, extending a
// Sobol study from its printed loops, and the notice that --print gives.
void TestBatch::sampled()
{
    const QString csv = m_profile->filePath(QStringLiteral("sobol.csv"));
    auto list = [this](const QStringList &arguments) {
        return runBatch(QStringList{QStringLiteral("--list")} + arguments + QStringList{session()});
    };
    const Result lhs = list({"--lhs", "4", "--seed", "5", "--vary=2=0.00:1.00", "--vary=1=log:1.0:100.0"});
    QCOMPARE(lhs.err, QByteArray());
    QCOMPARE(lhs.status, 0);
    const QList<QByteArray> lines = lhs.out.split('\n');
    QCOMPARE(lines.at(0), QByteArray("Variable,Loop 1,Loop 2,Loop 3,Loop 4"));
    QList<int> bins;
    for (const QByteArray &value : lines.at(2).split(',').mid(1))
        bins.append(std::min(3, int(value.toDouble() * 4)));
    // The samples come in shuffled order, so they are sorted before being compared with 0, 1, 2,
    // 3.
    std::sort(bins.begin(), bins.end());
    QCOMPARE(bins, QList<int>({0, 1, 2, 3}));
    // The same seed must reproduce the whole output byte for byte; the next check makes sure that
    // the seed has an effect at all.
    QCOMPARE(list({"--lhs", "4", "--seed", "5", "--vary=2=0.00:1.00", "--vary=1=log:1.0:100.0"}).out,
             lhs.out);
    QVERIFY(list({"--lhs", "4", "--seed", "6", "--vary=2=0.00:1.00", "--vary=1=log:1.0:100.0"}).out !=
            lhs.out);

    // Extended, a Sobol study is the larger one drawn at once.
    const Result four = list({"--sobol", "4", "--vary=2=0.00:1.00"});
    QCOMPARE(four.status, 0);
    // The printed table is itself a valid loops file, which is how a study is carried over to a
    // later call.
    write(csv, four.out);
    // The 4 loops read from the file plus 4 new ones must equal the 8 that one call would have
    // drawn, including the loops already there.
    const Result extended = list({"--loops", csv, "--sobol", "4", "--extend", "4", "--vary=2=0.00:1.00"});
    QCOMPARE(extended.err, QByteArray());
    QCOMPARE(extended.out, list({"--sobol", "8", "--vary=2=0.00:1.00"}).out);

    // Loops of another study are not extended; the first that differs is named.
    const Result reseeded =
        list({"--loops", csv, "--sobol", "4", "--extend", "4", "--seed", "9", "--vary=2=0.00:1.00"});
    QCOMPARE(reseeded.status, 2);
    QVERIFY2(reseeded.err.startsWith("quenlor-batch: Loop 1 is not this study's: row 2."),
             reseeded.err.constData());
    QVERIFY(reseeded.out.isEmpty());

    // No seed is given, so this pins the default as 1. The notice goes to standard error even
    // though the run succeeds.
    const Result printed = runBatch({"--print", "--random", "8", "--vary=2=0.0:1.0", session()});
    QCOMPARE(printed.status, 0);
    QVERIFY2(printed.err.contains("seed 1. Relative discrepancy "), printed.err.constData());
}

// Command lines and loops files that have to be turned down before anything starts. Words without
// a leading dash are placeholders or file names that usageErrors() moves into the profile folder,
// which is why the messages hold only the last part of a path.
void TestBatch::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("loops");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("hint"); // a command line that cannot be run: "Try ..." follows
    QTest::newRow("no file") << QStringList{"--list"} << QByteArray() << 2 << QByteArray("no FILE given")
                             << true;
    QTest::newRow("unknown option") << QStringList{"--bogus", "SESSION"} << QByteArray() << 2
                                    << QByteArray("quenlor-batch: unknown option 'bogus'\n") << true;
    QTest::newRow("long option with one dash")
        << QStringList{"-ssh-config", "cfg", "SESSION"} << QByteArray() << 2
        << QByteArray("quenlor-batch: unknown option -ssh-config; did you mean --ssh-config?\n") << true;
    // The hint names the option without its value: -dir=/x is reported as -dir.
    QTest::newRow("long option with one dash and a value")
        << QStringList{"--list", "-dir=/x", "SESSION"} << QByteArray() << 2
        << QByteArray("quenlor-batch: unknown option -dir; did you mean --dir?\n") << true;
    QTest::newRow("missing value") << QStringList{"--list", "SESSION", "--dir"} << QByteArray() << 2
                                   << QByteArray("quenlor-batch: missing value after '--dir'\n") << true;
    // Refused for its ending alone; the file is not created by the test. Status 2 and the hint set
    // it apart from the next row, where the name is acceptable but the file is absent.
    QTest::newRow("wrong ending") << QStringList{"--list", "case.txt"} << QByteArray() << 2
                                  << QByteArray("case.txt") << true;
    QTest::newRow("missing file") << QStringList{"--list", "missing.ses"} << QByteArray() << 1
                                  << QByteArray("missing.ses: No such file or directory") << false;
    // The header has two fields and the third line has three. The message counts lines of the
    // file, header included.
    QTest::newRow("field count") << QStringList{"--list", "--loops", "LOOPS", "SESSION"}
                                 << QByteArray("V,L1\n1,a\n2,b,c\n") << 2 << QByteArray("line 3") << false;
    QTest::newRow("open quote") << QStringList{"--list", "--loops", "LOOPS", "SESSION"}
                                << QByteArray("V,L1\n1,\"a\n") << 2 << QByteArray("never closed") << false;
    QTest::newRow("missing loops file") << QStringList{"--list", "--loops", "nothere.csv", "SESSION"}
                                        << QByteArray() << 2 << QByteArray("nothere.csv") << false;
    QTest::newRow("pending without status") << QStringList{"--pending", "SESSION"} << QByteArray() << 2
                                            << QByteArray("--pending needs --status") << true;
    QTest::newRow("vary, no such row") << QStringList{"--list", "--vary=9=1,2", "SESSION"} << QByteArray()
                                       << 2 << QByteArray("no row is named \"9\"") << true;
    // Both rows are called ses once the number is left off, so the short name is ambiguous and the
    // full "1. ses" or the number is needed.
    QTest::newRow("vary, two rows by that name")
        << QStringList{"--list", "--vary=ses=1,2", "SESSION"} << QByteArray() << 2
        << QByteArray("\"ses\" names 2 rows") << true;
    QTest::newRow("vary, bad range") << QStringList{"--list", "--vary=1=0:1:0", "SESSION"} << QByteArray()
                                     << 2 << QByteArray("Row 1. ses, \"0:1:0\": the step is zero.") << true;
    // The grid is 1000 values times 101 values, which makes 101000 loops, and is refused as too
    // large.
    QTest::newRow("vary, too many loops")
        << QStringList{"--list", "--vary=1=1:1000:1", "--vary=2=1:101:1", "SESSION"} << QByteArray() << 2
        << QByteArray("101000 loops") << true;
    QTest::newRow("seats past the cap")
        << QStringList{"--run-jobs", "--seats=2000000000", "SESSION"} << QByteArray() << 2
        << QByteArray("--seats takes at most 4096, not 2000000000") << false;
    QTest::newRow("sampled words with a colon")
        << QStringList{"--list", "--lhs=4", "--vary=1=a:b", "SESSION"} << QByteArray() << 2
        << QByteArray("a category holding \":\" goes in double quotes") << true;
    // Depends on usageErrors() removing GNS_APPLICATION from the environment before the run.
    QTest::newRow("standalone run without --exe")
        << QStringList{"SESSION"} << QByteArray() << 2 << QByteArray("needs --exe") << true;

    // Modes and options that cannot go together name both.
    const auto clash = [](const char *name, const QStringList &arguments, const char *message) {
        QTest::newRow(name) << arguments + QStringList{"SESSION"} << QByteArray() << 2
                            << QByteArray("quenlor-batch: ") + message + '\n'
                            << true;
    };
    clash("list and print", {"--list", "--print"}, "--list and --print cannot go together");
    clash("split and report", {"--split", "OUT", "--report", "page.html"},
          "--split and --report cannot go together");
    clash("save and list", {"--list", "--save-session", "out.ses"},
          "--list and --save-session cannot go together");
    clash("status and print", {"--print", "--status", "OUT"}, "--print and --status cannot go together");
    clash("status and dir", {"--status", "OUT", "--dir", "a"}, "--status and --dir cannot go together");
    // The message names the two options in the program's own order, not in that of the command
    // line: --zip --grid is reported as "--grid and --zip". The --no-reset row below shows the
    // same.
    clash("two study modes", {"--list", "--zip", "--grid", "--vary=1=1"},
          "--grid and --zip cannot go together");
    clash("pause and no pause", {"--print", "--pause", "--no-pause"},
          "--pause and --no-pause cannot go together");
    clash("reset and no reset", {"--print", "--no-reset", "--reset"},
          "--reset and --no-reset cannot go together");
    clash("zip without vary", {"--list", "--zip"}, "--zip needs --vary");
    clash("grid without vary", {"--print", "--grid"}, "--grid needs --vary");
    clash("one at a time without vary", {"--one-at-a-time"}, "--one-at-a-time needs --vary");
    clash("jobs without report", {"--print", "--jobs", "OUT"}, "--jobs needs --report");
    clash("results folder without report", {"--results-dir", "OUT"}, "--results-dir needs --report");
}

void TestBatch::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, loops);
    QFETCH(int, status);
    QFETCH(QByteArray, message);
    QFETCH(bool, hint);
    const QString sessionPath = session();
    const QString loopsPath = write(m_profile->filePath(QStringLiteral("loops.csv")), loops);
    // Placeholders are matched as whole words. Any other word without a dash becomes a path in the
    // profile folder, so OUT and page.html point to places where the last two checks can look for
    // them.
    for (QString &a : arguments) {
        if (a == QLatin1String("SESSION"))
            a = sessionPath;
        else if (a == QLatin1String("LOOPS"))
            a = loopsPath;
        else if (!a.startsWith(u'-'))
            a = m_profile->filePath(a);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A value in the tester's own environment could supply the program to start and so change the
    // outcome of the row that expects "needs --exe".
    env.remove(QStringLiteral("GNS_APPLICATION"));
    const Result r = runBatch(arguments, env);
    QCOMPARE(r.status, status);
    QVERIFY2(r.err.contains(message), r.err.constData());
    QVERIFY2(r.err.startsWith("quenlor-batch: "), r.err.constData());
    const QByteArray tryHelp = "\nTry 'quenlor-batch --help'.\n";
    // Compared with the flag instead of merely required, so a row without a hint also fails if the
    // hint does appear.
    QCOMPARE(r.err.endsWith(tryHelp), hint);
    // One line for the error and, where expected, one for the hint. tryHelp begins with the line
    // break that ends the error line, so the total is 2 and not 3.
    QCOMPARE(r.err.count('\n'), hint ? 2 : 1);
    QVERIFY(r.out.isEmpty());
    // Nothing was started or written.
    QVERIFY(!QFileInfo::exists(m_profile->filePath("OUT")));
    QVERIFY(!QFileInfo::exists(m_profile->filePath("page.html")));
}

// Command lines that are well formed but fail on what they refer to, hence status 1 in all rows.
// DIR stands for the profile folder and is replaced wherever it occurs inside an argument.
void TestBatch::runErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("missing executable")
        << QStringList{"--exe", "DIR/none", "SESSION"} << 1 << QByteArray("/none does not exist");
    QTest::newRow("quote in a run directory")
        << QStringList{"--print", "--dir", "DIR/it's", "SESSION"} << 1 << QByteArray("it's");
    // The argument holds a real line break, while the message must show it as a backslash and an
    // n. Otherwise the error would spread over two lines and fail the count in runErrors().
    QTest::newRow("line break in a run directory")
        << QStringList{"--exe", "DIR/none", "--dir", "DIR/a\nb", "SESSION"} << 1 << QByteArray("a\\nb");
    QTest::newRow("damaged state file")
        << QStringList{"--print", "DIR/broken.sesb"} << 1 << QByteArray("broken.sesb");
    QTest::newRow("linked session missing")
        << QStringList{"--print", "DIR/link.qxml"} << 1 << QByteArray("gone.ses");
    QTest::newRow("state file without FILE")
        << QStringList{"--print", "DIR/nofile.qxml"} << 1 << QByteArray("no FILE");
    // DIR already contains the session and the other files that runErrors() writes, so it is
    // neither an empty folder nor an earlier split.
    QTest::newRow("split into a folder of other files")
        << QStringList{"--split", "DIR", "--exe", "x", "SESSION"} << 1
        << QByteArray("is not empty and holds no earlier split");
    QTest::newRow("split without executable") << QStringList{"--split", "DIR/out", "SESSION"} << 1
                                              << QByteArray("no Animator executable is chosen for the jobs");
    QTest::newRow("status of a folder without jobs")
        << QStringList{"--status", "DIR"} << 1 << QByteArray("jobs.tsv: no job list");
    QTest::newRow("pending of a missing folder")
        << QStringList{"--status", "DIR/none", "--pending"} << 1 << QByteArray("none is not a folder");
    // The started program exits with 0 without touching the session. Its success must not be
    // passed on: the status is still 1.
    QTest::newRow("executable that ends without starting the session")
        << QStringList{"--exe", "TRUE", "SESSION"} << 1
        << QByteArray("ended with exit code 0 before it started the session");
}

void TestBatch::runErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, message);
    const QString sessionPath = session();
    write(m_profile->filePath(QStringLiteral("broken.sesb")), QByteArray("\xff\xff\xff\xffnot zlib"));
    // A state file that only points to a session. gone.ses is never created, so the failure has to
    // name the file behind the link.
    GuiState link;
    link.hasFile = true;
    link.fileType = QStringLiteral("Link");
    link.fileName = m_profile->filePath(QStringLiteral("gone.ses"));
    write(m_profile->filePath(QStringLiteral("link.qxml")), guiStateToXml(link));
    write(m_profile->filePath(QStringLiteral("nofile.qxml")), "<?xml version=\"1.0\"?><QNLG><GUI/></QNLG>");
    // SESSION and DIR are replaced as parts of an argument, for example in DIR/none. TRUE must be
    // the whole argument, and becomes the full path of the system's true command.
    for (QString &a : arguments) {
        a.replace(QStringLiteral("SESSION"), sessionPath);
        a.replace(QStringLiteral("DIR"), m_profile->path());
        a.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        if (a == QLatin1String("TRUE"))
            a = QStandardPaths::findExecutable(QStringLiteral("true"));
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("GNS_APPLICATION"));
    // Both variables are taken out so that no executable is found by way of the environment; the
    // row "split without executable" needs that.
    env.remove(QStringLiteral("QUENLOR_ANIMATOR"));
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
    // Shows both halves of the rule: the two spaces in "rea  ses" shrink to one because that
    // command was parsed, while the two in "plain  line" stay.
    QCOMPARE(file.readAll(), QByteArray("rea ses a.ses;x\nplain  line\n"));
}

// Modes that only read must not create the settings folder, whether they succeed or, as in the
// last row, fail.
void TestBatch::readingLeavesSettingsAlone_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<int>("status");
    QTest::newRow("list") << QStringLiteral("--list") << 0;
    QTest::newRow("print") << QStringLiteral("--print") << 0;
    QTest::newRow("status of a folder without jobs") << QStringLiteral("--status") << 1;
}

void TestBatch::readingLeavesSettingsAlone()
{
    QFETCH(QString, option);
    QFETCH(int, status);
    // --status takes a folder, the other two options a session file. The profile folder has no job
    // list, which is what makes that row end with 1.
    const QString input = option == QLatin1String("--status") ? m_profile->path() : session();
    const Result r = runBatch({option, input});
    QCOMPARE(r.status, status);
    // Checks both directions: a successful run must print something and a failed one nothing.
    QCOMPARE(r.out.isEmpty(), status != 0);
    QVERIFY(!QFileInfo::exists(m_profile->settingsDir()));
}

// Inputs that do not fit the session or the settings. Status 2 marks an unusable settings or loops
// file, status 1 an unusable run directory.
void TestBatch::refusedInputs_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("loops");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("message");
    const QStringList listLoops{"--list", "--loops", "LOOPS", "SESSION"};
    QTest::newRow("settings file missing") << QStringList{"--list", "--settings", "none.xml", "SESSION"}
                                           << QByteArray() << 2 << QByteArray("none.xml");
    QTest::newRow("settings file is a folder") << QStringList{"--list", "--settings", "folder", "SESSION"}
                                               << QByteArray() << 2 << QByteArray("folder");
    QTest::newRow("fewer records than rows") << listLoops << QByteArray("V,L1\n1. ses,a\n") << 2
                                             << QByteArray("1 value record(s), the Looper Table has 2");
    QTest::newRow("more records than rows") << listLoops << QByteArray("V,L1\n,a\n,b\n,c\n") << 2
                                            << QByteArray("3 value record(s), the Looper Table has 2");
    QTest::newRow("label of another row") << listLoops << QByteArray("V,L1\n1. ses,a\n1. ses,b\n") << 2
                                          << QByteArray("line 3 is labelled \"1. ses\", row 2");
    QTest::newRow("empty run directory")
        << QStringList{"--print", "--dir", "", "SESSION"} << QByteArray() << 1 << QByteArray("is empty");
    QTest::newRow("relative run directory")
        << QStringList{"--print", "--dir", "cases/a", "SESSION"} << QByteArray() << 1
        << QByteArray("\"cases/a\" is not an absolute path");
}

void TestBatch::refusedInputs()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, loops);
    QFETCH(int, status);
    QFETCH(QByteArray, message);
    const QString sessionPath = session();
    const QString loopsPath = write(m_profile->filePath(QStringLiteral("loops.csv")), loops);
    QVERIFY(QDir().mkpath(m_profile->filePath(QStringLiteral("folder"))));
    // Unlike in usageErrors(), only known names are turned into paths. The empty directory and the
    // relative cases/a must reach the program as they stand, since they are what it has to refuse.
    for (QString &a : arguments) {
        if (a == QLatin1String("SESSION"))
            a = sessionPath;
        else if (a == QLatin1String("LOOPS"))
            a = loopsPath;
        else if (a.endsWith(QLatin1String(".xml")) || a == QLatin1String("folder"))
            a = m_profile->filePath(a);
    }
    const Result r = runBatch(arguments);
    QCOMPARE(r.status, status);
    QVERIFY2(r.err.contains(message), r.err.constData());
    QCOMPARE(r.err.count('\n'), 1);
    QVERIFY(r.out.isEmpty());
}

// Crosses three modes with four places a line break can come from, giving 12 rows, so that
// printing, running and splitting are held to the same check.
void TestBatch::lineBreaksAreRefused_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("where"); // FILE: the file the text came from
    const QList<std::pair<QString, QByteArray>> sources{
        {"csv field", "row 1, loop 2 of FILE"},
        {"csv field, carriage return", "row 2, loop 1 of FILE"},
        {"state ROW", "row 1, loop 1 of FILE"},
        {"state LINE", "session line 2 of FILE"},
    };
    for (const char *mode : {"--print", "run", "--split"})
        for (const auto &[source, where] : sources)
            QTest::addRow("%s, %s", mode, qPrintable(source)) << QString::fromLatin1(mode) << source << where;
}

// A line break inside a value would end the session line and make the rest of the value, here "wri
// txt owned.txt owned", a command of its own. The program has to refuse with one line that names
// the place, and leave no file behind.
void TestBatch::lineBreaksAreRefused()
{
    QFETCH(QString, mode);
    QFETCH(QString, source);
    QFETCH(QByteArray, where);
    QString input = session();
    QStringList arguments;
    if (source.startsWith(QLatin1String("csv"))) {
        // The carriage return sits in the second record, hence "row 2, loop 1"; the line feed sits
        // in the second value of the first record, hence "row 1, loop 2".
        const QByteArray csv =
            source.contains(QLatin1String("carriage"))
                ? QByteArray("V,L1\n,a.ses\n,\"b.ses\rwri txt owned.txt owned\"\n")
                : QByteArray("V,L1,L2\n,a.ses,\"x.ses\nwri txt owned.txt owned\"\n,b.ses,c.ses\n");
        arguments = QStringList{QStringLiteral("--loops"),
                                write(m_profile->filePath(QStringLiteral("loops.csv")), csv)};
        // For CSV rows the message has to name the loops file, not the session, so input is
        // pointed at it. It later takes the place of FILE in the expected text.
        input = QDir::cleanPath(arguments.at(1));
    } else {
        GuiState state;
        state.hasFile = true;
        state.fileType = QStringLiteral("Content");
        state.fileName = QStringLiteral("case.ses");
        state.lines = {QStringLiteral("rea ses a.ses"), QStringLiteral("x")};
        state.loops = {{QStringLiteral("p.ses")}};
        state.rowVisible = {true};
        if (source == QLatin1String("state ROW"))
            state.loops = {{QStringLiteral("p.ses\nwri txt owned.txt owned")}};
        else
            state.lines[1] = QStringLiteral("x\nwri txt owned.txt owned");
        const QString path = m_profile->filePath(QStringLiteral("setup.sesb"));
        QVERIFY(writeGuiStateFile(path, state));
        input = path;
        arguments.clear();
    }
    // With a CSV the last argument is still the session, which this call writes again with the
    // same content. Otherwise the state file itself is the last argument.
    const QString stateOrSession = source.startsWith(QLatin1String("csv")) ? session() : input;
    const QString split = m_profile->filePath(QStringLiteral("jobs"));
    // Running is the default and has no option of its own, so that branch adds just --exe. The
    // executable does not exist, yet the line break must be what is reported: the values are
    // checked first.
    if (mode == QLatin1String("--print"))
        arguments << mode;
    else if (mode == QLatin1String("--split"))
        arguments << mode << split << QStringLiteral("--exe") << QStringLiteral("/none");
    else
        arguments << QStringLiteral("--exe") << m_profile->filePath(QStringLiteral("none"));
    arguments << stateOrSession;

    const Result r = runBatch(arguments);
    QCOMPARE(r.status, 1);
    QVERIFY2(r.err.contains(where.replace("FILE", input.toLocal8Bit())), r.err.constData());
    QCOMPARE(r.err.count('\n'), 1);
    QVERIFY(r.out.isEmpty());
    QVERIFY(!QFileInfo::exists(split));
    // No temporary session may be left in the settings folder. If the folder was never created the
    // list is empty as well, and the check passes.
    QVERIFY(QDir(m_profile->settingsDir()).entryList({QStringLiteral("tmpSesFile*")}).isEmpty());
}

// Checks when a report page is written and which status goes with it: 0 for a complete page, 1 for
// a page with files missing, 2 when no page could be made.
void TestBatch::report_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("message"); // standard error holds it; empty: nothing there
    QTest::addColumn<bool>("pageWritten");

    const QStringList page{"--report", "DIR/out/page.html"};
    QTest::newRow("every file there")
        << page + QStringList{"--dir", "DIR/run", "SESSION"} << 0 << QByteArray() << true;
    // The session writes one picture and is looked up in two directories, so 2 files are expected.
    // The folder "empty" lacks its copy, which gives "1 of 2". The page is still written.
    QTest::newRow("one missing") << page + QStringList{"--dir", "DIR/run", "--dir", "DIR/empty", "SESSION"}
                                 << 1 << QByteArray("1 of 2 files are missing") << true;
    QTest::newRow("results folder without run directories")
        << page + QStringList{"--results-dir", "DIR/run", "SESSION"} << 0 << QByteArray() << true;
    QTest::newRow("no such set-up file")
        << page + QStringList{"DIR/missing.ses"} << 2 << QByteArray("missing.ses") << false;
    QTest::newRow("no such loops file")
        << page + QStringList{"--loops", "DIR/none.csv", "SESSION"} << 2 << QByteArray("none.csv") << false;
    // The session is a regular file, so no page can be created beneath it, whatever rights the
    // tester has.
    QTest::newRow("page cannot be written")
        << QStringList{"--report", "SESSION/page.html", "--dir", "DIR/run", "SESSION"} << 2
        << QByteArray("cannot write") << false;
    QTest::newRow("page in a folder that is not there")
        << QStringList{"--report", "DIR/missing/dir/page.html", "--dir", "DIR/run", "SESSION"} << 2
        << QByteArray("/missing/dir does not exist") << false;
    QTest::newRow("not a split folder")
        << page + QStringList{"--jobs", "DIR/run", "--dir", "DIR/run", "SESSION"} << 2
        << QByteArray("jobs.tsv") << false;
    // A failed job is shown on the page and does not change the status: the report itself
    // succeeded and the picture is there.
    QTest::newRow("split folder, one job failed")
        << page + QStringList{"--jobs", "DIR/split", "--dir", "DIR/run", "SESSION"} << 0 << QByteArray()
        << true;
}

void TestBatch::report()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, message);
    QFETCH(bool, pageWritten);
    const QString sessionPath = session("wri png p.png\n");
    const QDir dir(m_profile->path());
    QVERIFY(dir.mkpath("run") && dir.mkpath("empty") && dir.mkpath("split/status") && dir.mkpath("out"));
    write(m_profile->filePath("run/p.png"), "picture");
    // One job in the form --split leaves behind: job 1 runs loop 1 in the folder "run". The file
    // status/1 below holds the job's exit code, 3, which must turn up on the page as "failed (exit
    // 3)".
    write(m_profile->filePath("split/jobs.tsv"),
          "index\tdirectory\tloop\tfile\n1\t" + m_profile->filePath("run").toUtf8() + "\t1\t0001.ses\n");
    write(m_profile->filePath("split/status/1"), "3\n");
    for (QString &a : arguments) {
        a.replace(QStringLiteral("SESSION"), sessionPath);
        a.replace(QStringLiteral("DIR"), m_profile->path());
    }
    const Result r = runBatch(arguments);
    QCOMPARE(r.status, status);
    // An empty message needs its own branch: every text contains the empty string, so contains()
    // would accept any output.
    if (message.isEmpty())
        QCOMPARE(r.err, QByteArray());
    else
        QVERIFY2(r.err.contains(message), r.err.constData());
    // Compared with the flag, so a refused run that leaves a page behind fails too.
    QCOMPARE(QFile::exists(m_profile->filePath("out/page.html")), pageWritten);
    QVERIFY(r.out.isEmpty());
    if (arguments.contains("--jobs") && pageWritten) {
        QFile page(m_profile->filePath("out/page.html"));
        QVERIFY(page.open(QIODevice::ReadOnly));
        QVERIFY(page.readAll().contains("<div class=\"state\">failed (exit 3)</div>"));
    }
}

// Two loops write into the same directory; a warning is due when their file names coincide, and
// nothing at all when they differ.
void TestBatch::overwriteWarning_data()
{
    QTest::addColumn<QByteArray>("secondLoop");
    QTest::addColumn<QByteArray>("warning");
    QTest::newRow("distinct files") << QByteArray("q.png") << QByteArray();
    QTest::newRow("same file")
        << QByteArray("p.png")
        << QByteArray("quenlor-batch: warning: loops 1 and 2 both write p.png in DIR: the "
                      "second overwrites the first\nquenlor-batch: to give each loop its own "
                      "file, put {loop} or {loop:0N} in the name, as in p{loop:03}.png (Generate "
                      "Loops: \"each loop its own file\")\n");
}

// Said before the run, which goes on as it would.
void TestBatch::overwriteWarning()
{
    QFETCH(QByteArray, secondLoop);
    QFETCH(QByteArray, warning);
    // Loop 1 is p.png in both rows and the data supplies loop 2, so the second row makes both
    // loops write the same file.
    const QString loops =
        write(m_profile->filePath("loops.csv"), "Variable,Loop 1,Loop 2\n1. png,p.png," + secondLoop + "\n");
    const Result r =
        runBatch({"--print", "--loops", loops, "--dir", m_profile->path(), session("wri png p.png\n")});
    QCOMPARE(r.status, 0);
    // The whole of standard error is compared, so the row with distinct files also proves that no
    // needless warning appears.
    QCOMPARE(r.err, warning.replace("DIR", m_profile->path().toUtf8()));
    // The commands of the second loop are printed in both cases: the warning does not stop the run
    // or change the names.
    QVERIFY(r.out.contains(QByteArray("wri png " + secondLoop)));
}

void TestBatch::specialFilesAreNeitherReadNorReplaced_data()
{
    QTest::addColumn<QStringList>("arguments"); // PIPE: a named pipe in the test folder
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("--report to a pipe")
        << QStringList{"--report", "PIPE", "SESSION"} << 2 << QByteArray(": not a regular file");
    QTest::newRow("--save-session to a pipe")
        << QStringList{"--save-session", "PIPE", "SESSION"} << 1 << QByteArray(": not a regular file");
    QTest::newRow("--loops from a pipe")
        << QStringList{"--list", "--loops", "PIPE", "SESSION"} << 2 << QByteArray("PIPE: not a regular file");
    // Reading this device to its end would never finish, so the program has to look at the kind of
    // file before it reads.
    QTest::newRow("--loops from a device") << QStringList{"--list", "--loops", "/dev/zero", "SESSION"} << 2
                                           << QByteArray("/dev/zero: not a regular file");
    QTest::newRow("--status, job list a pipe") << QStringList{"--status", "SPLIT"} << 1
                                               << QByteArray("jobs.tsv: cannot be read (not a regular file)");
    QTest::newRow("--status --pending, job list a pipe")
        << QStringList{"--status", "SPLIT", "--pending"} << 1 << QByteArray("not a regular file");
    QTest::newRow("--report --jobs, job list a pipe")
        << QStringList{"--report", "page.html", "--jobs", "SPLIT", "SESSION"} << 2
        << QByteArray("not a regular file");
    // Here the job list is a regular file with the right header but no job. That counts as damage
    // and not as a finished split with nothing to do.
    QTest::newRow("--status, a header alone") << QStringList{"--status", "HEADER"} << 1
                                              << QByteArray("jobs.tsv: lists no job; the folder is damaged");
    // The escape and bell characters in the directory name must appear in the message as the
    // visible text \x1b and \x07, so that printing the error cannot control the terminal.
    QTest::newRow("escape sequence in a directory")
        << QStringList{"--print", "--dir", "/data/\x1b]0;owned\x07'", "SESSION"} << 1
        << QByteArray("/data/\\x1b]0;owned\\x07'");
}

// Each of these once hung on the pipe, replaced it with a file, or reported
// success for a damaged folder.
void TestBatch::specialFilesAreNeitherReadNorReplaced()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, message);
    const QString pipe = m_profile->filePath(QStringLiteral("pipe"));
    // Nothing ever opens the other end of this pipe, so a plain open for reading or writing would
    // wait until runBatch() gives up after a minute.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString split = m_profile->filePath(QStringLiteral("split"));
    QVERIFY(QDir().mkpath(split));
    QCOMPARE(::mkfifo(QFile::encodeName(split + "/jobs.tsv").constData(), 0600), 0);
    const QString header = m_profile->filePath(QStringLiteral("header"));
    QVERIFY(QDir().mkpath(header));
    QVERIFY(!write(header + "/jobs.tsv", "index\tdirectory\tloop\tfile\n").isEmpty());
    const QString sessionPath = session();
    // The placeholders are upper case and the comparison respects case, so the lower-case names
    // "pipe", "split" and "header" in paths already filled in are left alone.
    for (QString &a : arguments) {
        a.replace(QLatin1String("SESSION"), sessionPath);
        a.replace(QLatin1String("PIPE"), pipe);
        a.replace(QLatin1String("SPLIT"), split);
        a.replace(QLatin1String("HEADER"), header);
    }
    message.replace("PIPE", pipe.toUtf8());
    const Result r = runBatch(arguments);
    QCOMPARE(r.status, status);
    QVERIFY2(r.err.contains(message), r.err.constData());
    QVERIFY(!r.err.contains('\x1b'));
    // Both halves are needed: the path must still exist, and it must not have become a regular
    // file by way of a save that replaces its target.
    QVERIFY(!QFileInfo(pipe).isFile() && QFileInfo::exists(pipe));
}

// A single dash as the output name stands for standard output, for the report as well as for the
// saved session.
void TestBatch::outputsOnAPipe()
{
    const Result page = runBatch({"--report", "-", session()});
    QCOMPARE(page.status, 0);
    QVERIFY(page.out.contains("<html"));
    // The child shares the test's working directory, so a file literally named "-" would show up
    // here.
    QVERIFY(!QFileInfo::exists("-"));
    const Result saved = runBatch({"--save-session", "-", session()});
    QCOMPARE(saved.status, 0);
    // The commands in the default session already have single spaces, so saving returns the text
    // unchanged.
    QCOMPARE(saved.out, QByteArray("rea ses a.ses\nx\nrea ses \"b,c.ses\"\n"));
}

// A run folder from someone else: its record names an ssh config that would
// run a command, and a title that would steer the terminal.
void TestBatch::runRecordChoosesNoProgram()
{
    // The folder name itself ends in a raw escape sequence, in addition to the ones in the
    // record's title. The path is joined without a slash, so it relies on settingsDir() ending in
    // one.
    const QString folder = m_profile->settingsDir() + "runs/2026-12-16_095351_theirs\x1b[2J";
    QVERIFY(QDir().mkpath(folder));
    const QString marker = m_profile->filePath("ran");
    write(m_profile->filePath("config"), "Match exec \"touch " + marker.toUtf8() + "\"\n");
    write(folder + "/run.json",
          "{\"format\":\"quenlor-run\",\"started\":\"2026-12-16T09:53:51Z\",\"jobs\":0,"
          "\"sessionName\":\"s\\u001b]0;owned\\u0007\\u001b[2J\","
          "\"remote\":{\"profile\":{\"name\":\"theirs\",\"destination\":\"me@login\",\"sshConfig\":\"" +
              m_profile->filePath("config").toUtf8() +
              "\",\"remoteBase\":\"/scratch\",\"pollSeconds\":30},\"remoteFolder\":\"/scratch/run\","
              "\"jobIds\":[\"1\"],\"queued\":[]}}");
    write(folder + "/jobs.tsv", "");
    // ssh that would do what the config asks.
    QVERIFY(QDir().mkpath(m_profile->filePath("bin")));
    const QString ssh = write(m_profile->filePath("bin/ssh"), "#!/bin/sh\ntouch " + marker.toUtf8() + "\n");
    // write() creates an ordinary file, and without the execute bit a search of PATH would pass
    // over it and reach the system's ssh.
    QFile::setPermissions(ssh, QFile::permissions(ssh) | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The test's folder comes first so that its ssh is the one found. The system folders stay in
    // the list because the script needs touch.
    env.insert("PATH", m_profile->filePath("bin") + ":/usr/bin:/bin");
    // All four commands would act on the run through the connection in its record. They must
    // refuse because that profile is not one of the user's, and point to --cluster as the way to
    // choose one.
    for (const char *command : {"--fetch", "--cancel", "--resume", "--watch"}) {
        const Result result = runBatch({command, folder}, env);
        QCOMPARE(result.status, 1);
        QVERIFY2(result.err.contains("none of your profiles"), result.err.constData());
        QVERIFY2(result.err.contains("--cluster"), result.err.constData());
        // Checked inside the loop, so a failure belongs to the command that has just run.
        QVERIFY(!QFile::exists(marker));
    }
    // Listing the runs needs no connection and so still works with this folder, but the control
    // characters from its texts must come out in visible form.
    const Result runs = runBatch({"--runs"}, env);
    QCOMPARE(runs.status, 0);
    QVERIFY2(runs.out.contains("\\x1b"), runs.out.constData());
    QVERIFY(!runs.out.contains('\x1b'));
    QVERIFY(!runs.out.contains('\x07'));
}

// Creates a QCoreApplication and no GUI, so the tests run without a display. runBatch() needs that
// object: applicationDirPath() is how it finds the program.
QTEST_GUILESS_MAIN(TestBatch)
#include "tst_batch.moc"
