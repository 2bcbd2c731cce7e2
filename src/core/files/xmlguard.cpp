#include "files/xmlguard.h"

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

GuardedXml::GuardedXml(const QByteArray &data, Dtd dtd)
    : m_reader(data)
    , m_dtd(dtd)
{}

GuardedXml::GuardedXml(QIODevice *device, Dtd dtd)
    : m_reader(device)
    , m_dtd(dtd)
{}

QXmlStreamReader::TokenType GuardedXml::readNext()
{
    if (m_leaving) {
        --m_depth;
        m_leaving = false;
    }
    const QXmlStreamReader::TokenType token = m_reader.readNext();
    if (token == QXmlStreamReader::StartElement && ++m_depth > maxXmlDepth)
        m_reader.raiseError(QStringLiteral("elements nested too deep"));
    else if (token == QXmlStreamReader::EndElement)
        m_leaving = true;
    else if (token == QXmlStreamReader::DTD && m_dtd == Dtd::Refused)
        m_reader.raiseError(QStringLiteral("document type declarations are not accepted"));
    return m_reader.hasError() ? QXmlStreamReader::Invalid : token;
}
