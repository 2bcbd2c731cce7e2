#include "xmlguard.h"

QByteArray readCapped(QIODevice &device, qint64 limit)
{
    QByteArray data = device.read(limit + 1);
    if (data.size() > limit)
        return {};
    return data;
}
