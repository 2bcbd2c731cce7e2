/*
 * Converts between lists of fields and comma-separated text. csvRecord joins fields through
 * appendCsvField, which quotes where needed; parseCsv goes the other way in one pass, carrying its
 * quote and record state from character to character. Parsing stops at the first misplaced quote,
 * and the result then holds the error beside the records completed before it.
 */
#include "csv.h"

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
    // Inner quotes are doubled, so a"b is written as "a""b".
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

CsvResult parseCsv(const QString &text)
{
    CsvResult result;
    QStringList record;
    QString field;
    bool inQuotes = false;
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
        result.records.append(record);
        result.lines.append(recordLine);
        record.clear();
        recordOpen = false;
    };

    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A record opens at its first character, so empty text gives no records and a final line
        // feed adds no empty one. A blank line does give a record, with one empty field.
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
                // Line breaks inside quotes stay in the field but still count. A CR LF pair is
                // counted once, at its line feed.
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
            // The line feed that follows ends the record.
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
            field += c;
        }
    }
    if (inQuotes) {
        // Names the line where the record began, since the open quote has swallowed everything up
        // to the end of the text.
        result.error = QStringLiteral("line %1: quoted field never closed").arg(recordLine);
        return result;
    }
    if (recordOpen)
        endRecord();
    return result;
}
