// Files from other people and other programs, damaged or hostile, as the
// window meets them: nothing hangs or crashes, and no file is lost.
#include "files/recentstore.h"
#include "main/quenlor.h"
#include "scriptedprompts.h"
#include "testenvironment.h"
#include "testfiles.h"
#include "testwindow.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTableWidget>
#include <QTest>

namespace {

QByteArray repeated(const QByteArray &head, const QByteArray &piece, int count)
{
    QByteArray bytes = head;
    bytes.reserve(head.size() + piece.size() * count + 1);
    for (int i = 0; i < count; ++i)
        bytes += piece;
    return bytes;
}

// Each entity ten times the one before: in full, 2 * 10^9 characters.
QByteArray entityBomb(const QByteArray &root)
{
    // e1 expands to 20 characters and e2 to 200, yet the text itself stays under a kilobyte: only
    // a reader that expands &e9; pays for it. The root name must be that of the element that
    // follows.
    QByteArray dtd = "<!DOCTYPE " + root + " [<!ENTITY e0 \"/a\">";
    for (int i = 1; i < 10; ++i) {
        dtd += "<!ENTITY e" + QByteArray::number(i) + " \"";
        for (int j = 0; j < 10; ++j)
            dtd += "&e" + QByteArray::number(i - 1) + ";";
        dtd += "\">";
    }
    return dtd + "]>";
}

} // namespace

class TestBadInput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void startWithDamagedRecentStore_data();
    void startWithDamagedRecentStore();
    void loadHostileSessionFile_data();
    void loadHostileSessionFile();

private:
    std::unique_ptr<TestProfile> m_profile;
    std::unique_ptr<Quenlor> m_window;
    // Filled in by makeTestWindow(), so it is of use only after makeWindow() and as long as that
    // window lives.
    ScriptedPrompts *m_prompts = nullptr;

    void makeWindow() { m_window = makeTestWindow(m_prompts); }
    LooperProbe table() const { return looperTable(*m_window); }
};

void TestBadInput::init()
{
    m_profile = std::make_unique<TestProfile>();
}

void TestBadInput::cleanup()
{
    // The window goes first, while the profile it was started in still exists. The order of the
    // members gives the same sequence if the test object is destroyed with both set.
    m_window.reset();
    m_profile.reset();
}

void TestBadInput::startWithDamagedRecentStore_data()
{
    QTest::addColumn<QByteArray>("store");
    // The closing tags match only one of the 100,001 open GUI elements, so the XML is not well
    // formed either.
    QTest::newRow("nested 100,000 deep")
        << repeated("<QNLG><GUI><ENTRY>/w/a.ses</ENTRY>", "<GUI>", 100000) + "</GUI></QNLG>";
    QTest::newRow("entities without bound")
        << entityBomb("QNLG") + "<QNLG><GUI><ENTRY>&e9;</ENTRY></GUI><ANIM/></QNLG>";
    QTest::newRow("cut off") << QByteArray("<QNLG><GUI><ENTRY>/w/a.ses</ENTRY></GUI><ANIM><ENTRY>/bin/a");
    // The length is given because the bytes hold NULs, where the plain constructor would stop. 11
    // takes the seven leading bytes and "<QNL", so the root tag is cut off too.
    QTest::newRow("binary") << QByteArray("\x1f\x8b\x08\x00\xff\xfe\x00<QNLG>", 11);
}

void TestBadInput::startWithDamagedRecentStore()
{
    QFETCH(QByteArray, store);
    const QString path = recentStorePath(m_profile->settingsDir());
    QVERIFY(QDir().mkpath(m_profile->settingsDir()));
    QVERIFY(writeBytes(path, store));
    makeWindow();
    // Empty lists, as after a first start...
    auto *box = m_window->findChild<QComboBox *>(QStringLiteral("FE_CBX_Animator_EXE"));
    QCOMPARE(box->count(), 1);
    QCOMPARE(box->itemText(0), browseItem());
    const QList<QAction *> actions = m_window->findChild<QMenu *>(QStringLiteral("menuFile"))->actions();
    QVERIFY(actions.size() > 4);
    // No recent file between the form's entries and Quit.
    QCOMPARE(actions.at(actions.size() - 4)->objectName(), QStringLiteral("actionSaveGUI"));
    // Two separators side by side leave no recent file between them. In the "cut off" row this
    // means that even /w/a.ses, whose entry is complete, is dropped along with the broken rest.
    QVERIFY(actions.at(actions.size() - 3)->isSeparator() && actions.at(actions.size() - 2)->isSeparator());
    QCOMPARE(actions.constLast()->objectName(), QStringLiteral("actionQuit"));
    // ...but the file stays as it was until something new is stored.
    QCOMPARE(readBytes(path), store);
}

void TestBadInput::loadHostileSessionFile_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QByteArray>("saved");

    const QByteArray word(10 * 1024 * 1024, 'x');
    QTest::newRow("a line of 10 MB") << "rea ses " + word + "\n"
                                     << QStringList{QString::fromLatin1(word)} << "rea ses " + word + "\n";
    // All parts set ses, so the table has one row with the last value, b, while the saved line
    // keeps all 200,001 parts.
    const QByteArray parts = repeated("rea ses a", ";rea ses b", 200000) + "\n";
    QTest::newRow("200,000 parts") << parts << QStringList{"b"} << parts;
    const QByteArray quote = repeated("rea ses 'open", " w", 200000);
    // mid(8) drops "rea ses ", which is eight characters long. The value starts with the quote
    // itself, which stays unclosed.
    QTest::newRow("unclosed quote, 200,000 words")
        << quote + "\n"
        << QStringList{QString::fromLatin1(quote.mid(8))} << quote + "\n";
    QTest::newRow("NUL bytes") << QByteArray("rea ses a\0b.ses\n", 16)
                               << QStringList{QString::fromLatin1("a\0b.ses", 7)}
                               << QByteArray("rea ses a\0b.ses\n", 16);
    // Bytes the local encoding cannot read come back as what it read them as.
    QTest::newRow("invalid UTF-8") << QByteArray("rea ses \xff\xfe.ses\r\nbye\n")
                                   << QStringList{QStringLiteral("\uFFFD\uFFFD.ses")}
                                   << QByteArray("rea ses \xef\xbf\xbd\xef\xbf\xbd.ses\n");
}

void TestBadInput::loadHostileSessionFile()
{
    QFETCH(QByteArray, source);
    QFETCH(QStringList, values);
    QFETCH(QByteArray, saved);
    const QString path = m_profile->filePath(QStringLiteral("hostile.ses"));
    QVERIFY(writeBytes(path, source));
    makeWindow();
    m_window->loadSessionFile(path);
    const LooperProbe t = table();
    // Compared before the loop, which goes by values and would not notice surplus rows.
    QCOMPARE(t.rowCount(), int(values.size()));
    for (int r = 0; r < values.size(); ++r)
        QCOMPARE(t.text(r, 0), values.at(r));

    const QString target = m_profile->filePath(QStringLiteral("saved.ses"));
    // Queued before the call, because saveSessionFile() asks for its target while it runs.
    m_prompts->fileAnswers.enqueue(target);
    QCOMPARE(m_window->saveSessionFile(), 1);
    // Compared byte for byte, so line ends count: the invalid UTF-8 row goes in with CR LF and a
    // bye line and comes out with a plain LF and no bye.
    QCOMPARE(readBytes(target), saved);
    QVERIFY(m_prompts->messages().isEmpty());
}

QTEST_MAIN(TestBadInput)
#include "tst_badinput.moc"
