/*
 * Works out from a run plan which picture and movie files each job writes, and finds jobs that
 * would overwrite one another's files. outputJobs crosses the run directories with the loops and
 * keeps the cells of writing rows that end in a known extension. outputCollisions compares the
 * landing paths and refers to jobs by their index in that list, so the messages, warnings and hint
 * need the same list in the same order. markExistingOutputs is a separate, later step that asks
 * the disk. ownFileName and ownFileSuggestions offer the way out of a collision: a loop
 * placeholder in the name.
 */
#include "results/outputs.h"

#include "session/commandsettings.h"
#include "session/sessionparser.h"
#include "study/study.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace {

QStringView extensionOf(QStringView fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const qsizetype slash = std::max(fileName.lastIndexOf(u'/'), fileName.lastIndexOf(u'\\'));
    // A dot before the last slash belongs to a folder: in "runs.v2/frontal" the dot is at 4 and
    // the slash at 7, so there is no extension.
    if (dot < 0 || dot < slash)
        return {};
    return fileName.mid(dot + 1);
}

bool isOneOf(QStringView extension, std::initializer_list<QLatin1StringView> list)
{
    for (const QLatin1StringView item : list)
        if (extension.compare(item, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Rows whose cells a writing command takes as its file.
QList<int> writingRows(const Session &session)
{
    QList<int> rows;
    for (const Variable &v : session.variables) {
        // A variable with a part of its own is judged by that part's command, any other by its
        // whole line. value() gives an empty string for a line out of range.
        const QString part = v.part >= 0 ? v.ownPart : session.lines.value(v.line);
        if (!isWritingCommand(splitCommandPart(part).commandWord))
            continue;
        // A variable fills consecutive rows, one per value: firstRow 4 with two values gives rows
        // 4 and 5.
        for (int i = 0; i < v.values.size(); ++i)
            rows.append(v.firstRow + i);
    }
    return rows;
}

// A quoted name reaches Animator as one word; the quotes are not part of it.
QString fileNameOf(const QString &cell)
{
    QString name = cell.trimmed();
    // The size check keeps a lone quote from counting as both the opening and the closing one, and
    // guards front() on an empty cell.
    if (name.size() >= 2 && (name.front() == u'\'' || name.front() == u'"') && name.back() == name.front())
        name = name.mid(1, name.size() - 2);
    return QDir::fromNativeSeparators(name);
}

// Cleaning makes spellings such as "a/../x.png" and "x.png" one path, which the comparison in
// outputCollisions relies on. With no folder a relative name stays relative.
QString landingPath(const QString &folder, const QString &name)
{
    if (folder.isEmpty() || QDir::isAbsolutePath(name))
        return QDir::cleanPath(name);
    return QDir::cleanPath(QDir::fromNativeSeparators(folder) + u'/' + name);
}

// On Windows names that differ only in letter case mean one file, so they must give one key. The
// key is for comparing only; messages show the path as spelled.
QString collisionKey(const QString &path)
{
#ifdef Q_OS_WIN
    return path.toLower();
#else
    return path;
#endif
}

} // namespace

OutputKind outputKindOf(QStringView fileName)
{
    const QStringView extension = extensionOf(fileName);
    if (isOneOf(extension, {QLatin1StringView("png"), QLatin1StringView("jpg"), QLatin1StringView("jpeg"),
                            QLatin1StringView("gif"), QLatin1StringView("bmp"), QLatin1StringView("tif"),
                            QLatin1StringView("tiff"), QLatin1StringView("svg"), QLatin1StringView("ppm")}))
        return OutputKind::Picture;
    if (isOneOf(extension, {QLatin1StringView("avi"), QLatin1StringView("mp4"), QLatin1StringView("mpg"),
                            QLatin1StringView("mpeg"), QLatin1StringView("webm")}))
        return OutputKind::Movie;
    return OutputKind::Other;
}

QList<OutputJob> outputJobs(const RunPlan &plan, const QString &resultsDir)
{
    const QList<int> rows = writingRows(plan.session);
    // Without run directories there is still one pass, with directory -1 and the files landing
    // under resultsDir.
    const int passes = plan.directories.isEmpty() ? 1 : int(plan.directories.size());
    QList<OutputJob> jobs;
    jobs.reserve(qsizetype(passes) * plan.loops.size());
    for (int d = 0; d < passes; ++d) {
        const QString folder = plan.directories.isEmpty() ? resultsDir : plan.directories.at(d);
        for (int k = 0; k < plan.loops.size(); ++k) {
            OutputJob job;
            // Counts on across directories: with three loops, the first job of the second
            // directory is number 4.
            job.number = int(jobs.size()) + 1;
            job.directory = plan.directories.isEmpty() ? -1 : d;
            job.loop = k;
            job.folder = folder;
            job.values = plan.loops.at(k);
            for (const int row : rows) {
                // A loop with too few cells gives an empty name here, which has no extension and
                // is dropped as Other.
                const QString name = fileNameOf(job.values.value(row));
                const OutputKind kind = outputKindOf(name);
                if (kind == OutputKind::Other)
                    continue;
                job.files.append(OutputFile{row, name, landingPath(folder, name), kind, false});
            }
            // A job without files is kept too, so that a job's index stays its number less one and
            // matches the plan.
            jobs.append(job);
        }
    }
    return jobs;
}

// One pass in job order: the first job to name a path is remembered, the second opens a collision,
// later ones only join its writers. Jobs 0, 3 and 5 writing one path give first 0, second 3 and
// writers 0, 3, 5.
QList<OutputCollision> outputCollisions(const QList<OutputJob> &jobs)
{
    QHash<QString, int> firstWriter;
    QHash<QString, qsizetype> reported; // key -> index into collisions
    QList<OutputCollision> collisions;
    for (int j = 0; j < jobs.size(); ++j) {
        for (const OutputFile &file : jobs.at(j).files) {
            const QString key = collisionKey(file.path);
            const auto seen = firstWriter.constFind(key);
            if (seen == firstWriter.constEnd()) {
                firstWriter.insert(key, j);
                continue;
            }
            // A job writing one file twice is the session's own business.
            if (*seen == j)
                continue;
            if (const auto known = reported.constFind(key); known != reported.constEnd()) {
                QList<int> &writers = collisions[*known].writers;
                // A job may name the file in two rows. Job indices only rise, so looking at the
                // last writer is enough to keep each job in the list once.
                if (writers.constLast() != j)
                    writers.append(j);
                continue;
            }
            // Must come before the append below: the size now is the index the new collision will
            // get.
            reported.insert(key, collisions.size());
            const int first = *seen;
            // The second writer's spelling is only the starting value; the search below replaces
            // it with the first writer's, which may differ, as "./a.png" does from "a.png".
            QString name = file.name;
            for (const OutputFile &earlier : jobs.at(first).files)
                if (collisionKey(earlier.path) == key) {
                    name = earlier.name;
                    break;
                }
            collisions.append(OutputCollision{first, j, name, file.path, {first, j}});
        }
    }
    return collisions;
}

namespace {

// "a and b", "a, b and c", or the first ones and how many more.
QString namedList(const QStringList &items)
{
    constexpr qsizetype shown = 5;
    // Shortens only when at least two items are left over: six are written out, seven become five
    // "and 2 more".
    if (items.size() > shown + 1)
        return QStringList(items.mid(0, shown)).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
               QString::number(items.size() - shown) + QStringLiteral(" more");
    if (items.size() < 2)
        return items.value(0);
    return QStringList(items.mid(0, items.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
           items.constLast();
}

} // namespace

// Names the jobs by whatever tells them apart: loops when the directory is shared, directories
// when the loop is shared, otherwise both. The collision's indices must be valid in jobs.
QString collisionMessage(const QList<OutputJob> &jobs, const OutputCollision &collision)
{
    // Built by joining, not by arg(): names may hold "%1" of their own.
    QList<int> writers = collision.writers;
    // A collision filled in without its writers list still gets a message from its first two jobs.
    if (writers.size() < 2)
        writers = {collision.first, collision.second};
    const OutputJob &a = jobs.at(writers.constFirst());
    bool sameDirectory = true;
    bool sameLoop = true;
    for (int w : std::as_const(writers)) {
        sameDirectory = sameDirectory && jobs.at(w).directory == a.directory;
        sameLoop = sameLoop && jobs.at(w).loop == a.loop;
    }
    const bool two = writers.size() == 2;
    const QString write = two ? QStringLiteral(" both write ") : QStringLiteral(" all write ");
    const QString tail = two ? QStringLiteral(": the second overwrites the first")
                             : QStringLiteral(": each overwrites the one before");
    QStringList named;
    if (sameDirectory) {
        for (int w : std::as_const(writers))
            named.append(QString::number(jobs.at(w).loop + 1));
        const QString where = a.folder.isEmpty() ? QString() : QStringLiteral(" in ") + a.folder;
        return QStringLiteral("loops ") + namedList(named) + write + collision.name + where + tail;
    }
    // Different directories meet in one file when the name is absolute or climbs out with "..", so
    // the full path is shown instead of the cell's name.
    if (sameLoop) {
        for (int w : std::as_const(writers))
            named.append(jobs.at(w).folder);
        return QStringLiteral("directories ") + namedList(named) + write + collision.path +
               QStringLiteral(" in loop ") + QString::number(a.loop + 1) + tail;
    }
    for (int w : std::as_const(writers))
        named.append(QStringLiteral("loop ") + QString::number(jobs.at(w).loop + 1) + QStringLiteral(" in ") +
                     jobs.at(w).folder);
    return namedList(named) + write + collision.path + tail;
}

QStringList collisionWarnings(const QList<OutputJob> &jobs, const QList<OutputCollision> &collisions,
                              int limit)
{
    QStringList warnings;
    for (int i = 0; i < collisions.size() && i < limit; ++i)
        warnings.append(collisionMessage(jobs, collisions.at(i)));
    // With 23 collisions and a limit of 20, the last line counts the remaining 3.
    if (collisions.size() > limit)
        warnings.append(
            QStringLiteral("%1 more files are written by more than one job").arg(collisions.size() - limit));
    return warnings;
}

void markExistingOutputs(QList<OutputJob> &jobs)
{
    for (OutputJob &job : jobs)
        for (OutputFile &file : job.files)
            file.exists = QFileInfo::exists(file.path);
}

QString ownFileName(const QString &cell, qint64 loops)
{
    // At least three digits: 12 loops give {loop:03}, 1000 give {loop:04}. The inner max keeps a
    // count of zero or less at one digit before that.
    const int width = std::max(3, int(QString::number(std::max<qint64>(loops, 1)).size()));
    const QString brace = QStringLiteral("{loop:0%1}").arg(width);
    QString name = cell;
    qsizetype end = name.size();
    // Moves the end before the closing quote, so that the placeholder lands inside the quotes.
    if (end >= 2 && (name.front() == u'\'' || name.front() == u'"') && name.back() == name.front())
        --end;
    const QStringView inside = QStringView(name).left(end);
    const qsizetype dot = inside.lastIndexOf(u'.');
    const qsizetype slash = std::max(inside.lastIndexOf(u'/'), inside.lastIndexOf(u'\\'));
    // The dot must have at least one character between it and the slash. A name without an
    // extension, or one like ".png", gets the placeholder at its end.
    name.insert(dot > slash + 1 ? dot : end, brace);
    return name;
}

QList<std::pair<int, QString>> ownFileSuggestions(const Session &session, const QList<QStringList> &loops)
{
    QList<std::pair<int, QString>> suggestions;
    const QList<int> rows = writingRows(session);
    // Each row is judged by itself, and its first repeated name settles it: cells a.png, b.png,
    // a.png suggest "a{loop:03}.png".
    for (int row : rows) {
        QSet<QString> seen;
        QString shared;
        for (const QStringList &loop : loops) {
            const QString name = loop.value(row);
            if (holdsLoopNumber(name) || fileNameOf(name).isEmpty())
                continue;
            const QString key = collisionKey(fileNameOf(name));
            if (seen.contains(key)) {
                // Keeps the cell as written, not the unquoted key, so that the suggestion keeps
                // its quotes.
                shared = name;
                break;
            }
            seen.insert(key);
        }
        if (!shared.isEmpty())
            suggestions.append({row, ownFileName(shared, loops.size())});
    }
    return suggestions;
}

QString ownFileHint(const QList<OutputJob> &jobs, const QList<OutputCollision> &collisions)
{
    for (const OutputCollision &collision : collisions) {
        const OutputJob &a = jobs.at(collision.first);
        const OutputJob &b = jobs.at(collision.second);
        // A loop number only helps when the loops differ within one directory; jobs of the same
        // loop would still get the same name.
        if (a.directory != b.directory || a.loop == b.loop)
            continue;
        // The job list carries no loop count, so the highest loop index plus one stands for it and
        // sets the digits in the example.
        qint64 loops = 0;
        for (const OutputJob &job : jobs)
            loops = std::max<qint64>(loops, job.loop + 1);
        return QStringLiteral("to give each loop its own file, put {loop} or {loop:0N} in the name, as in ") +
               ownFileName(collision.name, loops) +
               QStringLiteral(" (Generate Loops: \"each loop its own file\")");
    }
    return {};
}
