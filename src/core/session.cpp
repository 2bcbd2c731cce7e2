#include "session.h"

QString lineTag(int fileLine)
{
    return QStringLiteral("%1").arg(fileLine, 5, 10, QLatin1Char('0'));
}

QString valueMarker(int rank)
{
    return u'~' + QString::number(rank) + u'~';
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
    return variables.isEmpty() ? 0 : variables.constLast().firstRow + int(variables.constLast().values.size());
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

QString Session::filledLine(int line, const std::function<QString(int row)> &cell) const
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
        QString &part = parts[v.part];
        // One after the other, as Animator users expect: a value may itself
        // name a later marker of the same command.
        for (int m = 1; m <= v.values.size(); ++m)
            part.replace(valueMarker(m), cell(v.firstRow + m - 1));
    }
    return parts.join(u';');
}

QString Session::lineWithOwnValues(int line) const
{
    // Rows are contiguous per variable, so the row maps straight back to a value.
    const auto it = variablesOfLine.constFind(line);
    if (it == variablesOfLine.cend())
        return lines.at(line);
    return filledLine(line, [this, &it](int row) {
        for (const int index : *it) {
            const Variable &v = variables.at(index);
            if (row >= v.firstRow && row < v.firstRow + v.values.size())
                return v.values.at(row - v.firstRow);
        }
        return QString();
    });
}
