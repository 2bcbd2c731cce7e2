/*
 * Runs the engine on a worker thread while the named widgets and actions are disabled, and hands
 * progress and the result back through the event loop. The thread pointer doubles as the running
 * flag: set in start(), cleared in the handler of the thread's end, which then unlocks and tells
 * the result. Cancelling only raises an atomic flag that the engine gets by pointer.
 */
#include "runs/runcontroller.h"

#include <QAction>
#include <QCoreApplication>
#include <QThread>
#include <QWidget>

RunController::RunController(QObject *parent)
    : QObject(parent)
{}

RunController::~RunController()
{
    if (!m_thread)
        return;
    // The worker writes into members of this object, so it must have ended before they go.
    m_cancel = true;
    m_thread->wait();
    delete m_thread;
}

bool RunController::start(const RunPlan &plan, RunOptions options, const RunLocks &locks)
{
    if (m_thread)
        return false;
    // Reset before the thread starts, or the flag left by an earlier cancel would stop this run
    // too.
    m_cancel = false;
    options.cancel = &m_cancel;
    for (QWidget *widget : locks.widgets)
        if (widget && widget->isEnabled()) {
            m_lockedWidgets.append(widget);
            widget->setEnabled(false);
        }
    for (QAction *action : locks.actions)
        if (action && action->isEnabled()) {
            m_lockedActions.append(action);
            action->setEnabled(false);
        }
    // The engine blocks on Animator's barriers and its start; its progress
    // comes back through the event queue.
    const RunProgress told = [this](qint64 done, qint64 total) {
        QMetaObject::invokeMethod(
            this, [this, done, total] { Q_EMIT progress(done, total); }, Qt::QueuedConnection);
    };
    m_thread = QThread::create([this, plan, options, told] { m_result = runSession(plan, options, told); });
    connect(m_thread, &QThread::finished, this, [this] {
        m_thread->wait();
        // Cleared before the end is told, so running() is already false in the slots of
        // finished().
        delete std::exchange(m_thread, nullptr);
        // Progress posted by the thread is told before the end.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        unlock();
        Q_EMIT finished(m_result);
    });
    Q_EMIT started();
    m_thread->start();
    return true;
}

void RunController::cancel()
{
    if (m_thread)
        m_cancel = true;
}

void RunController::unlock()
{
    for (const QPointer<QWidget> &widget : std::as_const(m_lockedWidgets))
        if (widget)
            widget->setEnabled(true);
    for (const QPointer<QAction> &action : std::as_const(m_lockedActions))
        if (action)
            action->setEnabled(true);
    m_lockedWidgets.clear();
    m_lockedActions.clear();
}
