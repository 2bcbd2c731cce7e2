/*
 * Shows the numbers of a study's jobs as a sortable table beside a grid of charts. JobTableModel
 * reads the JobTable that NumbersView owns, ShownJobsFilter hides and sorts its rows, and the view
 * works with indexes into the table's jobs, whatever the sorting. New data arrives through
 * setTable, setShown and setSensitivity, which end in drawCharts; the choice boxes lead there too.
 * drawCharts builds its list of charts anew from the stored data and the boxes, and hands them to
 * chart widgets it keeps.
 */
#include "results/numbersview.h"

#include "results/chartview.h"
#include "results/jobcharts.h"
#include "results/resultspage.h"
#include "results/sensitivity.h"

#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

namespace {

constexpr int fixedColumns = 2; // directory and loop

// An invalid QVariant stands for a missing number; ShownJobsFilter::lessThan looks for it to put
// such jobs last.
QVariant responseSort(const ResponseValue &value)
{
    return value.value ? QVariant(*value.value) : QVariant();
}

} // namespace

// The model keeps the pointer and no copy, so the table has to outlive it. The reset makes the
// views ask again for rows, columns and headers, which a change of shape needs.
void JobTableModel::setTable(const JobTable *table)
{
    beginResetModel();
    m_table = table;
    endResetModel();
}

int JobTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_table ? 0 : int(m_table->jobs.size());
}

int JobTableModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_table)
        return 0;
    // The last 1 is the status column: 3 varied rows and 2 responses give 2 + 3 + 2 + 1 = 8
    // columns.
    return int(fixedColumns + m_table->variedLabels.size() + m_table->responses.size() + 1);
}

QVariant JobTableModel::data(const QModelIndex &index, int role) const
{
    if (!m_table || !index.isValid())
        return {};
    const JobRow &job = m_table->jobs.at(index.row());
    const int column = index.column();
    // The column is counted down group by group. With 3 varied rows and 2 responses, column 5
    // gives varied 3 and response 0, the first response, while column 7 gives response 2, which is
    // past the end and so means the status.
    const int varied = column - fixedColumns;
    const int response = varied - int(m_table->variedLabels.size());
    const bool isResponse = response >= 0 && response < m_table->responses.size();
    if (role == JobRole)
        return index.row();
    if (role == Qt::TextAlignmentRole && (column == 1 || isResponse))
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::ForegroundRole && job.state == JobState::Failed)
        return QColor(0xaa, 0, 0);
    if (role == Qt::ToolTipRole && isResponse) {
        // value() yields an empty entry when the job's list is shorter than the table's responses,
        // where at() would assert.
        const ResponseValue &value = job.responses.value(response);
        return QString(QDir::toNativeSeparators(job.files.value(response)) +
                       (value.reason.isEmpty() ? QString() : QStringLiteral("\n") + value.reason));
    }
    if (role != Qt::DisplayRole && role != SortRole)
        return {};
    if (column == 0)
        return job.directory.isEmpty() ? QStringLiteral(".") : QDir::toNativeSeparators(job.directory);
    if (column == 1)
        return job.loop;
    // Columns 0 and 1 have a negative varied index and would pass this test, so they have to be
    // answered above it.
    if (varied < m_table->variedLabels.size()) {
        const QString &text = job.varied.value(varied);
        // Text that chartNumber can read sorts by its number, so 9 comes before 10; other text
        // falls through and sorts as words.
        if (role == SortRole)
            if (const auto number = chartNumber(text))
                return *number;
        return text;
    }
    if (isResponse) {
        const ResponseValue &value = job.responses.value(response);
        // Sorting uses the full value, while the cell shows ten significant digits; two cells that
        // look equal can still have an order.
        if (role == SortRole)
            return responseSort(value);
        return value.value ? QString::number(*value.value, 'g', 10) : QString();
    }
    return jobStateWord(job.state);
}

QVariant JobTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || !m_table)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section == 0)
        return QStringLiteral("Directory");
    if (section == 1)
        return QStringLiteral("Loop");
    const int varied = section - fixedColumns;
    if (varied < m_table->variedLabels.size())
        return m_table->variedLabels.at(varied);
    const int response = varied - int(m_table->variedLabels.size());
    if (response < m_table->responses.size())
        return m_table->responses.at(response).name;
    return QStringLiteral("Status");
}

// Turns the list of job indexes into one flag per job, so that filterAcceptsRow needs no search.
// Indexes outside the table are dropped and duplicates do no harm: {0, 2, 9} with 4 jobs gives
// true, false, true, false.
void ShownJobsFilter::setShown(const QList<int> &shown, qsizetype jobs)
{
    QList<bool> flags(jobs, false);
    for (int j : shown)
        if (j >= 0 && j < jobs)
            flags[j] = true;
    m_shown = std::move(flags);
    invalidateRowsFilter();
}

bool ShownJobsFilter::filterAcceptsRow(int row, const QModelIndex &) const
{
    // A row without a flag is hidden, so nothing shows until setShown has been called.
    return row < m_shown.size() && m_shown.at(row);
}

bool ShownJobsFilter::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const QVariant a = left.data(sortRole());
    const QVariant b = right.data(sortRole());
    // Jobs without a value go last, whichever way the column is sorted.
    if (!a.isValid() || !b.isValid()) {
        // With both values missing, the source row decides, which gives the sort a definite order.
        if (a.isValid() == b.isValid())
            return left.row() < right.row();
        // The proxy turns the order round when sorting downwards, so the answer has to turn with
        // it. Ascending, a present value counts as less and comes first; descending, the missing
        // one counts as less and therefore lands last again.
        return a.isValid() == (sortOrder() == Qt::AscendingOrder);
    }
    // Only mixed columns get here, such as a varied row holding both 5 and "auto". Unlike missing
    // values, words change ends with the sort order.
    if (a.typeId() != b.typeId())
        return a.typeId() == QMetaType::Double; // numbers before words
    return QSortFilterProxyModel::lessThan(left, right);
}

// Builds the table on the left and the choices, note and charts on the right. The chart widgets
// themselves are made later, in drawCharts.
NumbersView::NumbersView(QWidget *parent)
    : QWidget(parent)
{
    m_model = new JobTableModel(this);
    m_filter = new ShownJobsFilter(this);
    m_filter->setSourceModel(m_model);
    m_filter->setSortRole(JobTableModel::SortRole);
    m_view = new QTableView(this);
    m_view->setObjectName(QStringLiteral("NumbersTable"));
    m_view->setModel(m_filter);
    m_view->setSortingEnabled(true);
    // Switching sorting on sorts at once by the header's current column; column -1 afterwards
    // returns the rows to the order of the jobs.
    m_view->sortByColumn(-1, Qt::AscendingOrder);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 6);
    m_view->horizontalHeader()->setDefaultSectionSize(90);
    // JobRole passes through the proxy to the source model, so the signal carries the job's index
    // and not the line on screen.
    connect(m_view, &QTableView::clicked, this, [this](const QModelIndex &index) {
        Q_EMIT jobClicked(index.data(JobTableModel::JobRole).toInt());
    });

    m_response = new QComboBox(this);
    m_response->setObjectName(QStringLiteral("NumbersResponse"));
    m_heatX = new QComboBox(this);
    m_heatX->setObjectName(QStringLiteral("HeatX"));
    m_heatY = new QComboBox(this);
    m_heatY->setObjectName(QStringLiteral("HeatY"));
    m_colourBy = new QComboBox(this);
    m_colourBy->setObjectName(QStringLiteral("ColourBy"));
    for (QComboBox *box : {m_response, m_heatX, m_heatY, m_colourBy})
        connect(box, &QComboBox::currentIndexChanged, this, &NumbersView::drawCharts);
    m_best = new QComboBox(this);
    m_best->setObjectName(QStringLiteral("BestSoFar"));
    // The item data is what drawCharts reads: -1 draws no chart, 0 follows the lowest value and 1
    // the highest.
    m_best->addItem(QStringLiteral("none"), -1);
    m_best->addItem(QStringLiteral("lowest"), 0);
    m_best->addItem(QStringLiteral("highest"), 1);
    m_best->setToolTip(QStringLiteral("The best value of the response so far, against the evaluations"));
    connect(m_best, &QComboBox::currentIndexChanged, this, &NumbersView::drawCharts);
    auto *choices = new QHBoxLayout;
    choices->addWidget(new QLabel(QStringLiteral("Response: "), this));
    choices->addWidget(m_response);
    choices->addWidget(new QLabel(QStringLiteral(" Heat map: "), this));
    choices->addWidget(m_heatX);
    choices->addWidget(new QLabel(QStringLiteral("\u00d7"), this));
    choices->addWidget(m_heatY);
    choices->addWidget(new QLabel(QStringLiteral(" Curves by: "), this));
    choices->addWidget(m_colourBy);
    choices->addWidget(new QLabel(QStringLiteral(" Best so far: "), this));
    choices->addWidget(m_best);
    choices->addStretch();

    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("NumbersNote"));
    m_chartArea = new QWidget(this);
    m_chartArea->setObjectName(QStringLiteral("NumbersCharts"));
    m_chartGrid = new QGridLayout(m_chartArea);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setWidget(m_chartArea);
    auto *right = new QWidget(this);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addLayout(choices);
    rightLayout->addWidget(m_note);
    rightLayout->addWidget(scroll, 1);

    auto *split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(m_view);
    split->addWidget(right);
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 3);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);
}

// Takes copies of the table and curves and redraws. A table of the same shape only announces
// changed data; another shape resets the model and refills the filter and the boxes.
void NumbersView::setTable(const JobTable &table, const QList<QList<ResponseCurve>> &curves)
{
    // Has to be worked out before m_table is overwritten, since it compares the new table with the
    // old one.
    const bool sameShape = table.variedLabels == m_table.variedLabels &&
                           table.responses.size() == m_table.responses.size() &&
                           table.jobs.size() == m_table.jobs.size();
    m_table = table;
    m_curves = curves;
    if (sameShape) {
        // While a study runs only the numbers change: the sorting, the
        // selection and the scrolling stay where the user left them.
        if (m_model->rowCount() > 0)
            Q_EMIT m_model->dataChanged(m_model->index(0, 0),
                                        m_model->index(m_model->rowCount() - 1, m_model->columnCount() - 1));
    } else {
        // The model gets the address of the member, which stays the same for the life of the view;
        // the same-shape branch relies on this and does not set it again.
        m_model->setTable(&m_table);
        // A list that is empty or longer than the table cannot be carried over and becomes all
        // jobs. A list of 3 stays as it is when the table grows to 5 jobs, until setShown brings a
        // new one.
        if (m_shown.size() > m_table.jobs.size() || m_shown.isEmpty()) {
            m_shown.resize(m_table.jobs.size());
            for (int j = 0; j < m_shown.size(); ++j)
                m_shown[j] = j;
        }
        m_filter->setShown(m_shown, m_table.jobs.size());
        fillChoices();
    }
    // Comes after fillChoices, because the response has to be in the box to be found, and before
    // drawCharts, so that the charts are drawn once with the right choice.
    takeBestResponse();
    drawCharts();
}

// May be called before the table has the response: the wish is kept, and setTable tries it again.
void NumbersView::setBestSoFar(const QString &response, bool maximise)
{
    m_bestResponse = response;
    m_bestMaximise = maximise;
    if (takeBestResponse())
        drawCharts();
}

// Puts the remembered response and direction into the boxes, and returns whether it did. The wish
// is cleared once met, so later tables do not override what the user picks afterwards. Without the
// blockers each box would redraw the charts by itself; the callers do it once.
bool NumbersView::takeBestResponse()
{
    const int found = m_response->findText(m_bestResponse);
    if (m_bestResponse.isEmpty() || found < 0)
        return false;
    m_bestResponse.clear();
    const QSignalBlocker responses(m_response);
    const QSignalBlocker best(m_best);
    m_response->setCurrentIndex(found);
    m_best->setCurrentIndex(m_best->findData(m_bestMaximise ? 1 : 0));
    return true;
}

void NumbersView::setShown(const QList<int> &shown)
{
    m_shown = shown;
    m_filter->setShown(m_shown, m_table.jobs.size());
    drawCharts();
}

void NumbersView::setSensitivity(const SensitivityReport &report)
{
    m_sensitivity = report;
    drawCharts();
}

void NumbersView::selectJob(int job)
{
    if (job < 0 || job >= m_model->rowCount())
        return;
    // The column the user is in stays, so a click does not scroll the table sideways.
    const int column = std::max(m_view->currentIndex().column(), 0);
    // The model's row is the job's index, and the proxy turns it into the line on screen. The
    // result is invalid when the filter hides the job.
    const QModelIndex at = m_filter->mapFromSource(m_model->index(job, column));
    if (!at.isValid()) {
        m_view->clearSelection();
        return;
    }
    // Setting the current index does not emit clicked, so selecting a job from code does not send
    // jobClicked back.
    m_view->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect |
                                                      QItemSelectionModel::Rows);
    m_view->scrollTo(at);
}

QString NumbersView::note() const
{
    return m_note->text();
}

void NumbersView::fillChoices()
{
    const QList<int> rows = sensitivityInputs(m_table);
    // Refills a box and keeps the choice by its key, not its position. When the key is gone the
    // fallback is used, held to the last item: with one varied row the fallback 1 for the second
    // heat map axis becomes 0, and an empty box gets -1. Signals are blocked because setTable
    // draws once at the end.
    auto refill = [](QComboBox *box, const QList<std::pair<QString, int>> &items, int fallback) {
        const QVariant was = box->currentData();
        const QSignalBlocker blocker(box);
        box->clear();
        for (const auto &[text, key] : items)
            box->addItem(text, key);
        const int found = box->findData(was);
        box->setCurrentIndex(found >= 0 ? found : std::min(fallback, box->count() - 1));
    };
    QList<std::pair<QString, int>> responses;
    for (int r = 0; r < m_table.responses.size(); ++r)
        responses.append({m_table.responses.at(r).name, r});
    QList<std::pair<QString, int>> varied;
    for (int v : rows)
        varied.append({m_table.variedLabels.at(v), v});
    refill(m_response, responses, 0);
    refill(m_heatX, varied, 0);
    refill(m_heatY, varied, 1);
    // The extra first item moves the varied rows down by one, so the fallback 1 below colours by
    // the first of them.
    QList<std::pair<QString, int>> colours{{QStringLiteral("one colour"), -1}};
    colours.append(varied);
    refill(m_colourBy, colours, 1);
}

void NumbersView::drawCharts()
{
    QList<Chart> charts;
    // An empty box has no data; -1 then leaves the list of charts empty and the loop further down
    // deletes the old ones.
    const int response = m_response->currentData().isValid() ? m_response->currentData().toInt() : -1;
    if (response >= 0) {
        if (const int best = m_best->currentData().toInt(); best >= 0)
            charts.append(bestSoFarChart(m_table, response, best == 1, m_shown));
        const QString name = m_table.responses.at(response).name;
        // One sensitivity chart per directory that has lines for this response, in the order the
        // report first names them.
        QStringList directories;
        for (const SensitivityLine &line : std::as_const(m_sensitivity.lines))
            if (line.response == name && !directories.contains(line.directory))
                directories.append(line.directory);
        for (const QString &directory : std::as_const(directories))
            charts.append(sensitivityChart(m_sensitivity, name, directory));
        charts += numbersCharts(m_table, m_shown, response, m_heatX->currentData().toInt(),
                                m_heatY->currentData().toInt());
        if (m_table.responses.at(response).rule.kind == ResponseRule::Kind::Column &&
            response < m_curves.size()) {
            QList<ResponseCurve> curves;
            for (int j : std::as_const(m_shown))
                curves.append(m_curves.at(response).value(j, {{}, {}, QStringLiteral("not read")}));
            charts.append(curvesChart(m_table, response, curves, m_colourBy->currentData().toInt(), m_shown));
        }
    }
    m_note->setText(m_table.responses.isEmpty()
                        ? QStringLiteral("No responses: say which numbers the jobs write to chart them.")
                    : sensitivityInputs(m_table).isEmpty()
                        ? QStringLiteral("No row varies between the loops.")
                        : QString());
    m_note->setVisible(!m_note->text().isEmpty());
    // The views stay and take the new charts, so a chart being hovered is not torn down under the mouse.
    while (m_charts.size() > charts.size())
        delete m_charts.takeLast();
    for (int i = 0; i < charts.size(); ++i) {
        // Only charts beyond the existing widgets need a new one. They fill two columns: chart 3
        // goes to row 1, column 1.
        if (i == m_charts.size()) {
            auto *view = new ChartView(m_chartArea);
            view->setObjectName(QStringLiteral("Chart%1").arg(i));
            view->setMinimumHeight(260);
            // The tip looks the job up when it is asked for, so it follows later tables; a point
            // whose index lies outside the table gets an empty tip.
            view->setTip([this](const ChartPoint &point) {
                return point.job >= 0 && point.job < m_table.jobs.size() ? pointTip(m_table, point.job)
                                                                         : QString();
            });
            // A click on a chart acts like a click in the table: the line is selected here and the
            // signal tells the outside.
            connect(view, &ChartView::jobClicked, this, [this](int job) {
                selectJob(job);
                Q_EMIT jobClicked(job);
            });
            m_chartGrid->addWidget(view, i / 2, i % 2);
            m_charts.append(view);
        }
        m_charts.at(i)->setChart(charts.at(i));
    }
}
