/*
 * Compares two pictures pixel by pixel and sums up the outcome in words. imageDifference brings
 * both to one pixel format and one size, then fills a marked picture and a count in a single pass;
 * differenceNote turns that result into a line of text and needs no access to the pictures.
 */
#include "results/imagediff.h"

#include <cstdlib>

namespace {

constexpr QRgb highlight = 0xffff0000;

// Light enough that the red marks stand out, dark enough to keep the shapes.
QRgb faded(QRgb pixel)
{
    // One part the pixel's grey and two parts white: black becomes (0 + 510) / 3 = 170 and white
    // stays 255.
    const int grey = (qGray(pixel) + 2 * 255) / 3;
    return qRgb(grey, grey, grey);
}

bool differs(QRgb a, QRgb b, int threshold)
{
    return std::abs(qRed(a) - qRed(b)) > threshold || std::abs(qGreen(a) - qGreen(b)) > threshold ||
           std::abs(qBlue(a) - qBlue(b)) > threshold || std::abs(qAlpha(a) - qAlpha(b)) > threshold;
}

} // namespace

ImageDifference imageDifference(const QImage &reference, const QImage &other, int threshold)
{
    ImageDifference result;
    result.referenceSize = reference.size();
    result.otherSize = other.size();
    if (reference.isNull())
        return result;
    // One 32-bit QRgb per pixel lets the loop below read whole scan lines through a plain pointer.
    const QImage ref = reference.convertToFormat(QImage::Format_ARGB32);
    QImage cmp;
    if (!other.isNull()) {
        cmp = other.convertToFormat(QImage::Format_ARGB32);
        if (cmp.size() != ref.size()) {
            result.scaled = true;
            cmp = cmp.scaled(ref.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
        }
    }
    result.picture = QImage(ref.size(), QImage::Format_RGB32);
    for (int y = 0; y < ref.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(ref.constScanLine(y));
        // A null other picture leaves b null, so every pixel is marked and counted.
        const auto *b = cmp.isNull() ? nullptr : reinterpret_cast<const QRgb *>(cmp.constScanLine(y));
        auto *out = reinterpret_cast<QRgb *>(result.picture.scanLine(y));
        for (int x = 0; x < ref.width(); ++x) {
            if (!b || differs(a[x], b[x], threshold)) {
                out[x] = highlight;
                ++result.differing;
            } else {
                out[x] = faded(a[x]);
            }
        }
    }
    return result;
}

QString differenceNote(const ImageDifference &difference)
{
    // Widened before multiplying, since the product of two int sides can exceed an int.
    const qint64 total = qint64(difference.referenceSize.width()) * difference.referenceSize.height();
    QString note = QStringLiteral("%1 of %2 pixels differ").arg(difference.differing).arg(total);
    if (difference.scaled)
        note += QStringLiteral(
                    "; compared at the reference's size %1 \u00d7 %2, the other picture is %3 \u00d7 %4")
                    .arg(difference.referenceSize.width())
                    .arg(difference.referenceSize.height())
                    .arg(difference.otherSize.width())
                    .arg(difference.otherSize.height());
    return note;
}
