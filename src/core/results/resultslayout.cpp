#include "results/resultslayout.h"

#include <QHash>

#include <algorithm>

QString jobKeyValue(const OutputJob &job, int key, const QStringList &directories)
{
    if (key == byJob)
        return QString::number(job.number);
    if (key == byDirectory) {
        const QString directory = job.directory < 0 ? QString() : directories.value(job.directory);
        return directory.isEmpty() ? QStringLiteral(".") : directory;
    }
    return job.values.value(key);
}

QStringList orderedValues(const QStringList &values)
{
    QStringList distinct;
    QHash<QString, bool> seen;
    for (const QString &value : values)
        if (!seen.contains(value)) {
            seen.insert(value, true);
            distinct.append(value);
        }
    QList<double> numbers;
    for (const QString &value : distinct) {
        bool ok = false;
        numbers.append(value.trimmed().toDouble(&ok));
        if (!ok)
            return distinct;
    }
    QList<int> order(distinct.size());
    for (int i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&numbers](int a, int b) { return numbers.at(a) < numbers.at(b); });
    QStringList sorted;
    for (int i : order)
        sorted.append(distinct.at(i));
    return sorted;
}

JobGrid jobGrid(const QList<OutputJob> &jobs, const QStringList &directories, int rowKey, int columnKey,
                const QList<int> &shown)
{
    JobGrid grid;
    QStringList rowValues;
    QStringList columnValues;
    for (int j : shown) {
        rowValues.append(jobKeyValue(jobs.at(j), rowKey, directories));
        columnValues.append(jobKeyValue(jobs.at(j), columnKey, directories));
    }
    grid.rows = orderedValues(rowValues);
    grid.columns = orderedValues(columnValues);
    QHash<QString, int> rowAt;
    QHash<QString, int> columnAt;
    for (int r = 0; r < grid.rows.size(); ++r)
        rowAt.insert(grid.rows.at(r), r);
    for (int c = 0; c < grid.columns.size(); ++c)
        columnAt.insert(grid.columns.at(c), c);
    grid.cells = QList<QList<QList<int>>>(grid.rows.size(), QList<QList<int>>(grid.columns.size()));
    for (qsizetype i = 0; i < shown.size(); ++i)
        grid.cells[rowAt.value(rowValues.at(i))][columnAt.value(columnValues.at(i))].append(shown.at(i));
    return grid;
}
