/*
 * Keeps two recent lists, files and executables, in one XML file. Reading goes from
 * readRecentStore through a size cap into parseRecentStore, which walks the tokens with a depth
 * counter shared with readEntry. Writing builds the document in recentStoreXml and replaces the
 * file through QSaveFile, so a failed write leaves the old one in place. Both directions keep just
 * the newest entries, which stand at the end because addRecentPath appends.
 */
#include "recentstore.h"

#include "xmlguard.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamReader>

namespace {

// Text of an ENTRY element, markup inside it ignored.
QString readEntry(QXmlStreamReader &xml, int &depth)
{
    QString text;
    // The caller has already read and counted the start tag, so `depth` is the entry's own level
    // here.
    const int entryDepth = depth;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > maxXmlDepth) {
                xml.raiseError(QStringLiteral("too deep"));
                return {};
            }
            break;
        case QXmlStreamReader::EndElement:
            // The decrement happens on the matching end tag too, so the caller gets its depth back
            // at the parent's level: an entry at depth 3 leaves 2 behind.
            if (depth-- == entryDepth)
                return text;
            break;
        case QXmlStreamReader::Characters:
            text += xml.text();
            break;
        default:
            break;
        }
    }
    return text;
}

// The last `limit` entries are what a store of ours can hold; a longer list
// was not written by us and must not flood the File menu.
void keepLast(QStringList &list, qsizetype limit)
{
    if (list.size() > limit)
        list.remove(0, list.size() - limit);
}

} // namespace

QString recentStorePath(const QString &settingsDir)
{
    return settingsDir + QStringLiteral("/Recent.xml");
}

RecentLists parseRecentStore(const QByteArray &data)
{
    // Only the first QNLG, in it the first GUI and the first ANIM count.
    RecentLists lists;
    QXmlStreamReader xml(data);
    int depth = 0;
    bool inRoot = false;
    bool seenRoot = false;
    bool seenGui = false;
    bool seenAnim = false;
    QStringList *current = nullptr;
    int listDepth = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (++depth > maxXmlDepth) {
                xml.raiseError(QStringLiteral("too deep"));
                break;
            }
            const QStringView name = xml.name();
            if (depth == 1) {
                inRoot = !seenRoot && name == u"QNLG";
                seenRoot = true;
            } else if (depth == 2 && inRoot && !current) {
                if (name == u"GUI" && !seenGui) {
                    seenGui = true;
                    current = &lists.files;
                    listDepth = depth;
                } else if (name == u"ANIM" && !seenAnim) {
                    seenAnim = true;
                    current = &lists.executables;
                    listDepth = depth;
                }
            } else if (current && name == u"ENTRY") {
                current->append(readEntry(xml, depth));
            }
        } else if (token == QXmlStreamReader::EndElement) {
            // Tested before the decrement, because listDepth is the level of the list's own start
            // tag: both are 2 when GUI or ANIM closes.
            if (current && depth == listDepth)
                current = nullptr;
            --depth;
        }
    }
    // Malformed or too deeply nested XML drops everything read so far, so a damaged file gives
    // empty lists and not half of one.
    if (xml.hasError())
        return {};
    keepLast(lists.files, recentFileLimit);
    keepLast(lists.executables, recentFileLimit);
    return lists;
}

RecentRead readRecentStore(const QString &path)
{
    RecentRead read;
    // Set before opening, so a file that is there but can't be opened differs from a missing one:
    // exists is true and the lists are empty.
    read.exists = QFileInfo::exists(path);
    if (!read.exists)
        return read;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return read;
    read.lists = parseRecentStore(readCapped(file, maxXmlFileSize));
    return read;
}

QByteArray recentStoreXml(const RecentLists &lists)
{
    QStringList executables = lists.executables;
    // Taken out of a copy, so the caller's list keeps its browse item.
    executables.removeOne(browseItem());

    QDomDocument doc;
    QDomElement root = doc.createElement(QStringLiteral("QNLG"));
    doc.appendChild(root);
    auto appendList = [&doc, &root](const QString &name, const QStringList &entries) {
        QDomElement list = doc.createElement(name);
        // Starts late enough to write the last entries only: were the limit 10, a list of 12 would
        // start at index 2.
        for (qsizetype i = std::max<qsizetype>(0, entries.size() - recentFileLimit); i < entries.size();
             ++i) {
            QDomElement entry = doc.createElement(QStringLiteral("ENTRY"));
            entry.appendChild(doc.createTextNode(entries.at(i)));
            list.appendChild(entry);
        }
        root.appendChild(list);
    };
    appendList(QStringLiteral("GUI"), lists.files);
    appendList(QStringLiteral("ANIM"), executables);
    return doc.toString(4).toUtf8();
}

bool writeRecentStore(const QString &path, const RecentLists &lists)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray xml = recentStoreXml(lists);
    // commit() alone takes a short last write for a whole one.
    if (file.write(xml) != xml.size() || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// A path already listed keeps its place and the list stays as it was. The comparison is exact, so
// letter case counts.
bool addRecentPath(QStringList &list, const QString &path)
{
    if (list.contains(path))
        return false;
    list.append(path);
    return true;
}
