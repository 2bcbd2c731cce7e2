#pragma once

#include "runs/localjobs.h"
#include "setup.h"

#include <QObject>
#include <QString>

#include <memory>

// How a start of a run ended.
struct JobsOutcome
{
    int exitStatus = 1; // 0 only when every job of the folder is done with status 0
    QString state;      // "done", "failed" or "cancelled", as the run's record says
    QString error;      // the first file that could not be written, or a seat not to be had
};

// One start of the jobs of a run folder. start() says at once why it cannot
// start; once started, finished() comes exactly once, from the event loop.
class RunJob : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Why the jobs could not start; empty once they run.
    virtual QString start() = 0;
    // The first call starts no new job; the second stops the running ones.
    virtual void cancel() = 0;
    virtual bool isRunning() const = 0;
    // Empty until start() has chosen or made it.
    virtual QString folder() const = 0;

Q_SIGNALS:
    void progress(const LocalJobsProgress &progress);
    void finished(const JobsOutcome &outcome);
};

// The jobs of a run folder on this machine's Animator seats.
class LocalRunJob final : public RunJob
{
    Q_OBJECT

public:
    // A new run of `setup` in `folder`, or in a new folder of the runs store
    // when `folder` is empty.
    LocalRunJob(const LocalJobsOptions &options, const Setup &setup, const QString &folder,
                bool resetBeforeLoop, QObject *parent = nullptr);
    // The jobs of `folder` not done (the failed ones too, unless the options
    // say otherwise), recorded as a rerun.
    LocalRunJob(const LocalJobsOptions &options, const QString &folder, QObject *parent = nullptr);
    // Follows `jobs`, started by their owner, who keeps them past this.
    explicit LocalRunJob(LocalJobs &jobs, QObject *parent = nullptr);
    ~LocalRunJob() override;

    QString start() override;
    void cancel() override;
    bool isRunning() const override;
    QString folder() const override;

    LocalJobs &jobs() const { return *m_jobs; }
    JobsOutcome outcome() const;

private:
    void follow();

    std::unique_ptr<LocalJobs> m_owned;
    LocalJobs *m_jobs = nullptr;
    std::optional<Setup> m_setup; // none: a resume
    QString m_folder;
    bool m_reset = false;
};
