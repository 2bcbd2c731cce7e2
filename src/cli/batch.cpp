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
    QStringList header{QStringLiteral("Variable")};
    for (int k = 0; k < table.loopCount(); ++k)
        header.append(QStringLiteral("Loop %1").arg(k + 1));
    QString text = csvRecord(header);
    for (int r = 0; r < table.rowCount(); ++r) {
        QStringList record{table.rows.at(r).label};
        for (int k = 0; k < table.loopCount(); ++k)
            record.append(table.cell(r, k));
        text += csvRecord(record);
    }
    return text;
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

std::optional<BatchError> applyStudy(const QStringList &varies, StudyMode mode, LoopTable &table)
{
    QStringList labels;
    for (const TableRow &row : table.rows)
        labels.append(row.label);
    QList<StudyRowSpec> specs;
    for (const QString &vary : varies) {
        const qsizetype equals = vary.indexOf(u'=');
        if (equals < 0)
            return BatchError{ExitUsage, QStringLiteral("--vary %1: give ROW=SPEC").arg(vary)};
        const QString name = vary.left(equals);
        const QList<int> rows = rowsNamed(labels, name);
        if (rows.isEmpty())
            return BatchError{ExitUsage, QStringLiteral("--vary: no row is named \"%1\"").arg(name)};
        if (rows.size() > 1)
            return BatchError{
                ExitUsage, QStringLiteral("--vary: \"%1\" names %2 rows; give the label as --list prints it")
                               .arg(name)
                               .arg(rows.size())};
        for (const StudyRowSpec &earlier : specs)
            if (earlier.row == rows.constFirst())
                return BatchError{ExitUsage,
                                  QStringLiteral("--vary: row %1 is given twice").arg(earlier.label)};
        specs.append({rows.constFirst(), labels.at(rows.constFirst()), vary.mid(equals + 1)});
    }
    if (table.loops.isEmpty())
        return std::nullopt;
    const StudyPlan plan = planStudy(specs, mode, table.loops.constFirst(), table.rowCount(), 0);
    if (!plan.ok())
        return BatchError{ExitUsage, plan.error};
    table.loops = loopsWithStudy(table.loops, plan, true);
    return std::nullopt;
}
