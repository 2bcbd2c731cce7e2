/*
 * Turns the callbacks of a LocalJobs into the Qt signals of a RunJob, for jobs it owns or for jobs
 * borrowed from their owner. Each constructor ends by hooking the callbacks and the destructor
 * unhooks them. Only owned jobs can be started here, as a new run when a set-up was given and as a
 * resume when not.
 */
#include "runs/runjob.h"

LocalRunJob::LocalRunJob(const LocalJobsOptions &options, const Setup &setup, const QString &folder,
                         bool resetBeforeLoop, QObject *parent)
    : RunJob(parent)
    , m_owned(std::make_unique<LocalJobs>(options))
    , m_jobs(m_owned.get())
    , m_setup(setup)
    , m_folder(folder)
    , m_reset(resetBeforeLoop)
{
    follow();
}

LocalRunJob::LocalRunJob(const LocalJobsOptions &options, const QString &folder, QObject *parent)
    : RunJob(parent)
    , m_owned(std::make_unique<LocalJobs>(options))
    , m_jobs(m_owned.get())
    , m_folder(folder)
{
    follow();
}

LocalRunJob::LocalRunJob(LocalJobs &jobs, QObject *parent)
    : RunJob(parent)
    , m_jobs(&jobs)
{
    follow();
}

LocalRunJob::~LocalRunJob()
{
    // Borrowed jobs outlive this: they must not call into it.
    m_jobs->onProgress = nullptr;
    m_jobs->onFinished = nullptr;
}

void LocalRunJob::follow()
{
    m_jobs->onProgress = [this](const LocalJobsProgress &now) { Q_EMIT progress(now); };
    // The status handed in is dropped: outcome() reads it back from the jobs, together with the
    // state and the error.
    m_jobs->onFinished = [this](int) { Q_EMIT finished(outcome()); };
}

QString LocalRunJob::start()
{
    if (!m_owned)
        return QStringLiteral("these jobs are started by their owner");
    if (m_jobs->isRunning())
        return QStringLiteral("the jobs of %1 are running").arg(m_jobs->folder());
    return m_setup ? m_jobs->startNew(*m_setup, m_folder, m_reset) : m_jobs->resume(m_folder);
}

void LocalRunJob::cancel()
{
    m_jobs->cancel();
}

bool LocalRunJob::isRunning() const
{
    return m_jobs->isRunning();
}

QString LocalRunJob::folder() const
{
    return m_jobs->folder();
}

JobsOutcome LocalRunJob::outcome() const
{
    // Cancelling outranks the exit status: a run cancelled with status 0 reads as "cancelled", not
    // as "done".
    const LocalJobsProgress now = m_jobs->progress();
    JobsOutcome outcome;
    outcome.exitStatus = m_jobs->exitStatus();
    // As the pool records the end in run.json.
    outcome.state = now.cancelling            ? QStringLiteral("cancelled")
                    : outcome.exitStatus == 0 ? QStringLiteral("done")
                                              : QStringLiteral("failed");
    outcome.error = now.error;
    return outcome;
}
