/*
 * Builds the main window, takes it down in a fixed order and opens the files handed to it. The
 * constructor sets up the form first, then reads the drives, user and settings that the enabling
 * and the title depend on, and adds editing and run controls after that. Files arrive from the
 * command line or by a drop, and both ways choose the loader by the kind of file. A drop goes
 * through openFile, which first makes sure that no run is going on and that unsaved changes are
 * dealt with.
 */
#include "main/quenlor.h"

#include "runs/localjobs.h"

#include "dialogs/showsessionfile.h"
#include "looper/loopermodel.h"
#include "looper/loopertable.h"
#include "main/palettefit.h"
#include "results/optimiseround.h"
#include "runs/runcontroller.h"
#include "setup.h"
#include "ui_quenlor.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <QUndoStack>
#include <QUrl>
#include <QWindow>

#include <utility>

Quenlor::Quenlor(QWidget *parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::Quenlor>())
    , m_prompts(std::make_unique<QtPrompts>())
{
    // The icons live in this static library; make sure the linker keeps them.
    Q_INIT_RESOURCE(resources);
    ui->setupUi(this);
    connectForm();
    buildDesktopMenus();
    // A small or scaled screen gets a window that fits on it.
    if (const QScreen *screen = this->screen())
        resize(size().boundedTo(screen->availableGeometry().size()));
    fitHeaderToPalette(*ui->LP_TBV_VariableValueTable);
    addResultsAction();
    addJobsActions();
    addRemoteActions();
    addOptimiseAction();

    m_appDir = QCoreApplication::applicationDirPath();
    m_drives = readMappedDrives();
    m_user = readUserEnvironment();
    // A settings folder we cannot create shows up later, when a file in it is written.
    QDir().mkpath(m_user.settingsDir());
    // The title built below contains this path, so it starts out showing the program's folder.
    m_sessionFilePath = m_appDir;
    m_lastDir = QFileInfo(m_appDir).absoluteFilePath();
    createSessionViewer();

    applyInitialEnabling();
    m_titleText = windowTitleText();
    setWindowTitle(m_titleText);
    readCommandSettings();
    readRecentStore();

    const int width = this->width();
    // Uses the width left after the fit to the screen above: 1000 pixels are split into 300 and
    // 700.
    ui->QNL02_SPL_MainBox->setSizes({int(width * 0.3), int(width * 0.7)});
    // A wider window is room for more loops.
    ui->QNL02_SPL_MainBox->setStretchFactor(0, 1);
    ui->QNL02_SPL_MainBox->setStretchFactor(1, 0);
    giveTableTheExtraWidth();
    restoreWindowLayout();
    setUpEditing();
    addResponsesAction();
    buildRunControls();
    watchForChanges();
    setAcceptDrops(true);
    // Comes last, so the window starts as unmodified whatever the setup above has touched.
    setModified(false);
}

// The exchange sets the member to null before the stack is deleted, so code reached from its
// destructor finds null and not a half-deleted stack.
Quenlor::~Quenlor()
{
    // Children go after our members: what the undo stack and the tables'
    // models say on their way out would reach a window that is half gone.
    delete std::exchange(m_undoStack, nullptr);
    // Jobs still running are stopped while the window they report to is whole.
    m_runsManager->shutdown();
    ui->DL_TBW_DirList->model()->disconnect(this);
    m_looper->model()->disconnect(this);
    // The table's controller outlives its view's teardown: no events of a half-gone view.
    ui->LP_TBV_VariableValueTable->removeEventFilter(m_looper);
    // Filters on the view and on its viewport are separate, so both have to come off.
    ui->LP_TBV_VariableValueTable->viewport()->removeEventFilter(m_looper);
}

void Quenlor::setPrompts(std::unique_ptr<Prompts> prompts)
{
    // The previous prompts object is destroyed here; references to it must not be kept across this
    // call.
    m_prompts = std::move(prompts);
}

void Quenlor::connectForm()
{
    connect(ui->FE_PBT_RunSession, &QPushButton::clicked, this, &Quenlor::runSessionFile);
    connect(ui->LP_TBV_VariableValueTable, &QWidget::customContextMenuRequested, this,
            &Quenlor::VVTableContextMenu);
    connect(ui->AR_PBT_AddColumn, &QPushButton::clicked, this, &Quenlor::VVTAddColumn);
    connect(ui->AR_PBT_RemColumn, &QPushButton::clicked, this, &Quenlor::VVTRemColumn);
    connect(ui->AR_PBT_LeftColumn, &QPushButton::clicked, this, &Quenlor::VVTLeftColumn);
    connect(ui->AR_PBT_RightColumn, &QPushButton::clicked, this, &Quenlor::VVTRightColumn);
    connect(ui->VS_PBT_SelectVariable, &QPushButton::clicked, this, &Quenlor::VVTChooseRows);
    connect(ui->DL_PBT_AddDir, &QPushButton::clicked, this, &Quenlor::directoryCollect);
    connect(ui->DL_PBT_RemDir, &QPushButton::clicked, this, &Quenlor::directoryRemove);
    connect(ui->actionLoadFile, &QAction::triggered, this, &Quenlor::browseSessionFile);
    connect(ui->actionClear_Animator, &QAction::triggered, this, &Quenlor::animClear);
    connect(ui->actionClear_GUI, &QAction::triggered, this, &Quenlor::guiClear);
    connect(ui->actionSave_Session_File, &QAction::triggered, this, &Quenlor::saveSessionFile);
    connect(ui->actionShowHideRows, &QAction::triggered, this, &Quenlor::VVTChooseRows);
    connect(ui->actionOpenGUI, &QAction::triggered, this, &Quenlor::openGUISettings);
    connect(ui->actionSaveGUI, &QAction::triggered, this, &Quenlor::saveGUISettings);
    // Unlike triggered, toggled is also sent when code changes the check mark, so the slot runs
    // then too.
    connect(ui->actionRead_Curve_View, &QAction::toggled, this, &Quenlor::toogleCurveData);
    // textActivated comes only from a choice by the user; setting the box from code does not start
    // BrowseAnimator.
    connect(ui->FE_CBX_Animator_EXE, &QComboBox::textActivated, this, &Quenlor::BrowseAnimator);
    connect(ui->actionShow_Session_File, &QAction::triggered, this, &Quenlor::triggerShowSesFile);
    connect(ui->actionExport_Cluster_Jobs, &QAction::triggered, this, &Quenlor::exportClusterJobs);
    connect(ui->actionRun_Session_File, &QAction::triggered, this, &Quenlor::runSessionFile);
}

void Quenlor::applyInitialEnabling()
{
    // When hosted, the run button works from the start and the animator box is off. Otherwise both
    // ways to run, button and menu action, start disabled.
    if (m_user.hosted) {
        ui->FE_PBT_RunSession->setEnabled(true);
        ui->FE_CBX_Animator_EXE->setEnabled(false);
    } else {
        ui->FE_PBT_RunSession->setEnabled(false);
        ui->actionRun_Session_File->setEnabled(false);
    }
}

// The path stands first in the title but is filled in last, so a "%1" inside a path is not taken
// for a placeholder.
QString Quenlor::windowTitleText() const
{
    // One substitution at a time, lowest placeholder first.
    return QStringLiteral("%4 - Quenlor v%1 [by %2@%3]")
        .arg(m_versionText)
        .arg(m_user.userName)
        .arg(m_user.computerName)
        .arg(m_sessionFilePath);
}

void Quenlor::readCommandSettings()
{
    // The leading :: picks the free function; without it the name would find this member, which
    // takes no arguments.
    m_settings = ::readCommandSettings(commandSettingsPath(m_appDir));
}

QString Quenlor::expandIfWanted(const QString &path) const
{
    // The action is asked on each call, so switching it affects the next path and not those
    // already written.
    return ui->actionConvertMappedDrive->isChecked() ? expandMappedDrives(m_drives, path) : path;
}

void Quenlor::openFromCommandLine(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return;
    // Only the first argument counts; further ones, and a file of any other kind, are passed over
    // silently.
    const QString &first = arguments.constFirst();
    const FileKind kind = fileKindOf(first);
    if (kind == FileKind::Session)
        loadSessionFile(first);
    else if (isStateFile(kind))
        loadGUISettings(first);
}

namespace {

// Opens the files after the window's first expose, whose paint comes first.
class OpenAfterExpose final : public QObject
{
public:
    // As a child of the window it is deleted with it, even if no expose ever comes.
    OpenAfterExpose(Quenlor &window, QStringList arguments)
        : QObject(&window)
        , m_window(window)
        , m_arguments(std::move(arguments))
    {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // An expose event is also sent when a window stops being exposed, hence the second test.
        if (event->type() == QEvent::Expose && m_window.windowHandle()->isExposed()) {
            // Removed right away, because another expose before the timer fires would open the
            // files twice.
            watched->removeEventFilter(this);
            // The zero timer lets the current expose be handled first. With the window as context,
            // the call is dropped if the window is gone by then.
            QTimer::singleShot(0, &m_window, [this] {
                m_window.openFromCommandLine(m_arguments);
                deleteLater();
            });
        }
        // The event must go on to the window, which paints on it.
        return false;
    }

private:
    Quenlor &m_window;
    QStringList m_arguments;
};

} // namespace

void Quenlor::openWhenShown(const QStringList &arguments)
{
    QWindow *window = windowHandle();
    // Waiting needs a visible window whose first expose is still to come; in the other cases the
    // filter might wait for nothing, so the files are opened at once.
    if (arguments.isEmpty() || !window || !isVisible() || window->isExposed()) {
        openFromCommandLine(arguments);
        return;
    }
    window->installEventFilter(new OpenAfterExpose(*this, arguments));
}

bool Quenlor::openFile(const QString &path)
{
    const FileKind kind = fileKindOf(path);
    if (kind != FileKind::Session && !isStateFile(kind))
        return false;
    // The run is checked first, so nobody is asked about changes when the file could not be opened
    // anyway.
    if (runInProgress() || !maybeKeepChanges())
        return false;
    m_lastDir = QFileInfo(path).absolutePath();
    if (kind == FileKind::Session)
        loadSessionFile(path);
    else if (loadGUISettings(path))
        addRecentFile(path);
    // True says that the file was taken on, not that loading it worked: a state file that fails to
    // load only stays out of the recent files.
    return true;
}

void Quenlor::dragEnterEvent(QDragEnterEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    // The size is tested before constFirst, which must not be called on an empty list.
    if (!runInProgress() && urls.size() == 1 && urls.constFirst().isLocalFile()) {
        const FileKind kind = fileKindOf(urls.constFirst().toLocalFile());
        if (kind == FileKind::Session || isStateFile(kind)) {
            event->acceptProposedAction();
            return;
        }
    }
    event->ignore();
}

void Quenlor::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    // Neither the kind of file nor a running job is checked here, as openFile does both when the
    // queued call runs, and a run may have started by then.
    if (urls.size() != 1 || !urls.constFirst().isLocalFile())
        return;
    // The path is copied into the queued call because the event and its data no longer exist when
    // it runs.
    event->acceptProposedAction();
    // Questions from inside a drop would hold the dragging program.
    QMetaObject::invokeMethod(
        this, [this, path = urls.constFirst().toLocalFile()] { openFile(path); }, Qt::QueuedConnection);
}
