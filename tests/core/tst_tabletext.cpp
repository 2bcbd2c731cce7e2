/*
 * Checks the exchange of table cells as tab-separated text and their pasting into the loop table.
 * tsvText and parseTsv have to undo each other, and parseTsv must also cope with what spreadsheets
 * write. pastedLoops then lays a parsed block over the table, where block lines are table rows and
 * block columns are loops, while the table itself is stored loop by loop.
 */
#include "study/tabletext.h"

#include <QTest>

using Lines = QList<QStringList>;

class TestTableText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tsvRoundTrip_data();
    void tsvRoundTrip();
    void spreadsheetText_data();
    void spreadsheetText();
    void paste_data();
    void paste();
};

void TestTableText::tsvRoundTrip_data()
{
    QTest::addColumn<Lines>("lines");
    QTest::addColumn<QString>("text");
    QTest::newRow("block") << Lines{{"a", "b"}, {"c", "d"}} << "a\tb\nc\td\n";
    QTest::newRow("empty cells") << Lines{{"", "x", ""}} << "\tx\t\n";
    // A cell is quoted only if it holds a tab or line break or begins with a quote; inner quotes
    // are then doubled. The quote in the middle of the last cell needs neither.
    QTest::newRow("tab, line break, quote") << Lines{{"a\tb", "two\nlines", "\"q\" x", "in\"side"}}
                                            << "\"a\tb\"\t\"two\nlines\"\t\"\"\"q\"\" x\"\tin\"side\n";
}

void TestTableText::tsvRoundTrip()
{
    QFETCH(Lines, lines);
    QFETCH(QString, text);
    QCOMPARE(tsvText(lines), text);
    QCOMPARE(parseTsv(text), lines);
}

void TestTableText::spreadsheetText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Lines>("lines");
    QTest::newRow("CRLF, no last break") << "1\t2\r\n3\t4" << Lines{{"1", "2"}, {"3", "4"}};
    QTest::newRow("ragged") << "1\n2\t3\n" << Lines{{"1"}, {"2", "3"}};
    // A blank line is a row with one empty cell, so the rows after it keep their place.
    QTest::newRow("blank line kept") << "a\n\nb\n" << Lines{{"a"}, {""}, {"b"}};
    // A quote without a partner must not swallow the tab and the rest of the text.
    QTest::newRow("stray quote is text") << "\"12 in\tx\n" << Lines{{"\"12 in", "x"}};
    QTest::newRow("nothing") << "" << Lines{};
}

void TestTableText::spreadsheetText()
{
    QFETCH(QString, text);
    QFETCH(Lines, lines);
    QCOMPARE(parseTsv(text), lines);
}

void TestTableText::paste_data()
{
    // The table: three rows (row 1 hidden) over two loops.
    QTest::addColumn<Lines>("block");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("loop");
    QTest::addColumn<Lines>("loops");
    QTest::addColumn<int>("leftOut");
    QTest::addColumn<bool>("refused");
    QTest::newRow("inside") << Lines{{"x"}} << 2 << 1 << Lines{{"a0", "h0", "c0"}, {"a1", "h1", "x"}} << 0
                            << false;
    // The second block line lands on row 2, since row 1 is hidden.
    QTest::newRow("skips the hidden row")
        << Lines{{"x"}, {"y"}} << 0 << 0 << Lines{{"x", "h0", "y"}, {"a1", "h1", "c1"}} << 0 << false;
    // Three columns from loop 1 need four loops. Added loops copy the other rows from the last old
    // one.
    QTest::newRow("wider adds loops")
        << Lines{{"1", "2", "3"}} << 0 << 1
        << Lines{{"a0", "h0", "c0"}, {"1", "h1", "c1"}, {"2", "h1", "c1"}, {"3", "h1", "c1"}} << 0 << false;
    // Only "x" fits on row 2, the last one; "y" and "z" are counted as left out.
    QTest::newRow("rows beyond left out")
        << Lines{{"x"}, {"y"}, {"z"}} << 2 << 0 << Lines{{"a0", "h0", "x"}, {"a1", "h1", "c1"}} << 2 << false;
    // Five loops of three rows are 15 cells, over the limit of 12 passed in paste(), and the table
    // comes back unchanged. The four loops above reach exactly 12.
    QTest::newRow("too large") << Lines{{"1", "2", "3", "4", "5"}} << 0 << 0
                               << Lines{{"a0", "h0", "c0"}, {"a1", "h1", "c1"}} << 0 << true;
}

void TestTableText::paste()
{
    QFETCH(Lines, block);
    QFETCH(int, row);
    QFETCH(int, loop);
    QFETCH(Lines, loops);
    QFETCH(int, leftOut);
    QFETCH(bool, refused);
    const Lines current{{"a0", "h0", "c0"}, {"a1", "h1", "c1"}};
    const PasteResult result = pastedLoops(current, {false, true, false}, block, row, loop, 12);
    QCOMPARE(result.loops, loops);
    QCOMPARE(result.rowsLeftOut, leftOut);
    QCOMPARE(!result.error.isEmpty(), refused);
}

QTEST_GUILESS_MAIN(TestTableText)
#include "tst_tabletext.moc"
