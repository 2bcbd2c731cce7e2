/*
 * Writes and reads comma-separated text with quoted fields. appendCsvField quotes a field only
 * when it must, and parseCsv undoes that in one walk over the characters, collecting fields into
 * records along with the line each record starts on. On a malformed quote it stops with an error
 * text, and the records finished before it stay in the result.
 */
#include "study/csv.h"

void appendCsvField(QString &out, QStringView field)
{
    bool quote = false;
    for (const QChar c : field) {
        const char16_t u = c.unicode();
        if (u == u',' || u == u'"' || u == u'\n' || u == u'\r') {
            quote = true;
            break;
        }
    }
    if (!quote) {
        out += field;
        return;
    }
    // Quotes inside are doubled, so a"b is written as "a""b".
    out += u'"';
    for (const QChar c : field) {
        if (c == u'"')
            out += u'"';
        out += c;
    }
    out += u'"';
}

QString csvRecord(const QStringList &fields)
{
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += u',';
        appendCsvField(line, fields.at(i));
    }
    line += u'\n';
    return line;
}

namespace {

bool endsPlainRun(QChar c)
{
    return c == u',' || c == u'"' || c == u'\n' || c == u'\r';
}

} // namespace

CsvResult parseCsv(const QString &text)
{
    CsvResult result;
    QStringList record;
    QString field;
    bool inQuotes = false;
    // Stays set after the closing quote until the field ends, so that "a"b is refused and not read
    // as ab.
    bool fieldWasQuoted = false;
    bool recordOpen = false;
    int line = 1;
    int recordLine = 1;

    auto endField = [&] {
        record.append(field);
        field.clear();
        fieldWasQuoted = false;
    };
    auto endRecord = [&] {
        endField();
        // Read before the move empties the record; the next one is likely to be as wide, so that
        // much room is reserved.
        const qsizetype fields = record.size();
        result.records.append(std::move(record));
        result.lines.append(recordLine);
        record = QStringList();
        record.reserve(fields);
        recordOpen = false;
    };

    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A record opens at its first character, so a line break at the end of the text starts no
        // extra record, while an empty line gives a record of one empty field.
        if (!recordOpen) {
            recordOpen = true;
            recordLine = line;
        }
        if (inQuotes) {
            if (c == u'"') {
                if (i + 1 < text.size() && text.at(i + 1) == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                // A line break inside quotes belongs to the field but still counts for messages.
                // In a CRLF pair the carriage return is passed over, so the pair counts once.
                if (c == u'\n' || (c == u'\r' && (i + 1 >= text.size() || text.at(i + 1) != u'\n')))
                    ++line;
                field += c;
            }
            continue;
        }
        if (c == u'"') {
            if (!field.isEmpty() || fieldWasQuoted) {
                result.error = QStringLiteral("line %1: stray quote inside a field").arg(line);
                return result;
            }
            inQuotes = true;
            fieldWasQuoted = true;
        } else if (c == u',') {
            endField();
        } else if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
            // Dropped here; the line feed that follows ends the record.
            continue;
        } else if (c == u'\n' || c == u'\r') {
            // A lone carriage return ends a line too, as old editors wrote them.
            endRecord();
            ++line;
        } else {
            if (fieldWasQuoted) {
                result.error = QStringLiteral("line %1: text after a closing quote").arg(line);
                return result;
            }
            // The plain run up to the next comma, quote or line end in one piece:
            // a big table is mostly such runs.
            qsizetype end = i + 1;
            while (end < text.size() && !endsPlainRun(text.at(end)))
                ++end;
            if (field.isEmpty())
                field = QString(text.constData() + i, end - i);
            else
                field.append(text.constData() + i, end - i);
            // Set to the run's last character, as the loop steps on by one: in "abc,d" the run
            // ends at 3, i becomes 2, and the comma comes next.
            i = end - 1;
        }
    }
    if (inQuotes) {
        // Names the line where the record starts, since an open quote swallows the rest of the
        // text and line is at its end.
        result.error = QStringLiteral("line %1: quoted field never closed").arg(recordLine);
        return result;
    }
    // Takes in a last record that has no line break after it.
    if (recordOpen)
        endRecord();
    return result;
}
