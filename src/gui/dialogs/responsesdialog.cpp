/*
 * Edits responses in a table and tries the readable ones on the files of finished jobs. A typed
 * edit, or a call to addResponse, setResponse or removeResponse, ends in refresh, which parses the
 * rows, marks the bad ones, sets the status line and the Apply button, and calls readPreview. The
 * read runs in a worker thread and comes back to showPreview through a QFutureWatcher. m_read
 * names the latest watcher, so the result of an older read is dropped. m_valid and m_refusal are
 * rebuilt by each refresh and are what the caller reads back.
 */
#include "dialogs/responsesdialog.h"

#include "results/resultspage.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace {

// The order must match the header labels set in the constructor and the texts of rowTexts, which
// refresh reads by position.
enum Column { NameColumn, SourceColumn, RuleColumn };

// The same red as the #aa0000 in the rich-text status lines, so the two change together.
const QColor failureColour(0xaa, 0, 0);

// A cell typed into with the usual choices offered, any other text allowed.
class ChoiceDelegate final : public QStyledItemDelegate
{
public:
    ChoiceDelegate(QStringList choices, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_choices(std::move(choices))
    {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *box = new QComboBox(parent);
        // Editable lets a text outside the list be typed, and NoInsert keeps that text from
        // joining the list of this box when Enter is pressed.
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->addItems(m_choices);
        return box;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        // The cast relies on createEditor making a QComboBox. On an editable box setCurrentText
        // also shows a text that is not among the choices.
        static_cast<QComboBox *>(editor)->setCurrentText(index.data().toString());
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        model->setData(index, static_cast<QComboBox *>(editor)->currentText());
    }

private:
    QStringList m_choices;
};

QTableWidgetItem *fixedItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

} // namespace

// Fills the rows before itemChanged is connected and refreshes once at the end, so opening with
// ten responses parses the table and starts a read once, not for each cell.
ResponsesDialog::ResponsesDialog(const QList<Response> &responses, const Jobs &jobs, QWidget *parent)
    : QDialog(parent)
    , m_jobs(jobs)
    , m_table(new QTableWidget(0, 3, this))
    , m_add(new QPushButton(QStringLiteral("Add"), this))
    , m_remove(new QPushButton(QStringLiteral("Remove"), this))
    , m_status(new QLabel(this))
    , m_previewStatus(new QLabel(this))
    , m_preview(new QTableWidget(this))
    , m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setObjectName(QStringLiteral("ResponsesDialog"));
    setWindowTitle(QStringLiteral("Responses"));
    setWindowModality(Qt::WindowModal);
    resize(860, 640);

    auto *hint = new QLabel(
        QStringLiteral("A response is a number each job writes. <b>Source</b>: a row whose value names the "
                       "job's file, or a path relative to the run directory that may hold <b>{loop}</b> "
                       "or <b>{loop:03}</b>. <b>Rule</b>: <b>last</b> (empty), <b>first</b>, <b>max</b>, "
                       "<b>min</b>, <b>mean</b> of the numbers in the file; <b>col=C:REDUCE</b> for a "
                       "table's column C (number or header; REDUCE last, first, max, min, mean, integral, "
                       "argmax or at=X); <b>regex=PATTERN</b> for the first group of its last match."),
        this);
    hint->setWordWrap(true);

    m_table->setObjectName(QStringLiteral("RD_TBW_Responses"));
    m_table->setHorizontalHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Source"), QStringLiteral("Rule")});
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setSectionResizeMode(SourceColumn, QHeaderView::Stretch);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::AllEditTriggers);
    QStringList sources = jobs.labels;
    sources.append(QStringLiteral("out/{loop}.txt"));
    // A view does not own its column delegates, so the table is made their parent and deletes them
    // with itself.
    m_table->setItemDelegateForColumn(SourceColumn, new ChoiceDelegate(sources, m_table));
    // Starting points in the notation the hint explains; responseOf decides in refresh whether a
    // typed rule reads. The doubled backslash is C++ escaping: the cell shows regex=(\S+).
    m_table->setItemDelegateForColumn(
        RuleColumn, new ChoiceDelegate({QStringLiteral("last"), QStringLiteral("first"),
                                        QStringLiteral("max"), QStringLiteral("min"), QStringLiteral("mean"),
                                        QStringLiteral("col=2:last"), QStringLiteral("col=2:max"),
                                        QStringLiteral("col=2:integral"), QStringLiteral("col=2:argmax"),
                                        QStringLiteral("col=2:at=0"), QStringLiteral("regex=(\\S+)")},
                                       m_table));
    m_add->setObjectName(QStringLiteral("RD_PBT_Add"));
    m_remove->setObjectName(QStringLiteral("RD_PBT_Remove"));
    m_status->setObjectName(QStringLiteral("RD_LBL_Status"));
    m_status->setWordWrap(true);
    m_previewStatus->setObjectName(QStringLiteral("RD_LBL_Preview"));
    m_previewStatus->setWordWrap(true);
    m_preview->setObjectName(QStringLiteral("RD_TBW_Preview"));
    m_preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_preview->verticalHeader()->hide();
    m_buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Apply"));

    auto *edits = new QHBoxLayout;
    edits->addWidget(m_add);
    edits->addWidget(m_remove);
    edits->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addWidget(m_table, 2);
    layout->addLayout(edits);
    layout->addWidget(m_status);
    layout->addWidget(m_previewStatus);
    layout->addWidget(m_preview, 3);
    layout->addWidget(m_buttons);

    for (const Response &response : responses)
        appendRow(response.name, response.source, responseRuleText(response.rule));
    // Room for a name such as "peak_force" before the source takes the rest.
    m_table->setColumnWidth(NameColumn,
                            m_table->fontMetrics().horizontalAdvance(QStringLiteral("peak_force_x")) + 16);

    connect(m_table, &QTableWidget::itemChanged, this, &ResponsesDialog::refresh);
    connect(m_table, &QTableWidget::itemSelectionChanged, this,
            [this] { m_remove->setEnabled(!m_table->selectedItems().isEmpty()); });
    connect(m_add, &QPushButton::clicked, this, [this] {
        addResponse();
        m_table->setCurrentCell(m_table->rowCount() - 1, NameColumn);
        m_table->editItem(m_table->item(m_table->rowCount() - 1, NameColumn));
    });
    connect(m_remove, &QPushButton::clicked, this, [this] {
        if (m_table->currentRow() >= 0)
            removeResponse(m_table->currentRow());
    });
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The selection signal comes only with a change, so the state for no selection is set by hand.
    m_remove->setEnabled(false);
    refresh();
}

void ResponsesDialog::appendRow(const QString &name, const QString &source, const QString &rule)
{
    // Silences the table but not its model: the view still shows the new row, while itemChanged
    // stays quiet until all three cells are there. Otherwise refresh would run on a half-filled
    // row.
    const QSignalBlocker blocker(m_table);
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    m_table->setItem(row, NameColumn, new QTableWidgetItem(name));
    m_table->setItem(row, SourceColumn, new QTableWidgetItem(source));
    m_table->setItem(row, RuleColumn, new QTableWidgetItem(rule));
}

void ResponsesDialog::addResponse(const QString &name, const QString &source, const QString &rule)
{
    appendRow(name, source, rule);
    refresh();
}

// Changes the three texts as one edit; an index outside the table does nothing.
void ResponsesDialog::setResponse(int index, const QString &name, const QString &source, const QString &rule)
{
    if (index < 0 || index >= m_table->rowCount())
        return;
    {
        // The inner scope ends the blocking before refresh runs. Without it each setText would
        // refresh on a mix of old and new texts and start a read of its own.
        const QSignalBlocker blocker(m_table);
        m_table->item(index, NameColumn)->setText(name);
        m_table->item(index, SourceColumn)->setText(source);
        m_table->item(index, RuleColumn)->setText(rule);
    }
    refresh();
}

void ResponsesDialog::removeResponse(int index)
{
    if (index < 0 || index >= m_table->rowCount())
        return;
    // Removing a row reports no itemChanged, so the refresh has to be called here.
    m_table->removeRow(index);
    refresh();
}

int ResponsesDialog::responseCount() const
{
    return m_table->rowCount();
}

// Holds each row that parses, even one that responsesRefusal turns down, so the list is fit for
// use only while refusal() is empty.
QList<Response> ResponsesDialog::responses() const
{
    return m_valid;
}

QString ResponsesDialog::statusText() const
{
    return m_status->text();
}

QString ResponsesDialog::previewText() const
{
    return m_previewStatus->text();
}

// A cell without an item counts as an empty text, so there are three entries whatever the row, and
// refresh can index them unchecked.
QStringList ResponsesDialog::rowTexts(int row) const
{
    QStringList texts;
    for (int column : {NameColumn, SourceColumn, RuleColumn}) {
        const QTableWidgetItem *item = m_table->item(row, column);
        texts.append(item ? item->text().trimmed() : QString());
    }
    return texts;
}

// Checks in two steps: each row alone, so that a complaint can be marked on its row, then the
// readable rows together. A refusal of the whole list shows only in the status line and marks no
// row.
void ResponsesDialog::refresh()
{
    // Marking a row changes its items, which would come back here.
    if (m_refreshing)
        return;
    const QScopedValueRollback guard(m_refreshing, true);
    m_valid.clear();
    m_refusal.clear();
    // The part of m_valid that is also accepted row by row; a refused row is not tried on the
    // files.
    QList<Response> previewed;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const QStringList texts = rowTexts(row);
        // A row added and not filled in yet is no response.
        if (texts.join(QString()).isEmpty())
            continue;
        QString why;
        std::optional<Response> response = responseOf(texts.at(0), texts.at(1), texts.at(2), &why);
        if (response) {
            if (const auto refusal = responsesRefusal({*response}, m_jobs.labels))
                why = *refusal;
            else
                previewed.append(*response);
            m_valid.append(*response);
        }
        // The topmost complaint wins: with rows 2 and 4 bad, the status line shows that of row 2,
        // while both rows carry their own as a tooltip.
        if (!why.isEmpty() && m_refusal.isEmpty())
            m_refusal = why;
        for (int column : {NameColumn, SourceColumn, RuleColumn}) {
            QTableWidgetItem *item = m_table->item(row, column);
            if (!item)
                m_table->setItem(row, column, item = new QTableWidgetItem);
            // Set on good rows too, or a corrected row would keep its red text and old tooltip.
            item->setForeground(why.isEmpty() ? palette().text() : QBrush(failureColour));
            item->setToolTip(why);
        }
    }
    if (m_refusal.isEmpty())
        if (const auto refusal = responsesRefusal(m_valid, m_jobs.labels))
            m_refusal = *refusal;
    // The label reads its text as HTML, so the refusal is escaped to show its characters as they
    // are.
    if (!m_refusal.isEmpty())
        m_status->setText(
            QStringLiteral("<span style=\"color:#aa0000;\">%1</span>").arg(m_refusal.toHtmlEscaped()));
    else if (m_valid.isEmpty())
        m_status->setText(QStringLiteral("No responses: Add one to read a number from each job's files."));
    else
        m_status->setText(m_valid.size() == 1 ? QStringLiteral("1 response")
                                              : QStringLiteral("%1 responses").arg(m_valid.size()));
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(m_refusal.isEmpty());
    // Called even with a refusal standing, so one bad row does not keep the others from being
    // tried.
    readPreview(previewed);
}

void ResponsesDialog::readPreview(const QList<Response> &responses)
{
    // A read already running in QtConcurrent::run cannot be cancelled; forgetting its watcher is
    // what makes its result count for nothing when it arrives.
    m_read = nullptr;
    if (responses.isEmpty()) {
        showPreview({});
        return;
    }
    auto *watcher = new QFutureWatcher<JobTable>(this);
    m_read = watcher;
    // Connected before setFuture, so the end of a very quick read is not missed. The handler runs
    // in the dialog's thread and may touch widgets.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        // If an edit starts read B while A is still running, m_read is B: whenever A ends, its
        // watcher is deleted and its table ignored.
        if (m_read != watcher)
            return;
        m_read = nullptr;
        showPreview(watcher->result());
    });
    m_previewStatus->setText(QStringLiteral("Reading the files of finished jobs\u2026"));
    // The worker has copies of its own: the dialog may change or close meanwhile.
    watcher->setFuture(QtConcurrent::run([jobs = m_jobs, responses] {
        return finishedJobsTable(jobs.plan, jobs.labels, responses, jobStatesOf(jobs.plan, jobs.jobsFolder),
                                 jobs.resultsDir, previewJobs, jobs.jobsFolder);
    }));
}

void ResponsesDialog::showPreview(const JobTable &table)
{
    // Drops the headers along with the cells but keeps the row and column counts, so all of them
    // are set again.
    m_preview->clear();
    m_preview->setRowCount(int(table.jobs.size()));
    m_preview->setColumnCount(previewFixedColumns + int(table.responses.size()));
    QStringList headers{QStringLiteral("Directory"), QStringLiteral("Loop")};
    for (const Response &response : table.responses)
        headers.append(response.name);
    m_preview->setHorizontalHeaderLabels(headers);
    const QIcon failed = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    int failures = 0;
    for (int j = 0; j < table.jobs.size(); ++j) {
        const JobRow &job = table.jobs.at(j);
        m_preview->setItem(j, 0,
                           fixedItem(job.directory.isEmpty() ? QStringLiteral(".")
                                                             : QDir::toNativeSeparators(job.directory)));
        QTableWidgetItem *loop = fixedItem(QString::number(job.loop));
        loop->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_preview->setItem(j, 1, loop);
        for (int r = 0; r < job.responses.size(); ++r) {
            const ResponseValue &value = job.responses.at(r);
            // Using value() gives an empty path where files is shorter than responses; at() would
            // be out of range.
            const QString file = QDir::toNativeSeparators(job.files.value(r));
            QTableWidgetItem *item;
            if (value.value) {
                item = fixedItem(responseNumberText(*value.value));
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                item->setToolTip(file);
            } else {
                // Counted per response, not per job: a job with two responses that fail adds 2.
                ++failures;
                item = fixedItem(value.reason);
                item->setIcon(failed);
                item->setForeground(failureColour);
                item->setToolTip(file + u'\n' + value.reason);
            }
            m_preview->setItem(j, previewFixedColumns + r, item);
        }
    }
    m_preview->resizeColumnsToContents();
    // Asked before the jobs, because the empty table from readPreview has neither, and an editor
    // without responses should not report that no job has finished.
    if (table.responses.isEmpty())
        m_previewStatus->clear();
    else if (table.jobs.isEmpty())
        m_previewStatus->setText(
            QStringLiteral("No job has finished yet: the responses are tried on the files "
                           "of finished jobs."));
    else {
        // A table filled to the cap may have been cut there, so 50 rows read as "The first 50
        // finished jobs" and 49 as "49 finished jobs".
        QString text = table.jobs.size() == previewJobs
                           ? QStringLiteral("The first %1 finished jobs").arg(previewJobs)
                       : table.jobs.size() == 1 ? QStringLiteral("1 finished job")
                                                : QStringLiteral("%1 finished jobs").arg(table.jobs.size());
        if (failures > 0)
            text +=
                QStringLiteral(": <span style=\"color:#aa0000;\">%1 gave no value</span>")
                    .arg(failures == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(failures));
        m_previewStatus->setText(text);
    }
}
