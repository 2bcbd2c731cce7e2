#include "runs/remotecontroller.h"

#include <QThread>
#include <QTimer>

#include <memory>

RemoteController::RemoteController(QObject *parent)
    : QObject(parent)
    , m_environment(QProcessEnvironment::systemEnvironment())
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &RemoteController::pollNow);
}

RemoteController::~RemoteController()
{
    // Every step ends by its own time limit; the thread must not outlive us.
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

bool RemoteController::watching() const
{
    return m_timer->isActive() || (m_thread && !m_folder.isEmpty());
}

SshSetup RemoteController::sshSetup() const
{
    SshSetup setup;
    setup.controlDir = sshControlDir();
    return setup;
}

void RemoteController::inBackground(const std::function<void()> &work, const std::function<void()> &done)
{
    m_thread = QThread::create(work);
    connect(m_thread, &QThread::finished, this, [this, done] {
        m_thread->deleteLater();
        m_thread = nullptr;
        done();
        // A step that starts no thread lets the next one go at once.
        while (!busy() && !m_waiting.isEmpty())
            m_waiting.takeFirst()();
        Q_EMIT stateChanged();
    });
    m_thread->start();
    Q_EMIT stateChanged();
}

std::optional<ClusterProfile> RemoteController::profileOf(const QString &folder)
{
    if (folder == m_folder && m_profile)
        return m_profile;
    if (!m_access)
        return std::nullopt;
    return m_access(folder);
}

void RemoteController::whenIdle(const std::function<void()> &step)
{
    if (busy())
        m_waiting.append(step);
    else
        step();
}

void RemoteController::submit(const Setup &setup, const SubmitRequest &request)
{
    if (busy()) {
        whenIdle([=, this] { submit(setup, request); });
        return;
    }
    m_timer->stop();
    auto outcome = std::make_shared<SubmitOutcome>();
    const SshSetup ssh = sshSetup();
    const QProcessEnvironment environment = m_environment;
    inBackground([=] { *outcome = submitStudy(setup, request, ssh, environment); },
                 [this, outcome, request] {
                     Q_EMIT submitted(*outcome);
                     if (!outcome->folder.isEmpty()) {
                         // The user's own profile, just chosen.
                         m_folder = outcome->folder;
                         m_profile = request.profile;
                         watch(outcome->folder);
                     }
                 });
}

void RemoteController::watch(const QString &folder)
{
    const std::optional<ClusterProfile> profile = profileOf(folder);
    m_timer->stop();
    if (!profile)
        return;
    m_folder = folder;
    m_profile = profile;
    m_pollSeconds = profile->pollSeconds;
    if (!busy())
        pollNow();
}

void RemoteController::pollNow()
{
    if (m_folder.isEmpty())
        return;
    if (busy()) {
        m_timer->start(1000);
        return;
    }
    if (!m_profile)
        return;
    auto round = std::make_shared<RoundOutcome>();
    const QString folder = m_folder;
    const ClusterProfile profile = *m_profile;
    const SshSetup ssh = sshSetup();
    const QProcessEnvironment environment = m_environment;
    inBackground([=] { *round = fetchRound(folder, profile, ssh, environment); },
                 [this, round, folder] {
                     // The study went while the round ran.
                     if (folder != m_folder)
                         return;
                     Q_EMIT roundDone(*round);
                     if (!round->error.isEmpty())
                         Q_EMIT failed(QStringLiteral("Watch Cluster Study"), round->error);
                     else if (!round->finished())
                         m_timer->start(std::max(minimumPollSeconds, m_pollSeconds) * 1000);
                 });
}

void RemoteController::cancel(const QString &folder, const std::function<void(const QString &error)> &done)
{
    if (folder.isEmpty())
        return;
    if (busy()) {
        whenIdle([=, this] { cancel(folder, done); });
        return;
    }
    const std::optional<ClusterProfile> profile = profileOf(folder);
    if (!profile) {
        if (done)
            done(QStringLiteral("the cluster of %1 is not reached without a profile of yours").arg(folder));
        return;
    }
    auto error = std::make_shared<std::optional<QString>>();
    const SshSetup ssh = sshSetup();
    const QProcessEnvironment environment = m_environment;
    inBackground([=] { *error = cancelStudy(folder, *profile, ssh, environment); },
                 [this, error, done, folder] {
                     if (done)
                         done(error->value_or(QString()));
                     else if (*error)
                         Q_EMIT failed(QStringLiteral("Cancel Cluster Study"), **error);
                     // What the queue holds now shows at once.
                     if (folder == m_folder)
                         m_timer->start(0);
                 });
}

void RemoteController::rerunFailed(const QString &folder)
{
    if (folder.isEmpty())
        return;
    if (busy()) {
        whenIdle([=, this] { rerunFailed(folder); });
        return;
    }
    const std::optional<ClusterProfile> profile = profileOf(folder);
    if (!profile)
        return;
    m_folder = folder;
    m_profile = profile;
    m_timer->stop();
    auto outcome = std::make_shared<SubmitOutcome>();
    const SshSetup ssh = sshSetup();
    const QProcessEnvironment environment = m_environment;
    inBackground([=] { *outcome = resubmitStudy(folder, *profile, ssh, environment); },
                 [this, outcome, folder] {
                     Q_EMIT submitted(*outcome);
                     if (folder == m_folder)
                         watch(folder);
                 });
}

void RemoteController::forget(const QString &folder)
{
    if (folder.isEmpty() || folder != m_folder)
        return;
    m_folder.clear();
    m_profile.reset();
    m_timer->stop();
    Q_EMIT stateChanged();
}
