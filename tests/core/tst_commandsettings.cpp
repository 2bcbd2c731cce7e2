/*
 * Exercises the parsing of an XML settings document into check rules and named colors, together
 * with the small text parsers behind it. The table-driven tests feed short strings to one parser
 * and compare numbers. The others hand a whole document, mostly an inline literal, to
 * parseCommandSettings and look into the maps it returns: rules by command word and then by check
 * value, colors by name. The slots share no state, so their order does not matter. Some inputs are
 * very large or deeply nested, and there finishing at all is part of what is checked.
 */
#include "session/commandsettings.h"

#include <QTemporaryDir>
#include <QTest>

class TestCommandSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot named X_data with the test X and runs X once per row; renaming one
    // without the other breaks the pair.
    void valuePositions_data();
    void valuePositions();
    void namePositions_data();
    void namePositions();
    void colorChannel_data();
    void colorChannel();
    void checkDefaultsAndMix();
    void entriesMergeByCommand();
    void colorsDefaultsAndReplacement();
    void firstSectionsOnlyAnyDepth();
    void missingOrBrokenFile();
    void deepNestingDoesNotHang();
    void positionsOfACommand_data();
    void positionsOfACommand();
    void manyCommandsAllLoad();
    void entitiesStayBounded();
};

void TestCommandSettings::valuePositions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("expected");
    QList<int> threeTo52;
    for (int i = 3; i <= 52; ++i)
        threeTo52 << i;
    QList<int> oneTo50;
    for (int i = 1; i <= 50; ++i)
        oneTo50 << i;
    QTest::newRow("single") << "3" << QList<int>{3};
    QTest::newRow("range") << "3-5" << QList<int>{3, 4, 5};
    QTest::newRow("reversed range") << "5-3" << QList<int>{};
    QTest::newRow("open range") << "3-" << threeTo52;
    // A dash in front is not a minus sign here, unlike in namePositions, where "-1" gives -1.
    QTest::newRow("leading dash") << "-3" << threeTo52;
    QTest::newRow("list with range") << "2,4-5" << QList<int>{2, 4, 5};
    // An unreadable start of an open range counts as 1, while an unreadable single item gives 0,
    // as in the "abc" row.
    QTest::newRow("not a number open") << "x-" << oneTo50;
    QTest::newRow("empty items") << "2,,3" << QList<int>{2, 3};
    QTest::newRow("not a number") << "abc" << QList<int>{0};
    QTest::newRow("third piece ignored") << "2-3-9" << QList<int>{2, 3};
}

void TestCommandSettings::valuePositions()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, expected);
    // The limit of 1000 lies far above the expected positions, so it trims nothing: an open range
    // ends by itself after fifty positions, 3 to 52 for "3-".
    QCOMPARE(parseValuePositions(text).positionsUpTo(1000), expected);
}

void TestCommandSettings::namePositions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("one") << "2" << QList<int>{2};
    QTest::newRow("skips empty") << "2,,3" << QList<int>{2, 3};
    QTest::newRow("keeps order") << "4,1" << QList<int>{4, 1};
    QTest::newRow("negative") << "-1" << QList<int>{-1};
    QTest::newRow("not a number") << "a,2" << QList<int>{0, 2};
}

void TestCommandSettings::namePositions()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, expected);
    QCOMPARE(parseNamePositions(text), expected);
}

void TestCommandSettings::colorChannel_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    // 0.5 * 255 is 127.5, which must be cut to 127 and not rounded to 128.
    QTest::newRow("half cuts down") << "0.5" << 127;
    QTest::newRow("one") << "1.0" << 255;
    QTest::newRow("zero") << "0.0" << 0;
    QTest::newRow("not a number") << "abc" << 0;
}

void TestCommandSettings::colorChannel()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    // The 1.0 passed along does not stand in for unreadable text: "abc" still has to give 0.
    QCOMPARE(parseColorChannel(text, 1.0), expected);
}

void TestCommandSettings::checkDefaultsAndMix()
{
    const auto settings = parseCommandSettings(R"(<s><CMD><ENTRY cmd="rea">
        <CHECK checkvalue="ses" checkindex="2" varname="2" varvalue="3" mix="no"/>
        <CHECK/>
        <CHECK checkvalue="mix" mix="yes" seperator="-" prefix="p_"/>
        <CHECK checkvalue="cap" mix="Yes"/>
        </ENTRY></CMD></s>)");
    const auto checks = settings.rules.value(QStringLiteral("rea"));
    // Comparing lists makes order count: the keys must come back sorted, not in document order.
    // The CHECK without attributes is filed under "#NA".
    QCOMPARE(checks.keys(), (QStringList{"#NA", "cap", "mix", "ses"}));
    const Check ses = checks.value(QStringLiteral("ses"));
    QCOMPARE(ses.checkPosition, 2);
    QCOMPARE(ses.namePositions, QList<int>{2});
    QCOMPARE(ses.valuePositions, PositionList{3});
    QVERIFY(!ses.mix);
    const Check defaults = checks.value(QStringLiteral("#NA"));
    QCOMPARE(defaults.checkPosition, 0);
    QCOMPARE(defaults.namePositions, QList<int>{0});
    QCOMPARE(defaults.valuePositions, PositionList{0});
    const Check mix = checks.value(QStringLiteral("mix"));
    QVERIFY(mix.mix);
    // The attribute is spelled "seperator" in the XML, and that spelling is what fills the
    // separator field.
    QCOMPARE(mix.separator, QStringLiteral("-"));
    QCOMPARE(mix.prefix, QStringLiteral("p_"));
    // Letter case counts for this attribute: "yes" switches mix on, "Yes" leaves it off.
    QVERIFY(!checks.value(QStringLiteral("cap")).mix);
}

void TestCommandSettings::entriesMergeByCommand()
{
    const auto settings = parseCommandSettings(R"(<s><CMD>
        <ENTRY cmd="rea"><CHECK checkvalue="ses" varvalue="3"/><CHECK checkvalue="geo" varvalue="4"/></ENTRY>
        <ENTRY cmd="rea"><CHECK checkvalue="ses" varvalue="5"/></ENTRY>
        <ENTRY><CHECK checkvalue="x"/></ENTRY>
        </CMD></s>)");
    // The ENTRY without a cmd is kept under the empty word, which sorts before "rea".
    QCOMPARE(settings.commandWords(), (QStringList{QString(), "rea"}));
    const auto checks = settings.rules.value(QStringLiteral("rea"));
    // The second "rea" entry replaces the check with the same value, 3 becoming 5, and leaves
    // "geo" from the first entry in place.
    QCOMPARE(checks.value(QStringLiteral("ses")).valuePositions, PositionList{5});
    QCOMPARE(checks.value(QStringLiteral("geo")).valuePositions, PositionList{4});
}

void TestCommandSettings::colorsDefaultsAndReplacement()
{
    const auto settings = parseCommandSettings(R"(<s><COLORS>
        <ENTRY name="Red" red="1.0"/>
        <ENTRY name="Ghost" red="1.0" alpha="abc"/>
        <ENTRY name="Half" green="0.5" alpha="0.5"/>
        <ENTRY name="Bad" blue="2.0"/>
        <ENTRY name="Red" red="0.5"/>
        </COLORS></s>)");
    // The later "Red" replaces the earlier one: 0.5 gives 127, the absent green and blue give 0,
    // and the absent alpha gives 255.
    QCOMPARE(settings.colors.value(QStringLiteral("Red")), (NamedColor{127, 0, 0, 255}));
    // An alpha that is present but unreadable gives 0, not the 255 used when it is absent.
    QCOMPARE(settings.colors.value(QStringLiteral("Ghost")), (NamedColor{255, 0, 0, 0}));
    QCOMPARE(settings.colors.value(QStringLiteral("Half")), (NamedColor{0, 127, 0, 127}));
    // A channel of 2.0 makes the color invalid but keeps its name in the map, so contains() alone
    // does not tell whether a color can be used.
    QVERIFY(settings.colors.contains(QStringLiteral("Bad")));
    QVERIFY(!settings.colors.value(QStringLiteral("Bad")).isValid());
}

void TestCommandSettings::firstSectionsOnlyAnyDepth()
{
    const auto settings = parseCommandSettings(
        R"(<s><a><CMD><b><ENTRY cmd="rea"><c><CHECK checkvalue="ses"/></c></ENTRY></b></CMD></a>
        <CMD><ENTRY cmd="ignored"/></CMD>
        <COLORS><ENTRY name="A"/></COLORS><COLORS><ENTRY name="B"/></COLORS></s>)");
    // Entries and checks are found through the extra a, b and c levels, but the second CMD and the
    // second COLORS contribute nothing.
    QCOMPARE(settings.commandWords(), QStringList{"rea"});
    QVERIFY(settings.rules.value(QStringLiteral("rea")).contains(QStringLiteral("ses")));
    QCOMPARE(settings.colors.keys(), QStringList{"A"});
}

void TestCommandSettings::missingOrBrokenFile()
{
    QTemporaryDir dir;
    QVERIFY(readCommandSettings(dir.filePath(QStringLiteral("none.xml"))).rules.isEmpty());
    // What was read before the damage still counts.
    const auto settings =
        parseCommandSettings(R"(<s><CMD><ENTRY cmd="rea"><CHECK checkvalue="ses"/></ENTRY><ENTRY cmd="x")");
    // The text breaks off inside the second ENTRY tag, so that entry never counts and "x" is
    // absent.
    QCOMPARE(settings.commandWords(), QStringList{"rea"});
}

void TestCommandSettings::deepNestingDoesNotHang()
{
    QByteArray xml;
    // The elements are opened and never closed, so the input is both 100000 levels deep and cut
    // off.
    for (int i = 0; i < 100000; ++i)
        xml += "<a>";
    const auto settings = parseCommandSettings(xml);
    QVERIFY(settings.rules.isEmpty());
    QCOMPARE(commandSettingsPath(QStringLiteral("/opt/q")), QStringLiteral("/opt/q/xml/Setting.xml"));
}

void TestCommandSettings::positionsOfACommand_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("wordCount");
    QTest::addColumn<QList<int>>("expected");
    QList<int> threeTo52;
    for (int i = 3; i <= 52; ++i)
        threeTo52 << i;
    // Only positions within the word count may be produced. Listing the range first and trimming
    // it afterwards would need about 8 GB of ints.
    QTest::newRow("huge range, few words") << "3-2000000000" << 5 << QList<int>{3, 4, 5};
    QTest::newRow("huge range, no words") << "3-2000000000" << 0 << QList<int>{};
    // With four words, 9 is past the end and stops the walk, so the 3 after it is not reached
    // although it would fit.
    QTest::newRow("walk stops past the end") << "2,9,3" << 4 << QList<int>{2};
    // Zero is skipped without stopping the walk, unlike a position past the end.
    QTest::newRow("zero addresses nothing") << "0,2" << 3 << QList<int>{2};
    QTest::newRow("open range") << "3-" << 100 << threeTo52;
    QTest::newRow("reversed range holds nothing") << "5-3,2" << 9 << QList<int>{2};
    // Fifty positions from here would run past the largest int, so both the range end and the step
    // to the next position must avoid overflow.
    QTest::newRow("range up to the largest int") << "2147483647-" << 2147483647 << QList<int>{2147483647};
}

void TestCommandSettings::positionsOfACommand()
{
    QFETCH(QString, text);
    QFETCH(int, wordCount);
    QFETCH(QList<int>, expected);
    const PositionList positions = parseValuePositions(text);
    // A text with n commas has at most n + 1 items. "3-" may therefore store one range, although
    // it stands for fifty positions.
    QCOMPARE(positions.positionsIn(wordCount), expected);
    // Written ranges stay ranges, however wide.
    QVERIFY(positions.ranges().size() <= text.count(u',') + 1);
}

void TestCommandSettings::manyCommandsAllLoad()
{
    QByteArray xml = "<setting><CMD>";
    // These entries have distinct commands, while the next loop grows a single one; there, copying
    // all earlier checks for each new entry would make the work quadratic.
    for (int i = 0; i < 100000; ++i)
        xml += "<ENTRY cmd=\"c" + QByteArray::number(i) +
               "\"><CHECK checkvalue=\"v\" varvalue=\"3-2000000000\"/></ENTRY>";
    // Many entries of one command, each adding a check.
    for (int i = 0; i < 100000; ++i)
        xml += "<ENTRY cmd=\"rea\"><CHECK checkvalue=\"k" + QByteArray::number(i) + "\"/></ENTRY>";
    xml += "</CMD></setting>";
    const auto settings = parseCommandSettings(xml);
    // c0 to c99999 are 100000 commands, and "rea" is one more.
    QCOMPARE(settings.rules.size(), 100001);
    QCOMPARE(settings.rules.value(QStringLiteral("c99999"))
                 .value(QStringLiteral("v"))
                 .valuePositions.ranges()
                 .size(),
             1);
    QCOMPARE(settings.rules.value(QStringLiteral("rea")).size(), 100000);
    QVERIFY(settings.rules.value(QStringLiteral("rea")).contains(QStringLiteral("k99999")));
}

void TestCommandSettings::entitiesStayBounded()
{
    // Each entity ten times the one before: expanded in full, the command word
    // would be 10^9 characters.
    QByteArray dtd = "<!DOCTYPE s [<!ENTITY e0 \"ab\">";
    // Each round defines one entity as ten references to the previous one: e0 has 2 characters, e1
    // has 20, e2 has 200.
    for (int i = 1; i < 10; ++i) {
        dtd += "<!ENTITY e" + QByteArray::number(i) + " \"";
        for (int j = 0; j < 10; ++j)
            dtd += "&e" + QByteArray::number(i - 1) + ";";
        dtd += "\">";
    }
    dtd += "]>";
    const auto bomb = parseCommandSettings(dtd + "<s><CMD><ENTRY cmd=\"&e9;\"><CHECK/></ENTRY></CMD></s>");
    // An empty word list passes as well: the test leaves open whether the entry is dropped or cut,
    // and only forbids a huge word.
    for (const QString &word : bomb.commandWords())
        QVERIFY(word.size() < 1000000);
    // A small entity is fine.
    const auto small = parseCommandSettings(dtd + "<s><CMD><ENTRY cmd=\"&e0;\"><CHECK/></ENTRY></CMD></s>");
    // The document type is the same as above, so merely declaring the large entities must not
    // spoil a document that uses only e0.
    QCOMPARE(small.commandWords(), QStringList{"ab"});
}

// The generated main() uses a QCoreApplication, so no display is needed. The .moc include must
// stay because the Q_OBJECT class is declared in a .cpp.
QTEST_GUILESS_MAIN(TestCommandSettings)
#include "tst_commandsettings.moc"
