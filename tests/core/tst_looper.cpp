/*
 * Checks the helpers behind a table of loops: making text fit one cell, turning a picked file or
 * folder into cell text, filling loops from stored values or CSV, and parsing CSV. Each test comes
 * as a pair, where the slot ending in _data builds a table of named rows and Qt Test then runs its
 * partner once per row. QFETCH reads a column by name and type, so both must match the addColumn
 * call. No state passes between rows, since each run builds its own table or temporary folder.
 */
#include "study/cellpickers.h"
#include "study/csv.h"
#include "study/looper.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using Loops = QList<QStringList>;

// Qt Test finds the tests through the meta-object, which lists the private slots. A data slot is
// tied to its test by name alone, so the two must be renamed together.
class TestLooper : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loopsFileIsTakenWholeOrRefused_data();
    void loopsFileIsTakenWholeOrRefused();
    void oneLineCells_data();
    void oneLineCells();
    void pickedValue_data();
    void pickedValue();
    void pickerQuestionAsks_data();
    void pickerQuestionAsks();
    void pickerStartsWhereCellPoints_data();
    void pickerStartsWhereCellPoints();
    void fillLoops_data();
    void fillLoops();
    void readCsv_data();
    void readCsv();
};

// Breaks at either end vanish, and a break inside the text becomes one blank. Text made only of
// breaks therefore ends as an empty cell.
void TestLooper::oneLineCells_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("cell");
    QTest::newRow("one line") << "a.ses"
                              << "a.ses";
    QTest::newRow("copied with its line end") << "a.ses\r\n"
                                              << "a.ses";
    QTest::newRow("leading break") << "\na.ses"
                                   << "a.ses";
    // The second line must stay ordinary text of the same cell. If the break survived, the cell
    // would span two lines.
    QTest::newRow("command after a break") << "x.ses\nwri txt owned.txt owned"
                                           << "x.ses wri txt owned.txt owned";
    QTest::newRow("carriage return inside") << "x\ry"
                                            << "x y";
    QTest::newRow("only breaks") << "\r\n\n"
                                 << "";
}

void TestLooper::oneLineCells()
{
    QFETCH(QString, typed);
    QFETCH(QString, cell);
    QCOMPARE(oneLine(typed), cell);
    // Also ties the two helpers together: whatever oneLine returns, the empty text included,
    // isOneLine must accept.
    QVERIFY(isOneLine(oneLine(typed)));
}

// Kinds 2 to 4 take a file and give its name up to the first dot, its full name or its full path.
// Kinds 5 and 6 take a folder and give its last part or its full path. The remembered directory is
// the folder holding a chosen file, but a chosen folder itself, and it is written with forward
// slashes.
void TestLooper::pickedValue_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("lastDirectory");

    const QString winFile = "C:\\data\\model.final.key";
    // The cut is at the first dot, not the last: model.final.key gives model, not model.final.
    QTest::newRow("file name, dots") << 2 << winFile << "model"
                                     << "C:/data";
    QTest::newRow("full name, dots") << 3 << winFile << "model.final.key"
                                     << "C:/data";
    QTest::newRow("full path, backslashes") << 4 << winFile << "C:/data/model.final.key"
                                            << "C:/data";
    QTest::newRow("file name, blanks") << 2 << "/home/ann/my runs/case 1.v2.key"
                                       << "case 1"
                                       << "/home/ann/my runs";
    QTest::newRow("full name, blanks") << 3 << "/home/ann/my runs/case 1.v2.key"
                                       << "case 1.v2.key"
                                       << "/home/ann/my runs";
    QTest::newRow("file name, no dot") << 2 << "/data/Makefile"
                                       << "Makefile"
                                       << "/data";
    // The first dot is also the first character, so nothing stands before it and the cell text is
    // empty.
    QTest::newRow("file name, leading dot") << 2 << "/data/.hidden"
                                            << ""
                                            << "/data";
    // The dot in v1.2 must not cut the path; just the part after the last slash is searched for
    // one.
    QTest::newRow("dotted folder, plain file") << 2 << "/data/v1.2/model"
                                               << "model"
                                               << "/data/v1.2";
    // The leading double separator has to survive the change to forward slashes, or the path would
    // no longer name a network share.
    QTest::newRow("network file") << 3 << "\\\\srv\\share\\a.ses"
                                  << "a.ses"
                                  << "//srv/share";
    // The folder of a file at the root is the slash itself, not an empty text.
    QTest::newRow("file at the root") << 4 << "/a.key"
                                      << "/a.key"
                                      << "/";

    const QString winDir = "D:\\runs\\case 12";
    QTest::newRow("directory name, blanks") << 5 << winDir << "case 12"
                                            << "D:/runs/case 12";
    QTest::newRow("directory path, blanks") << 6 << winDir << "D:/runs/case 12"
                                            << "D:/runs/case 12";
    // Unlike kind 2, a folder name keeps its dots: run.v1.final stays whole.
    QTest::newRow("directory name, dots") << 5 << "/data/run.v1.final"
                                          << "run.v1.final"
                                          << "/data/run.v1.final";
    // The trailing slash is skipped when the name is taken, yet it stays in the remembered
    // directory.
    QTest::newRow("directory name, trailing slash") << 5 << "D:/runs/case 12/"
                                                    << "case 12"
                                                    << "D:/runs/case 12/";
    QTest::newRow("directory name, drive root") << 5 << "C:\\"
                                                << "C:"
                                                << "C:/";
    // The root has no last part, so the text is empty while the remembered directory is still
    // usable.
    QTest::newRow("directory name, root") << 5 << "/"
                                          << ""
                                          << "/";
    QTest::newRow("directory path, mixed separators") << 6 << "D:\\runs/a\\b"
                                                      << "D:/runs/a/b"
                                                      << "D:/runs/a/b";
}

void TestLooper::pickedValue()
{
    QFETCH(int, kind);
    QFETCH(QString, chosen);
    QFETCH(QString, text);
    QFETCH(QString, lastDirectory);
    // The leading colons are needed: inside the class the plain name finds the test slot, which
    // takes no arguments and hides the free function.
    const PickedValue picked = ::pickedValue(kind, chosen);
    QCOMPARE(picked.text, text);
    QCOMPARE(picked.lastDirectory, lastDirectory);
}

// Kinds 2 to 4 ask for a file and 5 and 6 for a directory, which needs no file filter. Other
// numbers give no question, and -4 must not pass for 4.
void TestLooper::pickerQuestionAsks_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("directory");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("filter");

    QTest::newRow("file name") << 2 << true << false << "Select File Name.."
                               << "All Files(*)";
    QTest::newRow("file full name") << 3 << true << false << "Select File Name.."
                                    << "All Files(*)";
    QTest::newRow("file full path") << 4 << true << false << "Select File Name.."
                                    << "All Files(*)";
    QTest::newRow("directory name") << 5 << true << true << "Select Directory Name.."
                                    << "";
    QTest::newRow("directory path") << 6 << true << true << "Select Directory Path.."
                                    << "";
    QTest::newRow("colour is no file question") << 7 << false << false << ""
                                                << "";
    QTest::newRow("unknown kind") << 1 << false << false << ""
                                  << "";
    QTest::newRow("negative kind") << -4 << false << false << ""
                                   << "";
}

void TestLooper::pickerQuestionAsks()
{
    QFETCH(int, kind);
    QFETCH(bool, asked);
    QFETCH(bool, directory);
    QFETCH(QString, caption);
    QFETCH(QString, filter);
    const std::optional<PickerQuestion> question = pickerQuestion(kind, QString(), "/last");
    QCOMPARE(question.has_value(), asked);
    // Without a question there is nothing to read, and dereferencing an empty optional is
    // undefined behaviour.
    if (!asked)
        return;
    QCOMPARE(question->directory, directory);
    QCOMPARE(question->caption, caption);
    QCOMPARE(question->filter, filter);
}

// Kinds 2 and 3 start in the last directory whatever the cell says. Kinds 4 to 6 start where the
// cell points, provided that it is an existing folder, and otherwise fall back to the last
// directory.
void TestLooper::pickerStartsWhereCellPoints_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("cell"); // "<dir>" and "<file>" stand for an existing folder and file
    QTest::addColumn<QString>("start");

    for (int kind : {2, 3}) {
        QTest::addRow("kind %d, existing folder ignored", kind) << kind << "<dir>"
                                                                << "<last>";
        QTest::addRow("kind %d, empty cell", kind) << kind << ""
                                                   << "<last>";
    }
    for (int kind : {4, 5, 6}) {
        QTest::addRow("kind %d, existing folder", kind) << kind << "<dir>"
                                                        << "<dir>";
        QTest::addRow("kind %d, folder with blank", kind) << kind << "<dir>/a b"
                                                          << "<dir>/a b";
        // The path exists here, so a check for mere existence would not be enough; it must be a
        // folder.
        QTest::addRow("kind %d, file is no folder", kind) << kind << "<file>"
                                                          << "<last>";
        QTest::addRow("kind %d, missing path", kind) << kind << "<dir>/nope"
                                                     << "<last>";
        QTest::addRow("kind %d, plain value", kind) << kind << "red 0.5"
                                                    << "<last>";
        // An empty cell means the working directory, which always exists.
        QTest::addRow("kind %d, empty cell", kind) << kind << ""
                                                   << "<cwd>";
    }
}

// The rows are built before any temporary folder exists, so they carry placeholders that are
// replaced here with the real paths.
void TestLooper::pickerStartsWhereCellPoints()
{
    QFETCH(int, kind);
    QFETCH(QString, cell);
    QFETCH(QString, start);
    QTemporaryDir dir;
    // Has to exist for the row with a blank in its folder name; otherwise that row would fall back
    // to the last directory.
    QVERIFY(QDir(dir.path()).mkdir("a b"));
    QFile file(dir.filePath("f.key"));
    // Opening for writing creates the file on disk. It is declared after the temporary folder, so
    // it is closed before the folder is removed.
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The text is taken by value because replace edits the string in place and returns it, which
    // lets the calls be chained.
    auto fill = [&](QString text) {
        return text.replace("<dir>", dir.path())
            .replace("<file>", file.fileName())
            .replace("<last>", "/last/dir")
            .replace("<cwd>", QDir::currentPath());
    };
    const std::optional<PickerQuestion> question = pickerQuestion(kind, fill(cell), "/last/dir");
    QVERIFY(question);
    QCOMPARE(question->startDir, fill(start));
}

// Stored values overwrite current ones by position, while the number of rows comes from the
// current loops. A stored loop beyond the last current one is added as a copy of the loop before
// it and then overwritten the same way.
void TestLooper::fillLoops_data()
{
    QTest::addColumn<Loops>("current");
    QTest::addColumn<Loops>("stored");
    QTest::addColumn<Loops>("expected");

    const Loops one{{"a", "b", "c"}};
    QTest::newRow("three stored into one loop")
        << one << Loops{{"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "9"}}
        << Loops{{"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "9"}};
    QTest::newRow("one stored keeps later loops")
        << Loops{{"a", "b"}, {"c", "d"}, {"e", "f"}} << Loops{{"1", "2"}}
        << Loops{{"1", "2"}, {"c", "d"}, {"e", "f"}};
    QTest::newRow("surplus rows ignored")
        << one << Loops{{"1", "2", "3", "4", "5"}} << Loops{{"1", "2", "3"}};
    QTest::newRow("short stored loop keeps the rest") << one << Loops{{"1"}} << Loops{{"1", "b", "c"}};
    // The copy is taken after the first loop was filled: {x} becomes x, 2, 3 and not x, b, c.
    QTest::newRow("new short loop copies the one before")
        << one << Loops{{"1", "2", "3"}, {"x"}} << Loops{{"1", "2", "3"}, {"x", "2", "3"}};
    QTest::newRow("empty stored loop adds a copy")
        << one << Loops{{"1", "2", "3"}, {}} << Loops{{"1", "2", "3"}, {"1", "2", "3"}};
    QTest::newRow("nothing stored") << one << Loops{} << one;
    QTest::newRow("empty table takes nothing") << Loops{} << Loops{{"1"}, {"2"}} << Loops{};
    // Two loops are there and three are stored, but no third is added, as there is no row to hold
    // a value.
    QTest::newRow("loops without rows take nothing")
        << Loops{{}, {}} << Loops{{"1"}, {"2"}, {"3"}} << Loops{{}, {}};
    // A small state file can ask for any number of loops.
    const QStringList thousandRows(1000, QStringLiteral("v"));
    // 100000 stored loops of 1000 rows would need 100,000,000 cells, so adding stops at
    // maxLoopCells / 1000 loops. The stored loops are empty, so each added one is a plain copy.
    QTest::newRow("no loops past the cell limit")
        << Loops{thousandRows} << Loops(100000, QStringList{}) << Loops(maxLoopCells / 1000, thousandRows);
    // The limit governs adding only. This table starts five loops above it, loses none of them and
    // still takes the stored value into its first cell.
    QTest::newRow("loops already there stay")
        << Loops(maxLoopCells / 1000 + 5, thousandRows) << Loops{{"1"}}
        << Loops{QStringList{"1"} + thousandRows.mid(1)} + Loops(maxLoopCells / 1000 + 4, thousandRows);
}

void TestLooper::fillLoops()
{
    QFETCH(Loops, current);
    QFETCH(Loops, stored);
    QFETCH(Loops, expected);
    LoopTable table;
    // Only the loops are set, so the row count can come from nowhere but the loops themselves.
    table.loops = current;
    ::fillLoops(table, stored);
    QCOMPARE(table.loops, expected);
}

void TestLooper::loopsFileIsTakenWholeOrRefused_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("loops");
    QTest::addColumn<int>("width"); // characters of each value
    QTest::addColumn<QString>("error");
    // 1,200,000 cells were once cut to the first 50,000 loops without a word.
    QTest::newRow("more than a million cells") << 20 << 60000 << 1 << "";
    // With a single row the cell count stays small, so it is the number of loops, one above the
    // limit, that causes the refusal.
    QTest::newRow("loops over") << 1 << 100001 << 1 << "100001 loops; the Looper Table holds at most 100000";
}

// Writes a CSV text with one line per table row and one column per loop, the other way round from
// the table, which keeps one list per loop. An empty error means that the file was taken whole.
void TestLooper::loopsFileIsTakenWholeOrRefused()
{
    QFETCH(int, rows);
    QFETCH(int, loops);
    QFETCH(int, width);
    QFETCH(QString, error);
    LoopTable table;
    for (int r = 0; r < rows; ++r)
        table.rows.append({QStringLiteral("%1. v").arg(r + 1), "0", {}, {}, 0, -1, 0});
    // One loop of zeros is the starting state, and a refused file must leave exactly this behind.
    table.loops = {QStringList(rows, "0")};
    const QString value(width, u'x');
    QString csv = QStringLiteral("Variable");
    for (int k = 0; k < loops; ++k)
        csv += QStringLiteral(",Loop ") + QString::number(k + 1);
    csv += u'\n';
    // Each line starts with a comma, so the field under Variable is empty; the values are matched
    // to rows by their order.
    for (int r = 0; r < rows; ++r) {
        for (int k = 0; k < loops; ++k)
            csv += u',' + value;
        csv += u'\n';
    }
    QCOMPARE(fillLoopsFromCsv(table, csv), error);
    QCOMPARE(table.loopCount(), error.isEmpty() ? loops : 1);
    // The last cell of the last loop shows that the far end of the text arrived too, or that a
    // refusal changed nothing.
    QCOMPARE(table.loops.constLast().constLast(), error.isEmpty() ? value : QStringLiteral("0"));
}

// The lines column gives the line on which each record starts, which differs from the record's
// number once a quoted field holds a line break.
void TestLooper::readCsv_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<QStringList>>("records");
    QTest::addColumn<QList<int>>("lines");
    QTest::addColumn<QString>("error");

    using Records = QList<QStringList>;
    using Lines = QList<int>;
    QTest::newRow("plain") << "V,L1\na,1\n" << Records{{"V", "L1"}, {"a", "1"}} << Lines{1, 2} << "";
    // A comma at the end of a line opens one more empty field, so two commas alone make three
    // fields.
    QTest::newRow("no last line feed, empty fields")
        << ",x,\r\n,," << Records{{"", "x", ""}, {"", "", ""}} << Lines{1, 2} << "";
    // An empty line is a record with one empty field and is not skipped. A lone carriage return
    // ends a line and counts as one.
    QTest::newRow("empty line and lone carriage return")
        << "a\n\nb\rc" << Records{{"a"}, {""}, {"b"}, {"c"}} << Lines{1, 2, 3, 4} << "";
    QTest::newRow("quoted") << "\"a,b\",\"say \"\"hi\"\"\",\"\"\n\"two\nlines\",z\nq"
                            << Records{{"a,b", "say \"hi\"", ""}, {"two\nlines", "z"}, {"q"}}
                            << Lines{1, 2, 4} << "";
    QTest::newRow("stray quote") << "a,b\nab\"c\n"
                                 << Records{} << Lines{} << "line 2: stray quote inside a field";
    QTest::newRow("text after a closing quote")
        << "\"a\"b" << Records{} << Lines{} << "line 1: text after a closing quote";
    QTest::newRow("never closed") << "x\n\"a\n\n"
                                  << Records{} << Lines{} << "line 2: quoted field never closed";
}

void TestLooper::readCsv()
{
    QFETCH(QString, text);
    QFETCH(QList<QStringList>, records);
    QFETCH(QList<int>, lines);
    QFETCH(QString, error);
    const CsvResult csv = parseCsv(text);
    QCOMPARE(csv.error, error);
    // The empty records in the error rows are fillers: after an error nothing but the message is
    // compared.
    if (!error.isEmpty())
        return;
    QCOMPARE(csv.records, records);
    QCOMPARE(csv.lines, lines);
}

QTEST_GUILESS_MAIN(TestLooper)
#include "tst_looper.moc"
