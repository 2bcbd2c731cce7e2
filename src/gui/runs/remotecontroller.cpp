/*
 * Runs the steps of a cluster study (submission, poll round, cancel, rerun) one at a time, each
 * with its own RemoteSession. A step opens with begin(), and its callback closes it with finish(),
 * which drops the session, runs the step's own ending and then starts what waited. While a step
 * runs, other requests queue in m_waiting, but a poll tries again a second later. m_folder and
 * m_profile hold the study being watched, m_stepFolder the one the running step works on.
 */
#include "runs/remotecontroller.h"

#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

RemoteController::RemoteController(QObject *parent)
    : QObject(parent)
    , m_environment(QProcessEnvironment::systemEnvironment())
    , m_timer(new QTimer(this))
{
    installClusterRunParts();
    // One shot: a round sets the timer again only when it has ended, so slow rounds do not pile
    // up.
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &RemoteController::pollNow);
}

// The session of a step still running goes with us: its program is killed,
// never waited for.
RemoteController::~RemoteController() = default;

bool RemoteController::watching() const
{
    return m_timer->isActive() || (busy() && !m_folder.isEmpty());
}

SshSetup RemoteController::sshSetup() const
{
    SshSetup setup;
    setup.controlDir = sshControlDir();
    return setup;
}

RemoteSession *RemoteController::begin(Step step, const ClusterProfile &profile, const QString &folder)
{
    m_step = step;
    m_stepFolder = folder;
    m_session = new RemoteSession(profile, sshSetup(), m_environment, this);
    Q_EMIT stateChanged();
    return m_session;
}

void RemoteController::finish(const std::function<void()> &done)
{
    // The step is cleared before done(), which may begin the next one: a submission's ending calls
    // watch(), which polls at once. Clearing afterwards would lose that new step's session.
    m_step = Step::None;
    m_stepFolder.clear();
    if (m_session)
        m_session->deleteLater();
    m_session = nullptr;
    done();
    // A step that runs no program lets the next one go at once.
    while (!busy() && !m_waiting.isEmpty())
        m_waiting.takeFirst()();
    Q_EMIT stateChanged();
}

void RemoteController::stopStep()
{
    if (m_session)
        m_session->cancel();
}

void RemoteController::stopAll()
{
    // Emptied first, so that finish() of the step stopped below finds nothing left to start.
    m_waiting.clear();
    m_timer->stop();
    // The step's own end is not waited for, so the run says now how it ended.
    if (m_step == Step::Submit && m_session && !m_session->cancelled() && !m_stepFolder.isEmpty())
        recordFailure(m_stepFolder, QStringLiteral("the submission was stopped when the window closed"));
    stopStep();
}

std::optional<ClusterProfile> RemoteController::profileOf(const QString &folder)
{
    // The watched study keeps its profile, so m_access is not asked for it again.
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
        // Captured by value, as the caller's references may be gone by the time the queue gets
        // here. The call then starts over from the busy() check.
        whenIdle([=, this] { submit(setup, request); });
        return;
    }
    m_timer->stop();
    RemoteSession *session = begin(Step::Submit, request.profile, request.folder);
    // The split is written off the GUI thread; a stop meanwhile ends the
    // submission before anything is sent.
    auto *prepared = new QFutureWatcher<PreparedSubmission>(session);
    // The watcher and this connection belong to the session: if it is deleted while the split is
    // being written, the result is dropped.
    connect(prepared, &QFutureWatcherBase::finished, session, [this, session, prepared, request] {
        const PreparedSubmission written = prepared->result();
        // From here stopAll() records a stopped submission in the folder the split was written to.
        m_stepFolder = written.outcome.folder;
        startSubmission(*session, written, [this, request](const SubmitOutcome &outcome) {
            finish([this, outcome, request] {
                Q_EMIT submitted(outcome);
                if (!outcome.folder.isEmpty() && !outcome.cancelled) {
                    // The user's own profile, just chosen.
                    m_folder = outcome.folder;
                    // With both set, profileOf() inside watch() returns this profile without
                    // asking m_access.
                    m_profile = request.profile;
                    watch(outcome.folder);
                }
            });
        });
    });
    prepared->setFuture(QtConcurrent::run([setup, request] { return prepareSubmission(setup, request); }));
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
    // Kept to compare when the round ends, as watch() or forget() may have changed m_folder by
    // then.
    const QString folder = m_folder;
    RemoteSession *session = begin(Step::Round, *m_profile, folder);
    startRound(*session, folder, [this, folder](const RoundOutcome &round) {
        finish([this, round, folder] {
            // The study went while the round ran, or the round was stopped.
            if (folder != m_folder || round.cancelled)
                return;
            Q_EMIT roundDone(round);
            // After an error or a finished study no timer is set, so polling rests until something
            // starts it again. Otherwise the profile's interval counts, raised to the minimum if
            // shorter: 60 s, when allowed, gives 60000 ms.
            if (!round.error.isEmpty())
                Q_EMIT failed(QStringLiteral("Watch Cluster Study"), round.error);
            else if (!round.finished())
                m_timer->start(std::max(minimumPollSeconds, m_pollSeconds) * 1000);
        });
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
    RemoteSession *session = begin(Step::Cancel, *profile, folder);
    startCancel(*session, folder, [this, done, folder](const CancelOutcome &outcome) {
        finish([this, outcome, done, folder] {
            // A given done gets the error text, empty on success, and failed() stays silent;
            // without done, only a failure is reported.
            if (done)
                done(outcome.error);
            else if (!outcome.error.isEmpty())
                Q_EMIT failed(QStringLiteral("Cancel Cluster Study"), outcome.error);
            // What the queue holds now shows at once.
            if (folder == m_folder)
                m_timer->start(0);
        });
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
    // The rerun study becomes the watched one, whatever was watched before. If it is forgotten or
    // replaced meanwhile, the check at the end keeps it from being watched again.
    m_folder = folder;
    m_profile = profile;
    m_timer->stop();
    RemoteSession *session = begin(Step::Rerun, *profile, folder);
    startResubmit(*session, folder, [this, folder](const SubmitOutcome &outcome) {
        finish([this, outcome, folder] {
            Q_EMIT submitted(outcome);
            if (folder == m_folder)
                watch(folder);
        });
    });
}

// A round under way is not stopped here; pollNow() finds at its end that m_folder has changed and
// drops the outcome.
void RemoteController::forget(const QString &folder)
{
    if (folder.isEmpty() || folder != m_folder)
        return;
    m_folder.clear();
    m_profile.reset();
    m_timer->stop();
    Q_EMIT stateChanged();
}
