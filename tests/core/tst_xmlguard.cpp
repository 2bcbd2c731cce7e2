/*
 * Checks two bounds on reading XML: readCapped, which returns a device's whole content or nothing,
 * and GuardedXml, which stops with an error at too deep nesting or, on request, at a document
 * type. The first is tried on a buffer of known size and on a sequential device that hands out
 * small pieces. The second is walked token by token against a depth counted by the test.
 */
#include "files/xmlguard.h"

#include <QBuffer>
#include <QTest>

namespace {

// A device that cannot tell its size, like a pipe.
class Trickle final : public QIODevice
{
public:
    explicit Trickle(QByteArray data)
        : m_data(std::move(data))
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *out, qint64 maxSize) override
    {
        // Hands out at most 1000 bytes a call, so 300000 bytes take at least 300 calls and a
        // reader that stops after one piece fails. At the end n is 0.
        const qint64 n = std::min<qint64>({maxSize, m_data.size() - m_pos, 1000});
        std::copy_n(m_data.constData() + m_pos, n, out);
        m_pos += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_pos = 0;
};

} // namespace

class TestXmlGuard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readCapped_data();
    void readCapped();
    void guardedWalk_data();
    void guardedWalk();
};

void TestXmlGuard::readCapped_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("whole");
    QTest::newRow("empty") << 0 << 100 << true;
    QTest::newRow("small") << 10 << 100 << true;
    QTest::newRow("at the limit") << 300000 << 300000 << true;
    // One byte too many gives an empty result, not the first 300000 bytes.
    QTest::newRow("one past the limit") << 300001 << 300000 << false;
    QTest::newRow("far past the limit") << 3000000 << 300000 << false;
}

void TestXmlGuard::readCapped()
{
    QFETCH(int, size);
    QFETCH(int, limit);
    QFETCH(bool, whole);
    QByteArray data(size, '\0');
    // The pattern repeats after 26 bytes, and 1000 is no multiple of 26, so a lost or repeated
    // piece shows up in the comparison.
    for (int i = 0; i < size; ++i)
        data[i] = char('a' + i % 26);
    const QByteArray expected = whole ? data : QByteArray();

    QBuffer buffer(&data);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    // The scope operator is needed because the test slot of the same name hides the free function.
    QCOMPARE(::readCapped(buffer, limit), expected);
    Trickle pipe(data);
    QCOMPARE(::readCapped(pipe, limit), expected);
}

void TestXmlGuard::guardedWalk_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("refuseDtd");
    QTest::addColumn<int>("deepest");
    QTest::addColumn<QString>("error");
    const auto nested = [](int n) -> QByteArray {
        return QByteArray("<a>").repeated(n) + QByteArray("</a>").repeated(n);
    };
    QTest::newRow("flat") << QByteArray("<r><a/><b>t</b></r>") << false << 2 << "";
    QTest::newRow("at the depth limit") << nested(maxXmlDepth) << false << maxXmlDepth << "";
    // The element past the limit must not be reported as a start element, so the deepest one seen
    // stays at maxXmlDepth.
    QTest::newRow("one too deep") << nested(maxXmlDepth + 1) << false << maxXmlDepth
                                  << "elements nested too deep";
    QTest::newRow("far too deep") << nested(100000) << false << maxXmlDepth << "elements nested too deep";
    const QByteArray dtd("<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>");
    QTest::newRow("type allowed") << dtd << false << 1 << "";
    // The walk stops at the declaration, before the root element, hence depth 0.
    QTest::newRow("type refused") << dtd << true << 0 << "document type declarations are not accepted";
}

void TestXmlGuard::guardedWalk()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, refuseDtd);
    QFETCH(int, deepest);
    QFETCH(QString, error);
    GuardedXml walk(xml, refuseDtd ? GuardedXml::Dtd::Refused : GuardedXml::Dtd::Allowed);
    int seen = 0;
    int depth = 0;
    // The loop has no other way out, so atEnd has to become true after an error as well.
    while (!walk.atEnd()) {
        const auto token = walk.readNext();
        if (token == QXmlStreamReader::StartElement) {
            QCOMPARE(walk.depth(), ++depth);
            seen = std::max(seen, depth);
        } else if (token == QXmlStreamReader::EndElement) {
            // At an end element the depth still includes the element being closed, so the
            // comparison comes before the decrement.
            QCOMPARE(walk.depth(), depth--);
        }
    }
    QCOMPARE(seen, deepest);
    QCOMPARE(walk.reader().hasError(), !error.isEmpty());
    if (!error.isEmpty())
        QCOMPARE(walk.reader().errorString(), error);
}

QTEST_GUILESS_MAIN(TestXmlGuard)
#include "tst_xmlguard.moc"
