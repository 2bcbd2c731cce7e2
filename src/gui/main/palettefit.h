#pragma once

#include <QColor>

class QPalette;
class QWidget;

// A dark palette: its window colour darker than its text colour. The light
// colours the form puts behind text give way to palette roles only then, so
// a light palette keeps the look it always had.
bool isDarkPalette(const QPalette &palette);

// The Looper Table's header sheet with the palette's button colours.
void fitHeaderToPalette(QWidget &table);

// The viewer's rows: unchanged, and marked as changed by the user.
struct RowColours
{
    QColor unchanged;
    QColor changed;
};
RowColours viewerRowColours(const QPalette &palette);
