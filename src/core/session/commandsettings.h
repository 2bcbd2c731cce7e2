#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <initializer_list>

// Value positions as written: single positions and inclusive ranges, in the
// order given. A range stays two numbers, so "3-2000000000" costs nothing; a
// walk over the positions ends at the word count of the command at hand.
class PositionList
{
public:
    struct Range
    {
        qint64 from = 0;
        qint64 to = 0; // from <= to
        bool operator==(const Range &) const = default;
    };

    PositionList() = default;
    PositionList(std::initializer_list<int> positions);

    void append(qint64 position) { appendRange(position, position); }
    // Nothing when from > to, as the range "5-3" holds no position.
    void appendRange(qint64 from, qint64 to);

    const QList<Range> &ranges() const { return m_ranges; }
    bool isEmpty() const { return m_ranges.isEmpty(); }

    // The positions as written, in order, up to but not including the first
    // one greater than limit.
    QList<int> positionsUpTo(qint64 limit) const;
    // The words these positions address in a command of wordCount words, in
    // walk order: a negative position counts back from the end, the walk ends
    // at the first position past the end, and positions below 1 address nothing.
    QList<int> positionsIn(int wordCount) const;

    bool operator==(const PositionList &) const = default;

private:
    QList<Range> m_ranges;
};

// One check rule of a command: which word must hold the check value, which words
// name the variable and which words are its values.
struct Check
{
    int checkPosition = 0;
    QList<int> namePositions;
    PositionList valuePositions;
    QString prefix;
    QString separator;
    bool mix = false;

    bool operator==(const Check &) const = default;
};

// A named colour as read; channels outside 0..255 make it invalid, and it is
// still stored so the colour dialog can show what the file asked for.
struct NamedColor
{
    int red = 0;
    int green = 0;
    int blue = 0;
    int alpha = 255;

    bool isValid() const;
    bool operator==(const NamedColor &) const = default;
};

struct CommandSettings
{
    // command word -> (check value -> check), both ascending
    QMap<QString, QMap<QString, Check>> rules;
    QMap<QString, NamedColor> colors;

    QStringList commandWords() const { return rules.keys(); }
};

// Settings are looked for only beside the executable, so a copied program
// carries its own rules.
QString commandSettingsPath(const QString &applicationDir);

// Missing or unreadable file: empty settings, nothing reported.
CommandSettings readCommandSettings(const QString &path);
CommandSettings parseCommandSettings(const QByteArray &xml);

// Commands whose value names a file the session writes (pictures, movies,
// tables). Output detection asks here, so a new writing command is one entry.
const QStringList &writingCommands();
bool isWritingCommand(QStringView commandWord);

QList<int> parseNamePositions(const QString &text);
PositionList parseValuePositions(const QString &text);
int parseColorChannel(const QString &text, double fallback);
