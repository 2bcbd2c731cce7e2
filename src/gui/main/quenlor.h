#pragma once

#include "dialogs/prompts.h"
#include "files/recentstore.h"
#include "platform/mappeddrives.h"
#include "platform/userenvironment.h"
#include "results/responses.h"
#include "runs/remote.h"
#include "runs/runsmanager.h"
#include "session/commandsettings.h"
#include "session/session.h"

#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class Quenlor;
}
class QAction;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QIODevice;
class QKeyEvent;
class QMenu;
class QPushButton;
class QShortcut;
class QUndoStack;
class LooperTable;
struct RunLocks;
struct RunPlan;
struct RunResult;
class RunController;
struct Setup;
class RemoteController;
class ResultsWindow;
class RunsWindow;
class LocalJobs;
class LocalRunJob;
struct LocalJobsOptions;
struct LocalJobsProgress;
class showSessionFile;
struct OptimiseSettings;
struct OptimiseRound;
enum class OptimiseFrom;

class Quenlor final : public QMainWindow
{
    Q_OBJECT

public:
    explicit Quenlor(QWidget *parent = nullptr);
    ~Quenlor() override;

    // Tests answer the program's questions through their own Prompts.
    void setPrompts(std::unique_ptr<Prompts> prompts);
    Prompts &prompts() { return *m_prompts; }
    // Tests read what goes to Animator here instead of on standard output.
    void setCommandOutput(QIODevice *device) { m_commandOutput = device; }

    // The first command-line argument: a session file or a GUI state file.
    void openFromCommandLine(const QStringList &arguments);
    // The same once the window has been shown and painted, so a large file
    // never keeps the window from appearing. At once when it is not shown.
    void openWhenShown(const QStringList &arguments);
    void loadSessionFile(const QString &path);
    // False when the file could not be used; nothing in the window changed then.
    bool loadGUISettings(const QString &path);
    void parseSessionFile(const QStringList &source, int mode);
    QString windowTitleText() const;
    // Stored loops (each a list of row texts) into the Looper Table.
    void fillLoops(const QList<QStringList> &loops);

    const Session &session() const { return m_session; }
    const QList<Response> &responses() const { return m_responses; }
    const CommandSettings &commandSettings() const { return m_settings; }
    // Line keys of the table's rows; empty while the rows hold no values.
    QStringList rowKeys() const;
    const QString &sessionFilePath() const { return m_sessionFilePath; }
    const QString &lastDirectory() const { return m_lastDir; }
    const UserEnvironment &user() const { return m_user; }
    bool hostedMode() const { return m_user.hosted; }
    // Drive tables exist only on Windows; tests bring their own.
    void setMappedDrives(const MappedDrives &drives) { m_drives = drives; }
    void setCurveToggleSuppressed(bool suppressed) { m_suppressCurveToggle = suppressed; }
    bool curveToggleSuppressed() const { return m_suppressCurveToggle; }
    // Every change to the table's values and loops; cleanChanged() tells
    // whether the table is as it was after the last parse.
    QUndoStack *undoStack() const { return m_undoStack; }

    // Whether the set-up changed since it was loaded, opened or saved.
    bool isModified() const;
    bool runInProgress() const;
    // The Runs window, made on first use.
    RunsWindow *runsWindow();
    // The pool of the jobs this window started last; null when none.
    LocalJobs *localJobs() const;
    // Stops a run after the line it is writing; nothing without a run.
    void cancelRun();

Q_SIGNALS:
    // A run started by runSessionFile() ended and the window shows how it went.
    void runDone();

protected:
    void closeEvent(QCloseEvent *event) override;
    // Escape that nothing else took (an open editor, a menu) cancels Run Jobs.
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

public Q_SLOTS:
    // quenlor_run.cpp: runs, the executable box, Clear Animator.
    int animClear();
    int BrowseAnimator(const QString &selection);
    int runSessionFile();
    // quenlor_session.cpp: opening a session file and building the Looper Table.
    int browseSessionFile();
    int updateVariableGUI();
    // quenlor_directories.cpp: the run directory list.
    int directoryCollect();
    int directoryRemove();
    // quenlor_state.cpp: GUI state files and Clear GUI.
    int guiClear();
    int openGUISettings();
    int saveGUISettings();
    // quenlor_viewer.cpp: the session viewer and Save Session File.
    int saveSessionFile();
    int triggerShowSesFile();
    // quenlor_recent.cpp: the recent-files entries of the File menu.
    int triggerRecentFile(QAction *action);
    // quenlor_table.cpp: the Looper Table's loops, rows and value pickers.
    int toogleCurveData(bool st);
    int VVTableContextMenu(const QPoint &pnt);
    int VVTMenuClicked(int kind);
    int VVTAddColumn();
    int VVTRemColumn();
    int VVTLeftColumn();
    int VVTRightColumn();
    int VVTChooseRows();
    // quenlor_cluster.cpp: Export Cluster Jobs.
    int exportClusterJobs();
    // quenlor_edit.cpp: the table as a spreadsheet and studies.
    int copyCells();
    int pasteCells();
    int clearCells();
    int fillRight();
    int generateLoops();

    // quenlor_results.cpp: the Results window.
    int showResults();
    // quenlor_responses.cpp: the numbers each job writes.
    int editResponses();
    // quenlor_jobs.cpp: Run Jobs, the Runs window and their settings.
    int runJobs();
    int showRuns();
    int runJobsSettings();
    // quenlor_desktop.cpp: the Help menu.
    int showAbout();
    int showManual();
    // quenlor_remote.cpp: cluster profiles and studies on a cluster.
    int editClusters();
    int submitToCluster();
    int cancelClusterStudy();
    int rerunFailedOnCluster();
    // quenlor_optimise.cpp: the next loops proposed from a run's numbers.
    int optimise();

private:
    // The user's own profile for a study's cluster, or what its record names
    // once the user has agreed to it; none: refused, and said why.
    std::optional<ClusterProfile> clusterProfileOf(const QString &folder);
    void connectForm();
    // Mnemonics, File > Quit and the Help menu.
    void buildDesktopMenus();
    // The README beside the program or under its installation; empty when not found.
    QString manualPath() const;
    // The window's size and the splitter, kept in the settings folder between starts.
    void restoreWindowLayout();
    // When the window grows, the Looper Table's side of the splitter takes the room.
    void giveTableTheExtraWidth();
    void saveWindowLayout();
    void setModified(bool modified);
    void refreshTitle();
    // Watches the table, the directories and the options for the modified flag.
    void watchForChanges();
    // True when the user may go on: nothing unsaved, saved, or discarded.
    bool maybeKeepChanges();
    // Save GUI; true once a state file was written.
    bool saveGuiState();
    // The Cancel button and Escape, and the window locked while a run goes.
    void buildRunControls();
    // What a run locks, in one place.
    RunLocks runLocks() const;
    void runStarted();
    void runProgressed(qint64 done, qint64 total);
    void runEnded(const RunResult &result);
    void showStatus(const QString &text);
    // A file the user opened, by its kind, as the File menu would.
    bool openFile(const QString &path);
    // The undo stack, the Looper Table's controller and its actions in the menus.
    void setUpEditing();
    // After a parse or Clear GUI nothing before can be undone.
    void startFreshHistory();
    void applyInitialEnabling();
    void readCommandSettings();
    QString expandIfWanted(const QString &path) const;
    // Hook for what must follow every parse (the session viewer's lines).
    void onSessionParsed();
    void clearSessionViewer();
    void createSessionViewer();
    // The one row builder of the run directory list.
    void appendDirectoryRow(const QString &absolutePath);
    // Directories of the list, top to bottom: path cell + "/" + name cell.
    QStringList runDirectories() const;
    void readRecentStore();
    void addRecentFile(const QString &path);
    // Runs and the recent-files store.
    void writeRecentStore();
    void addRecentAction(const QString &path);
    void enableRun(bool enabled);
    QIODevice &commandOutput();
    // Jobs of the run that would overwrite each other's files: whether to run
    // anyway, asked under the title of the command that runs them.
    bool confirmOverwrites(const RunPlan &plan, const QString &title);
    void addResultsAction();
    // Responses... at the end of the Edit menu; needs the undo stack.
    void addResponsesAction();
    // Responses as the set-up's, the Results window following them.
    void setResponses(const QList<Response> &responses);
    void addJobsActions();
    LocalJobsOptions localJobsOptions() const;
    // Starts jobs unless some run already; false when refused, after saying why.
    bool startJobs(const std::function<RunsManager::Started(RunsManager &)> &start);
    bool rerunFailedJobs(const QString &folder);
    // The progress bar, its Cancel button and the Runs window follow the jobs.
    void jobsProgressed(const LocalJobsProgress &progress);
    void jobsEnded();
    void cancelJobs();
    int showRunResults(const QString &folder);
    // True when no jobs run or the user lets them be stopped.
    bool maybeStopJobs();
    // Closing while a cluster step runs: asked, and the step stopped.
    bool maybeStopCluster();
    void addRemoteActions();
    void addOptimiseAction();
    void tellOptimise(const QString &text, const QString &more = {});
    // The Numbers view charts the best so far of the response last optimised.
    void chartOptimiseTarget();
    // The loops of a round, or why there are none, unless the table moved on meanwhile.
    void optimiseRoundDone(const OptimiseRound &round, const QList<QStringList> &before);
    // After a run: the Results window catches up, the status bar points to it.
    void runFinished();
    // The Results window made or brought up to date for the set-up as it
    // stands, without showing it; false when the user gave no results folder.
    bool updateResults();
    void showResultsLink(bool shown);
    // The window as it stands, for a run or Save GUI.
    Setup currentSetup() const;
    void showSetupOptions(const Setup &setup);
    // A parsed session into the window: title, Looper Table, an empty directory list.
    void showSession(const Session &session);

    QString m_appDir;
    UserEnvironment m_user;
    MappedDrives m_drives;
    QString m_versionText = QStringLiteral(QUENLOR_VERSION);
    bool m_exeBoxGuard = false;
    QStringList m_recentFiles;
    QStringList m_animatorExecutables;
    RecentLists m_recentKnown; // the lists as this window last read or wrote them
    QString m_sessionFilePath;
    QString m_lastDir;
    std::unique_ptr<showSessionFile> m_sessionViewer;
    Session m_session;
    // The numbers each job writes, from a state file or Responses...; a
    // new session file or Clear GUI starts without any.
    QList<Response> m_responses;
    CommandSettings m_settings;
    QAction *m_quitSeparator = nullptr;
    QUndoStack *m_undoStack = nullptr;
    LooperTable *m_looper = nullptr;
    bool m_suppressCurveToggle = false;
    // Hides or shows the curve rows unless a state file load asked to skip
    // this once; whether it did.
    bool showCurveRows(bool st);
    std::unique_ptr<Ui::Quenlor> ui;
    std::unique_ptr<Prompts> m_prompts;
    QIODevice *m_commandOutput = nullptr;
    // Changes the undo stack does not hold: directories, options, hidden rows, lines.
    bool m_modified = false;
    // The table changed outside the undo stack, or since it was last clean.
    bool m_tableModified = false;
    // The split folder last exported for this session, for the Results window.
    QString m_jobsFolder;
    // The split folder last exported, whatever the session.
    QString m_lastExport;
    // The title as the last session set it; Clear GUI leaves it.
    QString m_titleText;
    bool m_closeAfterRun = false;
    QPushButton *m_cancelButton = nullptr;
    QShortcut *m_cancelShortcut = nullptr;
    qint64 m_progressScale = 0;
    ResultsWindow *m_results = nullptr;
    RunsManager *m_runsManager = nullptr;
    QPointer<LocalRunJob> m_localJob;
    RunsWindow *m_runsWindow = nullptr;
    RemoteController *m_remote = nullptr;
    // Optimise as last proposed: the dialog opens on it, the Numbers view charts its response.
    std::unique_ptr<OptimiseSettings> m_optimiseSettings;
    OptimiseFrom m_optimiseFrom{}; // the newest run of the session
    QString m_optimiseFolder;
    QPointer<QObject> m_optimiseRound; // the round being worked out
    // Last, so a run still going is stopped before anything it uses goes.
    std::unique_ptr<RunController> m_run;
};
