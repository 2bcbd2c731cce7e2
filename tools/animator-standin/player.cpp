/*
 * Turns the lines of a command stream into files: text markers, pictures and movie placeholders.
 * play first tries the whole line as a text write, and only otherwise cuts it at semicolons and
 * hands the parts, without their selection prefix, to playPart. The parts of a loop gather a
 * title, a background and a record of commands, which writeOutput uses when a picture is asked
 * for. Order matters: a title or colour affects only the writes that follow it, until startLoop
 * clears them.
 */
#include "player.h"

#include "pictures.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>

namespace {

struct WriteRequest
{
    QString path;
    QByteArray text;
};

// Strips one matching pair of quotes; the size check keeps a lone quote from counting as its own
// partner.
QByteArray unquoted(QByteArray text)
{
    text = text.trimmed();
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
        return text.mid(1, text.size() - 2);
    return text;
}

QString unquoted(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.size() >= 2 && (trimmed.front() == u'"' || trimmed.front() == u'\'') &&
        trimmed.back() == trimmed.front())
        return trimmed.mid(1, trimmed.size() - 2);
    return trimmed;
}

// "[selection:]wri txt PATH TEXT", PATH either in single quotes or up to the last blank.
std::optional<WriteRequest> writeRequest(QByteArray line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    // The command counts only at the line's start or right behind a colon. Without quotes, "wri
    // txt a b.txt done" gives the path "a b.txt" and the text "done".
    const qsizetype at = line.indexOf("wri txt ");
    if (at < 0 || (at > 0 && line.at(at - 1) != ':'))
        return std::nullopt;
    const QByteArray rest = line.mid(at + 8).trimmed();
    WriteRequest request;
    if (rest.startsWith('\'')) {
        const qsizetype close = rest.indexOf('\'', 1);
        if (close < 0)
            return std::nullopt;
        request.path = QString::fromLocal8Bit(rest.mid(1, close - 1));
        request.text = unquoted(rest.mid(close + 1));
    } else {
        const qsizetype blank = rest.lastIndexOf(' ');
        if (blank < 0)
            return std::nullopt;
        request.path = QString::fromLocal8Bit(rest.left(blank));
        request.text = unquoted(rest.mid(blank + 1));
    }
    return request;
}

// The selection prefix ("s[all]v[all]:") ends at a colon before the first blank.
QString withoutSelection(const QString &part)
{
    // Looking only before the first blank spares colons in arguments: "wri png C:/a.png" stays
    // whole.
    const QString text = part.trimmed();
    const qsizetype blank = text.indexOf(u' ');
    const qsizetype colon = text.left(blank < 0 ? text.size() : blank).lastIndexOf(u':');
    return colon < 0 ? text : text.mid(colon + 1).trimmed();
}

// FNV-1a: the same loop values give the same colour on every run.
int hueOf(const QByteArray &bytes)
{
    // The cast to quint8 keeps bytes above 127 from being sign-extended. The result lies in 0 to
    // 359, the hue range of QColor; empty input gives 61.
    quint32 hash = 2166136261u;
    for (const char c : bytes) {
        hash ^= quint8(c);
        hash *= 16777619u;
    }
    return int(hash % 360);
}

double channel(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? std::clamp(value, 0.0, 1.0) : 0.0;
}

} // namespace

void Player::play(const QByteArray &line)
{
    // Tried before the split, so a semicolon inside the text does not cut it. The file closes at
    // the end of this block, before the next line is played.
    if (const auto request = writeRequest(line)) {
        QFile file(m_dir.absoluteFilePath(request->path));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(request->text + '\n');
        return;
    }
    QByteArray text = line;
    if (text.endsWith('\r'))
        text.chop(1);
    for (const QString &part : QString::fromLocal8Bit(text).split(u';'))
        playPart(withoutSelection(part));
}

void Player::playPart(const QString &part)
{
    const QStringList words = part.split(u' ', Qt::SkipEmptyParts);
    if (words.size() < 2)
        return;
    // The part arrives trimmed, so the command sits at index 0 and the search for the second word
    // can start behind it: in "tit t", a search from 0 would find the t inside tit.
    const QString command = words.at(0);
    const QString what = words.at(1);
    // What follows the first two words, blanks inside kept.
    const QString rest = part.mid(part.indexOf(what, command.size()) + what.size()).trimmed();
    if (command == u"opt" && what == u"cdi") {
        m_dir.setPath(m_dir.absoluteFilePath(unquoted(rest)));
        startLoop();
    } else if (command == u"opt" && what == u"ses" && rest == u"pau") {
        startLoop();
    } else if (command == u"wri") {
        // A quoted name may hold blanks; otherwise only the first word counts.
        const QString name =
            unquoted(rest.startsWith(u'\'') || rest.startsWith(u'"') ? rest : rest.section(u' ', 0, 0));
        if (!name.isEmpty())
            writeOutput(what, name);
    } else {
        if (command == u"tit" && what == u"tex")
            m_title = rest;
        else if (command == u"col" && what == u"bac" && words.size() >= 5)
            m_background = QColor::fromRgbF(float(channel(words.at(2))), float(channel(words.at(3))),
                                            float(channel(words.at(4))));
        // Titles and colours count towards the band colour too; writes and the two commands that
        // start a loop stay out.
        m_sent += part.toUtf8() + '\n';
    }
}

void Player::writeOutput(const QString &format, const QString &name)
{
    const bool picture = isPictureFormat(format);
    if (!picture && !isMovieFormat(format))
        return;
    // Benchmarks of the command stream set it, so drawing does not drown what they measure.
    static const bool drawing = qEnvironmentVariableIsEmpty("ANIMATOR_STANDIN_NO_OUTPUTS");
    if (!drawing)
        return;
    const QString path = m_dir.absoluteFilePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    bool written = false;
    if (picture) {
        // The band follows what was sent up to this point, so two pictures of one loop can differ.
        const QColor band = QColor::fromHsv(hueOf(m_sent), 150, 225);
        written = writePicture(path, format, {m_title, name, m_background.value_or(band.lighter(130)), band});
    } else {
        written = writeMoviePlaceholder(path);
    }
    if (!written)
        QTextStream(stderr) << "animator-standin: cannot write " << path << '\n';
}

void Player::startLoop()
{
    // The working directory is left alone, since it outlasts the loop.
    m_sent.clear();
    m_title.clear();
    m_background.reset();
}
