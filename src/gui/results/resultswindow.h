#pragma once

#include "results/contactsheet.h"
#include "results/resultslayout.h"
#include "results/resultspage.h"
#include "results/sensitivity.h"
#include "runs/runengine.h"

#include <QFileSystemWatcher>
#include <QFutureWatcher>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <functional>

class CompareView;
class NumbersView;
class QStackedWidget;

class QCheckBox;
class QLineEdit;
class Prompts;
class QComboBox;
class QLabel;
class QSpinBox;
class QTableWidget;
class QTableWidgetItem;
class ThumbnailCache;

// The pictures and movies a study made, one row per run directory (and file
// the job writes), one column per loop, with any two compared large.
class ResultsWindow final : public QMainWindow
{
    Q_OBJECT

public:
    // Asked each time, since the main window's Prompts may be replaced.
    using PromptsSource = std::function<Prompts &()>;
    explicit ResultsWindow(PromptsSource prompts, QWidget *parent = nullptr);
    ~ResultsWindow() override;

    // The study to show. Without run directories the files land in a results
    // directory, asked for once (startDir first offered); false when the
    // user gives none.
    bool setPlan(const RunPlan &plan, const QString &title, const QStringList &rowLabels,
                 const QString &startDir = QString());
    // The files looked up on disk again; the grid keeps its shape.
    void refresh();
    // Nothing shown, nothing asked yet: another session was loaded.
    void clear();
    bool hasPlan() const { return m_hasPlan; }
    // A split folder of this study: its failed, running and not-run jobs are
    // marked. False, with the reason shown, when it is not one; an empty
    // folder stops the marking.
    bool setJobsFolder(const QString &folder);
    QString jobsFolder() const { return m_request.jobsDir; }
    // A folder chosen with Cluster Jobs... is read on a worker thread, so a
    // slow or large folder never holds the window; true until its marks, or
    // why it is not a split folder, are shown.
    bool readingJobsFolder() const { return m_jobsRead != nullptr; }
    // Where the Cluster Jobs chooser opens while no split folder is marked.
    void setJobsStartFolder(const QString &folder) { m_jobsStart = folder; }

    const ResultsReport &report() const { return m_report; }
    QTableWidget *grid() const { return m_grid; }
    CompareView *compareView() const { return m_view; }
    ThumbnailCache &thumbnails() const { return *m_thumbnails; }
    // The cell every other is compared against; null when none was picked.
    QTableWidgetItem *referenceItem() const { return m_reference; }

    static constexpr int PathRole = Qt::UserRole + 1;
    static constexpr int KindRole = Qt::UserRole + 2;     // OutputKind as int
    static constexpr int ExistsRole = Qt::UserRole + 3;   // bool
    static constexpr int JobRole = Qt::UserRole + 4;      // index into report().jobs
    static constexpr int FileRole = Qt::UserRole + 5;     // index into that job's files
    static constexpr int MarkRole = Qt::UserRole + 6;     // jobMarkText, or empty for a job that did well
    static constexpr int MarkKindRole = Qt::UserRole + 7; // JobMark::Kind, or -1
    static constexpr int StackRole = Qt::UserRole + 8;    // jobs sharing the cell, by parameters
    static constexpr int CaptionRole = Qt::UserRole + 9;  // under the picture instead of its name

    // The grid's rows and columns: byDirectory, byJob (the loops) or a table
    // row (resultslayout.h). Run directories by loops is the plain grid.
    void setLayoutKeys(int rowKey, int columnKey);
    // Only the jobs whose `row` (a table row, or byDirectory) holds `value`
    // or whose range it names (any other row: all), none done or failed when
    // hidden, and those with a value containing the search text.
    void setFilter(int row, const QString &value);
    void setHidden(bool done, bool failed);
    void setSearch(const QString &text);
    // The jobs the grid shows, as indices into report().jobs.
    QList<int> shownJobs() const;
    ContactSheet *contactSheet() const { return m_sheet; }

    // The numbers the jobs write; the Numbers view shows them with charts.
    void setResponses(const QList<Response> &responses);
    NumbersView *numbersView() const { return m_numbers; }
    // The Numbers view in place of the pictures' grid; the compared pictures stay below.
    void showNumbers(bool shown);
    bool readingNumbers() const { return m_numbersRead != nullptr; }
    // Selects the pictures of a job (an index into report().jobs).
    void selectJob(int job);

    // An exported page is made on a worker thread; true until it is written
    // or why it was not is shown.
    bool exportingReport() const { return m_exporting != nullptr; }

public Q_SLOTS:
    int exportReport();
    int chooseResultsDirectory();
    int chooseJobsFolder();
    int useAsReference();
    // The selected cells side by side in a contact sheet.
    int compare();

protected:
    // Reads still waiting are dropped: nobody is left to see them.
    void closeEvent(QCloseEvent *event) override;

private:
    // Reads the report from disk and lays it out.
    void build();
    // The grid again from the report in memory, as the layout and the
    // filters choose; `show`: with the summary and the selection.
    void layOut(bool show = true);
    // The filters applied to the grid there is, laid out again only where
    // the layout depends on them.
    void refilter();
    void hideFilteredLoops();
    void buildPlain();
    void buildByParameters();
    void fillLayoutChoices();
    bool plainLayout() const;
    void updateItem(QTableWidgetItem *item);
    void watchFolders();
    void readJobsFolder(const QString &folder);
    // `read`: `now` was just read from disk, so the files' presence and the
    // folders followed are brought up to date; else only shown again.
    void showReport(const ResultsReportOutcome &now, bool read = true);
    void readNumbers();
    // The window's request with its responses, for reading the jobs' numbers.
    ResultsRequest numbersRequest() const;
    void refuseJobsFolder(const QString &error);
    // The selected cells whose picture exists, in reading order.
    QList<QTableWidgetItem *> selectedPictures() const;
    void showSelection();
    void openItem(QTableWidgetItem *item);
    QString cellToolTip(const OutputJob &job, const OutputFile &file) const;
    QString columnHeader(int loop, const QList<int> &differing) const;

    PromptsSource m_prompts;
    bool m_hasPlan = false;
    QString m_jobsStart;
    RunPlan m_plan;
    ResultsRequest m_request;
    ResultsReport m_report;
    QHash<QString, qint64> m_modified; // by path: when it was last seen changed
    QTableWidget *m_grid = nullptr;
    CompareView *m_view = nullptr;
    QComboBox *m_mode = nullptr;
    QSpinBox *m_threshold = nullptr;
    QLabel *m_summary = nullptr;
    QLabel *m_note = nullptr;
    QString m_jobsError;   // the split folder no longer reads
    QString m_layoutError; // the layout by parameters is too large
    KeyHeadings m_filterHeadings;
    static constexpr int allJobs = -100; // the "Only:" choice that filters nothing
    QAction *m_actualSize = nullptr;
    QTableWidgetItem *m_reference = nullptr;
    QComboBox *m_rowsBy = nullptr;
    QComboBox *m_columnsBy = nullptr;
    QComboBox *m_filterRow = nullptr;
    QComboBox *m_filterValue = nullptr;
    QCheckBox *m_hideDone = nullptr;
    QCheckBox *m_hideFailed = nullptr;
    QLineEdit *m_search = nullptr;
    QPointer<ContactSheet> m_sheet;
    ThumbnailCache *m_thumbnails = nullptr;
    QFileSystemWatcher m_watcher;
    QTimer m_refreshSoon;
    QPointer<QFutureWatcher<ResultsReportOutcome>> m_jobsRead; // the latest read; earlier ones are dropped
    struct NumbersRead
    {
        JobTable table;
        QList<QList<ResponseCurve>> curves; // [response][job], column responses only
        SensitivityReport sensitivity;
    };
    QList<Response> m_responses;
    NumbersView *m_numbers = nullptr;
    QStackedWidget *m_pages = nullptr;
    QAction *m_numbersAction = nullptr;
    QPointer<QFutureWatcher<NumbersRead>> m_numbersRead;          // the latest read; earlier ones are dropped
    QPointer<QFutureWatcher<std::optional<QString>>> m_exporting; // the latest page being written
};
