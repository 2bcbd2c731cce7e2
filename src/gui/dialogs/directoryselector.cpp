/*
 * Searches for directories below a folder and turns the user's picks into the result list.
 * searchForDir() runs the walk inside the click handler, and the walk calls back into
 * letEventsIn(), which moves the progress bar and lets a click on Stop through to pdCancel(). That
 * sets m_stopFlag, which the walk asks for through its other hook. The paths found fill the table,
 * and accept() narrows them to the selected rows.
 */
#include "dialogs/directoryselector.h"

#include "dialogs/prompts.h"
#include "ui_directoryselector.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>

#include <limits>

namespace {

// Only the upper end is capped: 3,000,000,000 becomes 2,147,483,647, where a plain cast would not
// keep the value.
int clampedToInt(qint64 value)
{
    return int(qMin<qint64>(value, std::numeric_limits<int>::max()));
}

} // namespace

directorySelector::directorySelector(const QString &startDirectory, QWidget *parent, Prompts *prompts)
    : QDialog(parent)
    , m_startDirectory(startDirectory)
    , ui(std::make_unique<Ui::directorySelector>())
    , m_prompts(prompts)
    , m_walk(walkDirectories)
{
    // Qt needs this call when resources are linked in from a static library; it comes before
    // setupUi() so that the form can use them.
    Q_INIT_RESOURCE(resources);
    ui->setupUi(this);
    // m_prompts is what the other methods use; m_ownPrompts only keeps the fallback alive as long
    // as the dialog.
    if (!m_prompts) {
        m_ownPrompts = std::make_unique<QtPrompts>();
        m_prompts = m_ownPrompts.get();
    }
    ui->FP_LED_InDir->setText(m_startDirectory);
    ui->FP_LED_FindStr->setFocus();

    connect(ui->SB_PBT_AddToList, &QPushButton::clicked, this, &directorySelector::accept);
    connect(ui->SB_PBT_Cancel, &QPushButton::clicked, this, &directorySelector::reject);
    connect(ui->FP_PBT_BrowseDir, &QPushButton::clicked, this, &directorySelector::selectDir);
    connect(ui->FP_PBT_InitSearch, &QPushButton::clicked, this, &directorySelector::searchForDir);
}

directorySelector::~directorySelector() = default;

// Returns 0 when a search is already running and 1 otherwise, also after Stop; the table then
// shows whatever paths the walk handed back.
int directorySelector::searchForDir()
{
    // The progress dialog is window-modal, but a nested event loop could still
    // deliver a queued click; one walk at a time.
    if (m_searching)
        return 0;
    m_searching = true;
    const QString pattern = ui->FP_LED_FindStr->text();
    m_stopFlag = 0;

    // The last search only hid its progress dialog, so it is removed here; on the first search the
    // pointer is null and delete does nothing.
    delete m_progressDialog;
    // With minimum and maximum both 0 the bar only shows that something is going on, until
    // letEventsIn() sets a real maximum.
    m_progressDialog =
        new QProgressDialog(QStringLiteral("Reading directories.."), QStringLiteral("Stop"), 0, 0, this);
    // Value and maximum only meet when the walk is over; an automatic reset
    // then would only hide what the search itself closes.
    m_progressDialog->setAutoReset(false);
    m_progressDialog->setAutoClose(false);
    m_progressDialog->setMinimumDuration(0);
    m_progressDialog->setWindowModality(Qt::WindowModal);
    m_progressDialog->setValue(0);
    connect(m_progressDialog, &QProgressDialog::canceled, this, &directorySelector::pdCancel);
    m_progressDialog->show();

    DirectoryWalkHooks hooks;
    hooks.stopRequested = [this] { return m_stopFlag != 0; };
    hooks.beforeSubdirectory = [this](const DirectoryWalkProgress &progress) { letEventsIn(progress); };
    m_sinceEvents.start();
    DirectoryWalkResult result = m_walk(ui->FP_LED_InDir->text(), pattern, hooks);

    // Closing a progress dialog counts as Stop; ours is done, not stopped.
    disconnect(m_progressDialog, &QProgressDialog::canceled, this, &directorySelector::pdCancel);
    m_progressDialog->hide();
    m_progressDialog->reset();
    m_stopFlag = 0;

    m_resultList = std::move(result.paths);
    fillResultTable();
    m_searching = false;
    return 1;
}

// With the default interval of 50 ms, a call 30 ms after the last turn returns at once. The timer
// restarts after the events are handled, so the time they took does not count towards the next
// turn.
void directorySelector::letEventsIn(const DirectoryWalkProgress &progress)
{
    // Once per directory would make the events cost more than the walk.
    if (m_sinceEvents.elapsed() < m_eventInterval)
        return;
    if (m_progressDialog) {
        // The maximum goes first, because a progress bar ignores a value outside its current
        // range.
        m_progressDialog->setMaximum(clampedToInt(progress.maximum));
        m_progressDialog->setValue(clampedToInt(progress.value));
    }
    QCoreApplication::processEvents();
    m_sinceEvents.start();
}

void directorySelector::fillResultTable()
{
    QTableWidget *table = ui->FP_TBL_FinalPaths;
    // clear() drops the header texts too, so they are set again on each fill.
    table->clear();
    table->setRowCount(0);
    table->setColumnCount(2);
    table->setHorizontalHeaderLabels({QStringLiteral("Directory Name"), QStringLiteral("Path")});
    table->setRowCount(int(m_resultList.size()));
    for (int row = 0; row < m_resultList.size(); ++row) {
        // A path is split over the two columns, "/data/run1" into "run1" and "/data"; accept()
        // joins them again.
        const QFileInfo info(m_resultList.at(row));
        table->setItem(row, 0, new QTableWidgetItem(info.fileName()));
        table->setItem(row, 1, new QTableWidgetItem(info.absolutePath()));
    }
    table->horizontalHeader()->resizeSections(QHeaderView::ResizeToContents);
    table->verticalHeader()->resizeSections(QHeaderView::ResizeToContents);
}

int directorySelector::selectDir()
{
    QString picked =
        m_prompts->existingDirectory(this, QStringLiteral("Select Directory Name.."), m_startDirectory);
    // A cancelled picker leaves the typed folder in place: emptying it would
    // quietly turn the next search into one of the working directory.
    if (picked.isEmpty())
        return 0;
    picked.replace(u'\\', u'/');
    // The picked folder is also where the next picker opens and what startDirectory() reports.
    m_startDirectory = picked;
    ui->FP_LED_InDir->setText(picked);
    return 1;
}

int directorySelector::pdCancel()
{
    // Set before the message, which may wait for an answer while the walk stands still further
    // down the call stack; once that returns, the walk finds the flag.
    m_stopFlag = 1;
    Message stopped;
    stopped.text = QStringLiteral("File processing stopped");
    stopped.buttons = QMessageBox::Ok;
    m_prompts->message(stopped);
    return 1;
}

void directorySelector::accept()
{
    const QTableWidget *table = ui->FP_TBL_FinalPaths;
    const QItemSelectionModel *selection = table->selectionModel();
    // With no selection the list stays as the search left it. Otherwise it is rebuilt from the
    // table in row order, whatever the order of the clicks.
    if (selection->hasSelection()) {
        m_resultList.clear();
        for (int row = 0; row < table->rowCount(); ++row) {
            if (!selection->isSelected(table->model()->index(row, 0)))
                continue;
            const QTableWidgetItem *name = table->item(row, 0);
            const QTableWidgetItem *path = table->item(row, 1);
            m_resultList.append(
                joinDirectoryPath(path ? path->text() : QString(), name ? name->text() : QString()));
        }
    }
    QDialog::accept();
}
