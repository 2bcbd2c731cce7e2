/*
 * Shows the files a study's jobs wrote as a grid, or their numbers as a page, with two pictures
 * compared underneath. build turns the plan into m_report and layOut makes the grid from it; later
 * refresh reads the disk again and showReport updates the cells in place. Cells hold indexes into
 * m_report.jobs, so under a standing grid the report may only change while its jobs keep their
 * order. Layout and filter changes use m_report alone. The cluster folder and the numbers are read
 * by workers, and a result counts only while its watcher is the one remembered.
 */
#include "results/resultswindow.h"

#include "dialogs/prompts.h"
#include "results/compareview.h"
#include "results/contactsheet.h"
#include "results/numbersview.h"
#include "results/resultslayout.h"
#include "results/thumbnailcache.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolBar>
#include <QUrl>
#include <QtConcurrent>

namespace {

// The cache scales to this size, and the grid's columns and rows are sized from it, so the three
// have to agree.
constexpr QSize thumbnailBound(192, 120);
// Enough for the folders of a large study without exhausting the system's watches.
constexpr int watchLimit = 2000;

// A cell draws its thumbnail when the cache has it and otherwise asks for it,
// so only the cells on screen are ever read.
class ResultDelegate final : public QStyledItemDelegate
{
public:
    // The reference is taken as a reference to the window's pointer, not as a copy of it, so the
    // delegate sees each later choice without being told. The window has to clear that pointer
    // before it deletes the item.
    ResultDelegate(ThumbnailCache &cache, const QTableWidgetItem *const &reference, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_cache(cache)
        , m_reference(reference)
    {}

    // Paints from the back to the front: background, then picture, icon or MISSING, then the job's
    // mark, the caption, the selection frame and the REF badge. Everything comes from the item's
    // roles, which updateItem keeps current.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QString path = index.data(ResultsWindow::PathRole).toString();
        if (path.isEmpty())
            return;
        painter->save();
        const QRect cell = option.rect.adjusted(2, 2, -2, -2);
        const bool exists = index.data(ResultsWindow::ExistsRole).toBool();
        const auto kind = OutputKind(index.data(ResultsWindow::KindRole).toInt());
        const QString name = QFileInfo(path).fileName();
        const int line = option.fontMetrics.height();
        // The bottom text line of the cell is kept for the caption, and the picture gets what is
        // above it.
        const QRect picture = cell.adjusted(0, 0, 0, -line - 2);
        const QRect caption(cell.left(), cell.bottom() - line, cell.width(), line);
        // updateItem stores -1 for a job without a mark. It matches none of the kinds, so the
        // colour stays invalid and both the background and the band are left out.
        const int markKind = index.data(ResultsWindow::MarkKindRole).toInt();
        const QColor markColour = markKind == JobMark::Failed    ? QColor(0xff, 0xdd, 0xdd)
                                  : markKind == JobMark::NotRun  ? QColor(0xe8, 0xe8, 0xe8)
                                  : markKind == JobMark::Running ? QColor(0xff, 0xf4, 0xc8)
                                                                 : QColor();

        if (markColour.isValid())
            painter->fillRect(cell, markColour);
        if (!exists) {
            if (!markColour.isValid())
                painter->fillRect(cell, QColor(0xff, 0xee, 0xee));
            painter->setPen(QPen(QColor(0xcc, 0, 0), 2, Qt::DashLine));
            painter->drawRect(cell.adjusted(1, 1, -1, -1));
            QFont bold = option.font;
            bold.setBold(true);
            painter->setFont(bold);
            painter->drawText(picture, Qt::AlignCenter, QStringLiteral("MISSING"));
            painter->setFont(option.font);
        } else if (kind == OutputKind::Picture) {
            // A null image means not loaded yet or not readable, and the cache tells which. When a
            // picture arrives, the cache's loaded signal repaints the grid and this runs again.
            const QImage image = m_cache.thumbnail(path);
            painter->setPen(option.palette.color(QPalette::PlaceholderText));
            if (!image.isNull()) {
                // Shrinks to fit but does not enlarge: an image of 100 by 50 in a space of 188 by
                // 120 would scale to 188 by 94, and boundedTo brings it back to 100 by 50.
                const QSize shown =
                    image.size().scaled(picture.size(), Qt::KeepAspectRatio).boundedTo(image.size());
                QRect target(QPoint(), shown);
                target.moveCenter(picture.center());
                painter->drawImage(target, image);
            } else {
                painter->drawText(picture, Qt::AlignCenter,
                                  m_cache.unreadable(path) ? QStringLiteral("unreadable")
                                                           : QStringLiteral("\u2026"));
            }
        } else {
            const QStyle *style = option.widget ? option.widget->style() : QApplication::style();
            const QIcon icon =
                style->standardIcon(kind == OutputKind::Movie ? QStyle::SP_MediaPlay : QStyle::SP_FileIcon);
            QRect target(QPoint(), QSize(48, 48));
            target.moveCenter(picture.center());
            icon.paint(painter, target);
        }
        if (markColour.isValid()) {
            // Over the picture's top edge, so the job's fate shows at any size.
            const QRect band(cell.left(), cell.top(), cell.width(), line + 2);
            painter->fillRect(band, markColour.darker(115));
            QFont bold = option.font;
            bold.setBold(true);
            painter->setFont(bold);
            painter->setPen(markKind == JobMark::Failed ? QColor(0xaa, 0, 0) : QColor(0x44, 0x44, 0x44));
            painter->drawText(band, Qt::AlignCenter, index.data(ResultsWindow::MarkRole).toString());
            painter->setFont(option.font);
        }
        painter->setPen(exists ? option.palette.color(QPalette::Text) : QColor(0xcc, 0, 0));
        // Only jobs that share a cell have a caption of their own; the others show the file name.
        const QString captionText = index.data(ResultsWindow::CaptionRole).toString();
        const QString shownName = captionText.isEmpty() ? name : captionText;
        painter->drawText(caption, Qt::AlignCenter,
                          option.fontMetrics.elidedText(shownName, Qt::ElideMiddle, caption.width()));

        if (option.state & QStyle::State_Selected) {
            painter->setPen(QPen(option.palette.color(QPalette::Highlight), 3));
            painter->drawRect(option.rect.adjusted(1, 1, -2, -2));
        }
        // Compared by position, since painting is handed an index and not the item.
        if (m_reference && m_reference->row() == index.row() && m_reference->column() == index.column()) {
            const QRect badge(option.rect.topLeft() + QPoint(4, 4), QSize(line * 3, line + 2));
            painter->fillRect(badge, QColor(0x20, 0x60, 0xc0));
            painter->setPen(Qt::white);
            painter->drawText(badge, Qt::AlignCenter, QStringLiteral("REF"));
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return thumbnailBound + QSize(8, option.fontMetrics.height() + 8);
    }

private:
    ThumbnailCache &m_cache;
    const QTableWidgetItem *const &m_reference;
};

qint64 modifiedOf(const QString &path)
{
    return QFileInfo(path).lastModified().toMSecsSinceEpoch();
}

} // namespace

// Builds the widgets first and connects most of them at the end, so filling the boxes and setting
// start values here does not set off any work.
ResultsWindow::ResultsWindow(PromptsSource prompts, QWidget *parent)
    : QMainWindow(parent, Qt::Window)
    , m_prompts(std::move(prompts))
{
    setObjectName(QStringLiteral("ResultsWindow"));
    setWindowTitle(QStringLiteral("Results"));
    m_thumbnails = new ThumbnailCache(thumbnailBound, this);

    m_grid = new QTableWidget(this);
    m_grid->setObjectName(QStringLiteral("ResultsGrid"));
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Passes the member itself, so that the delegate follows it.
    m_grid->setItemDelegate(new ResultDelegate(*m_thumbnails, m_reference, m_grid));
    m_grid->horizontalHeader()->setDefaultSectionSize(thumbnailBound.width() + 8);
    m_grid->verticalHeader()->setDefaultSectionSize(thumbnailBound.height() + m_grid->fontMetrics().height() +
                                                    8);
    m_grid->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_grid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);

    m_view = new CompareView(this);
    m_view->setObjectName(QStringLiteral("CompareView"));

    m_numbers = new NumbersView(this);
    m_numbers->setObjectName(QStringLiteral("NumbersView"));
    // A job picked on the numbers page is selected in the grid too. This relies on the table of
    // numbers and the report listing the jobs in the same order.
    connect(m_numbers, &NumbersView::jobClicked, this, &ResultsWindow::selectJob);
    m_pages = new QStackedWidget(this);
    m_pages->addWidget(m_grid);
    m_pages->addWidget(m_numbers);

    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_pages);
    split->addWidget(m_view);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    setCentralWidget(split);

    QToolBar *bar = addToolBar(QStringLiteral("Results"));
    bar->setObjectName(QStringLiteral("ResultsToolBar"));
    QAction *refreshAction = bar->addAction(QStringLiteral("Refresh"), this, &ResultsWindow::refresh);
    refreshAction->setShortcut(QKeySequence::Refresh);
    bar->addAction(QStringLiteral("Export Report..."), this, &ResultsWindow::exportReport)
        ->setObjectName(QStringLiteral("actionExportReport"));
    bar->addAction(QStringLiteral("Results Directory..."), this, &ResultsWindow::chooseResultsDirectory)
        ->setObjectName(QStringLiteral("actionResultsDirectory"));
    bar->addAction(QStringLiteral("Cluster Jobs..."), this, &ResultsWindow::chooseJobsFolder)
        ->setObjectName(QStringLiteral("actionJobsFolder"));
    bar->addSeparator();
    bar->addAction(QStringLiteral("Use as Reference"), this, &ResultsWindow::useAsReference)
        ->setObjectName(QStringLiteral("actionUseAsReference"));
    m_mode = new QComboBox(bar);
    m_mode->setObjectName(QStringLiteral("CompareMode"));
    // The order has to match CompareView::Mode, because the index of the box is cast to it below.
    m_mode->addItems({QStringLiteral("Side by Side"), QStringLiteral("Blink"), QStringLiteral("Swipe"),
                      QStringLiteral("Difference")});
    bar->addWidget(m_mode);
    bar->addWidget(new QLabel(QStringLiteral(" Threshold "), bar));
    m_threshold = new QSpinBox(bar);
    m_threshold->setObjectName(QStringLiteral("Threshold"));
    m_threshold->setRange(0, 255);
    m_threshold->setValue(16);
    m_threshold->setToolTip(QStringLiteral("A pixel differs when a channel differs by more than this"));
    bar->addWidget(m_threshold);
    m_actualSize = bar->addAction(QStringLiteral("1:1"));
    m_actualSize->setObjectName(QStringLiteral("actionActualSize"));
    m_actualSize->setCheckable(true);
    bar->addAction(QStringLiteral("Fit to Window"), this,
                   [this] {
                       // Unticking 1:1 first sends the view out of actual size through toggled;
                       // the fit then comes last and holds.
                       m_actualSize->setChecked(false);
                       m_view->fitToWindow();
                   })
        ->setObjectName(QStringLiteral("actionFitToWindow"));

    bar->addSeparator();
    bar->addAction(QStringLiteral("Compare"), this, &ResultsWindow::compare)
        ->setObjectName(QStringLiteral("actionCompare"));

    addToolBarBreak();
    QToolBar *layoutBar = addToolBar(QStringLiteral("Layout"));
    layoutBar->setObjectName(QStringLiteral("LayoutToolBar"));
    m_rowsBy = new QComboBox(layoutBar);
    m_rowsBy->setObjectName(QStringLiteral("RowsBy"));
    m_columnsBy = new QComboBox(layoutBar);
    m_columnsBy->setObjectName(QStringLiteral("ColumnsBy"));
    m_filterRow = new QComboBox(layoutBar);
    m_filterRow->setObjectName(QStringLiteral("FilterRow"));
    m_filterValue = new QComboBox(layoutBar);
    m_filterValue->setObjectName(QStringLiteral("FilterValue"));
    // Long values are shortened in the middle, where "results/a.res" and
    // "results/b.res" differ; the box grows with what it holds.
    m_filterValue->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_filterRow->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_hideDone = new QCheckBox(QStringLiteral("Hide done"), layoutBar);
    m_hideDone->setObjectName(QStringLiteral("HideDone"));
    m_hideFailed = new QCheckBox(QStringLiteral("Hide failed"), layoutBar);
    m_hideFailed->setObjectName(QStringLiteral("HideFailed"));
    m_search = new QLineEdit(layoutBar);
    m_search->setObjectName(QStringLiteral("Search"));
    m_search->setPlaceholderText(QStringLiteral("Search values"));
    m_search->setClearButtonEnabled(true);
    m_search->setMaximumWidth(200);
    layoutBar->addWidget(new QLabel(QStringLiteral("Rows: "), layoutBar));
    layoutBar->addWidget(m_rowsBy);
    layoutBar->addWidget(new QLabel(QStringLiteral(" Columns: "), layoutBar));
    layoutBar->addWidget(m_columnsBy);
    layoutBar->addWidget(new QLabel(QStringLiteral(" Only: "), layoutBar));
    layoutBar->addWidget(m_filterRow);
    layoutBar->addWidget(m_filterValue);
    layoutBar->addWidget(m_hideDone);
    layoutBar->addWidget(m_hideFailed);
    layoutBar->addWidget(m_search);
    m_numbersAction = layoutBar->addAction(QStringLiteral("Numbers"), this, &ResultsWindow::showNumbers);
    m_numbersAction->setObjectName(QStringLiteral("actionNumbers"));
    m_numbersAction->setCheckable(true);
    m_numbersAction->setToolTip(QStringLiteral("The numbers the jobs wrote, as a table and charts"));
    // The layout and the filters work on the report in memory: the disk is
    // read when the study or its files change, never as the user types.
    for (QComboBox *box : {m_rowsBy, m_columnsBy})
        connect(box, &QComboBox::currentIndexChanged, this, [this] {
            // Without loops there is nothing to lay out, for instance before the first plan.
            if (!m_plan.loops.isEmpty())
                layOut();
        });
    connect(m_filterValue, &QComboBox::currentIndexChanged, this, &ResultsWindow::refilter);
    // The values on offer depend on the row chosen here. They are refilled with signals blocked,
    // so the filter has to be applied by hand afterwards, which also makes it run once.
    connect(m_filterRow, &QComboBox::currentIndexChanged, this, [this] {
        fillLayoutChoices();
        refilter();
    });
    for (QCheckBox *box : {m_hideDone, m_hideFailed})
        connect(box, &QCheckBox::toggled, this, &ResultsWindow::refilter);
    connect(m_search, &QLineEdit::textChanged, this, &ResultsWindow::refilter);

    m_summary = new QLabel(this);
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("CompareNote"));
    statusBar()->addWidget(m_summary);
    statusBar()->addPermanentWidget(m_note);

    connect(m_mode, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_view->setMode(CompareView::Mode(index)); });
    connect(m_threshold, &QSpinBox::valueChanged, m_view, &CompareView::setThreshold);
    connect(m_actualSize, &QAction::toggled, m_view, &CompareView::setActualSize);
    connect(m_view, &CompareView::noteChanged, m_note, &QLabel::setText);
    connect(m_grid, &QTableWidget::itemSelectionChanged, this, &ResultsWindow::showSelection);
    connect(m_grid, &QTableWidget::itemDoubleClicked, this, &ResultsWindow::openItem);
    // Cells are not told one by one: the visible part is painted again, and the delegate finds the
    // new picture in the cache.
    connect(m_thumbnails, &ThumbnailCache::loaded, m_grid->viewport(), qOverload<>(&QWidget::update));

    // Files arrive in bursts while a study runs: look once the burst settles.
    m_refreshSoon.setSingleShot(true);
    // Each event starts the 200 ms again: changes at 0, 150 and 300 ms lead to a single refresh at
    // 500 ms.
    m_refreshSoon.setInterval(200);
    connect(&m_refreshSoon, &QTimer::timeout, this, &ResultsWindow::refresh);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_refreshSoon, qOverload<>(&QTimer::start));
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, &m_refreshSoon, qOverload<>(&QTimer::start));
    resize(1000, 760);
}

ResultsWindow::~ResultsWindow() = default;

// Drops work that nobody would see. A worker already reading numbers runs on, but its handler
// finds another pointer in m_numbersRead and ignores the result.
void ResultsWindow::closeEvent(QCloseEvent *event)
{
    m_thumbnails->dropPending();
    m_numbersRead = nullptr;
    QMainWindow::closeEvent(event);
}

// Shows another study. A results directory is asked for only when the plan names no directories
// and none was chosen before; if the user cancels, it returns false with the old study untouched.
// The results and cluster folders in m_request carry over to the next plan until clear empties
// them.
bool ResultsWindow::setPlan(const RunPlan &plan, const QString &title, const QStringList &rowLabels,
                            const QString &startDir)
{
    if (plan.directories.isEmpty() && m_request.resultsDir.isEmpty()) {
        const QString dir =
            m_prompts().existingDirectory(this, QStringLiteral("Results Directory"), startDir);
        if (dir.isEmpty())
            return false;
        m_request.resultsDir = QDir(dir).absolutePath();
    }
    // A folder read for the study shown before is of no use now.
    m_jobsRead = nullptr;
    m_plan = plan;
    m_hasPlan = true;
    m_request.title = title;
    m_request.rowLabels = rowLabels;
    setWindowTitle(title.isEmpty() ? QStringLiteral("Results") : QStringLiteral("Results - ") + title);
    build();
    return true;
}

// Returns to the state without a study. Forgetting both watchers first keeps a worker still
// running from filling the window again.
void ResultsWindow::clear()
{
    m_jobsRead = nullptr;
    m_numbersRead = nullptr;
    m_numbers->setTable({});
    m_hasPlan = false;
    m_plan = {};
    m_request = {};
    m_report = {};
    m_jobsError.clear();
    // Has to come before m_grid->clear(), which deletes the item it points to.
    m_reference = nullptr;
    m_modified.clear();
    m_grid->clear();
    m_grid->setRowCount(0);
    m_grid->setColumnCount(0);
    m_view->setPictures({}, {});
    m_summary->setText(QStringLiteral("No results yet"));
    m_summary->setToolTip({});
    // With the report and the request empty, no folder is wanted, so this removes all watches.
    watchFolders();
    setWindowTitle(QStringLiteral("Results"));
}

// Tries the folder on a copy of the request, and only takes it over when the report reads without
// error; otherwise the old folder stays and the result is false. An empty name ends the use of a
// cluster folder. This reads at once and blocks, whereas readJobsFolder leaves it to a worker.
bool ResultsWindow::setJobsFolder(const QString &folder)
{
    const QString chosen = folder.isEmpty() ? QString() : QDir(folder).absolutePath();
    if (!chosen.isEmpty()) {
        ResultsRequest request = m_request;
        request.jobsDir = chosen;
        const QString error = resultsReportOf(m_plan, request).error;
        if (!error.isEmpty()) {
            refuseJobsFolder(error);
            return false;
        }
    }
    // A folder still being read by a worker must not replace this one when it finishes.
    m_jobsRead = nullptr;
    m_request.jobsDir = chosen;
    refresh();
    return true;
}

void ResultsWindow::refuseJobsFolder(const QString &error)
{
    Message message;
    message.icon = QMessageBox::Warning;
    message.title = QStringLiteral("Cluster Jobs");
    // The error can hold a path with signs such as < or &, which would otherwise be taken for
    // markup.
    message.text = error.toHtmlEscaped();
    m_prompts().message(message);
}

// Returns 1 once a folder is chosen. Whether it can be used is known only later, when the worker
// is done.
int ResultsWindow::chooseJobsFolder()
{
    const QString dir = m_prompts().existingDirectory(
        this, QStringLiteral("Cluster Jobs"), m_request.jobsDir.isEmpty() ? m_jobsStart : m_request.jobsDir);
    if (dir.isEmpty())
        return 0;
    readJobsFolder(QDir(dir).absolutePath());
    return 1;
}

// Reads the folder in a worker and takes it over only on success, so m_request keeps the old
// folder until then. m_jobsRead names the newest read; setPlan, clear and setJobsFolder reset it
// to make a running one void.
void ResultsWindow::readJobsFolder(const QString &folder)
{
    ResultsRequest request = m_request;
    request.jobsDir = folder;
    auto *watcher = new QFutureWatcher<ResultsReportOutcome>(this);
    m_jobsRead = watcher;
    // Connected before setFuture, so that even a read that ends at once is noticed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, folder] {
        watcher->deleteLater();
        // Another folder chosen since, or another study shown.
        if (m_jobsRead != watcher)
            return;
        m_jobsRead = nullptr;
        const ResultsReportOutcome read = watcher->result();
        if (!read.error.isEmpty()) {
            // Puts the summary of the old folder back in place of "Reading…" before the message
            // opens.
            refresh();
            refuseJobsFolder(read.error);
            return;
        }
        m_request.jobsDir = folder;
        showReport(read);
    });
    // The worker has copies of its own: the window may change or go meanwhile.
    watcher->setFuture(
        QtConcurrent::run([plan = m_plan, request] { return resultsReportOf(plan, request); }));
    m_summary->setText(QStringLiteral("Reading %1\u2026").arg(QDir::toNativeSeparators(folder)));
}

int ResultsWindow::chooseResultsDirectory()
{
    const QString dir =
        m_prompts().existingDirectory(this, QStringLiteral("Results Directory"), m_request.resultsDir);
    if (dir.isEmpty())
        return 0;
    m_request.resultsDir = QDir(dir).absolutePath();
    // Another directory means other paths, so the grid is built anew; a refresh would only update
    // the cells there are.
    build();
    return 1;
}

QString ResultsWindow::columnHeader(int loop, const QList<int> &differing) const
{
    QString header = QStringLiteral("Loop %1").arg(loop + 1);
    const QStringList &values = m_report.loops.value(loop);
    int shown = 0;
    for (int row : differing) {
        // At most three values go into the header. With five differing rows, loop 0 reads "Loop 1"
        // and three lines below it; the tool tip lists all values.
        if (++shown > 3)
            break;
        header += u'\n' + m_report.rowLabels.value(row) + QStringLiteral(": ") + values.value(row);
    }
    return header;
}

// One line for the loop, one per value, and the file last. buildPlain cuts the last line off for
// its column headers, so the file has to stay there and on one line.
QString ResultsWindow::cellToolTip(const OutputJob &job, const OutputFile &file) const
{
    QStringList lines{QStringLiteral("Loop %1").arg(job.loop + 1)};
    for (int row = 0; row < job.values.size(); ++row)
        lines.append(m_report.rowLabels.value(row) + QStringLiteral(": ") + job.values[row]);
    lines.append(QDir::toNativeSeparators(file.path) +
                 (file.exists ? QString() : QStringLiteral(" (missing)")));
    return lines.join(u'\n');
}

// Makes the report and a new grid for the current plan and request. The layout is told not to show
// a summary, because the refresh that follows does so along with watching the folders and reading
// the numbers.
void ResultsWindow::build()
{
    ResultsReportOutcome made = resultsReportOf(m_plan, m_request);
    m_report = std::move(made.report);
    m_jobsError = made.error;
    // Without earlier times, the refresh below records the files as first seen and not as changed.
    m_modified.clear();
    layOut(false);
    refresh();
}

// Makes the grid anew from m_report without reading the disk. With show false the caller has to
// bring the summary up to date itself.
void ResultsWindow::layOut(bool show)
{
    // The items are about to be deleted; a pointer left here would be used by the delegate and
    // showSelection.
    m_reference = nullptr;
    m_grid->clear();
    m_layoutError.clear();
    // Comes before plainLayout, since a choice that no longer exists falls back to the first item
    // and can change which layout applies.
    fillLayoutChoices();
    if (!plainLayout()) {
        buildByParameters();
    } else {
        buildPlain();
        hideFilteredLoops();
    }
    m_view->setPictures({}, {});
    m_numbers->setShown(shownJobs());
    if (show)
        showReport({m_report, m_jobsError}, false);
}

// Applies the filters with as little work as the layout allows. The layout by parameters holds
// only the jobs shown and has to be made again; the plain one only hides columns. A column count
// that differs from the loops means the plain grid is not in place yet.
void ResultsWindow::refilter()
{
    if (m_plan.loops.isEmpty())
        return;
    // The plain grid holds every job: a filter only hides the loops it leaves empty.
    if (!plainLayout() || m_grid->columnCount() != m_report.loops.size()) {
        layOut();
        return;
    }
    // The reference and the selection are given up, so neither remains in a column that is now
    // hidden.
    m_reference = nullptr;
    m_grid->clearSelection();
    hideFilteredLoops();
    m_view->setPictures({}, {});
    m_numbers->setShown(shownJobs());
    showReport({m_report, m_jobsError}, false);
}

// Works on whole columns of the plain grid. A loop with a failed job in one folder and a finished
// one in another stays visible under "Hide failed", and so do both of its cells.
void ResultsWindow::hideFilteredLoops()
{
    const int loops = int(m_report.loops.size());
    // Loops none of whose jobs pass the filters are hidden.
    QList<bool> anyShown(loops, false);
    for (int j : shownJobs())
        anyShown[m_report.jobs.at(j).loop] = true;
    for (int loop = 0; loop < loops && loop < m_grid->columnCount(); ++loop)
        m_grid->setColumnHidden(loop, !anyShown.at(loop));
}

// One column per loop and a block of rows per folder, one row for each file. Two jobs with the
// same folder and loop would take each other's cells, so the layout counts on there being one.
void ResultsWindow::buildPlain()
{

    const int loops = int(m_report.loops.size());
    // A study without run directories has the results directory as its one folder; its jobs carry
    // a negative directory, which the max below turns into index 0.
    const QStringList folders =
        m_report.directories.isEmpty() ? QStringList{m_report.resultsDir} : m_report.directories;
    // Each folder gets as many rows as its jobs write files at most.
    QList<int> slots(folders.size(), 0);
    for (const OutputJob &job : std::as_const(m_report.jobs)) {
        const int folder = std::max(job.directory, 0);
        slots[folder] = std::max(slots[folder], int(job.files.size()));
    }
    QList<int> firstRow;
    int rows = 0;
    for (int count : std::as_const(slots)) {
        firstRow.append(rows);
        // A folder without files still gets one row, so that it can be seen. Slots of 2, 0 and 3
        // give first rows 0, 2 and 3, and 6 rows in all.
        rows += std::max(count, 1);
    }
    m_grid->setColumnCount(loops);
    m_grid->setRowCount(rows);

    const QList<int> differing = differingRows(m_report.loops);
    for (int loop = 0; loop < loops; ++loop) {
        auto *header = new QTableWidgetItem(columnHeader(loop, differing));
        // Borrows the cell's tool tip with a made-up job and no file, then drops the last line,
        // which would name the file.
        header->setToolTip(
            cellToolTip({0, -1, loop, {}, m_report.loops[loop], {}}, {}).section(u'\n', 0, -2));
        m_grid->setHorizontalHeaderItem(loop, header);
    }
    for (int folder = 0; folder < folders.size(); ++folder) {
        const QString name = QDir::toNativeSeparators(folders[folder]);
        for (int slot = 0; slot < std::max(slots[folder], 1); ++slot) {
            auto *header = new QTableWidgetItem(QFileInfo(folders[folder]).fileName());
            header->setToolTip(name);
            m_grid->setVerticalHeaderItem(firstRow[folder] + slot, header);
        }
    }
    for (int j = 0; j < m_report.jobs.size(); ++j) {
        const OutputJob &job = m_report.jobs[j];
        const int folder = std::max(job.directory, 0);
        for (int f = 0; f < job.files.size(); ++f) {
            auto *item = new QTableWidgetItem;
            // The two indexes tie the cell to the report, and updateItem derives the rest from
            // them. KindRole is written only when a grid is built, so a refresh leaves it alone.
            item->setData(JobRole, j);
            item->setData(FileRole, f);
            item->setData(PathRole, job.files[f].path);
            item->setData(KindRole, int(job.files[f].kind));
            m_grid->setItem(firstRow[folder] + f, job.loop, item);
            updateItem(item);
        }
    }
}

// Brings one cell in line with m_report: path, presence, mark, tool tip and caption. JobRole and
// FileRole have to be set already and fit the report, since they are used as indexes without a
// check.
void ResultsWindow::updateItem(QTableWidgetItem *item)
{
    const OutputJob &job = m_report.jobs[item->data(JobRole).toInt()];
    const OutputFile &file = job.files[item->data(FileRole).toInt()];
    // Marking a cluster study's folder moves its files into the results mirror.
    item->setData(PathRole, file.path);
    item->setData(ExistsRole, file.exists);
    // Marks are found by the job's number, not by its place in the list.
    const auto mark = m_report.marks.constFind(job.number);
    const QString markText = mark == m_report.marks.cend() ? QString() : jobMarkText(*mark);
    item->setData(MarkRole, markText);
    item->setData(MarkKindRole, mark == m_report.marks.cend() ? -1 : int(mark->kind));
    QString tip = cellToolTip(job, file);
    if (!markText.isEmpty())
        tip += u'\n' + QStringLiteral("Job ") + markText;
    // Jobs sharing a cell of the layout by parameters: which one this is.
    if (item->data(StackRole).toInt() > 1) {
        // The caption has to tell stacked jobs apart. With several directories it reads like
        // "runA, loop 3: out.png", with one like "Loop 3: out.png".
        const QString directory = job.directory < 0 ? QString() : m_report.directories.value(job.directory);
        const QString loop = QStringLiteral("Loop %1").arg(job.loop + 1);
        const QString who = m_report.directories.size() > 1
                                ? QFileInfo(directory).fileName() + QStringLiteral(", ") + loop.toLower()
                                : loop;
        item->setData(CaptionRole, QString(who + QStringLiteral(": ") + QFileInfo(file.path).fileName()));
        tip = jobCaption(job, m_report.directories) + u'\n' + tip +
              QStringLiteral("\n%1 jobs share this cell").arg(item->data(StackRole).toInt());
    }
    item->setToolTip(tip);
    item->setText(file.exists ? QString() : QStringLiteral("missing"));
}

// Looks at the disk on the calling thread and updates the cells; the numbers follow from a worker.
void ResultsWindow::refresh()
{
    showReport(resultsReportOf(m_plan, m_request));
}

// Shows a report in the grid that is already there, then the summary and the comparison. With read
// true it comes from the disk: cells and change times are updated, folders watched and numbers
// read. With read false it is the report in memory, and only the summary and the comparison need
// work.
void ResultsWindow::showReport(const ResultsReportOutcome &now, bool read)
{
    // Same plan, same jobs in the same order: only the files' presence changes.
    if (read && now.report.jobs.size() == m_report.jobs.size())
        m_report = now.report;
    m_jobsError = now.error;
    // Runs over the cells and not the jobs, so only files that have a cell are checked for
    // changes.
    for (int row = 0; read && row < m_grid->rowCount(); ++row)
        for (int column = 0; column < m_grid->columnCount(); ++column)
            if (QTableWidgetItem *item = m_grid->item(row, column)) {
                // Before the path is read below, since the update can give the cell a new one.
                updateItem(item);
                const QString path = item->data(PathRole).toString();
                if (!item->data(ExistsRole).toBool()) {
                    m_modified.remove(path);
                    continue;
                }
                const qint64 modified = modifiedOf(path);
                const auto seen = m_modified.constFind(path);
                // A file seen for the first time has nothing to forget. Only a known file with
                // another time is dropped, from the thumbnails and from the comparison, so that
                // both load it again.
                if (seen != m_modified.cend() && *seen != modified) {
                    m_thumbnails->forget(path);
                    m_view->forget(path);
                }
                m_modified.insert(path, modified);
            }

    const ResultsCount count = countResults(m_report.jobs);
    QString summary = QStringLiteral("%1 jobs, %2 files found, %3 missing")
                          .arg(count.jobs)
                          .arg(count.found)
                          .arg(count.missing);
    if (!m_report.warnings.isEmpty())
        summary += QStringLiteral("; %1 overwrite warnings").arg(m_report.warnings.size());
    if (!m_report.marks.isEmpty()) {
        // Indexed by the kind of mark, so the kinds have to stay within 0 to 2.
        int byKind[3] = {0, 0, 0};
        for (const JobMark &mark : std::as_const(m_report.marks))
            ++byKind[mark.kind];
        summary += QStringLiteral("; jobs: %1 failed, %2 running, %3 not run")
                       .arg(byKind[JobMark::Failed])
                       .arg(byKind[JobMark::Running])
                       .arg(byKind[JobMark::NotRun]);
    }
    if (!m_jobsError.isEmpty())
        summary += QStringLiteral("; ") + m_jobsError;
    if (!m_layoutError.isEmpty())
        summary += QStringLiteral("; not laid out: ") + m_layoutError;
    m_summary->setText(summary);
    m_summary->setToolTip(m_report.warnings.join(u'\n'));
    m_grid->viewport()->update();
    // The selection is the same, but its files may have appeared, gone or moved.
    showSelection();
    // Typing in the search field gets this far too; going on would walk the folders and start a
    // worker for each letter.
    if (!read)
        return;
    watchFolders();
    readNumbers();
}

void ResultsWindow::setResponses(const QList<Response> &responses)
{
    m_responses = responses;
    // Without a plan the responses are only kept; the first refresh after setPlan reads them.
    if (m_hasPlan)
        readNumbers();
}

// Sets the tick and the page together, so they agree whoever calls this.
void ResultsWindow::showNumbers(bool shown)
{
    const QSignalBlocker blocker(m_numbersAction);
    m_numbersAction->setChecked(shown);
    m_pages->setCurrentWidget(shown ? static_cast<QWidget *>(m_numbers) : m_grid);
}

// Starts a worker for the newest state. A worker already running is not stopped, but its result no
// longer counts, because m_numbersRead points to the newer watcher.
void ResultsWindow::readNumbers()
{
    if (!m_hasPlan)
        return;
    auto *watcher = new QFutureWatcher<NumbersRead>(this);
    m_numbersRead = watcher;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        if (m_numbersRead != watcher || watcher->isCanceled())
            return;
        m_numbersRead = nullptr;
        const NumbersRead read = watcher->result();
        // The table goes first: setShown sizes the filter by the number of jobs in it.
        m_numbers->setTable(read.table, read.curves);
        m_numbers->setSensitivity(read.sensitivity);
        m_numbers->setShown(shownJobs());
    });
    // The worker reads the jobs' files with copies of its own: the window may change or go meanwhile.
    watcher->setFuture(QtConcurrent::run([plan = m_plan, request = numbersRequest()] {
        NumbersRead read;
        StudyNumbers numbers = studyNumbersOf(plan, request);
        read.table = std::move(numbers.table);
        read.curves = std::move(numbers.curves);
        // Without responses there is nothing to weigh the rows against, and the report stays
        // empty.
        if (!request.responses.isEmpty())
            read.sensitivity = sensitivityOf(read.table);
        return read;
    }));
}

// Selects every cell of a job, so one with three files in the plain grid gets three. A job the
// layout left out selects nothing, and the comparison is emptied.
void ResultsWindow::selectJob(int job)
{
    if (job < 0 || job >= m_report.jobs.size())
        return;
    // Each setSelected would otherwise run showSelection; it is called once at the end.
    const QSignalBlocker blocker(m_grid);
    m_grid->clearSelection();
    QTableWidgetItem *first = nullptr;
    for (int row = 0; row < m_grid->rowCount(); ++row)
        for (int column = 0; column < m_grid->columnCount(); ++column)
            if (QTableWidgetItem *item = m_grid->item(row, column);
                item && item->data(JobRole).toInt() == job) {
                item->setSelected(true);
                if (!first)
                    first = item;
            }
    if (first) {
        // Select adds to the selection; the default would reduce it to this one cell.
        m_grid->setCurrentItem(first, QItemSelectionModel::Select);
        m_grid->scrollToItem(first);
    }
    showSelection();
}

// Works out which folders matter now and hands the watcher only the differences, so folders that
// stay are not taken off and added again. With nothing but "results" made so far, a file
// results/run3/a.png leads to watching "results"; once run3 appears, the refresh moves the watch
// there.
void ResultsWindow::watchFolders()
{
    QStringList wanted;
    for (const OutputJob &job : std::as_const(m_report.jobs))
        for (const OutputFile &file : job.files) {
            // A folder the session has not made yet: watch the nearest one there is.
            QFileInfo folder(QFileInfo(file.path).absolutePath());
            while (!folder.exists() && !folder.isRoot() && folder.absoluteFilePath() != folder.absolutePath())
                folder.setFile(folder.absolutePath());
            if (folder.exists() && !wanted.contains(folder.absoluteFilePath()))
                wanted.append(folder.absoluteFilePath());
            if (wanted.size() >= watchLimit)
                break;
        }
    // Statuses change while the cluster works through the jobs.
    if (!m_request.jobsDir.isEmpty()) {
        // The status folder is preferred when there is one, and the cluster folder itself is
        // watched otherwise.
        const QFileInfo status(QDir(m_request.jobsDir).filePath(QStringLiteral("status")));
        const QString folder = status.isDir() ? status.absoluteFilePath() : m_request.jobsDir;
        if (QFileInfo(folder).isDir() && !wanted.contains(folder))
            wanted.append(folder);
    }
    const QStringList watched = m_watcher.directories();
    QStringList gone;
    for (const QString &path : watched)
        if (!wanted.contains(path))
            gone.append(path);
    if (!gone.isEmpty())
        m_watcher.removePaths(gone);
    QStringList added;
    for (const QString &path : std::as_const(wanted))
        if (!watched.contains(path))
            added.append(path);
    if (!added.isEmpty())
        m_watcher.addPaths(added);
}

// Makes the current cell the reference and returns 1, or 0 when there is no cell with a file. The
// pointer is good until the next layout or filter change, which resets it.
int ResultsWindow::useAsReference()
{
    QTableWidgetItem *item = m_grid->currentItem();
    if (!item || item->data(PathRole).toString().isEmpty())
        return 0;
    m_reference = item;
    m_grid->viewport()->update();
    showSelection();
    return 1;
}

// The selected pictures that exist, row by row and from left to right. selectedItems promises no
// order, and the first two of this list decide what is compared: cells (1,0), (0,2) and (0,1) come
// out as (0,1), (0,2), (1,0).
QList<QTableWidgetItem *> ResultsWindow::selectedPictures() const
{
    QList<QTableWidgetItem *> chosen;
    for (QTableWidgetItem *item : m_grid->selectedItems())
        if (item->data(ExistsRole).toBool() &&
            OutputKind(item->data(KindRole).toInt()) == OutputKind::Picture)
            chosen.append(item);
    std::sort(chosen.begin(), chosen.end(), [](const QTableWidgetItem *a, const QTableWidgetItem *b) {
        return a->row() != b->row() ? a->row() < b->row() : a->column() < b->column();
    });
    return chosen;
}

// Picks the pair for the comparison. With a reference whose file exists, it is set against the
// first selected picture other than itself; otherwise the first two selected pictures are taken. A
// side without a picture is passed as an empty path.
void ResultsWindow::showSelection()
{
    const QList<QTableWidgetItem *> chosen = selectedPictures();
    QTableWidgetItem *reference = nullptr;
    QTableWidgetItem *other = nullptr;
    if (m_reference && m_reference->data(ExistsRole).toBool()) {
        reference = m_reference;
        for (QTableWidgetItem *item : std::as_const(chosen))
            if (item != m_reference) {
                other = item;
                break;
            }
    } else if (!chosen.isEmpty()) {
        reference = chosen.first();
        // Null when only one picture is selected, where at(1) would be out of range.
        other = chosen.value(1);
    }
    m_view->setPictures(reference ? reference->data(PathRole).toString() : QString(),
                        other ? other->data(PathRole).toString() : QString());
}

void ResultsWindow::openItem(QTableWidgetItem *item)
{
    if (item && item->data(ExistsRole).toBool())
        QDesktopServices::openUrl(QUrl::fromLocalFile(item->data(PathRole).toString()));
}

ResultsRequest ResultsWindow::numbersRequest() const
{
    // Only the Numbers view and the page read the jobs' numbers: the grid's
    // looks at the disk stay quick.
    ResultsRequest request = m_request;
    request.responses = m_responses;
    return request;
}

// Asks for a name and lets a worker write the page; 1 means that writing has begun, not that it
// worked. The worker makes a report of its own from the plan, so the filters and the layout do not
// affect the page.
int ResultsWindow::exportReport()
{
    // Starts beside the run directories, in the folder that holds the first of them.
    const QString start = m_report.directories.isEmpty()
                              ? m_report.resultsDir
                              : QFileInfo(m_report.directories.first()).absolutePath();
    QString path = m_prompts().saveFileName(this, QStringLiteral("Export Report"), start,
                                            QStringLiteral("Web page (*.html *.htm)"));
    if (path.isEmpty())
        return 0;
    // A name without a suffix gets one: "report" becomes "report.html", while "report.htm" stays.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".html");
    const QString writing = QStringLiteral("Writing %1\u2026").arg(QDir::toNativeSeparators(path));
    const QString summary = m_summary->text();
    auto *watcher = new QFutureWatcher<std::optional<QString>>(this);
    m_exporting = watcher;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, path, writing, summary] {
        watcher->deleteLater();
        if (m_exporting == watcher)
            m_exporting = nullptr;
        // The old summary returns only if "Writing…" is still there. A refresh in the meantime has
        // put a newer text in its place, which must not be lost.
        if (m_summary->text() == writing)
            m_summary->setText(summary);
        // The optional holds the error, so an empty one means success. Unlike the other readers,
        // an older export still reports its failure after a newer one has started.
        if (const std::optional<QString> error = watcher->result()) {
            Message message;
            message.icon = QMessageBox::Warning;
            message.title = QStringLiteral("Export Report");
            message.text =
                QStringLiteral("Cannot write %1: %2").arg(path.toHtmlEscaped(), error->toHtmlEscaped());
            m_prompts().message(message);
        }
    });
    // The page is the one quenlor-batch --report writes, numbers and all;
    // reading every job's files is the worker's, on copies of its own.
    watcher->setFuture(QtConcurrent::run([plan = m_plan, request = numbersRequest(), path] {
        ResultsReportOutcome made = resultsReportOf(plan, request);
        if (!made.error.isEmpty())
            return std::optional<QString>(made.error);
        return writeResultsPage(path, made.report);
    }));
    m_summary->setText(writing);
    return 1;
}

// Folders down and loops across, the first choice of both boxes; only this layout shows every file
// of a job.
bool ResultsWindow::plainLayout() const
{
    return m_rowsBy->currentData().toInt() == byDirectory && m_columnsBy->currentData().toInt() == byJob;
}

// Fills the four boxes from the report with signals blocked, so the caller has to lay out or
// filter afterwards. Only rows whose values differ between loops are offered.
void ResultsWindow::fillLayoutChoices()
{
    const QList<int> varied = differingRows(m_report.loops);
    // Keeps the choice by its key, since the positions shift when other rows vary; a key that is
    // gone falls back to the first item.
    auto fill = [this, &varied](QComboBox *box, const QList<std::pair<QString, int>> &fixed) {
        const QVariant was = box->currentData();
        const QSignalBlocker blocker(box);
        box->clear();
        for (const auto &[text, key] : fixed)
            box->addItem(text, key);
        for (int row : varied)
            box->addItem(m_report.rowLabels.value(row), row);
        box->setCurrentIndex(std::max(0, box->findData(was)));
    };
    fill(m_rowsBy, {{QStringLiteral("Run directory"), byDirectory}, {QStringLiteral("Loop"), byJob}});
    fill(m_columnsBy, {{QStringLiteral("Loop"), byJob}, {QStringLiteral("Run directory"), byDirectory}});
    fill(m_filterRow,
         {{QStringLiteral("all jobs"), allJobs}, {QStringLiteral("Run directory"), byDirectory}});
    // Read after the fill above, which may have put the box back to "all jobs".
    const int row = m_filterRow->currentData().toInt();
    const QVariant was = m_filterValue->currentData();
    const QSignalBlocker blocker(m_filterValue);
    m_filterValue->clear();
    m_filterValue->addItem(QStringLiteral("all"));
    m_filterHeadings = KeyHeadings();
    if (row != allJobs) {
        QStringList values;
        for (const OutputJob &job : std::as_const(m_report.jobs))
            values.append(jobKeyValue(job, row, m_report.directories));
        // The headings are added to the box in this order after "all", so heading i sits at index
        // i + 1; shownJobs counts on that offset.
        m_filterHeadings = row == byDirectory ? KeyHeadings(orderedValues(values)) : KeyHeadings(values);
        const QFontMetrics metrics = m_filterValue->fontMetrics();
        for (const QString &heading : m_filterHeadings.headings()) {
            const QString shown = row == byDirectory ? QDir::toNativeSeparators(heading) : heading;
            // The text is shortened to 320 pixels, but the data holds the full heading, by which
            // setFilter and the line below find it again.
            m_filterValue->addItem(metrics.elidedText(shown, Qt::ElideMiddle, 320), heading);
            m_filterValue->setItemData(m_filterValue->count() - 1, shown, Qt::ToolTipRole);
        }
    }
    m_filterValue->setCurrentIndex(std::max(0, m_filterValue->findData(was)));
    m_filterValue->setEnabled(row != allJobs);
}

// Indexes into m_report.jobs of the jobs that pass all filters, in rising order. The grid and the
// numbers page both take their jobs from here.
QList<int> ResultsWindow::shownJobs() const
{
    const int row = m_filterRow->currentData().toInt();
    // Index 0 is "all", so a heading's own index is one less than that of the box.
    const bool filtered = row != allJobs && m_filterValue->currentIndex() > 0;
    const int wanted = m_filterValue->currentIndex() - 1;
    const QString search = m_search->text().trimmed();
    QList<int> shown;
    for (int j = 0; j < m_report.jobs.size(); ++j) {
        const OutputJob &job = m_report.jobs.at(j);
        if (filtered && m_filterHeadings.headingOf(jobKeyValue(job, row, m_report.directories)) != wanted)
            continue;
        const auto mark = m_report.marks.constFind(job.number);
        const bool failed = mark != m_report.marks.cend() && mark->kind == JobMark::Failed;
        // Done means no mark and all files there. An unmarked job without files counts as done as
        // well, since no file speaks against it.
        bool done = mark == m_report.marks.cend();
        for (const OutputFile &file : job.files)
            done = done && file.exists;
        if ((failed && m_hideFailed->isChecked()) || (done && m_hideDone->isChecked()))
            continue;
        if (!search.isEmpty()) {
            // One value containing the text is enough, in upper or lower case.
            bool found = false;
            for (const QString &text : job.values)
                found = found || text.contains(search, Qt::CaseInsensitive);
            if (!found)
                continue;
        }
        shown.append(j);
    }
    return shown;
}

// Lays the shown jobs out by the two chosen keys. Unlike the plain grid, hidden jobs have no cell
// at all, so each change of filter has to come back here.
void ResultsWindow::buildByParameters()
{
    const int rowKey = m_rowsBy->currentData().toInt();
    const int columnKey = m_columnsBy->currentData().toInt();
    const JobGrid grid = jobGrid(m_report.jobs, m_report.directories, rowKey, columnKey, shownJobs());
    // Kept for the summary, where showReport adds it after "not laid out"; the grid is left empty.
    m_layoutError = grid.error;
    if (!grid.error.isEmpty()) {
        m_grid->setRowCount(0);
        m_grid->setColumnCount(0);
        return;
    }
    auto keyName = [this](int key, bool ranges) {
        const QString name = key == byDirectory ? QStringLiteral("Run directory")
                             : key == byJob     ? QStringLiteral("Job")
                                                : m_report.rowLabels.value(key);
        return ranges ? name + QStringLiteral(", a range of values") : name;
    };
    // Jobs sharing a cell each get a line of their own, one under the other.
    QList<int> depth(grid.rows.size(), 1);
    for (const GridCell &cell : grid.cells) {
        // Only jobs with files need a line. If the cells of a row hold 1 and 3 such jobs, the row
        // becomes 3 lines deep and the shorter cell leaves two of them empty.
        int withFiles = 0;
        for (int j : cell.jobs)
            withFiles += m_report.jobs.at(j).files.isEmpty() ? 0 : 1;
        depth[cell.row] = std::max(depth.at(cell.row), withFiles);
    }
    QList<int> firstRow;
    int rows = 0;
    for (int d : std::as_const(depth)) {
        firstRow.append(rows);
        rows += d;
    }
    m_grid->setRowCount(rows);
    m_grid->setColumnCount(int(grid.columns.size()));
    for (int c = 0; c < grid.columns.size(); ++c) {
        auto *header = new QTableWidgetItem(grid.columns.at(c));
        header->setToolTip(keyName(columnKey, grid.columnRanges) + QStringLiteral(": ") + grid.columns.at(c));
        m_grid->setHorizontalHeaderItem(c, header);
    }
    for (int r = 0; r < grid.rows.size(); ++r)
        for (int k = 0; k < depth.at(r); ++k) {
            auto *header = new QTableWidgetItem(grid.rows.at(r));
            header->setToolTip(keyName(rowKey, grid.rowRanges) + QStringLiteral(": ") + grid.rows.at(r));
            m_grid->setVerticalHeaderItem(firstRow.at(r) + k, header);
        }
    for (const GridCell &cell : grid.cells) {
        int line = 0;
        for (int j : cell.jobs) {
            const OutputJob &job = m_report.jobs.at(j);
            if (job.files.isEmpty())
                continue;
            auto *item = new QTableWidgetItem;
            item->setData(JobRole, j);
            // A job shows only its first file here, so that it takes one line.
            item->setData(FileRole, 0);
            item->setData(PathRole, job.files.at(0).path);
            item->setData(KindRole, int(job.files.at(0).kind));
            // The number of jobs in the cell, those without files included; above 1, updateItem
            // adds a caption naming the job.
            item->setData(StackRole, int(cell.jobs.size()));
            // line moves on only for jobs with files, the same ones depth counted, so it cannot
            // run into the next row's lines.
            m_grid->setItem(firstRow.at(cell.row) + line++, cell.column, item);
            updateItem(item);
        }
    }
}

// Sets both keys from code; a key that is not on offer becomes the first choice.
void ResultsWindow::setLayoutKeys(int rowKey, int columnKey)
{
    {
        // Silent, so that no grid is made from the new rows and the old columns.
        const QSignalBlocker rows(m_rowsBy);
        m_rowsBy->setCurrentIndex(std::max(0, m_rowsBy->findData(rowKey)));
    }
    m_columnsBy->setCurrentIndex(std::max(0, m_columnsBy->findData(columnKey)));
    // Needed when the columns keep their choice, as the box then sends no signal.
    layOut();
}

// Sets the filter from code. A row below byDirectory stands for all jobs, and a value that is not
// among the headings becomes "all".
void ResultsWindow::setFilter(int row, const QString &value)
{
    {
        const QSignalBlocker rows(m_filterRow);
        m_filterRow->setCurrentIndex(std::max(0, m_filterRow->findData(row >= byDirectory ? row : allJobs)));
    }
    // The values belong to the row, so they have to be refilled before one of them can be looked
    // up.
    fillLayoutChoices();
    m_filterValue->setCurrentIndex(std::max(0, m_filterValue->findData(value)));
    // Covers the case that the value's index did not change and no signal came.
    refilter();
}

// Both boxes are set silently, and the filters run once for the two of them.
void ResultsWindow::setHidden(bool done, bool failed)
{
    const QSignalBlocker a(m_hideDone);
    const QSignalBlocker b(m_hideFailed);
    m_hideDone->setChecked(done);
    m_hideFailed->setChecked(failed);
    refilter();
}

void ResultsWindow::setSearch(const QString &text)
{
    // Otherwise textChanged would filter as well, and the work would be done twice.
    const QSignalBlocker blocker(m_search);
    m_search->setText(text);
    refilter();
}

// Opens a sheet with the selected pictures and returns 1, or 0 when there are none. A reference
// that is not selected is put in front; a selected one keeps its place in the grid's order.
int ResultsWindow::compare()
{
    QList<QTableWidgetItem *> chosen = selectedPictures();
    if (m_reference && m_reference->data(ExistsRole).toBool() && !chosen.contains(m_reference))
        chosen.prepend(m_reference);
    if (chosen.isEmpty())
        return 0;
    QList<QStringList> values;
    for (const QTableWidgetItem *item : std::as_const(chosen))
        values.append(m_report.jobs.at(item->data(JobRole).toInt()).values);
    // Only the rows that differ among the chosen pictures are named. If two loops differ in speed
    // alone, both captions give just the speed, whatever else varies in the study.
    const QList<int> differing = differingRows(values);
    QList<ContactSheet::Picture> pictures;
    for (int i = 0; i < chosen.size(); ++i) {
        QStringList caption;
        for (int row : differing)
            caption.append(m_report.rowLabels.value(row) + QStringLiteral(": ") + values.at(i).value(row));
        // One picture, or several with the same values, leaves nothing to name, and the loop's
        // number stands in.
        if (caption.isEmpty())
            caption.append(QStringLiteral("Loop %1").arg(
                m_report.jobs.at(chosen.at(i)->data(JobRole).toInt()).loop + 1));
        pictures.append(
            {chosen.at(i)->data(PathRole).toString(), caption.join(u'\n'), chosen.at(i) == m_reference});
    }
    // The sheet opened before is closed, so that one is open at a time.
    if (m_sheet)
        m_sheet->close();
    m_sheet = new ContactSheet(pictures, this);
    m_sheet->show();
    return 1;
}
