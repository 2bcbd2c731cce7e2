/*
 * Opens session and state files through openSetup and checks what ends up in the Setup: outcome,
 * loops, options, directories and study. Test files are written to one temporary folder shared by
 * the whole class, with GUI states mostly built by state() and turned into XML. Further tests take
 * a filled Setup onwards, back into a state file, into a run plan and into the record of a run.
 * Because the folder is shared, a name such as gone.ses must stay unwritten for the missing-file
 * cases to mean anything.
 */
#include "files/guistatefile.h"
#include "runs/runstore.h"
#include "session/commandsettings.h"
#include "setup.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using Loops = QList<QStringList>;

namespace {

// One rule is enough: in "rea ses c.ses" the word after ses is the value, so a session with this
// single command gives a table of one row.
CommandSettings settings()
{
    return parseCommandSettings(
        R"(<setting><CMD><ENTRY cmd="rea"><CHECK checkvalue="ses" checkindex="2" varname="2" varvalue="3"/></ENTRY></CMD></setting>)");
}

// Builds a state whose fields mostly differ from what a fresh parse would give, so a value lost on
// the way shows up. The loops x and y, for instance, cannot come from c.ses, so finding them
// proves that the stored table was used.
GuiState state(const QString &type, const QString &name)
{
    GuiState s;
    s.pauseAfterLoop = false;
    s.resetBeforeLoop = true;
    s.readCurveView = true;
    s.hasFile = true;
    s.fileType = type;
    s.fileName = name;
    // Only the exact word "Content" carries the session text; a link, or a type in the wrong case,
    // has just the name.
    if (type == QLatin1String("Content"))
        s.lines = QStringList{"rea ses c.ses"};
    // Must agree with the loops below, which have one value each.
    s.vars = 1;
    s.loops = Loops{{"x"}, {"y"}};
    s.rowVisible = {false};
    s.directories = QStringList{"/runs/one", "/runs/two"};
    s.study.method = SampleMethod::Random;
    s.study.count = 2;
    s.study.seed = 9;
    s.study.rows = {{0, "1. ses", "c.ses, d.ses"}};
    return s;
}

// Compared with the index of the OpenOutcome variant, so the order here has to follow the order of
// its alternatives. Opened is 0 and Unreadable is 4.
enum Outcome { Opened, LinkedSessionMissing, NoFileTag, UnknownType, Unreadable };

} // namespace

class TestSetup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fileKind_data();
    void fileKind();
    void openOutcome_data();
    void openOutcome();
    void relinkMissingSession_data();
    void relinkMissingSession();
    void stateFileRoundTrip_data();
    void stateFileRoundTrip();
    void studyTakenOnlyWhenItFitsTheTable_data();
    void studyTakenOnlyWhenItFitsTheTable();
    void runRecordKeepsTheStudy();
    void runPlanTakesTheTable();

private:
    QString write(const QString &name, const QByteArray &bytes);
    QTemporaryDir m_dir;
};

// Returns the full path, or a null string if the file could not be opened or was not written
// whole. An earlier file of the same name is replaced, and the file is closed on return, so the
// path can be opened at once.
QString TestSetup::write(const QString &name, const QByteArray &bytes)
{
    QFile file(m_dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return file.fileName();
}

void TestSetup::fileKind_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<FileKind>("kind");
    QTest::newRow("session") << "a.ses" << FileKind::Session;
    QTest::newRow("session, upper case") << "/x/A.SES" << FileKind::Session;
    QTest::newRow("sesb") << "a.sesb" << FileKind::CompressedState;
    QTest::newRow("mixed case") << "a.SesB" << FileKind::CompressedState;
    QTest::newRow("qxml") << "a.QXML" << FileKind::PlainState;
    // The kind follows the last letters of the name, with or without a point before them;
    // "a.ses.txt" below shows that the same letters further in do not count.
    QTest::newRow("no point") << "statesesb" << FileKind::CompressedState;
    QTest::newRow("xml") << "a.xml" << FileKind::Unknown;
    QTest::newRow("ses inside the name") << "a.ses.txt" << FileKind::Unknown;
    QTest::newRow("empty") << "" << FileKind::Unknown;
}

void TestSetup::fileKind()
{
    QFETCH(QString, path);
    QFETCH(FileKind, kind);
    QCOMPARE(fileKindOf(path), kind);
}

// The pause column tells whose options apply. Session files and unknown kinds expect true; a state
// file expects false, even when damaged, unless its own SETTING says otherwise, as in the row
// without FILE.
void TestSetup::openOutcome_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes"); // null: no such file
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("detail"); // linked path, unknown type or start of the reason
    QTest::addColumn<Loops>("loops");
    QTest::addColumn<bool>("pause");

    const QByteArray session("rea ses a.ses\n");
    // Only the start of the reason is fixed here; the part in brackets varies with the damage.
    const QString unreadable = QStringLiteral("not a readable GUI state file (");
    const Loops none;
    QTest::newRow("session file") << "a.ses" << session << int(Opened) << QString() << Loops{{"a.ses"}}
                                  << true;
    QTest::newRow("missing session file") << "gone.ses" << QByteArray() << int(Unreadable)
                                          << QString("No such file or directory") << none << true;
    QTest::newRow("unknown kind") << "a.txt" << session << int(Unreadable) << QString() << none << true;
    QTest::newRow("content") << "c.qxml" << guiStateToXml(state("Content", "c.ses")) << int(Opened)
                             << QString() << Loops{{"x"}, {"y"}} << false;
    // qCompress puts the unpacked size in four bytes ahead of the zlib data, which is the form a
    // .sesb file has here.
    QTest::newRow("content, compressed") << "c.sesb" << qCompress(guiStateToXml(state("Content", "c.ses")), 9)
                                         << int(Opened) << QString() << Loops{{"x"}, {"y"}} << false;
    QTest::newRow("link") << "l.qxml" << guiStateToXml(state("Link", "@DIR@/a.ses")) << int(Opened)
                          << QString() << Loops{{"x"}, {"y"}} << false;
    QTest::newRow("missing link") << "m.qxml" << guiStateToXml(state("Link", "@DIR@/gone.ses"))
                                  << int(LinkedSessionMissing) << "@DIR@/gone.ses" << none << false;
    // The linked path exists but is a folder, and that must count as a missing session, not as one
    // that was read.
    QTest::newRow("linked folder") << "f.qxml" << guiStateToXml(state("Link", "@DIR@"))
                                   << int(LinkedSessionMissing) << "@DIR@" << none << false;
    QTest::newRow("type in the wrong case") << "w.qxml" << guiStateToXml(state("content", "c.ses"))
                                            << int(UnknownType) << "content" << none << false;
    QTest::newRow("no type") << "t.qxml" << QByteArray("<QNLG><GUI><FILE name=\"a.ses\"/></GUI></QNLG>")
                             << int(UnknownType) << "" << none << false;
    QTest::newRow("no FILE keeps the options")
        << "n.qxml" << QByteArray("<QNLG><GUI><SETTING PauseAfterLoop=\"true\"/></GUI></QNLG>")
        << int(NoFileTag) << QString() << none << true;
    QTest::newRow("unknown type") << "u.qxml" << guiStateToXml(state("Other", "c.ses")) << int(UnknownType)
                                  << "Other" << none << false;
    // The first four bytes are taken as the unpacked size, and what follows is no zlib stream.
    QTest::newRow("damaged") << "d.sesb" << QByteArray("\xff\xff\xff\xffnot zlib") << int(Unreadable)
                             << unreadable << none << false;
    QTest::newRow("not XML") << "text.qxml" << QByteArray("rea ses a.ses\n") << int(Unreadable) << unreadable
                             << none << false;
    // The size field claims 0xffffffff bytes while the stream behind it is only four bytes long.
    // The length 8 is given because the data ends in a zero byte, at which a plain literal would
    // be cut.
    QTest::newRow("announces 4 GiB") << "huge.sesb" << QByteArray("\xff\xff\xff\xff\x78\xda\x03\x00", 8)
                                     << int(Unreadable) << unreadable << none << false;
    // About 1.1 MB of nested tags, 11 bytes for each level, packed into a small file; it must come
    // back as an ordinary refusal.
    QTest::newRow("100,000 levels deep") << "deep.sesb"
                                         << qCompress("<QNLG>" + QByteArray("<GUI>").repeated(100000) +
                                                          QByteArray("</GUI>").repeated(100000) + "</QNLG>",
                                                      9)
                                         << int(Unreadable) << unreadable << none << false;
    GuiState tooMany = state("Content", "c.ses");
    // One loop more than the table holds. None may be kept: the expected loops are empty, not the
    // first 100000.
    tooMany.loops = Loops(100001, {"x"});
    QTest::newRow("more loops than a table holds, refused whole")
        << "many.qxml" << guiStateToXml(tooMany) << int(Unreadable)
        << "the stored loops give 100001 loops; the Looper Table holds at most 100000" << none << false;
    // Unlike the missing session file above, this one comes back with an empty reason, so a caller
    // can tell an absent state from a damaged one.
    QTest::newRow("missing state file counts as empty")
        << "gone/missing.sesb" << QByteArray() << int(Unreadable) << QString() << none << false;
}

void TestSetup::openOutcome()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, outcome);
    QFETCH(QString, detail);
    QFETCH(Loops, loops);
    QFETCH(bool, pause);
    // The link rows need this file, so it is written for each row; every row can then be run on
    // its own.
    write("a.ses", "rea ses a.ses\n");
    // The placeholder is replaced in the raw bytes, so it works only in plain state files; inside
    // compressed data it would not be found. The expected detail gets the same folder.
    bytes.replace("@DIR@", m_dir.path().toUtf8());
    detail.replace("@DIR@", m_dir.path());
    // Null bytes mean that the file is never created and only its path is passed on. The check
    // below then catches a failed write.
    const QString path = bytes.isNull() ? m_dir.filePath(name) : write(name, bytes);
    QVERIFY(!path.isEmpty());

    Setup setup;
    const OpenOutcome result = openSetup(path, settings(), setup);
    QCOMPARE(int(result.index()), outcome);
    QCOMPARE(setup.table.loops, loops);
    QCOMPARE(setup.pause, pause);
    // get_if gives null for the alternatives that are not held, so the detail is compared only
    // where the outcome carries one.
    if (const auto *missing = std::get_if<Open::LinkedSessionMissing>(&result))
        QCOMPARE(missing->path, detail);
    if (const auto *unknown = std::get_if<Open::UnknownType>(&result))
        QCOMPARE(unknown->type, detail);
    // An empty detail demands an empty reason. It needs its own branch because startsWith is true
    // for an empty string, whatever the reason says.
    if (const auto *refused = std::get_if<Open::Unreadable>(&result))
        QVERIFY2(detail.isEmpty() ? refused->reason.isEmpty() : refused->reason.startsWith(detail),
                 qPrintable(refused->reason));
    // Of the rows that open, only the plain state files get this far; a session file stores
    // neither directories nor hidden rows.
    if (outcome == Opened && name.endsWith("xml")) {
        QCOMPARE(setup.rowVisible, QList<bool>{false});
        QCOMPARE(setup.directories, (QStringList{"/runs/one", "/runs/two"}));
        QVERIFY(setup.reset && setup.readCurveView);
    }
}

void TestSetup::relinkMissingSession_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("outcome");
    QTest::newRow("another file") << "a.ses" << int(Opened);
    QTest::newRow("no answer") << "" << int(LinkedSessionMissing);
}

// The callback stands in for asking the user where the session went. A path in return is opened in
// place of the lost one, while an empty string means no answer and leaves the outcome at
// LinkedSessionMissing.
void TestSetup::relinkMissingSession()
{
    QFETCH(QString, answer);
    QFETCH(int, outcome);
    const QString session = write("a.ses", "rea ses a.ses\n");
    const QString gone = m_dir.filePath("gone.ses");
    const QString path = write("m.qxml", guiStateToXml(state("Link", gone)));
    QStringList asked;
    Setup setup;
    const OpenOutcome result = openSetup(path, settings(), setup, [&](const QString &missing) {
        asked.append(missing);
        return answer.isEmpty() ? QString() : m_dir.filePath(answer);
    });
    // Asked exactly once, and with the path stored in the state file.
    QCOMPARE(asked, QStringList{gone});
    QCOMPARE(int(result.index()), outcome);
    if (outcome == Opened) {
        // The session now comes from the answer, but the table keeps the stored x and y instead of
        // the a.ses found in that file.
        QCOMPARE(setup.session.path, session);
        QCOMPARE(setup.table.loops, (Loops{{"x"}, {"y"}}));
    }
}

void TestSetup::stateFileRoundTrip_data()
{
    QTest::addColumn<bool>("withContent");
    QTest::newRow("content") << true;
    QTest::newRow("link") << false;
}

void TestSetup::stateFileRoundTrip()
{
    QFETCH(bool, withContent);
    const QString session = write("c.ses", "rea ses c.ses\n");
    // A link needs the path of a file that exists, or the open would stop at the missing session;
    // stored content needs only a name.
    const GuiState stored = state(withContent ? "Content" : "Link", withContent ? "c.ses" : session);
    Setup setup;
    QVERIFY(std::holds_alternative<Open::Opened>(
        openSetup(write("r.qxml", guiStateToXml(stored)), settings(), setup)));
    // Comparing the XML covers what a saved file would contain without listing the fields one by
    // one.
    QCOMPARE(guiStateToXml(guiStateOf(setup, withContent)), guiStateToXml(stored));
}

void TestSetup::runPlanTakesTheTable()
{
    Setup setup;
    QVERIFY(std::holds_alternative<Open::Opened>(
        openSetup(write("c.qxml", guiStateToXml(state("Content", "c.ses"))), settings(), setup)));
    const RunPlan plan = runPlanOf(setup);
    QCOMPARE(plan.loops, (Loops{{"x"}, {"y"}}));
    QCOMPARE(plan.directories, setup.directories);
    // The plan's session has a marker where the value stood: ~1~ is the first variable, and its
    // values x and y travel in the loops.
    QCOMPARE(plan.session.lines(), QStringList{"rea ses ~1~"});
    const RunOptions options = runOptionsOf(setup);
    // The state sets the two options to opposite values, so mixing them up would fail here.
    QVERIFY(options.resetBeforeLoop && !options.pauseAfterLoop);
}

// Rows in the file count from 1 and the table has a single row, so 1 fits while 0 and 2 fall
// outside. The count must be at least 1 and at most maxStudyLoops.
void TestSetup::studyTakenOnlyWhenItFitsTheTable_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("kept");
    QTest::newRow("fits") << "sobol" << qint64(16) << 1 << true;
    QTest::newRow("row beyond the table") << "sobol" << qint64(16) << 2 << false;
    QTest::newRow("row before the first") << "sobol" << qint64(16) << 0 << false;
    QTest::newRow("no points") << "lhs" << qint64(0) << 1 << false;
    QTest::newRow("more points than a table holds") << "random" << qint64(maxStudyLoops + 1) << 1 << false;
    QTest::newRow("unknown method") << "grid" << qint64(16) << 1 << false;
}

// A state file is from outside: a study that cannot belong to its table is dropped whole.
void TestSetup::studyTakenOnlyWhenItFitsTheTable()
{
    QFETCH(QString, method);
    QFETCH(qint64, count);
    QFETCH(int, row);
    QFETCH(bool, kept);
    const QByteArray xml =
        "<QNLG><GUI><FILE type=\"Content\" name=\"c.ses\"><LINE>rea ses c.ses</LINE></FILE>"
        "<STUDY method=\"" +
        method.toUtf8() + "\" count=\"" + QByteArray::number(count) + "\" seed=\"4\"><VARY row=\"" +
        QByteArray::number(row) + "\" label=\"1. ses\">a.ses, b.ses</VARY></STUDY></GUI></QNLG>";
    Setup setup;
    // An unfitting study does not stop the file from opening; only the study is left out.
    QVERIFY(std::holds_alternative<Open::Opened>(openSetup(write("s.qxml", xml), settings(), setup)));
    QCOMPARE(!setup.study.isEmpty(), kept);
    if (kept) {
        QCOMPARE(setup.study.seed, quint64(4));
        QCOMPARE(setup.study.rows.constFirst().text, "a.ses, b.ses");
    }
    // A new parse is a new table: the study goes with the old one.
    setSession(setup, write("c.ses", "rea ses c.ses\n"), settings());
    QVERIFY(setup.study.isEmpty());
}

void TestSetup::runRecordKeepsTheStudy()
{
    Setup setup;
    setSession(setup, write("c.ses", "rea ses c.ses\n"), settings());
    // Without a study the record has no such key at all, rather than an empty object.
    QVERIFY(!newRunInfo(setup, "animator").extra.contains("study"));
    setup.study.method = SampleMethod::LatinHypercube;
    setup.study.count = 8;
    // The largest 64-bit value, 2^64 - 1. A JSON number held as a double is exact only up to 2^53,
    // so the record keeps the seed as a string and it can be reproduced digit for digit.
    setup.study.seed = 18446744073709551615ULL;
    setup.study.rows = {{0, "1. ses", "a.ses, b.ses"}};
    const QJsonObject study = newRunInfo(setup, "animator").extra.value("study").toObject();
    QCOMPARE(study.value("method").toString(), "lhs");
    QCOMPARE(study.value("count").toInt(), 8);
    QCOMPARE(study.value("seed").toString(), "18446744073709551615");
    const QJsonObject row = study.value("rows").toArray().at(0).toObject();
    // Row 0 in memory is written as 1, the same counting from one as in the state file.
    QCOMPARE(row.value("row").toInt(), 1);
    QCOMPARE(row.value("label").toString(), "1. ses");
    QCOMPARE(row.value("values").toString(), "a.ses, b.ses");
}

QTEST_GUILESS_MAIN(TestSetup)
#include "tst_setup.moc"
