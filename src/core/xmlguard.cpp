#include "xmlguard.h"

#include <algorithm>

QByteArray readCapped(QIODevice &device, qint64 limit)
{
    // Asking read() for the whole limit at once would allocate all of it for
    // every file, however small: read what the file says it holds, then in
    // steps for devices that cannot tell.
    const qint64 known = device.isSequential() ? 0 : std::max<qint64>(0, device.size() - device.pos());
    if (known > limit)
        return {};
    QByteArray data;
    qint64 step = known > 0 ? known + 1 : qint64(64) << 10;
    for (;;) {
        const qint64 room = limit + 1 - data.size();
        if (room <= 0)
            return {};
        const QByteArray chunk = device.read(std::min(room, step));
        if (chunk.isEmpty())
            break;
        data += chunk;
        step = qint64(1) << 20;
    }
    return data;
}
