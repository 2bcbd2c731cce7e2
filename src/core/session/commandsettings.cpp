/*
 * Turns the XML settings into check rules per command and named colours. The parser walks the
 * elements once, hands the attributes of each accepted CHECK or colour ENTRY to a small reader,
 * and that reader passes position lists and colour channels to the text parsers. Bad numbers don't
 * stop the parse; they become 0 or a default. PositionList keeps the ranges unexpanded until a
 * caller gives a limit or a word count to walk them against.
 */
#include "session/commandsettings.h"

#include "files/xmlguard.h"

#include <QFile>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Text that is no int, or too large for one, gives 0 rather than an error.
int toInt(QStringView text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

// A missing position attribute reads as "0", but one that is present and empty gives an empty list
// of name or value positions, since empty items are skipped.
Check readCheck(const QXmlStreamAttributes &a)
{
    Check check;
    check.checkPosition =
        toInt(a.hasAttribute(QLatin1String("checkindex")) ? a.value(QLatin1String("checkindex")) : u"0");
    check.namePositions = parseNamePositions(a.hasAttribute(QLatin1String("varname"))
                                                 ? a.value(QLatin1String("varname")).toString()
                                                 : QStringLiteral("0"));
    check.valuePositions = parseValuePositions(a.hasAttribute(QLatin1String("varvalue"))
                                                   ? a.value(QLatin1String("varvalue")).toString()
                                                   : QStringLiteral("0"));
    check.prefix = a.value(QLatin1String("prefix")).toString();
    // Matched letter by letter: a settings file that spells the attribute differently leaves the
    // separator empty.
    check.separator = a.value(QLatin1String("seperator")).toString();
    check.mix = a.value(QLatin1String("mix")) == u"yes";
    return check;
}

NamedColor readColor(const QXmlStreamAttributes &a)
{
    // A missing attribute is passed on as a null string, which is what makes parseColorChannel use
    // the fallback; so a colour without alpha gets 1.0, that is 255.
    auto channel = [&a](QLatin1String name, double fallback) {
        return a.hasAttribute(name) ? parseColorChannel(a.value(name).toString(), fallback)
                                    : parseColorChannel(QString(), fallback);
    };
    return NamedColor{channel(QLatin1String("red"), 0.0), channel(QLatin1String("green"), 0.0),
                      channel(QLatin1String("blue"), 0.0), channel(QLatin1String("alpha"), 1.0)};
}

} // namespace

PositionList::PositionList(std::initializer_list<int> positions)
{
    for (const int p : positions)
        append(p);
}

void PositionList::appendRange(qint64 from, qint64 to)
{
    if (from <= to)
        m_ranges.append({from, to});
}

QList<int> PositionList::positionsUpTo(qint64 limit) const
{
    // Keeps p within int for the cast below, whatever limit the caller gives.
    limit = std::min<qint64>(limit, std::numeric_limits<int>::max());
    QList<int> positions;
    for (const Range &range : m_ranges) {
        for (qint64 p = range.from; p <= range.to; ++p) {
            // Ends the whole walk, not just this range: "9,2" with limit 5 gives nothing, although
            // 2 would fit.
            if (p > limit)
                return positions;
            positions.append(int(p));
        }
    }
    return positions;
}

QList<int> PositionList::positionsIn(int wordCount) const
{
    const qint64 n = wordCount;
    QList<int> positions;
    for (const Range &range : m_ranges) {
        // Below -n a position stays below 1 however it is counted: skip those
        // at once, so neither end of a range costs more than the command has words.
        for (qint64 p = std::max(range.from, -n); p <= range.to; ++p) {
            // With 5 words the range -2 to 2 visits 3, 4, 0, 1, 2, and the 0 is dropped below.
            const qint64 q = p < 0 ? p + n : p;
            if (q > n)
                return positions;
            if (q >= 1)
                positions.append(int(q));
        }
    }
    return positions;
}

bool NamedColor::isValid() const
{
    // parseColorChannel returns -1 or 256 for values out of range, and both fail here.
    auto ok = [](int c) { return c >= 0 && c <= 255; };
    return ok(red) && ok(green) && ok(blue) && ok(alpha);
}

QString commandSettingsPath(const QString &applicationDir)
{
    return applicationDir + QStringLiteral("/xml/Setting.xml");
}

QList<int> parseNamePositions(const QString &text)
{
    QList<int> positions;
    for (const QStringView item : QStringView(text).split(u',', Qt::SkipEmptyParts))
        positions.append(toInt(item));
    return positions;
}

// Any "-" marks a range, so a negative position can't be written: "-7" and "7-" both mean 7 to 56.
// "3-9-12" uses only its first two numbers, and a lone "-" means 1 to 50.
PositionList parseValuePositions(const QString &text)
{
    PositionList positions;
    for (const QStringView item : QStringView(text).split(u',', Qt::SkipEmptyParts)) {
        if (!item.contains(u'-')) {
            positions.append(toInt(item));
            continue;
        }
        const auto pieces = item.split(u'-', Qt::SkipEmptyParts);
        qint64 from = 1;
        qint64 to = 50;
        if (pieces.size() >= 2) {
            // With two ends given, an unreadable one becomes 0, so "x-9" is 0 to 9; the defaults
            // above serve only items with fewer than two pieces.
            from = toInt(pieces.at(0));
            to = toInt(pieces.at(1));
        } else if (pieces.size() == 1) {
            bool ok = false;
            const int start = pieces.at(0).toInt(&ok);
            if (ok) {
                from = start;
                // Added in 64 bits, as a start near the top of int would overflow.
                to = qint64(start) + 49;
            }
        }
        positions.appendRange(from, to);
    }
    return positions;
}

// Maps 0.0 to 1.0 onto 0 to 255, cutting off the fraction: 0.5 gives 127.5 and so 127. The
// fallback is for null text only; text that is not a number counts as 0, even for alpha.
int parseColorChannel(const QString &text, double fallback)
{
    double value = fallback;
    if (!text.isNull()) {
        bool ok = false;
        value = text.toDouble(&ok);
        if (!ok)
            value = 0.0;
    }
    const double scaled = std::trunc(value * 255.0);
    // Converting a huge or non-finite double to int is undefined, so such values become -1 or 256,
    // just outside the valid range. NaN is not below 0 and ends up as 256.
    if (!std::isfinite(scaled) || scaled < -1.0 || scaled > 256.0)
        return scaled < 0 ? -1 : 256;
    return int(scaled);
}

CommandSettings readCommandSettings(const QString &path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return {};
    return parseCommandSettings(readCapped(file, maxXmlFileSize));
}

CommandSettings parseCommandSettings(const QByteArray &data)
{
    CommandSettings settings;
    GuardedXml xml(data);
    QXmlStreamReader &reader = xml.reader();
    // The first CMD and the first COLORS count, each only once and each
    // only outside the other.
    FirstElement commands, colors;
    // Depth of the ENTRY being read inside CMD, 0 when there is none. An ENTRY nested in another
    // is ignored, while a CHECK counts at any depth below the open one.
    int entryDepth = 0;
    // Checks go straight into the rule set of their command: copying the set
    // per ENTRY would make many entries of one command quadratic.
    QMap<QString, Check> *entryChecks = nullptr;

    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const int depth = xml.depth();
            const auto name = reader.name();
            if (!commands.open() && !colors.open()) {
                if (name == u"CMD")
                    commands.enter(depth);
                else if (name == u"COLORS")
                    colors.enter(depth);
            } else if (commands.open()) {
                if (name == u"ENTRY" && entryDepth == 0) {
                    entryDepth = depth;
                    // Creates the rule set even if no CHECK follows, so the command still shows up
                    // in commandWords(). Entries with the same cmd share one set. The pointer
                    // relies on the rules not being copied or removed while it is in use.
                    entryChecks = &settings.rules[reader.attributes().value(QLatin1String("cmd")).toString()];
                } else if (name == u"CHECK" && entryDepth > 0) {
                    const auto attributes = reader.attributes();
                    const QString value = attributes.hasAttribute(QLatin1String("checkvalue"))
                                              ? attributes.value(QLatin1String("checkvalue")).toString()
                                              : QStringLiteral("#NA");
                    // A later CHECK with the same value replaces the earlier one; those without a
                    // checkvalue all share the key "#NA".
                    entryChecks->insert(value, readCheck(attributes));
                }
            } else if (name == u"ENTRY") {
                const auto attributes = reader.attributes();
                settings.colors.insert(attributes.value(QLatin1String("name")).toString(),
                                       readColor(attributes));
            }
        } else if (token == QXmlStreamReader::EndElement) {
            // Relies on an end tag having the same depth as its start tag; the end of a CHECK lies
            // deeper and leaves the entry open.
            if (entryDepth == xml.depth()) {
                entryDepth = 0;
                entryChecks = nullptr;
            }
            commands.leave(xml.depth());
            colors.leave(xml.depth());
        }
    }
    // Whatever was gathered before the loop ended is returned, with no word on whether the XML was
    // complete.
    return settings;
}

const QStringList &writingCommands()
{
    // Built once on first use and kept, so the returned reference stays valid for callers.
    static const QStringList words{QStringLiteral("wri")};
    return words;
}

bool isWritingCommand(QStringView commandWord)
{
    // The comparison is exact and case-sensitive: "WRI" is not a writing command.
    return writingCommands().contains(commandWord);
}
