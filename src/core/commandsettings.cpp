/*
 * Turns an XML settings file into a CommandSettings: check rules per command word, and named
 * colours. readCommandSettings loads the bytes up to a size cap and hands them to
 * parseCommandSettings, which walks the elements once and tracks by depth which section and entry
 * it is in. The attributes of each accepted element go through the small text parsers, which
 * replace a malformed number with a substitute value instead of failing. No error reaches the
 * caller, so a broken file gives whatever was read before the break.
 */
#include "commandsettings.h"

#include "xmlguard.h"

#include <QFile>
#include <QXmlStreamReader>

#include <cmath>

namespace {

// Positions past this can never address a word of a real line; capping keeps a
// range such as 3-2000000000 from costing memory before a line is even seen.
constexpr qint64 maxPosition = 1 << 20;

// Text that is no whole number, or one too large for an int, becomes 0 and keeps its place in a
// list: "2,x,4" gives 2, 0, 4.
int toInt(QStringView text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

Check readCheck(const QXmlStreamAttributes &a)
{
    Check check;
    // A missing position attribute counts as "0", so the lists then hold a single 0. That differs
    // from a list text of only commas, which gives an empty list.
    check.checkPosition = toInt(a.hasAttribute(QLatin1String("checkindex")) ? a.value(QLatin1String("checkindex")) : u"0");
    check.namePositions = parseNamePositions(a.hasAttribute(QLatin1String("varname")) ? a.value(QLatin1String("varname")).toString()
                                                                        : QStringLiteral("0"));
    check.valuePositions = parseValuePositions(a.hasAttribute(QLatin1String("varvalue")) ? a.value(QLatin1String("varvalue")).toString()
                                                                           : QStringLiteral("0"));
    check.prefix = a.value(QLatin1String("prefix")).toString();
    check.separator = a.value(QLatin1String("seperator")).toString();
    check.mix = a.value(QLatin1String("mix")) == u"yes";
    return check;
}

NamedColor readColor(const QXmlStreamAttributes &a)
{
    auto channel = [&a](QLatin1String name, double fallback) {
        // The null string passed for a missing attribute is what selects the fallback. Alpha left
        // out is therefore opaque (255), while an alpha of "x" is present but unreadable and
        // becomes 0.
        return a.hasAttribute(name) ? parseColorChannel(a.value(name).toString(), fallback)
                                    : parseColorChannel(QString(), fallback);
    };
    return NamedColor{channel(QLatin1String("red"), 0.0), channel(QLatin1String("green"), 0.0), channel(QLatin1String("blue"), 0.0),
                      channel(QLatin1String("alpha"), 1.0)};
}

} // namespace

bool NamedColor::isValid() const
{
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

// Each comma-separated item is a single position or a range with both ends included: "2,4-6" gives
// 2, 4, 5, 6. With one number beside the dash the range covers 50 positions, so "4-" gives 4 to
// 53, and a bare "-" gives 1 to 50. A range whose start is above its end adds nothing.
QList<int> parseValuePositions(const QString &text)
{
    QList<int> positions;
    for (const QStringView item : QStringView(text).split(u',', Qt::SkipEmptyParts)) {
        if (!item.contains(u'-')) {
            positions.append(toInt(item));
            continue;
        }
        const auto pieces = item.split(u'-', Qt::SkipEmptyParts);
        qint64 from = 1;
        qint64 to = 50;
        if (pieces.size() >= 2) {
            from = toInt(pieces.at(0));
            to = toInt(pieces.at(1));
        } else if (pieces.size() == 1) {
            bool ok = false;
            const int start = pieces.at(0).toInt(&ok);
            if (ok) {
                from = start;
                // Widened before adding, since a start near the int limit would overflow.
                to = qint64(start) + 49;
            }
        }
        // Only the end is capped; a start beyond the cap leaves the loop below with nothing to do.
        to = std::min(to, maxPosition);
        for (qint64 p = from; p <= to; ++p)
            positions.append(int(p));
    }
    return positions;
}

// Scales a 0 to 1 fraction to 0 to 255, dropping the remainder: 0.5 gives 127.5 and so 127.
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
    // Tested before the cast, because converting a double that does not fit an int is undefined.
    // Both results lie just outside the valid range, so NamedColor::isValid rejects them: 2.0
    // scales to 510 and comes back as 256.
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

CommandSettings parseCommandSettings(const QByteArray &xml)
{
    CommandSettings settings;
    QXmlStreamReader reader(xml);
    // Which section we are inside, by depth: the first CMD and the first COLORS
    // count, each only once.
    enum class Section { None, Commands, Colors };
    Section section = Section::None;
    int sectionDepth = 0;
    bool seenCommands = false;
    bool seenColors = false;
    int entryDepth = 0;
    QString entryCommand;
    QMap<QString, Check> entryChecks;
    int depth = 0;

    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            // Leaving the loop here keeps what was read, including the entry still open, which is
            // stored after the loop.
            if (depth > maxXmlDepth)
                break;
            const auto name = reader.name();
            if (section == Section::None) {
                if (name == u"CMD" && !seenCommands) {
                    section = Section::Commands;
                    sectionDepth = depth;
                    seenCommands = true;
                } else if (name == u"COLORS" && !seenColors) {
                    section = Section::Colors;
                    sectionDepth = depth;
                    seenColors = true;
                }
            } else if (section == Section::Commands) {
                if (name == u"ENTRY" && entryDepth == 0) {
                    entryDepth = depth;
                    entryCommand = reader.attributes().value(QLatin1String("cmd")).toString();
                    // Starts from the checks already stored for this command, so a second ENTRY
                    // with the same word adds to the first. A repeated check value replaces the
                    // earlier check.
                    entryChecks = settings.rules.value(entryCommand);
                } else if (name == u"CHECK" && entryDepth > 0) {
                    const auto attributes = reader.attributes();
                    const QString value = attributes.hasAttribute(QLatin1String("checkvalue"))
                                              ? attributes.value(QLatin1String("checkvalue")).toString()
                                              : QStringLiteral("#NA");
                    entryChecks.insert(value, readCheck(attributes));
                }
            } else if (section == Section::Colors && name == u"ENTRY") {
                const auto attributes = reader.attributes();
                settings.colors.insert(attributes.value(QLatin1String("name")).toString(), readColor(attributes));
            }
        } else if (token == QXmlStreamReader::EndElement) {
            // An end tag has the same depth as its start tag because depth is lowered only at the
            // bottom of this branch. Outside an entry entryDepth is 0, which never matches, as
            // depth is at least 1 here.
            if (entryDepth == depth) {
                settings.rules.insert(entryCommand, entryChecks);
                entryDepth = 0;
            }
            if (section != Section::None && depth == sectionDepth)
                section = Section::None;
            --depth;
        }
    }
    // A file cut off inside an entry still gives what was read of it.
    if (entryDepth > 0)
        settings.rules.insert(entryCommand, entryChecks);
    return settings;
}
