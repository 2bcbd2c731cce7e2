/*
 * Keeps the run jobs in a hash keyed by clean absolute folder, so that two spellings of one folder
 * meet the same entry. Both ways to start a run here go through begin(), which refuses a folder
 * whose job still runs, starts the new job and only then takes it over and announces it. An ended
 * job stays available to jobOf() until a new start, forget() or shutdown() lets it go.
 */
#include "runs/runsmanager.h"

#include "runs/remoterun.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

namespace {

QString cleanFolder(const QString &folder)
{
    return folder.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

} // namespace

RunsManager::RunsManager(QObject *parent)
    : QObject(parent)
{}

RunsManager::~RunsManager()
{
    shutdown();
}

RunsManager::Started RunsManager::startLocal(const LocalJobsOptions &options, const Setup &setup,
                                             const QString &folder, bool resetBeforeLoop)
{
    return begin(std::make_unique<LocalRunJob>(options, setup, folder, resetBeforeLoop), folder);
}

RunsManager::Started RunsManager::resume(const LocalJobsOptions &options, const QString &folder)
{
    if (resumesOnCluster(folder)) {
        Started handedOver;
        handedOver.onCluster = true;
        handedOver.error = clusterRerunRefusal(cleanFolder(folder));
        return handedOver;
    }
    return begin(std::make_unique<LocalRunJob>(options, folder), folder);
}

bool RunsManager::resumesOnCluster(const QString &folder)
{
    return submittedToCluster(folder);
}

RunsManager::Started RunsManager::begin(std::unique_ptr<LocalRunJob> job, const QString &folder)
{
    Started started;
    if (const RunJob *running = jobOf(folder); running && running->isRunning()) {
        started.error = QStringLiteral("%1 is being run already").arg(running->folder());
        return started;
    }
    // On an error the unique_ptr still owns the job and destroys it on return; the folder's
    // earlier entry stays as it was.
    started.error = job->start();
    if (!started.error.isEmpty())
        return started;
    // A new run's folder is known once it is made.
    const QString key = cleanFolder(job->folder());
    if (RunJob *ended = m_jobs.value(key))
        ended->deleteLater();
    // The parent takes over ownership before the unique_ptr lets go.
    job->setParent(this);
    started.job = job.release();
    m_jobs.insert(key, started.job);
    connect(started.job, &RunJob::finished, this, [this, key] { Q_EMIT runChanged(key); });
    Q_EMIT runChanged(key);
    return started;
}

RunJob *RunsManager::jobOf(const QString &folder) const
{
    return folder.isEmpty() ? nullptr : m_jobs.value(cleanFolder(folder)).data();
}

bool RunsManager::anyRunning() const
{
    for (const QPointer<RunJob> &job : m_jobs)
        if (job && job->isRunning())
            return true;
    return false;
}

void RunsManager::cancelAll()
{
    for (const QPointer<RunJob> &job : std::as_const(m_jobs))
        if (job && job->isRunning())
            job->cancel();
}

void RunsManager::shutdown()
{
    // The hash is emptied first, so whatever the deletions set off finds no half-deleted job
    // through jobOf() or anyRunning().
    const auto jobs = std::exchange(m_jobs, {});
    for (const QPointer<RunJob> &job : jobs)
        delete job.data();
}

void RunsManager::forget(const QString &folder)
{
    const auto found = m_jobs.find(cleanFolder(folder));
    // A running job is kept; an entry whose job is already gone is just erased.
    if (found == m_jobs.end() || (*found && (*found)->isRunning()))
        return;
    if (*found)
        (*found)->deleteLater();
    m_jobs.erase(found);
}
