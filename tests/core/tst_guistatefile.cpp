/*
 * Tests how the state of the window is written to XML, packed into a compressed file and read
 * back. One state filled with awkward characters serves most tests: it is written, read and
 * compared, or its bytes are damaged before reading. Small builders make inputs that claim or
 * unfold to far more than they hold, and these must end in an error instead of a state. The ending
 * of the file name decides whether the content is taken as compressed or plain. The tests share
 * one temporary directory, so a name used twice means the same file.
 */
#include "files/guistatefile.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <zlib.h>

// Lets QTest store a whole GuiState as a column of test data and fetch it again.
Q_DECLARE_METATYPE(GuiState)

namespace {

// Builds the form that qCompress writes: four bytes of length, highest byte first, then the zlib
// stream. The length is taken as given, so a test can let it disagree with the body. 4096, for
// example, becomes the bytes 00 00 10 00.
QByteArray prefixed(quint32 length, const QByteArray &body)
{
    QByteArray out(4, '\0');
    out[0] = char(length >> 24);
    out[1] = char(length >> 16);
    out[2] = char(length >> 8);
    out[3] = char(length);
    return out + body;
}

// A zlib stream of `size` copies of `fill`, made in pieces so a test never
// holds what it claims to hold.
QByteArray deflateRepeated(qint64 size, char fill)
{
    // Zeroed fields make zlib use its own allocator, so deflateInit needs no further setup.
    z_stream z{};
    deflateInit(&z, Z_BEST_SPEED);
    // The same 1 MiB block is fed again and again, so the memory needed does not grow with the
    // size asked for.
    const QByteArray chunk(1 << 20, fill);
    QByteArray out;
    char buffer[1 << 16];
    qint64 left = size;
    int flush = Z_NO_FLUSH;
    do {
        // The last piece may be shorter than the block, and for a size of 0 it is empty. The loop
        // still runs once then and finishes a valid stream.
        const qint64 n = qMin<qint64>(left, chunk.size());
        left -= n;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        // next_in may be declared without const, hence the cast. deflate only reads from it.
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(chunk.constData()));
        z.avail_in = uInt(n);
        // A completely filled buffer means more output may be waiting, so deflate is called again.
        // Room left over means it has taken in all of this piece.
        do {
            z.next_out = reinterpret_cast<Bytef *>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            // avail_out counts the bytes left free, so only the part in front of them is new
            // output.
            out.append(buffer, qsizetype(sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return out;
}

// Gives well-formed XML, so a reader can refuse it only for its depth, not for its syntax. The
// levels sit inside FILE, within the part that is read.
QByteArray deepNesting(int levels)
{
    return QByteArray("<QNLG><GUI><FILE type=\"Content\" name=\"a.ses\">") +
           QByteArray("<a>").repeated(levels) + QByteArray("</a>").repeated(levels) +
           QByteArray("</FILE></GUI></QNLG>");
}

// Each entity stands for ten of the one before it. e9 therefore unfolds to a billion times "lol",
// about 3 GB, from less than a kilobyte of text.
QByteArray entityBomb()
{
    QByteArray dtd = "<?xml version=\"1.0\"?>\n<!DOCTYPE QNLG [\n<!ENTITY e0 \"lol\">\n";
    for (int i = 1; i < 10; ++i)
        dtd += QByteArray("<!ENTITY e") + QByteArray::number(i) + " \"" +
               QByteArray("&e" + QByteArray::number(i - 1) + ";").repeated(10) + "\">\n";
    return dtd + "]>\n<QNLG><GUI><FILE type=\"Content\" name=\"a.ses\"><LINE>&e9;</LINE></FILE></GUI></QNLG>";
}

// Fills the fields with values that are easily lost on the way: markup characters, the end mark of
// CDATA, blank and empty texts, tabs, and characters outside the basic plane.
GuiState richState()
{
    GuiState s;
    s.pauseAfterLoop = true;
    s.readCurveView = true;
    s.convertMappedDrive = false;
    s.resetBeforeLoop = true;
    s.hasFile = true;
    s.fileType = QStringLiteral("Content");
    s.fileName = QStringLiteral("Mess & \"quotes\" <här>.ses");
    s.lines = {QStringLiteral("$ a comment with <angle> & \"quotes\" ]]> end"),
               QStringLiteral("rea ses 'Ünïcödé € 𝄞.ses'"),
               QStringLiteral("   "),
               QString(),
               QStringLiteral("\t tab and blanks \t"),
               QStringLiteral("xcm vie clo")};
    // Three variables mean three values in each loop and three flags for the visible rows. The
    // lists have to be changed together.
    s.vars = 3;
    s.loops = {{QStringLiteral("a<b"), QStringLiteral("  "), QStringLiteral("x&y\"z")},
               {QStringLiteral("日本"), QString(), QStringLiteral("]]>")}};
    s.rowVisible = {true, false, true};
    s.directories = {QStringLiteral("/data/run & <one>"), QStringLiteral("/data/\"two\"/ü")};
    s.study.method = SampleMethod::Sobol;
    s.study.count = 16;
    // The largest unsigned 64-bit number. Read as a signed integer or through a double, it would
    // not come back the same.
    s.study.seed = 18446744073709551615ULL;
    s.study.start = 16;
    // Rows count from 0 here, while the labels, like the row attribute in the file, count from 1.
    // Row 1 is left out, so gaps must survive too.
    s.study.rows = {{0, QStringLiteral("1. a<b & \"c\""), QStringLiteral("0.50:2.00")},
                    {2, QStringLiteral("3. zoo"), QStringLiteral("\"x, y\", <z> & ]]>")}};
    return s;
}

// A failed QCOMPARE leaves only this function. The test is marked as failed, but the caller goes
// on with its next line. The number of variables is not compared here; roundTrip checks it on its
// own.
void compareStates(const GuiState &actual, const GuiState &expected)
{
    QCOMPARE(actual.pauseAfterLoop, expected.pauseAfterLoop);
    QCOMPARE(actual.resetBeforeLoop, expected.resetBeforeLoop);
    QCOMPARE(actual.readCurveView, expected.readCurveView);
    QCOMPARE(actual.convertMappedDrive, expected.convertMappedDrive);
    QCOMPARE(actual.hasFile, expected.hasFile);
    QCOMPARE(actual.fileType, expected.fileType);
    QCOMPARE(actual.fileName, expected.fileName);
    QCOMPARE(actual.lines, expected.lines);
    QCOMPARE(actual.loops, expected.loops);
    QCOMPARE(actual.rowVisible, expected.rowVisible);
    QCOMPARE(actual.directories, expected.directories);
    QVERIFY(actual.study == expected.study);
}

} // namespace

class TestGuiStateFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesTheExchangedLayout();
    void roundTrip_data();
    void roundTrip();
    void compressedFormIsTheToolkitFormat();
    void readsLikeTheFormat_data();
    void readsLikeTheFormat();
    void charactersXmlCannotHoldDoNotSpoilTheFile();
    void damagedFileGivesNoState_data();
    void damagedFileGivesNoState();
    void failedWriteKeepsTheOldFile();

private:
    // Shared by all tests and removed with the object. Files of earlier tests are still there when
    // later ones run.
    QTemporaryDir m_dir;
};

void TestGuiStateFile::writesTheExchangedLayout()
{
    GuiState s;
    s.pauseAfterLoop = true;
    s.convertMappedDrive = true;
    s.hasFile = true;
    s.fileType = "Content";
    s.fileName = "a&b.ses";
    s.lines = {"rea ses <x> & \"y\"", ""};
    s.vars = 1;
    s.loops = {{"v1"}, {"a\"b"}};
    s.rowVisible = {false};
    s.directories = {"/d/\"q\""};
    // The text is compared byte for byte, so indentation and the order of attributes count. In
    // element text only < and & are escaped, while a quote is escaped in attributes. An empty line
    // is written as a pair of tags.
    const QByteArray expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<QNLG>\n"
                                "    <GUI>\n"
                                "        <SETTING PauseAfterLoop=\"true\" ResetBeforeLoop=\"false\" "
                                "ReadCurveView=\"false\" ConvertMappedDrive=\"true\"/>\n"
                                "        <FILE type=\"Content\" name=\"a&amp;b.ses\">\n"
                                "            <LINE>rea ses &lt;x> &amp; \"y\"</LINE>\n"
                                "            <LINE></LINE>\n"
                                "        </FILE>\n"
                                "        <TABLE vars=\"1\">\n"
                                "            <COLUMN>\n"
                                "                <ROW>v1</ROW>\n"
                                "            </COLUMN>\n"
                                "            <COLUMN>\n"
                                "                <ROW>a\"b</ROW>\n"
                                "            </COLUMN>\n"
                                "        </TABLE>\n"
                                "        <VISIBILITY>\n"
                                "            <ROW visible=\"false\"/>\n"
                                "        </VISIBILITY>\n"
                                "        <DIRECTORY>\n"
                                "            <ENTRY path=\"/d/&quot;q&quot;\"/>\n"
                                "        </DIRECTORY>\n"
                                "    </GUI>\n"
                                "</QNLG>\n";
    // No study is set yet, and the text has no STUDY element at all, not an empty one.
    QCOMPARE(guiStateToXml(s), expected);

    // A sampled study comes last, where readers that do not know it pass it by.
    s.study.method = SampleMethod::Halton;
    s.study.count = 4;
    s.study.seed = 7;
    s.study.rows = {{0, "1. ses", "log:1:100"}};
    // The expected text is the one above with the study put in front of the closing GUI tag, so
    // everything before it must stay unchanged. Row 0 is written as row 1.
    QCOMPARE(guiStateToXml(s),
             QByteArray(expected).replace(
                 "    </GUI>\n", "        <STUDY method=\"halton\" count=\"4\" seed=\"7\" start=\"0\">\n"
                                 "            <VARY row=\"1\" label=\"1. ses\">log:1:100</VARY>\n"
                                 "        </STUDY>\n"
                                 "    </GUI>\n"));

    // A link and a session without variables: empty elements, as always written.
    GuiState link;
    link.hasFile = true;
    link.fileType = "Link";
    link.fileName = "/s/a.ses";
    const QByteArray linkText = guiStateToXml(link);
    // The FILE of a link holds only its name, no lines of the session.
    QVERIFY(linkText.contains("        <FILE type=\"Link\" name=\"/s/a.ses\"/>\n"
                              "        <TABLE vars=\"0\"/>\n"
                              "        <VISIBILITY/>\n"
                              "        <DIRECTORY/>\n"));
}

void TestGuiStateFile::roundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("compressed");
    QTest::newRow("compressed") << "rich.sesb" << true;
    // The ending is compared without regard to case, so this file too must be read as compressed.
    QTest::newRow("compressed, upper-case ending") << "rich.SESB" << true;
    QTest::newRow("plain") << "rich.qxml" << false;
}

void TestGuiStateFile::roundTrip()
{
    QFETCH(QString, name);
    QFETCH(bool, compressed);
    const QString path = m_dir.filePath(name);
    const GuiState state = richState();
    // The plain form is written straight from the XML text. Both forms then go through the same
    // reading function, which tells them apart by the name.
    if (compressed)
        QVERIFY(writeGuiStateFile(path, state));
    else
        QVERIFY(writeBytes(path, guiStateToXml(state)));
    QString error;
    const auto read = readGuiStateFile(path, &error);
    QVERIFY2(read, qPrintable(error));
    compareStates(*read, state);
    // Checked here because compareStates leaves it out.
    QCOMPARE(read->vars, 3);
}

void TestGuiStateFile::compressedFormIsTheToolkitFormat()
{
    const QString ours = m_dir.filePath("ours.sesb");
    QVERIFY(writeGuiStateFile(ours, richState()));
    const QByteArray text = guiStateToXml(richState());
    const QByteArray bytes = readBytes(ours);
    // The file is exactly what qCompress gives at level 9, so a program using Qt can unpack it
    // without further knowledge.
    QCOMPARE(bytes, qCompress(text, 9));
    // The first four bytes are the length of the unpacked text, not of the compressed data.
    QCOMPARE(bytes.left(4), prefixed(quint32(text.size()), {}));
    QCOMPARE(qUncompress(bytes), text);

    // Written by another program with the toolkit's function, in its own layout.
    const QByteArray theirs = "<?xml version='1.0' encoding='UTF-8'?>"
                              "<QNLG><GUI><SETTING ConvertMappedDrive='true' PauseAfterLoop='false'/>"
                              "<FILE name='b.ses' type='Content'><LINE>rea ses b.ses</LINE></FILE>"
                              "<TABLE vars='1'><COLUMN><ROW>b.ses</ROW></COLUMN></TABLE>"
                              "<VISIBILITY><ROW visible='true'/></VISIBILITY><DIRECTORY/></GUI></QNLG>";
    const QString other = m_dir.filePath("theirs.sesb");
    // Single quotes, another order of attributes and no line breaks must make no difference to
    // what is read.
    QVERIFY(writeBytes(other, qCompress(theirs, 9)));
    const auto read = readGuiStateFile(other);
    QVERIFY(read);
    QVERIFY(read->convertMappedDrive);
    QVERIFY(!read->pauseAfterLoop);
    QCOMPARE(read->lines, QStringList{"rea ses b.ses"});
    QCOMPARE(read->loops, QList<QStringList>{{"b.ses"}});

    // Any compression level inflates alike.
    QVERIFY(writeBytes(other, qCompress(theirs, 1)));
    QVERIFY(readGuiStateFile(other));
}

void TestGuiStateFile::readsLikeTheFormat_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<GuiState>("expected");

    // XML without the expected elements is no error: it gives a state with the default values.
    GuiState none;
    QTest::newRow("empty root") << QByteArray("<QNLG/>") << none;
    QTest::newRow("no QNLG") << QByteArray("<GUI><FILE type=\"Content\"/></GUI>") << none;

    // "TRUE" and "1" leave their options off, so just one of the three attributes takes effect.
    GuiState options;
    options.resetBeforeLoop = true;
    QTest::newRow("options: only exact true counts")
        << QByteArray("<QNLG><GUI><SETTING PauseAfterLoop=\"TRUE\" ResetBeforeLoop=\"true\" "
                      "ReadCurveView=\"1\"/></GUI></QNLG>")
        << options;

    // FILE counts as present even without a type or a name, and both are then empty.
    GuiState bare;
    bare.hasFile = true;
    bare.lines = {"x"};
    QTest::newRow("FILE without attributes")
        << QByteArray("<QNLG><GUI><FILE><LINE>x</LINE></FILE></GUI></QNLG>") << bare;

    // Blanks matter in session lines, so texts made only of them must not be dropped or trimmed.
    // References and CDATA give plain characters.
    GuiState blanks;
    blanks.hasFile = true;
    blanks.fileType = "Content";
    blanks.lines = {"  ", "\t", "", "a  b", "<&>", "cdata & <raw>"};
    blanks.loops = {{"   "}};
    QTest::newRow("blank-only texts kept, references resolved")
        << QByteArray("<QNLG><GUI><FILE type=\"Content\"><LINE>  </LINE><LINE>\t</LINE><LINE/>"
                      "<LINE>a  b</LINE><LINE>&lt;&#38;&gt;</LINE><LINE><![CDATA[cdata & <raw>]]></LINE>"
                      "</FILE><TABLE><COLUMN><ROW>   </ROW></COLUMN></TABLE></GUI></QNLG>")
        << blanks;

    // Elements are found at any depth, and the first of a name wins, even when a wrapped one comes
    // before a direct child. A row without the attribute is hidden, and an ENTRY without a path
    // still takes its place in the list.
    GuiState subtree;
    subtree.hasFile = true;
    subtree.fileType = "Link";
    subtree.fileName = "/first.ses";
    subtree.loops = {{"r1", "r2"}, {}};
    subtree.rowVisible = {false, true};
    subtree.directories = {"/d1", "", "/d2"};
    QTest::newRow("first of a name, children from the whole subtree")
        << QByteArray("<outer><QNLG><x><GUI><wrap><FILE type=\"Link\" name=\"/first.ses\"/></wrap>"
                      "<FILE type=\"Content\" name=\"second\"/>"
                      "<TABLE><COLUMN><g><ROW>r1</ROW></g><ROW>r2</ROW></COLUMN><COLUMN/></TABLE>"
                      "<TABLE><COLUMN><ROW>ignored</ROW></COLUMN></TABLE>"
                      "<VISIBILITY><ROW/><g><ROW visible=\"true\"/></g></VISIBILITY>"
                      "<DIRECTORY><ENTRY path=\"/d1\"/><ENTRY/><g><ENTRY path=\"/d2\"/></g></DIRECTORY>"
                      "</GUI></x></QNLG><QNLG><GUI><SETTING PauseAfterLoop=\"true\"/></GUI></QNLG></outer>")
        << subtree;

    // FILE and SETTING stand beside GUI and not inside it, so the state stays at its defaults.
    GuiState outside;
    QTest::newRow("elements outside GUI do not count")
        << QByteArray("<QNLG><FILE type=\"Content\"/><GUI/><SETTING PauseAfterLoop=\"true\"/></QNLG>")
        << outside;

    // Row 2 in the file becomes 1 in the state. A VARY without a row gets -1 instead of being
    // dropped, so it cannot be mistaken for row 0.
    GuiState study;
    study.study.method = SampleMethod::LatinHypercube;
    study.study.count = 8;
    study.study.seed = 3;
    study.study.rows = {{1, "2. sta", "0:31"}, {-1, "", "  "}};
    QTest::newRow("study after the directories, first of its name")
        << QByteArray("<QNLG><GUI><DIRECTORY/><STUDY method=\"lhs\" count=\"8\" seed=\"3\">"
                      "<VARY row=\"2\" label=\"2. sta\">0:31</VARY><VARY>  </VARY></STUDY>"
                      "<STUDY method=\"sobol\"><VARY>ignored</VARY></STUDY></GUI></QNLG>")
        << study;

    // Method names are matched exactly, so "Sobol" with a capital is unknown. The study is then
    // ignored as a whole, while the file still opens.
    GuiState unknown;
    QTest::newRow("study of an unknown method")
        << QByteArray("<QNLG><GUI><STUDY method=\"Sobol\" count=\"8\"/></GUI></QNLG>") << unknown;

    // In ISO-8859-1 the single byte e9 is the accented letter. Read as UTF-8, the line would not
    // be valid, so the declaration has to be obeyed.
    GuiState latin;
    latin.hasFile = true;
    latin.fileType = "Content";
    latin.lines = {QStringLiteral("caf\u00e9")};
    QTest::newRow("encoding from the declaration")
        << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><QNLG><GUI><FILE type=\"Content\">"
                      "<LINE>caf\xe9</LINE></FILE></GUI></QNLG>")
        << latin;
}

void TestGuiStateFile::readsLikeTheFormat()
{
    QFETCH(QByteArray, xml);
    QFETCH(GuiState, expected);
    QString error;
    const auto state = guiStateFromXml(xml, &error);
    QVERIFY2(state, qPrintable(error));
    compareStates(*state, expected);
}

void TestGuiStateFile::charactersXmlCannotHoldDoNotSpoilTheFile()
{
    GuiState s = richState();
    // The literal is cut after \x0c because a hex escape takes in all hex digits that follow, and
    // "feed" begins with three of them. The appended half of a surrogate pair is no character on
    // its own.
    s.lines.append(QStringLiteral("form\x0c"
                                  "feed and a lone ") +
                   QChar(0xd800));
    s.loops[0][0] = QStringLiteral("bell\x07");
    const QString path = m_dir.filePath("controls.sesb");
    QVERIFY(writeGuiStateFile(path, s));
    const auto read = readGuiStateFile(path);
    QVERIFY(read);
    // Each character that XML cannot hold comes back as U+FFFD, so the text keeps its length and
    // the rest of the file stays readable.
    QCOMPARE(read->lines.constLast(), QStringLiteral("form\ufffd"
                                                     "feed and a lone \ufffd"));
    QCOMPARE(read->loops.at(0).at(0), QStringLiteral("bell\ufffd"));
    QCOMPARE(read->directories, s.directories);
}

// Damage is applied at one layer at a time: the length prefix, the zlib stream, and then the XML.
// Each row must fail in its own layer and still end the same way.
void TestGuiStateFile::damagedFileGivesNoState_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray good = guiStateToXml(richState());
    const QByteArray packed = qCompress(good, 9);

    QTest::newRow("empty file") << "a.sesb" << QByteArray();
    QTest::newRow("shorter than the prefix") << "a.sesb" << QByteArray("\0\0\1", 3);
    // The length claims almost 4 GiB with 20 bytes behind it. It must be doubted before any memory
    // is set aside for it.
    QTest::newRow("prefix 4 GiB, nothing behind") << "a.sesb" << prefixed(0xffffffffu, packed.mid(4, 20));
    QTest::newRow("prefix beyond what the data can hold")
        << "a.sesb" << prefixed(quint32(maxGuiStateText), packed.mid(4));
    // One byte too few and, below, one too many: the length has to match the unpacked text
    // exactly, though the stream itself is whole.
    QTest::newRow("prefix smaller than the text")
        << "a.sesb" << prefixed(quint32(good.size() - 1), packed.mid(4));
    QTest::newRow("prefix larger than the text")
        << "a.sesb" << prefixed(quint32(good.size() + 1), packed.mid(4));
    QTest::newRow("stream that does not inflate")
        << "a.sesb" << prefixed(quint32(good.size()), QByteArray(200, '\x5a'));
    QTest::newRow("stream cut short") << "a.sesb" << packed.left(packed.size() / 2);
    QByteArray flipped = packed;
    // A zlib stream ends with a four-byte checksum. Changing the last byte but one leaves the data
    // intact, so only the check of that sum can notice it.
    flipped[flipped.size() - 2] = char(flipped.at(flipped.size() - 2) ^ 0x55);
    QTest::newRow("checksum wrong") << "a.sesb" << flipped;
    // Length and stream are right here, so the refusal has to come from the XML reader.
    QTest::newRow("not XML, compressed") << "a.sesb" << qCompress("rea ses a.ses\nxcm vie clo\n", 9);
    QTest::newRow("not XML, plain") << "a.qxml" << QByteArray("rea ses a.ses\n");
    QTest::newRow("XML cut short") << "a.qxml" << good.left(good.size() - 20);
    // The content is not used to guess the form. A good file under the wrong ending is refused,
    // here and in the next row.
    QTest::newRow("plain file read as compressed") << "a.sesb" << good;
    QTest::newRow("compressed file read as plain") << "a.qxml" << packed;

    // 256 MiB of blanks in about 250 KiB: refused by the size cap, never inflated.
    const qint64 bombSize = qint64(256) << 20;
    const QByteArray bomb = deflateRepeated(bombSize, ' ');
    QTest::newRow("bomb, honest prefix") << "a.sesb" << prefixed(quint32(bombSize), bomb);
    // The length looks harmless, so inflating must stop once the output passes what was promised,
    // however much the stream still holds.
    QTest::newRow("bomb, prefix of a small file") << "a.sesb" << prefixed(4096, bomb);
    QTest::newRow("bomb, prefix at the cap") << "a.sesb" << prefixed(quint32(maxGuiStateText), bomb);

    QTest::newRow("entity expansion, plain") << "a.qxml" << entityBomb();
    QTest::newRow("entity expansion, compressed") << "a.sesb" << qCompress(entityBomb(), 9);
    // The entity points to a file on the machine. The reference must lead to an error, not to that
    // file's text in a session line.
    QTest::newRow("external entity") << "a.qxml"
                                     << QByteArray(
                                            "<!DOCTYPE QNLG [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"
                                            "<QNLG><GUI><FILE type=\"Content\"><LINE>&x;</LINE>"
                                            "</FILE></GUI></QNLG>");
    // A reader that calls itself for each level could run out of stack here, so the depth must be
    // limited.
    QTest::newRow("100,000 levels deep, plain") << "a.qxml" << deepNesting(100000);
    QTest::newRow("100,000 levels deep, compressed") << "a.sesb" << qCompress(deepNesting(100000), 9);

    // Nested elements each take all the text inside them: 250 columns would
    // each hold the same 256 KiB cell.
    const QByteArray cell(256 * 1024, 'x');
    // 250 columns with 256 KiB each would come to 62.5 MiB, from a text that holds the cell once.
    // A cap on the size of the XML alone does not catch this.
    const QByteArray nestedColumns = "<QNLG><GUI><TABLE>" + QByteArray("<COLUMN>").repeated(250) + "<ROW>" +
                                     cell + "</ROW>" + QByteArray("</COLUMN>").repeated(250) +
                                     "</TABLE></GUI></QNLG>";
    QTest::newRow("text handed to 250 nested columns") << "a.sesb" << qCompress(nestedColumns, 9);
    const QByteArray nestedLines = "<QNLG><GUI><FILE type=\"Content\">" + QByteArray("<LINE>").repeated(250) +
                                   cell + QByteArray("</LINE>").repeated(250) + "</FILE></GUI></QNLG>";
    QTest::newRow("text handed to 250 nested lines") << "a.qxml" << nestedLines;
}

// Every row must give no state and also a message, since the message is all the user gets to see.
void TestGuiStateFile::damagedFileGivesNoState()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    const QString path = m_dir.filePath(name);
    QVERIFY(writeBytes(path, bytes));
    QString error;
    QVERIFY(!readGuiStateFile(path, &error));
    QVERIFY(!error.isEmpty());
}

void TestGuiStateFile::failedWriteKeepsTheOldFile()
{
    const QString path = m_dir.filePath("keep.sesb");
    GuiState old = richState();
    QVERIFY(writeGuiStateFile(path, old));
    // These bytes are compared after each failed write, so a file that was emptied or half
    // replaced would show up.
    const QByteArray before = readBytes(path);

    QString error;
    QVERIFY(!writeGuiStateFile(m_dir.filePath("missing/dir/x.sesb"), old, &error));
    QVERIFY(!error.isEmpty());
    // A missing directory makes the write fail. It is not created on the way, not even its first
    // part.
    QVERIFY(!QFileInfo::exists(m_dir.filePath("missing")));

    // Never a file we would refuse to open again.
    GuiState huge = old;
    // The line alone is as long as the cap, so with the tags around it the text is too long to be
    // read again. The write must be refused before the old file is touched.
    huge.lines = {QString(maxGuiStateText, u'a')};
    QVERIFY(!writeGuiStateFile(path, huge, &error));
    huge.lines.clear();
    QCOMPARE(readBytes(path), before);

#ifdef Q_OS_UNIX
    // A disk that fills up while writing: the file size limit makes writes fail
    // after the file was opened.
    GuiState big = old;
    // Multiplied hashes printed in base 36 give paths that compress badly. With regular names the
    // file could shrink below the limit, and the write would succeed.
    for (int i = 0; i < 4000; ++i)
        big.directories.append(QStringLiteral("/run/%1").arg(qHash(i) * 2654435761u, 0, 36));
    bool written = true;
    {
        // The limit sits in a block of its own, so it ends before the checks below and does not
        // hinder the test's other output.
        const FileSizeLimit limit(4096);
        QVERIFY(limit.ok());
        written = writeGuiStateFile(path, big, &error);
    }
    QVERIFY(!written);
    QVERIFY2(error.startsWith("cannot write"), qPrintable(error)); // opened, then failed
    QCOMPARE(readBytes(path), before);
    // Nothing but the old file may be left under this name, so an unfinished temporary file beside
    // it would fail the test.
    QCOMPARE(QDir(m_dir.path()).entryList({"keep*"}, QDir::Files), QStringList{"keep.sesb"});
#endif
}

// As nothing here opens a window, a QCoreApplication is enough to run the tests.
QTEST_GUILESS_MAIN(TestGuiStateFile)
#include "tst_guistatefile.moc"
