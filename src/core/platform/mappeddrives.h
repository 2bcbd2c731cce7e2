#pragma once

#include <QMap>
#include <QString>

using MappedDrives = QMap<QString, QString>; // "Z:" -> network path

// The user's network drive mappings; empty where there is no registry.
MappedDrives readMappedDrives();

// Network paths in place of drive names, then every backslash turned to "/".
// An empty table leaves the path exactly as it is.
QString expandMappedDrives(const MappedDrives &drives, const QString &path);
