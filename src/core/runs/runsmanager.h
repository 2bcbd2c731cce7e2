#pragma once

#include "runs/runjob.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

// Owns the run jobs of this process, at most one per run folder, so that no
// two starts of one folder here ever mix their statuses. The window and
// quenlor-batch start, rerun and cancel runs through it alike.
class RunsManager final : public QObject
{
    Q_OBJECT

public:
    explicit RunsManager(QObject *parent = nullptr);
    // Stops what still runs (see shutdown()).
    ~RunsManager() override;

    struct Started
    {
        LocalRunJob *job = nullptr; // owned by the manager; null when not started
        QString error;              // why not
        bool onCluster = false;     // the run went to a cluster: its jobs run again there
    };

    // A new run of `setup` in `folder`, or in a new folder of the runs store
    // when `folder` is empty.
    Started startLocal(const LocalJobsOptions &options, const Setup &setup, const QString &folder,
                       bool resetBeforeLoop);
    // Rerun Failed and --resume: the jobs of `folder` not done run again,
    // here for a run made here. A study submitted to a cluster is not run
    // here: `onCluster` says to hand it to the cluster side.
    Started resume(const LocalJobsOptions &options, const QString &folder);
    // Whether the jobs of `folder` run again on the cluster it went to.
    static bool resumesOnCluster(const QString &folder);

    // The job of `folder`, running or the last one that ran; null if none.
    RunJob *jobOf(const QString &folder) const;
    bool anyRunning() const;
    // The first call starts no new job; the second stops the running ones.
    void cancelAll();
    // Stops every job at once: each running Animator is told to stop and
    // waited for a bounded time, and its jobs recorded as stopped.
    void shutdown();
    // A run deleted from the store: its ended job is let go.
    void forget(const QString &folder);

Q_SIGNALS:
    // A job started or ended in `folder`; its progress comes from the job.
    void runChanged(const QString &folder);

private:
    Started begin(std::unique_ptr<LocalRunJob> job, const QString &folder);

    QHash<QString, QPointer<RunJob>> m_jobs; // by clean absolute folder
};
