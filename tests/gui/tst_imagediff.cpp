/*
 * Checks imageDifference and differenceNote on tiny hand-made pictures. Each data row holds a
 * reference, another picture and a threshold, with the picture and note they must give. The note
 * is made from the result alone, so the result has to carry the counts and sizes it mentions.
 */
#include "results/imagediff.h"

#include <QTest>

namespace {

constexpr QRgb black = 0xff000000;
constexpr QRgb white = 0xffffffff;
constexpr QRgb red = 0xffff0000;
constexpr QRgb fadedBlack = 0xffaaaaaa; // black faded to grey 170; white stays white

// Pixels run row by row from the top left: at width 2, entry 3 lands at x = 3 % 2 = 1, y = 3 / 2 =
// 1. A list shorter than width × height would leave pixels uninitialised.
QImage picture(int width, int height, const QList<QRgb> &pixels)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int i = 0; i < pixels.size(); ++i)
        image.setPixel(i % width, i / width, pixels.at(i));
    return image;
}

} // namespace

class TestImageDiff : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void difference_data();
    void difference();
};

void TestImageDiff::difference_data()
{
    QTest::addColumn<QImage>("reference");
    QTest::addColumn<QImage>("other");
    QTest::addColumn<int>("threshold");
    QTest::addColumn<QImage>("expected");
    QTest::addColumn<QString>("note");

    const QImage checker = picture(2, 2, {black, white, white, black});
    QTest::newRow("same pictures") << checker << checker << 0
                                   << picture(2, 2, {fadedBlack, white, white, fadedBlack})
                                   << "0 of 4 pixels differ";
    // The last pixel is 10 (0x0a) from black, in blue alone: different at threshold 9, equal at
    // 10.
    const QImage nearBlack = picture(2, 2, {black, white, white, 0xff00000a});
    QTest::newRow("beyond the threshold")
        << checker << nearBlack << 9 << picture(2, 2, {fadedBlack, white, white, red})
        << "1 of 4 pixels differ";
    QTest::newRow("at the threshold")
        << checker << nearBlack << 10 << picture(2, 2, {fadedBlack, white, white, fadedBlack})
        << "0 of 4 pixels differ";
    QTest::newRow("alpha alone") << checker << picture(2, 2, {0x00000000, white, white, black}) << 0
                                 << picture(2, 2, {red, white, white, fadedBlack}) << "1 of 4 pixels differ";
    // The single black pixel is stretched over all four, so just the two white ones differ.
    QTest::newRow("other size, scaled to the reference")
        << checker << picture(1, 1, {black}) << 0 << picture(2, 2, {fadedBlack, red, red, fadedBlack})
        << QString::fromUtf8(
               "2 of 4 pixels differ; compared at the reference's size 2 × 2, the other picture is 1 × 1");
    QTest::newRow("no other picture")
        << checker << QImage() << 0 << picture(2, 2, {red, red, red, red}) << "4 of 4 pixels differ";
    QTest::newRow("no reference") << QImage() << checker << 0 << QImage() << "0 of 0 pixels differ";
}

void TestImageDiff::difference()
{
    QFETCH(QImage, reference);
    QFETCH(QImage, other);
    QFETCH(int, threshold);
    QFETCH(QImage, expected);
    QFETCH(QString, note);

    const ImageDifference result = imageDifference(reference, other, threshold);
    // A failed QCOMPARE leaves the test, so the loops below never read outside a smaller result. A
    // null expected picture skips them.
    QCOMPARE(result.picture.size(), expected.size());
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            QCOMPARE(QString::number(result.picture.pixel(x, y), 16),
                     QString::number(expected.pixel(x, y), 16));
    QCOMPARE(differenceNote(result), note);
}

QTEST_MAIN(TestImageDiff)
#include "tst_imagediff.moc"
