/*
 * Fills a table of runs from reads done on worker threads. Each read takes the next number and
 * each row keeps the number of the read it came from, so a late result cannot replace a newer one.
 * A whole read replaces the list, a read of one run replaces its row in place, and counts can be
 * written in between without touching a row's number. The results are applied on the model's own
 * thread, so the rows need no lock.
 */
#include "runs/runsmodel.h"

#include "runs/remoterun.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Text that does not parse as an ISO date is shown as it stands rather than as an empty cell.
QString shownTime(const QString &utc)
{
    const QDateTime time = QDateTime::fromString(utc, Qt::ISODate);
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : utc;
}

// Hours are not folded into days: 93784 seconds give 26:03:04. A negative count leaves the cell
// empty.
QString shownDuration(qint64 seconds)
{
    if (seconds < 0)
        return QString();
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// A study on a cluster takes no seats here: it is named where it ran instead.
QString seatsText(const RunInfo &info)
{
    return clusterOfRun(info).isEmpty() ? QString::number(runSeats(info)) : QString();
}

// Without a cluster the host of the last rerun counts, or that of the first start when there was
// no rerun.
QString ranOnText(const RunInfo &info)
{
    const QString cluster = clusterOfRun(info);
    if (!cluster.isEmpty())
        return QStringLiteral("cluster %1").arg(cluster);
    return info.reruns.isEmpty() ? info.first.host : info.reruns.constLast().host;
}

// A run with an error still gets a row: its folder name under Started, the error under Session and
// nothing in the other columns.
QString cellText(const RunEntry &run, int column)
{
    if (!run.error.isEmpty()) {
        if (column == RunsModel::Started)
            return QFileInfo(run.folder).fileName();
        return column == RunsModel::Session ? run.error : QString();
    }
    switch (column) {
    case RunsModel::Started:
        return shownTime(run.info.first.started);
    case RunsModel::Session:
        return run.info.sessionName;
    case RunsModel::Jobs:
        return QString::number(run.counts.jobs);
    case RunsModel::Done:
        return QString::number(run.counts.done);
    case RunsModel::Failed:
        return QString::number(run.counts.failed);
    case RunsModel::NotRun:
        // Running jobs have no column of their own, so they are added here: 3 not run and 2
        // running show 5.
        return QString::number(run.counts.notRun + run.counts.running);
    case RunsModel::Duration:
        return shownDuration(runDurationSeconds(run.info));
    case RunsModel::Seats:
        return seatsText(run.info);
    case RunsModel::RanOn:
        return ranOnText(run.info);
    default:
        return {};
    }
}

} // namespace

RunsModel::RunsModel(const QString &storeDir, QObject *parent)
    : QAbstractTableModel(parent)
    , m_storeDir(storeDir)
{}

int RunsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int RunsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RunsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.parent().isValid() || index.row() >= m_rows.size() ||
        index.column() >= ColumnCount)
        return {};
    const RunEntry &run = m_rows.at(index.row()).run;
    switch (role) {
    case Qt::DisplayRole:
        return cellText(run, index.column());
    case Qt::ToolTipRole:
        return index.column() == Started ? QVariant(run.folder) : QVariant();
    case FolderRole:
        return run.folder;
    default:
        return {};
    }
}

QVariant RunsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const QStringList titles = {
        QStringLiteral("Started"),  QStringLiteral("Session"), QStringLiteral("Jobs"),
        QStringLiteral("Done"),     QStringLiteral("Failed"),  QStringLiteral("Not Run"),
        QStringLiteral("Duration"), QStringLiteral("Seats"),   QStringLiteral("Ran On")};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    return titles.at(section);
}

void RunsModel::reload()
{
    const quint64 read = ++m_reads;
    m_lastList = read;
    // Counted down before the rows are set, so a slot on reloaded() finds isLoading() false unless
    // another read is under way.
    ++m_pending;
    auto *watcher = new QFutureWatcher<QList<RunEntry>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, read] {
        --m_pending;
        watcher->deleteLater();
        if (read == m_lastList && !watcher->isCanceled())
            setRuns(watcher->result(), read);
    });
    watcher->setFuture(QtConcurrent::run(listRuns, m_storeDir));
}

void RunsModel::reloadRun(const QString &folder)
{
    const QString wanted = QDir::cleanPath(folder);
    // A run new to the list takes its place by the order of the whole store.
    if (rowOf(wanted) < 0) {
        reload();
        return;
    }
    // A read of one run takes a number too but leaves m_lastList alone, so a whole read under way
    // is still applied when it ends.
    const quint64 read = ++m_reads;
    ++m_pending;
    auto *watcher = new QFutureWatcher<RunEntry>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, read] {
        --m_pending;
        watcher->deleteLater();
        if (!watcher->isCanceled())
            setRun(watcher->result(), read);
    });
    watcher->setFuture(QtConcurrent::run(readRunEntry, wanted));
}

void RunsModel::setRuns(const QList<RunEntry> &runs, quint64 read)
{
    // Rows read after this listing was asked for are newer and keep their content: with the
    // listing as read 5, a row of read 6 stays as it is. The listing still decides which runs are
    // there and in what order.
    QHash<QString, Row> newer;
    for (const Row &row : std::as_const(m_rows))
        if (row.read > read)
            newer.insert(row.run.folder, row);
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(runs.size());
    for (const RunEntry &run : runs)
        m_rows.append(newer.value(run.folder, Row{run, read}));
    endResetModel();
    Q_EMIT reloaded();
}

// A run that left the list during the read is dropped, and so is a result older than the row.
void RunsModel::setRun(const RunEntry &run, quint64 read)
{
    const int row = rowOf(run.folder);
    if (row < 0 || m_rows.at(row).read > read)
        return;
    m_rows[row] = Row{run, read};
    Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

// The row keeps its read number, so the next result read for it replaces these figures. Callers
// count running jobs within notRun, hence the zero for running.
void RunsModel::setCounts(const QString &folder, int done, int failed, int notRun)
{
    const int row = rowOf(folder);
    if (row < 0 || !m_rows.at(row).run.error.isEmpty())
        return;
    RunCounts &counts = m_rows[row].run.counts;
    counts.done = done;
    counts.failed = failed;
    counts.running = 0;
    counts.notRun = notRun;
    // Done, Failed and NotRun are neighbours in Column, so one range covers the changed cells.
    Q_EMIT dataChanged(index(row, Done), index(row, NotRun));
}

// Only the folder asked for is cleaned; rows are compared as they are. The -1 for no match can go
// straight into folderAt() or runAt(), which check the range.
int RunsModel::rowOf(const QString &folder) const
{
    const QString wanted = QDir::cleanPath(folder);
    for (qsizetype row = 0; row < m_rows.size(); ++row)
        if (m_rows.at(row).run.folder == wanted)
            return int(row);
    return -1;
}

QString RunsModel::folderAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).run.folder : QString();
}

// The pointer leads into m_rows and must not be kept past the next change of the rows.
const RunEntry *RunsModel::runAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? &m_rows.at(row).run : nullptr;
}
