#pragma once

#include "commandsettings.h"
#include "mappeddrives.h"
#include "prompts.h"
#include "session.h"
#include "userenvironment.h"

#include <QMainWindow>
#include <QPoint>
#include <QStringList>

#include <atomic>
#include <memory>

namespace Ui {
class Quenlor;
}
class QAction;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QIODevice;
class QMenu;
class QPushButton;
class QShortcut;
class QUndoStack;
struct CellChange;
struct RunPlan;
struct Setup;
class ColorDialog;
class ResultsWindow;
class showSessionFile;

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
    const CommandSettings &commandSettings() const { return m_settings; }
    const QStringList &rowKeys() const { return m_rowKeys; }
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
    bool runInProgress() const { return m_running; }
    // Stops a run after the line it is writing; nothing without a run.
    void cancelRun();

protected:
    void closeEvent(QCloseEvent *event) override;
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
    // quenlor_desktop.cpp: the Help menu.
    int showAbout();
    int showManual();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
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
    void setRunning(bool running);
    void showStatus(const QString &text);
    // A file the user opened, by its kind, as the File menu would.
    bool openFile(const QString &path);
    // Undo, Redo, Generate Loops, Fill Right, the clipboard and Delete.
    void setUpEditing();
    void updateEditActions();
    // Ctrl+Shift+End and Ctrl+Shift+Home: the selection from the current cell
    // to the last or first cell.
    void selectToCorner(bool last);
    // After a paste or a study: loops from firstNewLoop on fitted to their
    // values, the changed block selected with its first cell current.
    void showChangedCells(int top, int left, int bottom, int right, int firstNewLoop);
    // After a parse or Clear GUI nothing before can be undone.
    void startFreshHistory();
    void pushCellChanges(QList<CellChange> changes, const QString &text);
    // The loops as they were before an operation that already changed the
    // table; nothing is recorded when the table is the same.
    void recordLoopChange(const QList<QStringList> &before, const QString &text);
    int appendLoopColumn();
    void setCellText(int row, int column, const QString &text, const QString &what);
    void applyInitialEnabling();
    void readCommandSettings();
    void buildCellContextMenu();
    QString expandIfWanted(const QString &path) const;
    // Hook for what must follow every parse (the session viewer's lines).
    void onSessionParsed();
    void clearSessionViewer();
    // Left (-1) or right (+1): the selected loop swaps with its neighbour.
    int moveSelectedLoop(int step);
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
    // Jobs of the run that would overwrite each other's files: whether to run anyway.
    bool confirmOverwrites(const RunPlan &plan);
    void addResultsAction();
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
    QString m_sessionFilePath;
    QString m_lastDir;
    std::unique_ptr<showSessionFile> m_sessionViewer;
    Session m_session;
    CommandSettings m_settings;
    QStringList m_rowKeys;
    QMenu *m_cellContextMenu = nullptr;
    QAction *m_quitSeparator = nullptr;
    QUndoStack *m_undoStack = nullptr;
    // Kept for the whole session so the last pick is still ticked next time.
    std::unique_ptr<ColorDialog> m_colorDialog;
    int m_contextRow = -1;
    int m_contextColumn = -1;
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
    bool m_running = false;
    bool m_closeAfterRun = false;
    std::atomic_bool m_cancelRun{false};
    QPushButton *m_cancelButton = nullptr;
    QShortcut *m_cancelShortcut = nullptr;
    QList<QWidget *> m_lockedWidgets;
    QList<QAction *> m_lockedActions;
    ResultsWindow *m_results = nullptr;
};
