/*
 * Reads a picture from a regular file of limited size and keeps it within the given bound, if
 * there is one.
 */
#include "results/picturefile.h"

#include "files/regularfile.h"

#include <QFile>
#include <QImageReader>

QImage readPictureFile(const QString &path, QSize bound)
{
    if (path.isEmpty())
        return {};
    QFile file;
    if (!openRegularFile(file, path) || file.size() > maxPictureFileBytes)
        return {};
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    if (bound.isValid()) {
        const QSize size = reader.size();
        if (size.isValid() && (size.width() > bound.width() || size.height() > bound.height()))
            reader.setScaledSize(size.scaled(bound, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    // Catches what the reader did not scale: formats that give no size beforehand, and pictures
    // turned on their side after scaling.
    if (bound.isValid() && !image.isNull() &&
        (image.width() > bound.width() || image.height() > bound.height()))
        image = image.scaled(bound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}
