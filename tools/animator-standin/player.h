#pragma once

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QString>

#include <optional>

// Carries out the few commands the stand-in knows, line by line, as Animator
// would: "wri txt" files (markers and barriers), "opt cdi" changes of the
// working directory, and pictures and movies written by "wri FORMAT FILE",
// drawn with the loop's title ("tit tex") and background ("col bac").
class Player
{
public:
    void play(const QByteArray &line);

private:
    void playPart(const QString &part);
    void writeOutput(const QString &format, const QString &name);
    void startLoop();

    QDir m_dir = QDir::current();
    QByteArray m_sent; // what this loop sent besides its writes, for the band colour
    QString m_title;
    std::optional<QColor> m_background;
};
