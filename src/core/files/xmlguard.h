#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QXmlStreamReader>

// Limits for every XML file Quenlor reads: these files come from other people
// and other programs, and none of them may hang or exhaust the program.
inline constexpr int maxXmlDepth = 256;
inline constexpr qint64 maxXmlFileSize = qint64(64) << 20;

// Reads at most `limit` bytes; a larger file yields an empty array.
QByteArray readCapped(QIODevice &device, qint64 limit);

// The one way Quenlor walks an XML document: nesting deeper than maxXmlDepth
// is an error of the document, and so, where the format has none, is a
// document type declaration (it is where entity tricks live). After an
// error the walk is at its end.
class GuardedXml final
{
public:
    enum class Dtd { Allowed, Refused };

    explicit GuardedXml(const QByteArray &data, Dtd dtd = Dtd::Allowed);
    explicit GuardedXml(QIODevice *device, Dtd dtd = Dtd::Allowed);

    bool atEnd() const { return m_reader.atEnd(); }
    // Invalid once the document broke a rule.
    QXmlStreamReader::TokenType readNext();
    // Of the element just started or ended: 1 for the root.
    int depth() const { return m_depth; }
    QXmlStreamReader &reader() { return m_reader; }

private:
    QXmlStreamReader m_reader;
    Dtd m_dtd;
    int m_depth = 0;
    bool m_leaving = false;
};

// Only the first element of a kind counts, and only while it is open: a
// second one, or one nested in the first, is not read again.
struct FirstElement
{
    bool seen = false;
    int depth = -1; // while open, -1 otherwise

    bool open() const { return depth >= 0; }
    bool enter(int at)
    {
        if (seen)
            return false;
        seen = true;
        depth = at;
        return true;
    }
    void leave(int at)
    {
        if (depth == at)
            depth = -1;
    }
};
