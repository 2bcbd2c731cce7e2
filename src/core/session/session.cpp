#include "session/session.h"

#include "session/markers.h"

#include <QVarLengthArray>

QString lineTag(int fileLine)
{
    return QStringLiteral("%1").arg(fileLine, 5, 10, QLatin1Char('0'));
}

QMap<QString, QStringList> Session::variableMap() const
{
    QMap<QString, QStringList> map;
    for (const Variable &v : variables)
        map.insert(v.key, v.values);
    return map;
}

int Session::rowCount() const
{
    return variables.isEmpty() ? 0
                               : variables.constLast().firstRow + int(variables.constLast().values.size());
}

QStringList Session::rowKeys() const
{
    QStringList keys;
    keys.reserve(rowCount());
    for (const Variable &v : variables)
        for (qsizetype i = 0; i < v.values.size(); ++i)
            keys.append(v.key);
    return keys;
}

QString Session::filledLine(int line, const std::function<QString(int row)> &cell, bool *capped) const
{
    const QString &text = lines.at(line);
    const auto it = variablesOfLine.constFind(line);
    if (it == variablesOfLine.cend())
        return text;
    QStringList parts = text.split(u';');
    for (const int index : *it) {
        const Variable &v = variables.at(index);
        if (v.part < 0 || v.part >= parts.size())
            continue;
        // One after the other, as Animator users expect: a value may itself
        // name a later marker of the same command.
        parts[v.part] = replaceMarkersInTurn(
            parts.at(v.part), int(v.values.size()), [&cell, &v](int m) { return cell(v.firstRow + m - 1); },
            capped);
    }
    return parts.join(u';');
}

QString Session::lineWithOwnValues(int line) const
{
    const auto it = variablesOfLine.constFind(line);
    if (it == variablesOfLine.cend())
        return lines.at(line);
    QVarLengthArray<const Variable *, 8> own;
    for (const int index : *it)
        own.append(&variables.at(index));
    return withOwnValues(lines.at(line), own);
}

QString withOwnValues(const QString &sessionLine, std::span<const Variable *const> variables)
{
    // The parser kept each part as it wrote it, with values where it put the
    // markers: a value, or any other word of the file, may look like a marker
    // ("~2~") and must come back as it was.
    QStringList parts = sessionLine.split(u';');
    for (const Variable *v : variables)
        if (v->part >= 0 && v->part < parts.size())
            parts[v->part] = v->ownPart;
    return parts.join(u';');
}
