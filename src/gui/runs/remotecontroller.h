#pragma once

#include "runs/remoterun.h"

#include <QList>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <optional>

class QTimer;

// A study on a cluster seen from the window: submit, then poll it (never
// more often than its profile allows), cancel or rerun what failed. Steps run
// one at a time on their programs' own signals, so none holds the window and
// the one running can be stopped at once; ssh asks for a password through
// the askpass program the environment names.
class RemoteController final : public QObject
{
    Q_OBJECT

public:
    explicit RemoteController(QObject *parent = nullptr);
    ~RemoteController() override;

    enum class Step { None, Submit, Round, Cancel, Rerun };

    // The profile a study's cluster is reached with, as the user's own
    // profiles and answers decide; none: the step is not taken (the access
    // has said why).
    using Access = std::function<std::optional<ClusterProfile>(const QString &folder)>;
    void setAccess(Access access) { m_access = std::move(access); }
    // The environment ssh is started with: where the askpass program is.
    void setEnvironment(const QProcessEnvironment &environment) { m_environment = environment; }
    bool busy() const { return m_step != Step::None; }
    Step step() const { return m_step; }
    // The run folder of the step running, once known (a new submission's
    // once written here).
    QString stepFolder() const { return m_stepFolder; }
    QString folder() const { return m_folder; }
    bool watching() const;

    // Steps asked for while another runs wait their turn.
    void submit(const Setup &setup, const SubmitRequest &request);
    // Polls `folder` until every job has ended.
    void watch(const QString &folder);
    // scancel on what is queued of `folder`'s study; `done` gets the error
    // (empty when cancelled), else a failure is signalled. The study followed
    // stays the same.
    void cancel(const QString &folder, const std::function<void(const QString &error)> &done = {});
    // Submits the jobs of `folder` not done again and follows that study.
    void rerunFailed(const QString &folder);
    // Stops following `folder`, which is about to go.
    void forget(const QString &folder);
    // Runs `step` now, or once the step running (which may still write into
    // a run's folder) has ended.
    void whenIdle(const std::function<void()> &step);
    // Kills the program of the step running; the step ends as cancelled and
    // the steps waiting follow.
    void stopStep();
    // Stops the step running and forgets every other: the window goes.
    void stopAll();

Q_SIGNALS:
    void submitted(const SubmitOutcome &outcome);
    void roundDone(const RoundOutcome &round);
    void failed(const QString &what, const QString &error);
    void stateChanged();

private:
    RemoteSession *begin(Step step, const ClusterProfile &profile, const QString &folder);
    void finish(const std::function<void()> &done);
    void pollNow();
    SshSetup sshSetup() const;

    std::optional<ClusterProfile> profileOf(const QString &folder);

    Access m_access;
    QProcessEnvironment m_environment;
    QString m_folder;
    std::optional<ClusterProfile> m_profile; // of m_folder
    int m_pollSeconds = 30;
    QTimer *m_timer = nullptr;
    Step m_step = Step::None;
    QString m_stepFolder;
    RemoteSession *m_session = nullptr; // of the step running
    QList<std::function<void()>> m_waiting;
};
