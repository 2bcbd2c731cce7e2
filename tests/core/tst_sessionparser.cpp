/*
 * Checks how session lines are split into commands, how values are swapped for markers such as
 * ~1~, and how the markers are filled again. Most tests pass lines through parse() with one shared
 * set of rules, then look at the resulting Session: its rewritten lines, its variables with their
 * keys, and the table rows that buildTableRows() makes of them. Two numberings run side by side:
 * list indexes count from 0 over the kept lines, while keys and fileLine() count from 1 over the
 * lines of the file. The last tests drive replaceMarkersInTurn() directly, and some use very large
 * inputs to catch slow walks and runaway growth.
 */
#include "parserrules.h"
#include "session/commandsettings.h"
#include "session/markers.h"
#include "session/sessionparser.h"
#include "study/looper.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// The keys, markers and values expected below follow from these rules, so a change to
// parserTestSettings() can shift results in many tests at once.
CommandSettings settings()
{
    return parserTestSettings();
}

Session parse(const QStringList &lines)
{
    return parseSession(QStringLiteral("/s.ses"), lines, settings());
}

} // namespace

class TestSessionParser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void commandParts_data();
    void commandParts();
    void detection_data();
    void detection();
    void byeLinesAreDroppedWhole();
    void byeLineKeepsLineKeysOnTheirLines();
    void twoKeysOnOneLineFillTheirOwnParts();
    void overflowKeepsLineAsRead();
    void sameCommandTwiceUsesLaterPart();
    void keysPast99999();
    void readsFileLines();
    void fileTextGivesTheListsSession_data();
    void fileTextGivesTheListsSession();
    void valuesPastPlainAsciiKeepTheirPlaces();
    void tableRows();
    void noCommandRows_data();
    void noCommandRows();
    void largeInputsStayLinear();
    void markersInTurn_data();
    void markersInTurn();
    void markersInTurnMatchReplacingOneByOne();
    void markersInTurnStopGrowing();
    void wideRangeTakesEveryWord();
};

void TestSessionParser::commandParts_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("commandWord");
    QTest::addColumn<QStringList>("words");
    // The first word carries the text up to the colon, then one blank, then the command. Without a
    // colon that text is empty, which is why "rea" is expected as " rea" while commandWord has no
    // blank. Code that compares words.first() with a command name has to allow for this.
    QTest::newRow("plain") << "rea ses run1.ses"
                           << "rea" << QStringList{" rea", "ses", "run1.ses"};
    QTest::newRow("blanks fold") << "  rea  ses   run1.ses"
                                 << "rea" << QStringList{" rea", "ses", "run1.ses"};
    QTest::newRow("selection prefix") << "s[all]v[all]:xcm vie clo"
                                      << "xcm" << QStringList{"s[all]v[all]: xcm", "vie", "clo"};
    // The colon of a drive letter is taken for the end of a selection prefix. All that is left
    // behind it is "/run1.ses", a single word, so commandWord is the prefix itself and no rule
    // matches; the detection row with the same text yields no variable.
    QTest::newRow("drive letter") << "rea ses D:/run1.ses"
                                  << "rea ses D:" << QStringList{"/run1.ses"};
    // The bang is taken off commandWord, so the rules for "rea" still match, but it stays in the
    // word list and so reaches the rewritten line.
    QTest::newRow("bang") << "!rea ses run1.ses"
                          << "rea" << QStringList{" !rea", "ses", "run1.ses"};
    QTest::newRow("quoted group") << "rea ses 'my run.ses' x"
                                  << "rea" << QStringList{" rea", "ses", "'my run.ses'", "x"};
    QTest::newRow("double quotes") << "rea ses \"a b c\""
                                   << "rea" << QStringList{" rea", "ses", "\"a b c\""};
    // A quote that is not closed runs to the end of the part, blanks included, and gives one word.
    QTest::newRow("unclosed quote") << "rea ses 'a b"
                                    << "rea" << QStringList{" rea", "ses", "'a b"};
    // A part of one word has no command word: commandWord is the text before the colon, here
    // empty, and the word has no blank put before it.
    QTest::newRow("one word") << "bye"
                              << "" << QStringList{"bye"};
    QTest::newRow("tab is no blank") << "rea\tses x"
                                     << "rea\tses" << QStringList{" rea\tses", "x"};
    QTest::newRow("empty") << ""
                           << "" << QStringList{""};
}

void TestSessionParser::commandParts()
{
    QFETCH(QString, part);
    QFETCH(QString, commandWord);
    QFETCH(QStringList, words);
    const CommandPart command = splitCommandPart(part);
    QCOMPARE(command.commandWord, commandWord);
    QCOMPARE(command.words, words);
}

void TestSessionParser::detection_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("sessionLines");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QList<QStringList>>("values");
    QTest::addColumn<QStringList>("saved"); // the lines with their own values back; empty: as read

    QTest::newRow("worked example") << QStringList{"x", "y", "rea ses run1.ses"}
                                    << QStringList{"x", "y", "rea ses ~1~"} << QStringList{"00003. ses"}
                                    << QList<QStringList>{{"run1.ses"}} << QStringList{};
    QTest::newRow("comment line") << QStringList{"$rea ses run1.ses"} << QStringList{"$rea ses run1.ses"}
                                  << QStringList{} << QList<QStringList>{} << QStringList{};
    QTest::newRow("blank before dollar is no comment")
        << QStringList{"  $rea ses run1.ses"} << QStringList{"  $rea ses run1.ses"} << QStringList{}
        << QList<QStringList>{} << QStringList{};
    QTest::newRow("prefix kept, blanks folded")
        << QStringList{"s[all]v[all]:xcm  vie   clo"} << QStringList{"s[all]v[all]: xcm vie ~1~"}
        << QStringList{"00001. vie"} << QList<QStringList>{{"clo"}}
        << QStringList{"s[all]v[all]: xcm vie clo"};
    QTest::newRow("blank before dollar stays a command")
        << QStringList{" $:xcm vie clo;x"} << QStringList{" $: xcm vie ~1~;x"} << QStringList{"00001. vie"}
        << QList<QStringList>{{"clo"}} << QStringList{" $: xcm vie clo;x"};
    QTest::newRow("bang command") << QStringList{"!rea ses a.ses"} << QStringList{"!rea ses ~1~"}
                                  << QStringList{"00001. ses"} << QList<QStringList>{{"a.ses"}}
                                  << QStringList{};
    QTest::newRow("drive letter yields nothing")
        << QStringList{"rea ses D:/run1.ses"} << QStringList{"rea ses D:/run1.ses"} << QStringList{}
        << QList<QStringList>{} << QStringList{};
    // Own values must go back by place and not by searching for markers. Putting "~2~" in for ~1~
    // and then "b" for each ~2~ would give "crv axis X-Axis b b" instead of the line as read.
    QTest::newRow("value that looks like a marker")
        << QStringList{"crv axis X-Axis ~2~ b"} << QStringList{"crv axis X-Axis ~1~ ~2~"}
        << QStringList{"00001. c_X-Axis"} << QList<QStringList>{{"~2~", "b"}} << QStringList{};
    // The first ~1~ is the user's own word and the second is the parser's marker. Only the second
    // may be filled, or the line would come back as "crv axis v v".
    QTest::newRow("name word that looks like a marker")
        << QStringList{"crv axis ~1~ v"} << QStringList{"crv axis ~1~ ~1~"} << QStringList{"00001. c_~1~"}
        << QList<QStringList>{{"v"}} << QStringList{};
    QTest::newRow("quoted value") << QStringList{"rea ses 'my run.ses' x"} << QStringList{"rea ses ~1~ x"}
                                  << QStringList{"00001. ses"} << QList<QStringList>{{"'my run.ses'"}}
                                  << QStringList{};
    // "ses" is the word the rule looks for, but as the last word it has no value behind it.
    QTest::newRow("last word never checked") << QStringList{"rea ses"} << QStringList{"rea ses"}
                                             << QStringList{} << QList<QStringList>{} << QStringList{};
    QTest::newRow("case-sensitive command") << QStringList{"REA ses a"} << QStringList{"REA ses a"}
                                            << QStringList{} << QList<QStringList>{} << QStringList{};
    // Two words become one value: "a" and "b" join to "a/b" in the first place, and the second is
    // left empty. That empty word explains the two blanks before "c", and the line does not return
    // to "a b c" when its own value is put back.
    QTest::newRow("mix mode") << QStringList{"col set a b c"} << QStringList{"col set ~1~  c"}
                              << QStringList{"00001. a"} << QList<QStringList>{{"a/b"}}
                              << QStringList{"col set a/b  c"};
    QTest::newRow("walk stops past the end")
        << QStringList{"crv axis X-Axis v1"} << QStringList{"crv axis X-Axis ~1~"}
        << QStringList{"00001. c_X-Axis"} << QList<QStringList>{{"v1"}} << QStringList{};
    // The name comes from the first word, which is " neg" with its blank, so the key has two
    // blanks after the dot.
    QTest::newRow("negative check position")
        << QStringList{"neg v k z"} << QStringList{"neg ~1~ k z"} << QStringList{"00001.  neg"}
        << QList<QStringList>{{"v"}} << QStringList{};
    // Two checks could match this line. The one for "a" decides, so "b" becomes the value and the
    // later words stay as they are.
    QTest::newRow("checks in check-value order, first match decides")
        << QStringList{"two a b v w"} << QStringList{"two a ~1~ v w"} << QStringList{"00001. a"}
        << QList<QStringList>{{"b"}} << QStringList{};
    QTest::newRow("brace guard") << QStringList{"rea ses {VA4DIR}/run1.ses"}
                                 << QStringList{"rea ses {VA4DIR}/run1.ses"} << QStringList{}
                                 << QList<QStringList>{} << QStringList{};
    // Only the part that gives a variable is rebuilt with single blanks; "opt x " and "foo   bar"
    // keep theirs. The saved line therefore differs from the one read, although its commands are
    // the same.
    QTest::newRow("several commands, others kept")
        << QStringList{"opt x ;  rea  ses a.ses ;foo   bar"} << QStringList{"opt x ;rea ses ~1~;foo   bar"}
        << QStringList{"00001. ses"} << QList<QStringList>{{"a.ses"}}
        << QStringList{"opt x ;rea ses a.ses;foo   bar"};
}

void TestSessionParser::detection()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, sessionLines);
    QFETCH(QStringList, keys);
    QFETCH(QList<QStringList>, values);
    QFETCH(QStringList, saved);
    const Session s = parse(lines);
    QCOMPARE(s.lines(), sessionLines);
    QCOMPARE(s.viewerLines(), lines);
    const auto map = s.variableMap();
    QCOMPARE(map.keys(), keys);
    QCOMPARE(map.values(), values);
    // The index is shared by the session's lines and the row's own lists, so a row must not hold a
    // line that gets dropped, and a saved list needs one entry for each line.
    for (int i = 0; i < s.lineCount(); ++i)
        QCOMPARE(s.lineWithOwnValues(i), saved.isEmpty() ? lines.at(i) : saved.at(i));
}

void TestSessionParser::byeLinesAreDroppedWhole()
{
    const Session s =
        parse({"bye", "s[all]:bye", "rea ses a.ses;bye", "BYE x", "rea ses byebye.ses", "goodbye all"});
    // "BYE x" has no lower-case "bye"; "rea ses byebye.ses" has it but not in word 1;
    // "goodbye all" has it in word 1.
    QCOMPARE(s.lines(), (QStringList{"BYE x", "rea ses ~1~"}));
    // The dropped third line takes its variable with it. The kept one is second in the list but
    // fifth in the file, and its key uses the file's number.
    QCOMPARE(s.variableMap().keys(), QStringList{"00005. ses"});
    QCOMPARE(s.fileLine(0), 4);
    QCOMPARE(s.fileLine(1), 5);
}

void TestSessionParser::byeLineKeepsLineKeysOnTheirLines()
{
    const Session s = parse({"rea ses a.ses", "bye", "x", "rea ses b.ses"});
    QCOMPARE(s.lines(), (QStringList{"rea ses ~1~", "x", "rea ses ~1~"}));
    QCOMPARE(s.variableCount(), 2);
    QCOMPARE(s.variable(1).key, QStringLiteral("00004. ses"));
    QCOMPARE(s.variable(1).line, 2);
    QCOMPARE(s.lineWithOwnValues(2), QStringLiteral("rea ses b.ses"));
    const auto rows = buildTableRows(s, settings().commandWords());
    QCOMPARE(rows.at(1).tooltip(), QStringLiteral("line 4. rea ses [Value 1]"));
}

void TestSessionParser::twoKeysOnOneLineFillTheirOwnParts()
{
    const Session s = parse({"rea ses a.ses;xcm vie v1", "rea ses b.ses"});
    // Markers count from 1 again for each key, so ~1~ stands twice on this line with two meanings.
    // Filling has to go part by part; a replace over the whole line would put "A" in both places.
    QCOMPARE(s.line(0), QStringLiteral("rea ses ~1~;xcm vie ~1~"));
    QCOMPARE(s.rowKeys(), (QStringList{"00001. ses", "00001. vie", "00002. ses"}));
    // Cells are indexed by table row, in the order of rowKeys(): rows 0 and 1 belong to the first
    // line, row 2 to the second.
    const QStringList cells{"A", "V", "B"};
    auto cell = [&cells](int row) { return cells.at(row); };
    QCOMPARE(s.filledLine(0, cell), QStringLiteral("rea ses A;xcm vie V"));
    QCOMPARE(s.filledLine(1, cell), QStringLiteral("rea ses B"));
    QCOMPARE(s.lineWithOwnValues(0), QStringLiteral("rea ses a.ses;xcm vie v1"));
    const auto rows = buildTableRows(s, {});
    QCOMPARE(rows.at(0).tooltip(), QStringLiteral("line 1. rea ses [Value 1];xcm vie ~1~"));
    QCOMPARE(rows.at(1).tooltip(), QStringLiteral("line 1. rea ses ~1~;xcm vie [Value 1]"));
}

void TestSessionParser::overflowKeepsLineAsRead()
{
    const Session s = parse({"ovf x v"});
    QCOMPARE(s.lines(), QStringList{"ovf x v"});
    // The rule asks for more than the line holds, so a warning takes the variable's place. Its
    // values are the words of the part, the last one already a marker, and they still make three
    // table rows. The line itself has no marker, so filling it ignores the cells.
    QCOMPARE(s.variableMap().keys(), QStringList{"00001. *** WARNING : "});
    QCOMPARE(s.variable(0).values, (QStringList{" ovf", "x", "~1~"}));
    QCOMPARE(s.filledLine(0, [](int) { return QStringLiteral("Z"); }), QStringLiteral("ovf x v"));
    const auto rows = buildTableRows(s, {});
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0).label, QStringLiteral("1. *** WARNING : "));
    QCOMPARE(rows.at(1).label, QStringLiteral("2. *** WARNING : (2)"));
}

void TestSessionParser::sameCommandTwiceUsesLaterPart()
{
    const Session s = parse({"rea ses a.ses;rea ses b.ses"});
    // Both parts would make the key "00001. ses", and a key can stand for one part only. The later
    // one wins, and the first keeps its own text instead of a marker that nothing could fill.
    QCOMPARE(s.line(0), QStringLiteral("rea ses a.ses;rea ses ~1~"));
    QCOMPARE(s.variable(0).values, QStringList{"b.ses"});
}

void TestSessionParser::keysPast99999()
{
    QStringList lines(100001, QStringLiteral("x"));
    lines[99998] = QStringLiteral("rea ses a.ses");  // line 99999
    lines[100000] = QStringLiteral("rea ses b.ses"); // line 100001
    lines[10] = QStringLiteral("rea ses c.ses");     // line 11
    const Session s = parse(lines);
    // Keys sort as text, not as numbers. Five digits are a minimum width, so "100001" comes before
    // "99999", and row order no longer follows line order from there on.
    QCOMPARE(s.rowKeys(), (QStringList{"00011. ses", "100001. ses", "99999. ses"}));
    // Each key still fills its own line, whatever the row order.
    const QStringList cells{"C", "B", "A"};
    auto cell = [&cells](int row) { return cells.at(row); };
    QCOMPARE(s.filledLine(99998, cell), QStringLiteral("rea ses A"));
    QCOMPARE(s.filledLine(100000, cell), QStringLiteral("rea ses B"));
    QCOMPARE(s.filledLine(10, cell), QStringLiteral("rea ses C"));
    // Line 12345 never takes the entry of line 112345.
    QVERIFY(!s.lineHasVariables(12344));
}

void TestSessionParser::readsFileLines()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.ses"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("rea ses a.ses\r\n\n$c\nlast");
    // QFile buffers what it writes; closing first makes sure the bytes are on disk when the path
    // is opened again for reading.
    file.close();
    // Both kinds of line break end a line, an empty line is kept so that later line numbers stay
    // right, and the last line counts without a break.
    QCOMPARE(readSessionLines(path), (QStringList{"rea ses a.ses", "", "$c", "last"}));
    QVERIFY(readSessionLines(dir.filePath(QStringLiteral("missing.ses"))).isEmpty());
    // Not plain ASCII: decoded in the local 8-bit encoding (UTF-8 here).
    const QString wide = dir.filePath(QStringLiteral("w.ses"));
    QFile wideFile(wide);
    QVERIFY(wideFile.open(QIODevice::WriteOnly));
    wideFile.write("rea ses r\xc3\xa9sultat.ses\r\nx\n");
    wideFile.close();
    QCOMPARE(readSessionLines(wide),
             (QStringList{QString::fromLocal8Bit("rea ses r\xc3\xa9sultat.ses"), "x"}));
}

void TestSessionParser::fileTextGivesTheListsSession_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("plain") << QByteArray(
        "rea ses a.ses;xcm vie v1\r\nbye\nx\n$ rea ses c\nrea ses a;rea ses b\n"
        "ovf x v\ncrv axis X-Axis a.ses b.ses\nlast rea ses z");
    QTest::newRow("not ascii") << QByteArray(
        "rea ses r\xc3\xa9sultat.ses\r\nx\ns[all]:bye\n\nrea ses b 'c d'");
    // Variables found while the text was still plain ASCII come before the first wide byte, and
    // another follows it, so both sides of the change are compared.
    QTest::newRow("ascii, then not") << QByteArray(
        "rea ses a.ses;xcm vie v1\nrea ses b.ses\nrea ses r\xc3\xa9sultat.ses\nx\nrea ses c.ses");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("only breaks") << QByteArray("\n\r\n\n");
}

void TestSessionParser::fileTextGivesTheListsSession()
{
    // The window parses the file's own text; state files and the viewer hand
    // over lines. Both must give the same session, row for row.
    QFETCH(QByteArray, bytes);
    const Session listed = parse(sessionLinesFromBytes(bytes));
    const Session read = parseSession(QStringLiteral("/s.ses"), SessionText(bytes), settings());
    QCOMPARE(read.lines(), listed.lines());
    QCOMPARE(read.viewerLines(), listed.viewerLines());
    QCOMPARE(read.rowKeys(), listed.rowKeys());
    QCOMPARE(read.variableMap(), listed.variableMap());
    for (int i = 0; i < read.lineCount(); ++i) {
        QCOMPARE(read.fileLine(i), listed.fileLine(i));
        QCOMPARE(read.lineWithOwnValues(i), listed.lineWithOwnValues(i));
        QCOMPARE(read.variablesOfLine(i), listed.variablesOfLine(i));
    }
    const auto readRows = buildTableRows(read, settings().commandWords());
    const auto listedRows = buildTableRows(listed, settings().commandWords());
    QCOMPARE(readRows.size(), listedRows.size());
    for (qsizetype r = 0; r < readRows.size(); ++r) {
        QCOMPARE(readRows.at(r).label, listedRows.at(r).label);
        QCOMPARE(readRows.at(r).value, listedRows.at(r).value);
        QCOMPARE(readRows.at(r).tooltip(), listedRows.at(r).tooltip());
    }
    // What a run needs stays after the variables are cleared: the lines, markers and all.
    Session cleared = read;
    // Clears a copy. The rowCount() check on read at the end shows that the copy does not share
    // its variables with the session it was made from.
    cleared.clearVariables();
    QCOMPARE(cleared.lines(), listed.lines());
    QCOMPARE(cleared.rowCount(), 0);
    QCOMPARE(read.rowCount(), listed.rowCount());
}

void TestSessionParser::valuesPastPlainAsciiKeepTheirPlaces()
{
    // What the parse makes is held as bytes until a text is not plain ASCII:
    // what came before must read the same afterwards.
    const QString wide = QStringLiteral("r\u00e9sultat.ses");
    const Session s = parse({"rea ses a.ses", "rea ses " + wide, "x", "rea ses c.ses"});
    QCOMPARE(s.lines(), (QStringList{"rea ses ~1~", "rea ses ~1~", "x", "rea ses ~1~"}));
    QCOMPARE(s.variableCount(), 3);
    // The first index counts variables and not lines: line "x" has none, so "c.ses" on the fourth
    // line is variable 2.
    QCOMPARE(s.value(0, 0), QStringLiteral("a.ses"));
    QCOMPARE(s.value(1, 0), wide);
    QCOMPARE(s.value(2, 0), QStringLiteral("c.ses"));
    QCOMPARE(s.variableKey(0), QStringLiteral("00001. ses"));
    QCOMPARE(s.lineWithOwnValues(1), "rea ses " + wide);
    QCOMPARE(s.viewerLines(), (QStringList{"rea ses a.ses", "rea ses " + wide, "x", "rea ses c.ses"}));
}

void TestSessionParser::tableRows()
{
    const Session s = parse({"x", "y", "crv axis X-Axis a.ses b.ses", "z", "z", "z", "rea ses c.ses"});
    const auto rows = buildTableRows(s, settings().commandWords());
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0).label, QStringLiteral("1. c_X-Axis"));
    // A variable's first value has the bare name, later ones add their number in brackets. The
    // number in front counts table rows through all variables.
    QCOMPARE(rows.at(1).label, QStringLiteral("2. c_X-Axis(2)"));
    QCOMPARE(rows.at(2).label, QStringLiteral("3. ses"));
    QCOMPARE(rows.at(0).value, QStringLiteral("a.ses"));
    QCOMPARE(rows.at(1).value, QStringLiteral("b.ses"));
    const QString tip = QStringLiteral("line 3. crv axis X-Axis [Value 1] [Value 2]");
    QCOMPARE(rows.at(0).tooltip(), tip);
    QCOMPARE(rows.at(1).tooltip(), tip);
    QCOMPARE(rows.at(2).tooltip(), QStringLiteral("line 7. rea ses [Value 1]"));
    QCOMPARE(rows.at(0).rowKey, QStringLiteral("00003. c_X-Axis"));
    QVERIFY(isCurveRowKey(rows.at(0).rowKey));
    QVERIFY(!isCurveRowKey(rows.at(2).rowKey));
    // The name starts behind the first dot, so a dot inside the name survives, and the blank after
    // the first dot is kept.
    QCOMPARE(variableNamePart(QStringLiteral("00003. a.b")), QStringLiteral(" a.b"));
}

void TestSessionParser::noCommandRows_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("commandWords");
    QTest::addColumn<QString>("secondRow");
    // Joining no words leaves an empty text between two blanks, hence the double blank in the
    // expected message.
    QTest::newRow("no words") << QStringList{"nothing here"} << QStringList{}
                              << "** Can't find any  command(s) in file";
    QTest::newRow("two words") << QStringList{} << QStringList{"rea", "xcm"}
                               << "** Can't find any rea or xcm command(s) in file";
    // Values never found (first position past the end) still leave a key, but no row.
    QTest::newRow("only empty value lists")
        << QStringList{"crv axis name"} << QStringList{"crv"} << "** Can't find any crv command(s) in file";
}

void TestSessionParser::noCommandRows()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, commandWords);
    QFETCH(QString, secondRow);
    const Session s = parse(lines);
    const auto rows = buildTableRows(s, commandWords);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0).value, QStringLiteral("** Warning No command was found in the File"));
    QCOMPARE(rows.at(1).value, secondRow);
    QCOMPARE(rows.at(2).value, QStringLiteral("** Still the session file can be executated as it is"));
    QVERIFY(rows.at(0).rowKey.isEmpty());
}

void TestSessionParser::largeInputsStayLinear()
{
    // An unclosed quote on a very long line, many parts, NUL bytes: all must
    // finish (a quadratic walk would not in any reasonable time).
    QString longLine = QStringLiteral("rea ses 'open");
    for (int i = 0; i < 200000; ++i)
        longLine += QStringLiteral(" w");
    QString manyParts = QStringLiteral("rea ses a");
    for (int i = 0; i < 200000; ++i)
        manyParts += QStringLiteral(";rea ses b");
    // The length 11 is needed because the text holds a NUL: without it fromUtf8() would stop after
    // "rea ses a". The parts of manyParts share one key, so the last of them wins and each line
    // gives one variable.
    const Session s = parse({longLine, manyParts, QString::fromUtf8("rea ses a\0b", 11)});
    QCOMPARE(s.lineCount(), 3);
    QCOMPARE(s.variableCount(), 3);
    // The whole rest of the line is one value: five characters for the quote and "open", then two
    // for each " w", 400005 in all.
    QCOMPARE(s.variable(0).values.constFirst().size(), 5 + 2 * 200000);
}

void TestSessionParser::markersInTurn_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "a ~1~ b ~2~" << QStringList{"X", "Y"} << "a X b Y";
    QTest::newRow("every occurrence") << "~1~,~1~" << QStringList{"X"} << "X,X";
    // Values go in by rank, and each rank searches the text as it then stands: ~1~ turns into
    // "~2~", so rank 2 finds two markers.
    QTest::newRow("value names a later marker") << "~1~ ~2~" << QStringList{"~2~", "B"} << "B B";
    QTest::newRow("value names an earlier marker") << "~1~ ~2~" << QStringList{"A", "~1~"} << "A ~1~";
    // A tilde belongs to one marker at a time. The first ~1~ uses up the second tilde, leaving
    // "1~1~", in which the next marker starts one character later.
    QTest::newRow("markers sharing a tilde") << "~1~1~1~" << QStringList{"X"} << "X1X";
    // Rank 1 turns the text into "~5~". Ranks 2 to 4 find nothing, then rank 5 finds the marker
    // that did not exist at the start.
    QTest::newRow("replacement forms a marker") << "~~1~~" << QStringList{"5", "", "", "", "Z"} << "Z";
    QTest::newRow("empty value joins digits") << "~2~1~3~" << QStringList{"", "A", "B"} << "~23~";
    // Rank decides, not position: ~1~ is taken first and uses the tilde it shares with ~2~, so
    // rank 2 finds nothing. Reading from left to right would give "Y1~".
    QTest::newRow("later rank first in the text") << "~2~1~" << QStringList{"X", "Y"} << "~2X";
    QTest::newRow("leading zero is no marker") << "~01~" << QStringList{"X"} << "~01~";
    QTest::newRow("rank beyond the values") << "~3~ ~0~" << QStringList{"X", "Y"} << "~3~ ~0~";
    QTest::newRow("no values") << "~1~" << QStringList{} << "~1~";
    // The number does not fit into 32 bits; it must stay as text and not overflow into some small
    // rank.
    QTest::newRow("eleven digits") << "~10000000001~" << QStringList{"X"} << "~10000000001~";
}

void TestSessionParser::markersInTurn()
{
    QFETCH(QString, text);
    QFETCH(QStringList, values);
    QFETCH(QString, expected);
    QCOMPARE(replaceMarkersInTurn(text, int(values.size()), [&values](int k) { return values.at(k - 1); }),
             expected);
}

void TestSessionParser::markersInTurnMatchReplacingOneByOne()
{
    // Texts and values made of "~", digits and one letter: every way of
    // forming, sharing and splitting markers turns up among them.
    const QString alphabet = QStringLiteral("~~~1123a");
    // The seed is fixed, so each run makes the same texts and a failure can be repeated. The
    // unsigned arithmetic wraps by definition, and the low bits are shifted out because they
    // repeat soonest in such a generator.
    quint32 seed = 12345;
    auto next = [&seed](int bound) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % quint32(bound));
    };
    auto randomText = [&](int maxLength) {
        QString t;
        for (int i = next(maxLength + 1); i > 0; --i)
            t += alphabet.at(next(int(alphabet.size())));
        return t;
    };
    for (int round = 0; round < 20000; ++round) {
        const QString text = randomText(14);
        QStringList values;
        for (int k = next(4); k > 0; --k)
            values.append(randomText(4));
        QString expected = text;
        // The plain way to do it serves as the reference: one full replace for each rank, lowest
        // first. It defines the result that replaceMarkersInTurn() must reach.
        for (int k = 1; k <= values.size(); ++k)
            expected.replace(valueMarker(k), values.at(k - 1));
        const QString got =
            replaceMarkersInTurn(text, int(values.size()), [&values](int k) { return values.at(k - 1); });
        if (got != expected)
            QFAIL(qPrintable(
                QStringLiteral("%1 with %2: %3, expected %4").arg(text, values.join(u'|'), got, expected)));
    }
}

void TestSessionParser::markersInTurnStopGrowing()
{
    // Each value names the next marker twice: filled out, the line would
    // double 40 times over.
    const QString grown = replaceMarkersInTurn(QStringLiteral("run ~1~"), 40, [](int k) -> QString {
        return valueMarker(k + 1) + valueMarker(k + 1);
    });
    // Filled out, this would be 2 to the power of 40 markers, more than memory holds. The result
    // stops below 204800 characters and still begins with an unfilled marker, so the function
    // gives up filling and does not drop the text.
    QVERIFY(grown.size() < 200 * 1024);
    QVERIFY(grown.startsWith(QStringLiteral("run ~")));
    // Growth that the values themselves account for is never cut.
    const QString cell(100000, u'x');
    // The result has 300002 characters, more than the bound checked above, so the stop cannot be a
    // flat limit on the length.
    QCOMPARE(replaceMarkersInTurn(QStringLiteral("~1~ ~2~ ~1~"), 2, [&cell](int) { return cell; }).size(),
             3 * cell.size() + 2);
}

void TestSessionParser::wideRangeTakesEveryWord()
{
    // Value positions 3-2000000000: only the command's own words count.
    QString line = QStringLiteral("all w");
    for (int i = 0; i < 200000; ++i)
        line += QStringLiteral(" v") + QString::number(i);
    const Session s = parse({line, QStringLiteral("all w x")});
    QCOMPARE(s.variableCount(), 2);
    // The range is cut to the words that are there: 200000 on the first line and one on the
    // second. Reserving room for the range as written would ask for two billion entries.
    QCOMPARE(s.variable(0).values.size(), 200000);
    QCOMPARE(s.variable(0).values.constLast(), QStringLiteral("v199999"));
    QCOMPARE(s.variable(1).values, QStringList{"x"});
    QCOMPARE(s.lineWithOwnValues(0), line);
    const auto rows = buildTableRows(s, {});
    QCOMPARE(rows.size(), 200001);
    QVERIFY(rows.at(0).tooltip().endsWith(QStringLiteral(" [Value 199999] [Value 200000]")));
    // The cells return their row number, so the last word must be 199999, the row of the first
    // variable's last value. Row 200000 belongs to the second line.
    QCOMPARE(s.filledLine(0, [](int row) { return QString::number(row); }).section(u' ', -1),
             QStringLiteral("199999"));
}

QTEST_GUILESS_MAIN(TestSessionParser)
#include "tst_sessionparser.moc"
