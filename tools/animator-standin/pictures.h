#pragma once

#include <QColor>
#include <QString>

// What a written picture shows: the loop's title on its background, with a
// band whose colour follows everything else the loop sent.
struct PictureLook
{
    QString title;
    QString fileName;
    QColor background;
    QColor band;
};

// Writes a small picture in `format` (png, jpg, jpeg, gif, bmp, ppm, tif,
// tiff, svg); false when the format is not one of them or the write fails.
bool writePicture(const QString &path, const QString &format, const PictureLook &look);
bool isPictureFormat(const QString &format);
bool isMovieFormat(const QString &format);
// Stands in for a movie: the viewer cannot play it, but the file is there.
bool writeMoviePlaceholder(const QString &path);
