#pragma once

#include <QByteArray>
#include <QIODevice>

// Limits for every XML file Quenlor reads: these files come from other people
// and other programs, and none of them may hang or exhaust the program.
inline constexpr int maxXmlDepth = 256;
inline constexpr qint64 maxXmlFileSize = qint64(64) << 20;

// Reads at most `limit` bytes; a larger file yields an empty array.
QByteArray readCapped(QIODevice &device, qint64 limit);
