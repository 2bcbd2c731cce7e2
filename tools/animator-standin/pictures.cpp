/*
 * Draws a small title card for a loop and encodes it in the requested format, or writes a line of
 * text where a movie would go. writePicture picks the route: SVG is built as text from the look,
 * GIF is encoded here from the raster card, and the other formats pass that same card to
 * QImageWriter. On each route the bytes reach the target through a QSaveFile, so a failed write
 * leaves an earlier file as it was.
 */
#include "pictures.h"

#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>

namespace {

constexpr int pictureWidth = 240;
constexpr int pictureHeight = 160;

// The title area ends at y 116 (8 + 108), 8 pixels above the band, which starts at 124. Text turns
// black or white by the lightness of what lies under it, and an empty title gives way to the file
// name.
QImage drawn(const PictureLook &look)
{
    QImage image(pictureWidth, pictureHeight, QImage::Format_RGB32);
    image.fill(look.background);
    QPainter painter(&image);
    painter.fillRect(0, pictureHeight - 36, pictureWidth, 36, look.band);
    painter.setPen(look.background.lightness() > 128 ? Qt::black : Qt::white);
    QFont font = painter.font();
    font.setPixelSize(18);
    painter.setFont(font);
    painter.drawText(QRect(8, 8, pictureWidth - 16, pictureHeight - 52), Qt::AlignCenter | Qt::TextWordWrap,
                     look.title.isEmpty() ? look.fileName : look.title);
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(look.band.lightness() > 128 ? Qt::black : Qt::white);
    painter.drawText(QRect(6, pictureHeight - 36, pictureWidth - 12, 36), Qt::AlignCenter, look.fileName);
    return image;
}

// The toolkit reads GIF but cannot write it. Codes stay 9 bits wide: a clear
// code after every 254 pixels keeps the decoder's table from growing, which
// costs size, not correctness, and a picture this small does not mind.
QByteArray gifBytes(const QImage &picture)
{
    QImage image = picture.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    QList<QRgb> palette = image.colorTable();
    // The header promises 256 colours, so a shorter table is padded with black; without that a
    // decoder would read image data as colours.
    palette.resize(256, qRgb(0, 0, 0));

    QByteArray out("GIF89a");
    auto put16 = [&out](int value) {
        out.append(char(value & 0xff));
        out.append(char((value >> 8) & 0xff));
    };
    put16(image.width());
    put16(image.height());
    out.append(char(0xf7)); // global table of 256 colours
    out.append(char(0));
    out.append(char(0));
    for (const QRgb colour : palette) {
        out.append(char(qRed(colour)));
        out.append(char(qGreen(colour)));
        out.append(char(qBlue(colour)));
    }
    out.append(char(0x2c));
    put16(0);
    put16(0);
    put16(image.width());
    put16(image.height());
    out.append(char(0));
    out.append(char(8)); // minimum code size

    // Codes are packed lowest bit first. At most 7 bits are left over between calls, so 16 are
    // held at the peak. The 38400 pixels need 152 clear codes and one end code: 38553 codes of 9
    // bits make 43373 bytes.
    QByteArray codes;
    quint32 bits = 0;
    int held = 0;
    auto put = [&](int code) {
        bits |= quint32(code) << held;
        held += 9;
        while (held >= 8) {
            codes.append(char(bits & 0xff));
            bits >>= 8;
            held -= 8;
        }
    };
    const int clear = 256;
    const int end = 257;
    // Starting at the limit makes the first pixel send a clear code ahead of itself.
    int sinceClear = 254;
    for (int y = 0; y < image.height(); ++y) {
        const uchar *line = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            if (sinceClear == 254) {
                put(clear);
                sinceClear = 0;
            }
            put(line[x]);
            ++sinceClear;
        }
    }
    put(end);
    if (held > 0)
        codes.append(char(bits & 0xff));
    // GIF data travels in blocks of up to 255 bytes, each behind its length byte: 43373 bytes give
    // 170 full blocks and one of 23. The zero length appended below ends the chain.
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        out.append(char(block.size()));
        out.append(block);
    }
    out.append(char(0));
    out.append(char(0x3b));
    return out;
}

QString xmlEscaped(const QString &text)
{
    return text.toHtmlEscaped();
}

QByteArray svgBytes(const PictureLook &look)
{
    // One arg call fills all the places in a single pass, so a title that contains %1 stays as it
    // is; chained calls would replace it.
    const QString svg =
        QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\">"
                       "<rect width=\"100%\" height=\"100%\" fill=\"%3\"/>"
                       "<rect y=\"%4\" width=\"100%\" height=\"36\" fill=\"%5\"/>"
                       "<text x=\"50%\" y=\"45%\" font-size=\"18\" text-anchor=\"middle\">%6</text>"
                       "<text x=\"50%\" y=\"%7\" font-size=\"12\" text-anchor=\"middle\">%8</text></svg>\n")
            .arg(QString::number(pictureWidth), QString::number(pictureHeight), look.background.name(),
                 QString::number(pictureHeight - 36), look.band.name(),
                 xmlEscaped(look.title.isEmpty() ? look.fileName : look.title),
                 QString::number(pictureHeight - 14), xmlEscaped(look.fileName));
    return svg.toUtf8();
}

// True only when the open, the full-length write and the commit all succeed; a short write stops
// before the commit.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

} // namespace

bool isPictureFormat(const QString &format)
{
    static const QStringList formats{QStringLiteral("png"), QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                     QStringLiteral("gif"), QStringLiteral("bmp"),  QStringLiteral("ppm"),
                                     QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("svg")};
    return formats.contains(format, Qt::CaseInsensitive);
}

bool isMovieFormat(const QString &format)
{
    static const QStringList formats{QStringLiteral("avi"), QStringLiteral("mp4"), QStringLiteral("mpg"),
                                     QStringLiteral("mpeg"), QStringLiteral("webm")};
    return formats.contains(format, Qt::CaseInsensitive);
}

bool writePicture(const QString &path, const QString &format, const PictureLook &look)
{
    const QString lower = format.toLower();
    if (!isPictureFormat(lower))
        return false;
    // These two bypass QImageWriter. The format name decides, not the ending of the path.
    if (lower == u"svg")
        return writeBytes(path, svgBytes(look));
    if (lower == u"gif")
        return writeBytes(path, gifBytes(drawn(look)));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&file, lower.toLatin1());
    return writer.write(drawn(look)) && file.commit();
}

bool writeMoviePlaceholder(const QString &path)
{
    return writeBytes(path, QByteArrayLiteral("animator-standin: a movie would be here\n"));
}
