#include "batch.h"

#include "csv.h"
#include "guistatefile.h"
#include "sessionparser.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

std::optional<InputKind> inputKindOf(const QString &path)
{
    if (path.endsWith(QStringLiteral("sesb"), Qt::CaseInsensitive))
        return InputKind::CompressedState;
    if (path.endsWith(QStringLiteral("ses"), Qt::CaseInsensitive))
        return InputKind::Session;
    if (path.endsWith(QStringLiteral("qxml"), Qt::CaseInsensitive))
        return InputKind::PlainState;
    return std::nullopt;
}

std::optional<BatchError> loadSetup(const QString &path, const CommandSettings &settings, BatchSetup &setup)
{
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        return BatchError{ExitFailure, QStringLiteral("cannot read %1").arg(path)};
    const auto kind = inputKindOf(path);
    if (kind == InputKind::Session) {
        const QString absolute = info.absoluteFilePath();
        setup.session = parseSession(absolute, readSessionLines(absolute), settings);
        setup.table = loopTableFor(buildTableRows(setup.session, settings.commandWords()));
        return std::nullopt;
    }

    QString why;
    const auto state = readGuiStateFile(
        path, kind == InputKind::PlainState ? GuiStateForm::Plain : GuiStateForm::Compressed, &why);
    if (!state)
        return BatchError{ExitFailure,
                          QStringLiteral("%1: not a readable GUI state file%2")
                              .arg(path, why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why))};
    if (!state->hasFile)
        return BatchError{ExitFailure,
                          QStringLiteral("%1: the state file names no session (no FILE element)").arg(path)};
    if (state->fileType == QLatin1String("Content")) {
        setup.session = parseSession(state->fileName, state->lines, settings);
    } else if (state->fileType == QLatin1String("Link")) {
        const QFileInfo linked(state->fileName);
        if (!linked.isFile() || !linked.isReadable())
            return BatchError{
                ExitFailure,
                QStringLiteral("%1: the linked session file %2 cannot be read").arg(path, state->fileName)};
        const QString absolute = linked.absoluteFilePath();
        setup.session = parseSession(absolute, readSessionLines(absolute), settings);
    } else {
        return BatchError{ExitFailure,
                          QStringLiteral("%1: unknown session type \"%2\"").arg(path, state->fileType)};
    }
    setup.table = loopTableFor(buildTableRows(setup.session, settings.commandWords()));
    fillLoops(setup.table, state->loops);
    setup.directories = state->directories;
    setup.pause = state->pauseAfterLoop;
    setup.reset = state->resetBeforeLoop;
    return std::nullopt;
}

QString tableCsv(const LoopTable &table)
{
    QString text;
    writeTableCsv(table, [&text](const QString &chunk) { text += chunk; });
    return text;
}

void writeTableCsv(const LoopTable &table, const std::function<void(const QString &chunk)> &sink)
{
    // Records go out in pieces of about this many characters: a table of a
    // million rows never stands in memory as one text.
    constexpr qsizetype chunkSize = 64 * 1024;
    QString chunk;
    chunk.reserve(chunkSize + 1024);
    chunk += QStringLiteral("Variable");
    for (int k = 0; k < table.loopCount(); ++k) {
        chunk += QStringLiteral(",Loop ");
        chunk += QString::number(k + 1);
    }
    chunk += u'\n';
    for (int r = 0; r < table.rowCount(); ++r) {
        appendCsvField(chunk, table.rows.at(r).label);
        for (int k = 0; k < table.loopCount(); ++k) {
            chunk += u',';
            appendCsvField(chunk, table.cell(r, k));
        }
        chunk += u'\n';
        if (chunk.size() >= chunkSize) {
            sink(chunk);
            chunk.resize(0);
        }
    }
    if (!chunk.isEmpty())
        sink(chunk);
}

std::optional<BatchError> applyLoopsCsv(const QString &csvPath, LoopTable &table)
{
    QFile file(csvPath);
    if (!file.open(QIODevice::ReadOnly))
        return BatchError{ExitUsage, QStringLiteral("cannot read the loops file %1").arg(csvPath)};
    const CsvResult csv = parseCsv(QString::fromUtf8(file.readAll()));
    if (!csv.error.isEmpty())
        return BatchError{ExitUsage, QStringLiteral("%1: %2").arg(csvPath, csv.error)};
    if (csv.records.isEmpty())
        return BatchError{ExitUsage, QStringLiteral("%1: no header record").arg(csvPath)};
    const qsizetype fields = csv.records.constFirst().size();
    QList<QStringList> loops(fields - 1);
    for (qsizetype i = 1; i < csv.records.size(); ++i) {
        const QStringList &record = csv.records.at(i);
        if (record.size() != fields)
            return BatchError{ExitUsage, QStringLiteral("%1: line %2 has %3 fields, the header has %4")
                                             .arg(csvPath)
                                             .arg(csv.lines.at(i))
                                             .arg(record.size())
                                             .arg(fields)};
        for (qsizetype k = 1; k < fields; ++k)
            loops[k - 1].append(record.at(k));
    }
    fillLoops(table, loops);
    return std::nullopt;
}
