/*
 * Swaps drive letters for the network paths that the Windows registry records for them; on other
 * systems the table stays empty and paths pass through unchanged.
 */
#include "platform/mappeddrives.h"

#ifdef Q_OS_WIN
#include <QSettings>
#endif

MappedDrives readMappedDrives()
{
    MappedDrives drives;
#ifdef Q_OS_WIN
    const QString root = QStringLiteral("HKEY_CURRENT_USER\\Network");
    const QSettings network(root, QSettings::NativeFormat);
    for (const QString &key : network.allKeys()) {
        if (!key.contains(u"RemotePath"))
            continue;
        // A key such as "Z/RemotePath" is cut at its first separator to "Z", the subkey then
        // opened for the value.
        const QString letter = QString(key).replace(u'/', u':').split(u':').constFirst();
        const QSettings drive(root + u'\\' + letter, QSettings::NativeFormat);
        drives.insert(letter + u':', drive.value(QStringLiteral("RemotePath")).toString());
    }
#endif
    return drives;
}

QString expandMappedDrives(const MappedDrives &drives, const QString &path)
{
    QString text = path;
    for (auto it = drives.cbegin(); it != drives.cend(); ++it) {
        text.replace(it.key(), it.value());
        text.replace(u'\\', u'/');
    }
    return text;
}
