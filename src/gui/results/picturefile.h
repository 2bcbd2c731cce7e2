#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// Result pictures come from runs and other people's folders: only a regular
// file of at most this many bytes is read, so a pipe or a device never holds
// a reader.
inline constexpr qint64 maxPictureFileBytes = qint64(512) << 20;

// The picture in `path`, scaled down to fit `bound` when one is given; a null
// picture for anything that is not a readable picture file.
QImage readPictureFile(const QString &path, QSize bound = {});
