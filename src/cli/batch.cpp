/*
 * Turns what the command line asks for into changes of a set-up's loop table, and what goes wrong
 * into a BatchError with its exit status. Loops come either from a CSV file, through
 * applyLoopsCsv, or from ROW=VALUES texts, which studyRows resolves to table rows before
 * applyStudy plans the study and puts its loops in the table. An empty optional means success
 * throughout. Files that cannot be opened end with ExitFailure; a faulty loops file or study ends
 * with ExitUsage.
 */
#include "batch.h"

#include "files/regularfile.h"

#include <QFile>
#include <QSet>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// Joins several lambdas into one callable, so that std::visit picks the one whose parameter fits
// the alternative held.
template <class... Ts> struct Overloaded : Ts...
{
    using Ts::operator()...;
};
// Older compilers deduce no aggregate's arguments by themselves.
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

// A loops file holds the values of a table within its limits, with room for
// quotes and labels.
constexpr qint64 maxLoopsFileBytes = 2 * maxTableCharacters;

BatchError failure(const QString &message)
{
    return BatchError{ExitFailure, message};
}

} // namespace

// "Cannot read the file." becomes "cannot read the file". One full stop is taken off, and the
// emptiness test comes after that because a text of just "." has no first letter left.
QString commandLineMessage(QString text)
{
    if (text.endsWith(u'.'))
        text.chop(1);
    if (!text.isEmpty())
        text[0] = text.at(0).toLower();
    return text;
}

bool isTerminal(std::FILE *stream)
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stream));
#else
    return isatty(fileno(stream));
#endif
}

std::optional<BatchError> openError(const QString &path, const OpenOutcome &outcome)
{
    // There is no catch-all lambda, so an alternative added to OpenOutcome does not compile until
    // it gets its message here.
    return std::visit(
        Overloaded{
            [](const Open::Opened &) -> std::optional<BatchError> { return std::nullopt; },
            [&path](const Open::Unreadable &o) -> std::optional<BatchError> {
                return failure(o.reason.isEmpty() ? QStringLiteral("cannot read %1").arg(path)
                                                  : QStringLiteral("%1: %2").arg(path, o.reason));
            },
            [&path](const Open::NoFileTag &) -> std::optional<BatchError> {
                return failure(
                    QStringLiteral("%1: the state file names no session (no FILE element)").arg(path));
            },
            [&path](const Open::LinkedSessionMissing &o) -> std::optional<BatchError> {
                return failure(
                    QStringLiteral("%1: the linked session file %2 cannot be read").arg(path, o.path));
            },
            [&path](const Open::UnknownType &o) -> std::optional<BatchError> {
                return failure(QStringLiteral("%1: unknown session type \"%2\"").arg(path, o.type));
            },
        },
        outcome);
}

std::optional<BatchError> applyLoopsCsv(const QString &csvPath, Setup &setup)
{
    // The size limit goes to the reader itself, so an oversized file is refused there and why
    // carries the reason into the message.
    QString why;
    const auto bytes = readRegularFile(csvPath, maxLoopsFileBytes, &why);
    if (!bytes)
        return BatchError{ExitUsage, QStringLiteral("cannot read the loops file %1: %2").arg(csvPath, why)};
    const QString error = fillLoopsFromCsv(setup.table, QString::fromUtf8(*bytes));
    if (!error.isEmpty())
        return BatchError{ExitUsage, QStringLiteral("%1: %2").arg(csvPath, error)};
    // Reached once the loops are filled in: after an error, valuesFrom and study still hold what
    // they held before.
    setup.valuesFrom = csvPath;
    // The loops are the file's now, whatever study made the earlier ones.
    setup.study = {};
    return std::nullopt;
}

std::optional<BatchError> applyStudy(const QStringList &varies, StudyMode mode, LoopTable &table,
                                     const QList<bool> &rowVisible)
{
    // Wraps the bare mode in a request and replaces the table's loops, asking for neither coverage
    // nor definition.
    StudyRequest request;
    request.mode = mode;
    return applyStudy(varies, request, false, table, rowVisible);
}

std::optional<BatchError> studyRows(const QStringList &varies, const QStringList &labels,
                                    QList<StudyRowSpec> &specs)
{
    for (const QString &vary : varies) {
        // The first equals sign parts name from values, so "a=b=c" gives row "a" the text "b=c".
        // The name therefore cannot hold one itself.
        const qsizetype equals = vary.indexOf(u'=');
        if (equals < 0)
            return BatchError{ExitUsage, QStringLiteral("--vary %1: give ROW=VALUES").arg(vary)};
        const QString name = vary.left(equals);
        const QList<int> rows = rowsNamed(labels, name);
        if (rows.isEmpty())
            return BatchError{ExitUsage, QStringLiteral("--vary: no row is named \"%1\"").arg(name)};
        if (rows.size() > 1)
            return BatchError{
                ExitUsage, QStringLiteral("--vary: \"%1\" names %2 rows; give the label as --list prints it")
                               .arg(name)
                               .arg(rows.size())};
        // Compared by row number, not by the name typed, so two spellings that lead to the same
        // row are caught too. specs is appended to as the texts are read and keeps the earlier
        // rows when a later text fails.
        for (const StudyRowSpec &earlier : specs)
            if (earlier.row == rows.constFirst())
                return BatchError{ExitUsage,
                                  QStringLiteral("--vary: row %1 is given twice").arg(earlier.label)};
        specs.append({rows.constFirst(), labels.at(rows.constFirst()), vary.mid(equals + 1)});
    }
    return std::nullopt;
}

std::optional<BatchError> applyStudy(const QStringList &varies, const StudyRequest &request, bool extend,
                                     LoopTable &table, const QList<bool> &rowVisible, QString *coverage,
                                     StudyDefinition *study)
{
    QStringList labels;
    for (const TableRow &row : table.rows)
        labels.append(row.label);
    QList<StudyRowSpec> specs;
    if (auto error = studyRows(varies, labels, specs))
        return error;
    // The first loop is needed below as the base of the plan. A table without loops is left as it
    // is, and coverage and study are not written, but wrong row names have been reported by now.
    if (table.loops.isEmpty())
        return std::nullopt;
    // With 8 loops in the table, an extension starts its sequence at 8 and plans for 8 kept loops;
    // a replacement starts at 0.
    const qint64 kept = extend ? table.loops.size() : 0;
    StudyRequest extended = request;
    extended.sampling.start = kept;
    const StudyPlan plan = planStudy(specs, extended, table.loops.constFirst(), table.rowCount(), kept,
                                     extend ? loopsCharacters(table.loops) : 0);
    if (!plan.ok())
        return BatchError{ExitUsage, plan.error};
    // A plan that is sound by itself may still not fit the loops already there, so an extension is
    // checked against them before the table changes.
    if (extend)
        if (const QString refusal = studyExtensionRefusal(plan, table.loops); !refusal.isEmpty())
            return BatchError{ExitUsage, refusal};
    // Rows past the end of rowVisible count as visible, so the default empty list hides nothing.
    QSet<int> hidden;
    for (int r = 0; r < rowVisible.size(); ++r)
        if (!rowVisible.at(r))
            hidden.insert(r);
    // A row named by --vary must take its new values even when hidden.
    for (const StudyRowSpec &valueSpec : specs)
        hidden.remove(valueSpec.row);
    // The table is first changed here, after the last check that can refuse, so an error leaves
    // its loops untouched.
    table.loops = loopsWithStudy(table.loops, plan, !extend, hidden);
    if (coverage)
        *coverage = studyCoverage(plan);
    if (study)
        *study = studyDefinitionOf(plan, specs);
    return std::nullopt;
}
