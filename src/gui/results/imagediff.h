#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// Two pictures against each other: where they differ, in the reference's
// frame. Pictures of another size are scaled to the reference's size first,
// and the result says so, since a scaled picture differs in every edge.
struct ImageDifference
{
    QImage picture;       // reference size: differing pixels red, the rest the reference faded to grey
    qint64 differing = 0; // pixels beyond the threshold
    bool scaled = false;  // the other picture was not the reference's size
    QSize referenceSize;
    QSize otherSize;
};

// A pixel differs when any of its channels (alpha included) differs by more
// than threshold (0..255). A missing other picture differs everywhere.
ImageDifference imageDifference(const QImage &reference, const QImage &other, int threshold);

// One line for the difference view: how many pixels differ and, when it
// happened, at which size the pictures were compared.
QString differenceNote(const ImageDifference &difference);
