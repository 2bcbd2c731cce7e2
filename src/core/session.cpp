/*
 * Answers questions about a parsed session, whose lines hold numbered markers such as "~1~" where
 * variable values belong. Each value has a row, counted through the variables in list order, and
 * variablesOfLine leads from a line to its variables. Lines are rebuilt by splitting at ";",
 * filling the parts that variables name and joining again, either with values from a callback or
 * with the session's own.
 */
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
    // Of two variables with the same key, the later one's values replace the earlier one's.
    QMap<QString, QStringList> map;
    for (const Variable &v : variables)
        map.insert(v.key, v.values);
    return map;
}

int Session::rowCount() const
{
    // Counts on the last variable having the highest rows: firstRow 4 with 3 values gives 7.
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
        // A reference into parts, so each replacement works on the result of the one before: if
        // the cell for "~1~" is "~2~", the next round fills that too.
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
    const auto it = variablesOfLine.constFind(line);
    if (it == variablesOfLine.cend())
        return lines.at(line);
    // All markers of a part at once: a value the file itself held may look like
    // a marker ("~2~"), and must come back as it was, not be filled again.
    QStringList parts = lines.at(line).split(u';');
    for (const int index : *it) {
        const Variable &v = variables.at(index);
        if (v.part >= 0 && v.part < parts.size())
            parts[v.part] = replaceMarkersOnce(parts.at(v.part), v.values);
    }
    return parts.join(u';');
}

// Copies text from left to right and never looks again at what it put in: "~1~~2~" with the values
// "~2~" and "x" gives "~2~x". A marker whose rank has no value is copied as it stands.
QString replaceMarkersOnce(const QString &text, const QStringList &values)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i) == u'~') {
            qsizetype j = i + 1;
            // Takes at most nine digits, so the number fits an int; a longer run has no "~" at j
            // and stays plain text.
            while (j < text.size() && text.at(j) >= u'0' && text.at(j) <= u'9' && j - i <= 9)
                ++j;
            if (j > i + 1 && j < text.size() && text.at(j) == u'~') {
                const int rank = QStringView(text).sliced(i + 1, j - i - 1).toInt();
                if (rank >= 1 && rank <= values.size()) {
                    out += values.at(rank - 1);
                    i = j + 1;
                    continue;
                }
            }
        }
        // Only this one character is passed over, so the closing "~" of a failed match can still
        // open the next marker: "~a~1~" has its "~1~" replaced.
        out += text.at(i);
        ++i;
    }
    return out;
}
