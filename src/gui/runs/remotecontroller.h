#pragma once

#include "runs/remoterun.h"

#include <QList>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <optional>

class QThread;
class QTimer;

// A study on a cluster seen from the window: submit, then poll it in the
// background (never more often than its profile allows), cancel or rerun
// what failed. Each step runs off the GUI thread, one at a time; ssh asks for
// a password through the askpass program the environment names.
class RemoteController final : public QObject
{
    Q_OBJECT

public:
    explicit RemoteController(QObject *parent = nullptr);
    ~RemoteController() override;

    // The profile a study's cluster is reached with, as the user's own
    // profiles and answers decide; none: the step is not taken (the access
    // has said why).
    using Access = std::function<std::optional<ClusterProfile>(const QString &folder)>;
    void setAccess(Access access) { m_access = std::move(access); }
    // The environment ssh is started with: where the askpass program is.
    void setEnvironment(const QProcessEnvironment &environment) { m_environment = environment; }
    bool busy() const { return m_thread != nullptr; }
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

Q_SIGNALS:
    void submitted(const SubmitOutcome &outcome);
    void roundDone(const RoundOutcome &round);
    void failed(const QString &what, const QString &error);
    void stateChanged();

private:
    void inBackground(const std::function<void()> &work, const std::function<void()> &done);
    void pollNow();
    SshSetup sshSetup() const;

    std::optional<ClusterProfile> profileOf(const QString &folder);

    Access m_access;
    QProcessEnvironment m_environment;
    QString m_folder;
    std::optional<ClusterProfile> m_profile; // of m_folder
    int m_pollSeconds = 30;
    QTimer *m_timer = nullptr;
    QThread *m_thread = nullptr;
    QList<std::function<void()>> m_waiting;
};
