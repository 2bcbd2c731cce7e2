#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// One check rule of a command: which word must hold the check value, which words
// name the variable and which words are its values.
struct Check
{
    int checkPosition = 0;
    QList<int> namePositions;
    QList<int> valuePositions;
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

QList<int> parseNamePositions(const QString &text);
QList<int> parseValuePositions(const QString &text);
int parseColorChannel(const QString &text, double fallback);
