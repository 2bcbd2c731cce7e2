/*
 * Reads, writes and merges the stored lists of recent files and executables, kept as ENTRY
 * elements under GUI and ANIM. parseRecentStore fills the lists from XML, and recentStoreXml
 * produces the text that writeRecentStore saves. mergeRecentStore ties them together under a lock
 * file: it reads the store again, applies only what the caller changed since its last merge, and
 * writes the result. New entries go to the end of a list, so shortening takes them from the front.
 */
#include "files/recentstore.h"

#include "files/regularfile.h"
#include "files/savefile.h"
#include "files/xmlguard.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QXmlStreamReader>

namespace {

// Text of an ENTRY element, markup inside it ignored.
QString readEntry(GuardedXml &xml)
{
    // Must be called right after the start tag of the ENTRY, and uses up its end tag too. From
    // <ENTRY>a<b>c</b>d</ENTRY> it returns "acd".
    QString text;
    const int entryDepth = xml.depth();
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::EndElement:
            if (xml.depth() == entryDepth)
                return text;
            break;
        case QXmlStreamReader::Characters:
            text += xml.reader().text();
            break;
        default:
            break;
        }
    }
    // Reached only when the input stops inside the entry. The caller's error check then discards
    // the lists.
    return text;
}

// The last `limit` entries are what a store of ours can hold; a longer list
// was not written by us and must not flood the File menu.
void keepLast(QStringList &list, qsizetype limit)
{
    // With 12 entries and a limit of 10, the first 2 go.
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
    GuardedXml xml(data);
    FirstElement root, gui, anim;
    // The list that entries go to at the moment; null outside GUI and ANIM, where an ENTRY is
    // ignored.
    QStringList *current = nullptr;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = xml.reader().name();
            if (xml.depth() == 1) {
                // A root of another name never opens, so both lists stay empty.
                if (name == u"QNLG")
                    root.enter(1);
                else
                    root.seen = true;
            } else if (xml.depth() == 2 && root.open() && !current) {
                if (name == u"GUI" && gui.enter(2))
                    current = &lists.files;
                else if (name == u"ANIM" && anim.enter(2))
                    current = &lists.executables;
            } else if (current && name == u"ENTRY") {
                // readEntry moves the reader past the end of the entry, so the loop goes on with
                // what follows it.
                current->append(readEntry(xml));
            }
        } else if (token == QXmlStreamReader::EndElement) {
            root.leave(xml.depth());
            gui.leave(xml.depth());
            anim.leave(xml.depth());
            if (!gui.open() && !anim.open())
                current = nullptr;
        }
    }
    // A document with an error gives empty lists, even if some entries were read before it.
    if (xml.reader().hasError())
        return {};
    keepLast(lists.files, recentFileLimit);
    keepLast(lists.executables, recentFileLimit);
    return lists;
}

RecentRead readRecentStore(const QString &path)
{
    RecentRead read;
    // Kept apart from the lists so that callers can tell a missing store from one that is empty or
    // unreadable.
    read.exists = QFileInfo::exists(path);
    if (!read.exists)
        return read;
    // A pipe, a device or a folder in its place is ignored, and so is a file
    // larger than any store of ours.
    if (const auto data = readRegularFile(path, maxXmlFileSize))
        read.lists = parseRecentStore(*data);
    return read;
}

QByteArray recentStoreXml(const RecentLists &lists)
{
    QStringList executables = lists.executables;
    // The browse item belongs to the menu, not to the store. It is taken out of a copy, so the
    // caller's list keeps it.
    executables.removeOne(browseItem());

    QDomDocument doc;
    QDomElement root = doc.createElement(QStringLiteral("QNLG"));
    doc.appendChild(root);
    auto appendList = [&doc, &root](const QString &name, const QStringList &entries) {
        QDomElement list = doc.createElement(name);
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
    // saveWholeFile returns a value only on failure.
    return !saveWholeFile(path, recentStoreXml(lists)).has_value();
}

bool mergeRecentStore(const QString &path, const RecentLists &lists, RecentLists &known)
{
    // The lock is held until the function returns, so no other merge can write between the read
    // and the write here. After 5 seconds of waiting it gives up and changes nothing.
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(5000))
        return false;
    RecentLists merged = readRecentStore(path).lists;
    // Applies the difference between before and mine to the list on disk. With before [a, b], mine
    // [b, c] and [a, b, x] on disk, a is removed and c added, giving [b, x, c]; x, added by
    // someone else, survives.
    const auto apply = [](QStringList &onDisk, const QStringList &mine, const QStringList &before) {
        for (const QString &entry : before)
            if (!mine.contains(entry))
                onDisk.removeAll(entry);
        for (const QString &entry : mine)
            if (!before.contains(entry))
                addRecentPath(onDisk, entry);
    };
    apply(merged.files, lists.files, known.files);
    apply(merged.executables, lists.executables, known.executables);
    if (!writeRecentStore(path, merged))
        return false;
    // Set only after a successful write, so a failed merge can be repeated with the same
    // difference. It takes the caller's lists, not the merged ones: otherwise x from the example
    // would look like an entry the caller had removed, and the next merge would delete it.
    known = lists;
    return true;
}

bool addRecentPath(QStringList &list, const QString &path)
{
    // A path already in the list keeps its place instead of moving to the end. The comparison is
    // exact, so two spellings of one path count as two entries.
    if (list.contains(path))
        return false;
    list.append(path);
    return true;
}
