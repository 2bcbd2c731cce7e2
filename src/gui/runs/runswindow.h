#pragma once

#include <QFutureWatcher>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "runs/jobs.h"

#include <functional>

class Prompts;
class QLabel;
class QLineEdit;
class QPushButton;
class QFileSystemWatcher;
class QTableView;
class QTableWidget;
class RunsModel;
class QTimer;
struct LocalJobsProgress;

// The runs store as a table, newest first, with the jobs of the selected run.
// What the buttons do is the main window's; this only shows and asks.
class RunsWindow final : public QWidget
{
    Q_OBJECT

public:
    using PromptsSource = std::function<Prompts &()>;
    struct Actions
    {
        std::function<void(const QString &folder)> openSetup;
        std::function<void(const QString &folder)> showResults;
        std::function<void(const QString &folder)> rerunFailed;
        std::function<void()> cancelJobs;
        // Cancels what is queued of a study on a cluster; `done` gets the
        // error, empty when cancelled.
        std::function<void(const QString &folder, const std::function<void(const QString &error)> &done)>
            cancelClusterStudy;
        // The run is about to be deleted: nothing may follow it any more;
        // `then` runs once nothing writes into it.
        std::function<void(const QString &folder, const std::function<void()> &then)> releaseRun;
        // The folder of the jobs running in this window, if any, and those
        // of its jobs that have yet to start.
        std::function<QString()> activeFolder;
        std::function<QSet<int>()> waitingJobs;
        // Per loop of the run's set-up, the values that set it apart from
        // the other loops ("zoo=1.2, sta=3"); empty when it cannot be read.
        std::function<QStringList(const QString &folder)> loopValues;
    };

    RunsWindow(const QString &storeDir, PromptsSource prompts, Actions actions, QWidget *parent = nullptr);

    // Reads the store again in the background, keeping the selected run
    // selected; a hidden window reads it once shown.
    void refresh();
    // Reads the run of `folder` again, or the store when it does not list it.
    void runChanged(const QString &folder);
    // The running jobs' progress, or an empty text once they ended.
    void setProgress(const QString &text);
    // The counts of the run whose jobs run in this window, as its progress
    // has them, and its job list read again in the background.
    void followRun(const QString &folder, const LocalJobsProgress &progress);
    bool selectRun(const QString &folder);
    QString selectedFolder() const;

    QTableView *runsTable() const { return m_runs; }
    RunsModel *runsModel() const { return m_model; }
    QTableWidget *jobsTable() const { return m_jobs; }
    QLineEdit *filterBox() const { return m_filter; }

    // The widest the log viewer goes back from a log's end.
    static constexpr qint64 logTail = qint64(1) << 20;

public Q_SLOTS:
    int refreshRuns();
    int openSetup();
    int showResults();
    int showLog();
    int rerunFailed();
    int deleteRun();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The store's list has come: selection, filter and buttons follow it.
    void listed();
    void applyFilter();
    void showJobs();
    void fillJobs(const QString &folder, const JobsRead &read);
    // Follows the store's folder and the selected run's statuses as they change.
    void watchStore();
    // The selected run's jobs read again in the background.
    void readJobsLater();
    void updateButtons();
    void removeRun(const QString &folder);
    void warn(const QString &title, const QString &text);

    QString m_storeDir;
    PromptsSource m_prompts;
    Actions m_actions;
    QLineEdit *m_filter = nullptr;
    RunsModel *m_model = nullptr;
    QTableView *m_runs = nullptr;
    QTableWidget *m_jobs = nullptr;
    QLabel *m_progress = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_openSetup = nullptr;
    QPushButton *m_results = nullptr;
    QPushButton *m_log = nullptr;
    QPushButton *m_rerun = nullptr;
    bool m_nothingToRerun = false; // the selected run's jobs are all done
    QPushButton *m_delete = nullptr;
    QPushButton *m_refresh = nullptr;
    QFileSystemWatcher *m_storeWatcher = nullptr;
    QTimer *m_storeChanged = nullptr;
    QTimer *m_statusChanged = nullptr;
    bool m_readAgain = false;
    bool m_stale = true; // the store changed while the window was hidden
    QString m_keep;      // the run selected before the list was replaced
    QFutureWatcher<JobsRead> m_jobsRead;
    QString m_jobsReadFolder;
    QString m_jobsShown;                      // the run whose jobs the table holds
    QHash<QString, QStringList> m_loopValues; // by run folder
};
