#pragma once

#include <QString>

// "1 array", "3 arrays": a count with the word that fits it.
inline QString counted(qint64 count, const QString &one, const QString &many)
{
    return QString::number(count) + u' ' + (count == 1 ? one : many);
}
