#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// RFC 4180 records with line feeds; fields are quoted only when they must be.
QString csvRecord(const QStringList &fields);
// One field of such a record, appended to out.
void appendCsvField(QString &out, QStringView field);

struct CsvResult
{
    QList<QStringList> records;
    QList<int> lines; // 1-based line on which each record starts
    QString error;    // empty when the text was well formed
};

// Reads CSV text (CRLF, LF or CR, quoted fields may span lines).
CsvResult parseCsv(const QString &text);
