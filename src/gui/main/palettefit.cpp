/*
 * Swaps colours meant for a light palette for darker ones when the window colour is darker than
 * its text.
 */
#include "main/palettefit.h"

#include <QPalette>
#include <QWidget>

bool isDarkPalette(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

void fitHeaderToPalette(QWidget &table)
{
    if (!isDarkPalette(table.palette()))
        return;
    QString sheet = table.styleSheet();
    // The match is on the exact text, spaces included; a sheet that writes this colour differently
    // stays as it is.
    sheet.replace(QStringLiteral("background-color:rgb(220, 220, 220);"),
                  QStringLiteral("background-color:palette(button); color:palette(button-text);"));
    table.setStyleSheet(sheet);
}

RowColours viewerRowColours(const QPalette &palette)
{
    if (!isDarkPalette(palette))
        return {QColor(255, 255, 255, 255), QColor(255, 0, 0, 125)};
    // Light text stays readable on the base colour and on a deep red.
    return {palette.color(QPalette::Base), QColor(150, 20, 20)};
}
