#pragma once

#include "remoterun.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QString>

#include <functional>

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

    // The environment ssh is started with: where the askpass program is.
    void setEnvironment(const QProcessEnvironment &environment) { m_environment = environment; }
    bool busy() const { return m_thread != nullptr; }
    QString folder() const { return m_folder; }
    bool watching() const;

    void submit(const Setup &setup, const SubmitRequest &request);
    // Polls `folder` until every job has ended.
    void watch(const QString &folder);
    void cancel();
    void rerunFailed();

Q_SIGNALS:
    void submitted(const SubmitOutcome &outcome);
    void roundDone(const RoundOutcome &round);
    void failed(const QString &what, const QString &error);
    void stateChanged();

private:
    void inBackground(const std::function<void()> &work, const std::function<void()> &done);
    void pollNow();
    SshSetup sshSetup() const;

    QProcessEnvironment m_environment;
    QString m_folder;
    int m_pollSeconds = 30;
    QTimer *m_timer = nullptr;
    QThread *m_thread = nullptr;
};
