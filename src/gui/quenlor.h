#pragma once

#include "commandsettings.h"
#include "mappeddrives.h"
#include "prompts.h"
#include "session.h"
#include "userenvironment.h"

#include <QMainWindow>
#include <QPoint>
#include <QStringList>

#include <memory>

namespace Ui {
class Quenlor;
}
class QAction;
class QIODevice;
class QMenu;
struct GuiState;
struct RunPlan;
class ColorDialog;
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
    void loadSessionFile(const QString &path);
    void loadGUISettings(const QString &path);
    void parseSessionFile(const QStringList &source, int mode);
    QString windowTitleText() const;
    // Stored loops (each a list of row texts) into the Looper Table.
    void bulkFill(const QList<QStringList> &loops);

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

public Q_SLOTS:
    int animClear();
    int BrowseAnimator(const QString &selection);
    int browseSessionFile();
    int directoryCollect();
    int directoryRemove();
    int guiClear();
    int openGUISettings();
    int runSessionFile();
    int saveGUISettings();
    int saveSessionFile();
    int triggerRecentFile();
    int triggerShowSesFile();
    int toogleCurveData(bool st);
    int updateVariableGUI();
    int VVTableContextMenu(const QPoint &pnt);
    int VVTMenuClicked();
    int VVTAddColumn();
    int VVTRemColumn();
    int VVTLeftColumn();
    int VVTRightColumn();
    int VVTChooseRows();

private:
    void connectForm();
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
    int openRecentFile(QAction *action);
    void enableRun(bool enabled);
    QIODevice &commandOutput();
    // Jobs of the run that would overwrite each other's files: whether to run anyway.
    bool confirmOverwrites(const RunPlan &plan);
    // What Save GUI writes: the window as it stands, the session as lines or as a link.
    GuiState currentGuiState(bool withContent) const;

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
    // Kept for the whole session so the last pick is still ticked next time.
    std::unique_ptr<ColorDialog> m_colorDialog;
    int m_contextRow = -1;
    int m_contextColumn = -1;
    bool m_suppressCurveToggle = false;
    std::unique_ptr<Ui::Quenlor> ui;
    std::unique_ptr<Prompts> m_prompts;
    QIODevice *m_commandOutput = nullptr;
};
