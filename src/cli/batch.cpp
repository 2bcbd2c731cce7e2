#include "batch.h"

#include <QFile>

namespace {

template <class... Ts> struct Overloaded : Ts...
{
    using Ts::operator()...;
};

BatchError failure(const QString &message)
{
    return BatchError{ExitFailure, message};
}

} // namespace

std::optional<BatchError> openError(const QString &path, const OpenOutcome &outcome)
{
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

std::optional<BatchError> applyLoopsCsv(const QString &csvPath, LoopTable &table)
{
    QFile file(csvPath);
    if (!file.open(QIODevice::ReadOnly))
        return BatchError{ExitUsage, QStringLiteral("cannot read the loops file %1").arg(csvPath)};
    const QString error = fillLoopsFromCsv(table, QString::fromUtf8(file.readAll()));
    if (!error.isEmpty())
        return BatchError{ExitUsage, QStringLiteral("%1: %2").arg(csvPath, error)};
    return std::nullopt;
}
