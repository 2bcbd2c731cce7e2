/*
 * Checks how markers such as ~12~ are found in a text and turned into a rank. A marker counts only
 * if its number is written in plain digits, has no leading zero and lies between 1 and the given
 * count; otherwise the rank is 0. The second test compares the two forms of markerRank, one given
 * the digits and one given only facts about them.
 */
#include "session/markers.h"

#include <QTest>

class TestMarkers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void markerAt_data();
    void markerAt();
    void summaryAgreesWithText_data();
    void summaryAgreesWithText();
};

void TestMarkers::markerAt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("rank");
    QTest::addColumn<int>("end");
    QTest::newRow("first") << "~1~" << 3 << 1 << 3;
    QTest::newRow("last of count") << "~3~ x" << 3 << 3 << 3;
    QTest::newRow("past count") << "~4~" << 3 << 0 << 0;
    QTest::newRow("zero") << "~0~" << 3 << 0 << 0;
    QTest::newRow("leading zero") << "~01~" << 3 << 0 << 0;
    QTest::newRow("two digits") << "~12~b" << 12 << 12 << 4;
    QTest::newRow("not digits") << "~1a~" << 3 << 0 << 0;
    QTest::newRow("sign") << "~+1~" << 3 << 0 << 0;
    QTest::newRow("empty") << "~~" << 3 << 0 << 0;
    QTest::newRow("unclosed") << "~1" << 3 << 0 << 0;
    // An Arabic-Indic digit one: a Unicode digit, but not one of 0 to 9.
    QTest::newRow("wide digits") << QString::fromUtf8("~\u0661~") << 3 << 0 << 0;
    // The end is the position just past the closing tilde: ten digits and two tildes make 12.
    QTest::newRow("ten digits") << "~1000000000~" << 2000000000 << 1000000000 << 12;
    QTest::newRow("eleven digits") << "~10000000000~" << 2147483647 << 0 << 0;
    QTest::newRow("no count") << "~1~" << 0 << 0 << 0;
}

void TestMarkers::markerAt()
{
    QFETCH(QString, text);
    QFETCH(int, count);
    QFETCH(int, rank);
    QFETCH(int, end);
    const MarkerMatch match = ::markerAt(text, 0, count);
    QCOMPARE(match.rank, rank);
    if (rank > 0)
        QCOMPARE(match.end, qsizetype(end));
    QCOMPARE(holdsMarker(text, count), rank > 0);
    // Text on both sides must not change whether a marker is found.
    const QString inLine = QStringLiteral("run ") + text + QStringLiteral(" now");
    QCOMPARE(holdsMarker(inLine, count), rank > 0);
}

// The filler knows a text only by its summary: both forms must agree.
void TestMarkers::summaryAgreesWithText_data()
{
    QTest::addColumn<QString>("digits");
    for (const char *digits : {"1", "7", "9", "10", "0", "07", "", "x", "1x", "99999999999", "2147483647"})
        QTest::newRow(digits) << QString::fromLatin1(digits);
}

void TestMarkers::summaryAgreesWithText()
{
    QFETCH(QString, digits);
    bool allDigits = true;
    for (const QChar c : digits)
        allDigits = allDigits && c >= u'0' && c <= u'9';
    // Longer numbers are summarised as 0, so the conversion is never asked for more than
    // maxMarkerDigits digits.
    const qint64 value = allDigits && digits.size() <= maxMarkerDigits ? digits.toLongLong() : 0;
    const QChar first = digits.isEmpty() ? QChar() : digits.at(0);
    for (const int count : {0, 1, 9, 10, 2147483647})
        QCOMPARE(markerRank(digits.size(), first, allDigits, value, count), markerRank(digits, count));
}

QTEST_GUILESS_MAIN(TestMarkers)
#include "tst_markers.moc"
