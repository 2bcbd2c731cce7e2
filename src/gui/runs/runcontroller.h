#pragma once

#include "runs/runengine.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <atomic>

class QAction;
class QThread;
class QWidget;

// What a run keeps from the user while it goes: the window names it in one
// place, the controller locks what is enabled at the start and gives back
// only that.
struct RunLocks
{
    QList<QWidget *> widgets;
    QList<QAction *> actions;
};

// One run of the engine at a time, on a thread of its own, so the window
// keeps painting and hears Cancel. Progress and the end arrive as signals on
// the controller's thread.
class RunController final : public QObject
{
    Q_OBJECT

public:
    explicit RunController(QObject *parent = nullptr);
    // Cancels a run that still goes and waits for it to stop.
    ~RunController() override;

    bool running() const { return m_thread != nullptr; }
    // False when a run goes already; `locks` are applied until it ends.
    bool start(const RunPlan &plan, RunOptions options, const RunLocks &locks);
    // The run stops after the line it is writing; nothing without a run.
    void cancel();

Q_SIGNALS:
    void started();
    void progress(qint64 done, qint64 total);
    // Locks are given back before this is told.
    void finished(const RunResult &result);

private:
    void unlock();

    QThread *m_thread = nullptr;
    RunResult m_result;
    std::atomic_bool m_cancel{false};
    QList<QPointer<QWidget>> m_lockedWidgets;
    QList<QPointer<QAction>> m_lockedActions;
};
