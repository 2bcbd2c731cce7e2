/*
 * Builds the Optimise form and translates between its widgets and plain values. setSettings() and
 * settings() carry the OptimiseSettings in and out, while setFrom(), from() and folder() do the
 * same for the source of the results. Table row i belongs to entry i of m_rowList throughout,
 * which links a text to its Looper Table row. Picking a source by hand goes through fromPicked(),
 * which may ask for a folder and then hands over to setFrom().
 */
#include "dialogs/optimisedialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <limits>

namespace {

// Entries of "Results from" by what they stand for; a chosen folder is kept in the entry's text.
constexpr int fromNewest = 0;
// The values are stored as item data. For the first three entries they are also the starting
// positions, but a folder inserted at fromChoose pushes the later entries down, so an entry's kind
// must be read from its data and not from its index.
constexpr int fromNothing = 1;
constexpr int fromChoose = 2;
constexpr int fromFolder = 3;

} // namespace

OptimiseDialog::OptimiseDialog(const QList<Row> &rows, const QStringList &responses, int seats,
                               QWidget *parent)
    : QDialog(parent)
    , m_rowList(rows)
    , m_response(new QComboBox(this))
    , m_direction(new QComboBox(this))
    , m_rows(new QTableWidget(int(rows.size()), 2, this))
    , m_budget(new QSpinBox(this))
    , m_batch(new QSpinBox(this))
    , m_design(new QComboBox(this))
    , m_designCount(new QSpinBox(this))
    , m_seed(new QSpinBox(this))
    , m_from(new QComboBox(this))
{
    setObjectName(QStringLiteral("OptimiseDialog"));
    setWindowTitle(QStringLiteral("Optimise"));
    setWindowModality(Qt::WindowModal);
    resize(640, 560);

    m_response->setObjectName(QStringLiteral("OD_CBX_Response"));
    m_response->addItems(responses);
    m_direction->setObjectName(QStringLiteral("OD_CBX_Direction"));
    // settings() reads the flag stored with the entry, but setSettings() selects by position, so
    // Minimize has to stay first.
    m_direction->addItem(QStringLiteral("Minimize"), false);
    m_direction->addItem(QStringLiteral("Maximize"), true);

    m_rows->setObjectName(QStringLiteral("OD_TBW_Rows"));
    m_rows->setHorizontalHeaderLabels({QStringLiteral("Variable"), QStringLiteral("Moves in")});
    m_rows->verticalHeader()->hide();
    m_rows->horizontalHeader()->setStretchLastSection(true);
    m_rows->setEditTriggers(QAbstractItemView::AllEditTriggers);
    for (int i = 0; i < rows.size(); ++i) {
        auto *label = new QTableWidgetItem(rows.at(i).label);
        // Only the second column is for typing; the label stays fixed although the table opens
        // editors on every trigger.
        label->setFlags(label->flags() & ~Qt::ItemIsEditable);
        m_rows->setItem(i, 0, label);
        // Each row gets an empty item, because setSettings() and settings() use item(i, 1) without
        // a null check.
        m_rows->setItem(i, 1, new QTableWidgetItem);
    }
    m_rows->resizeColumnToContents(0);

    m_budget->setObjectName(QStringLiteral("OD_SPB_Budget"));
    m_budget->setRange(1, int(maxStudyLoops));
    m_budget->setValue(30);
    m_budget->setSuffix(QStringLiteral(" loops"));
    m_batch->setObjectName(QStringLiteral("OD_SPB_Batch"));
    m_batch->setRange(0, int(maxStudyLoops));
    // A spin box shows this text in place of its minimum, here 0. settings() still hands on 0, not
    // the number of seats.
    m_batch->setSpecialValueText(QStringLiteral("as many as seats (%1)").arg(seats));
    m_batch->setValue(0);
    m_design->setObjectName(QStringLiteral("OD_CBX_Design"));
    m_design->addItem(QStringLiteral("Latin hypercube"), int(SampleMethod::LatinHypercube));
    m_design->addItem(QStringLiteral("Sobol"), int(SampleMethod::Sobol));
    m_design->addItem(QStringLiteral("Halton"), int(SampleMethod::Halton));
    m_design->addItem(QStringLiteral("Random"), int(SampleMethod::Random));
    m_designCount->setObjectName(QStringLiteral("OD_SPB_DesignCount"));
    m_designCount->setRange(0, int(maxStudyLoops));
    m_designCount->setSpecialValueText(QStringLiteral("2k + 2 for k rows"));
    m_designCount->setValue(0);
    m_seed->setObjectName(QStringLiteral("OD_SPB_Seed"));
    // A spin box holds an int, which sets the largest seed that can be entered.
    m_seed->setRange(0, std::numeric_limits<int>::max());
    m_seed->setValue(1);
    m_from->setObjectName(QStringLiteral("OD_CBX_From"));
    m_from->addItem(QStringLiteral("The newest run of this session"), fromNewest);
    m_from->addItem(QStringLiteral("None yet: add the initial design"), fromNothing);
    m_from->addItem(QStringLiteral("Choose a run folder..."), fromChoose);
    // activated is sent for the user's choices only, so setCurrentIndex() in setFrom() and
    // fromPicked() does not lead back into fromPicked().
    connect(m_from, &QComboBox::activated, this, &OptimiseDialog::fromPicked);

    auto *hint = new QLabel(
        QStringLiteral("Give each row the new loops move in an interval <b>LO:HI</b> (values with the "
                       "decimals of LO and HI), <b>log:LO:HI</b> or a list <b>a, b, c</b>; one value, or "
                       "a name with <b>{loop}</b>, is set in every new loop; empty rows stay as the last "
                       "loop has them. The proposed loops are added after the table's, to edit and run."),
        this);
    hint->setWordWrap(true);
    auto *goal = new QHBoxLayout;
    goal->addWidget(m_direction);
    goal->addWidget(m_response, 1);
    auto *design = new QHBoxLayout;
    design->addWidget(m_design, 1);
    design->addWidget(m_designCount);
    design->addWidget(new QLabel(QStringLiteral("Seed"), this));
    design->addWidget(m_seed);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Response:"), goal);
    form->addRow(QStringLiteral("Budget:"), m_budget);
    form->addRow(QStringLiteral("Batch:"), m_batch);
    form->addRow(QStringLiteral("Initial design:"), design);
    form->addRow(QStringLiteral("Results from:"), m_from);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Propose"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addWidget(m_rows, 1);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

// A response or design that is not among the entries leaves the current choice alone.
void OptimiseDialog::setSettings(const OptimiseSettings &settings)
{
    if (const int found = m_response->findText(settings.response); found >= 0)
        m_response->setCurrentIndex(found);
    m_direction->setCurrentIndex(settings.maximise ? 1 : 0);
    // Texts are matched by Looper Table row, not by position. Rows without a given text are
    // emptied, and if a row is given twice the last text wins.
    for (int i = 0; i < m_rowList.size(); ++i) {
        QString text;
        for (const StudyRowSpec &given : settings.rows)
            if (given.row == m_rowList.at(i).row)
                text = given.text;
        m_rows->item(i, 1)->setText(text);
    }
    // A budget of 0 or less keeps the value already shown. The cap is applied in 64 bits, before
    // the conversion to int could change a large number.
    if (settings.budget > 0)
        m_budget->setValue(int(std::min<qint64>(settings.budget, m_budget->maximum())));
    m_batch->setValue(int(std::min<qint64>(settings.batch, m_batch->maximum())));
    if (const int found = m_design->findData(int(settings.design)); found >= 0)
        m_design->setCurrentIndex(found);
    m_designCount->setValue(int(std::min<qint64>(settings.designCount, m_designCount->maximum())));
    // A seed beyond the box's range is capped, so 5,000,000,000 comes back from settings() as
    // 2,147,483,647.
    m_seed->setValue(int(std::min<quint64>(settings.seed, quint64(m_seed->maximum()))));
}

OptimiseSettings OptimiseDialog::settings() const
{
    OptimiseSettings settings;
    settings.response = m_response->currentText();
    settings.maximise = m_direction->currentData().toBool();
    // Rows holding only blanks are left out. Trimming is just for this test; the text is passed on
    // as typed.
    for (int i = 0; i < m_rowList.size(); ++i)
        if (const QString text = m_rows->item(i, 1)->text(); !text.trimmed().isEmpty())
            settings.rows.append({m_rowList.at(i).row, m_rowList.at(i).label, text});
    settings.budget = m_budget->value();
    settings.batch = m_batch->value();
    settings.design = SampleMethod(m_design->currentData().toInt());
    settings.designCount = m_designCount->value();
    settings.seed = quint64(m_seed->value());
    return settings;
}

// A folder is added once and found again by its text. With "/runs/a" the entry lands at position 2
// and the choosing entry moves to 3; "/runs/b" then takes 2, with "/runs/a" at 3 and the choosing
// entry at 4. Folder without a path falls back to the newest run.
void OptimiseDialog::setFrom(OptimiseFrom from, const QString &folder)
{
    if (from == OptimiseFrom::Folder && !folder.isEmpty()) {
        const QString shown = QDir::toNativeSeparators(folder);
        int found = m_from->findText(shown);
        if (found < 0) {
            m_from->insertItem(fromChoose, shown, fromFolder);
            found = fromChoose;
        }
        m_from->setCurrentIndex(found);
    } else {
        m_from->setCurrentIndex(from == OptimiseFrom::Nothing ? fromNothing : fromNewest);
    }
    // Taken after the insertion, which shifts positions: an index remembered from before could
    // point at another entry.
    m_lastFrom = m_from->currentIndex();
}

OptimiseFrom OptimiseDialog::from() const
{
    switch (m_from->currentData().toInt()) {
    case fromNothing:
        return OptimiseFrom::Nothing;
    case fromFolder:
        return OptimiseFrom::Folder;
    // This also covers the choosing entry, which is current while the folder chooser is open.
    default:
        return OptimiseFrom::NewestRun;
    }
}

// Undoes the toNativeSeparators() of setFrom(), as the entry's text is the only place the path is
// kept.
QString OptimiseDialog::folder() const
{
    return from() == OptimiseFrom::Folder ? QDir::fromNativeSeparators(m_from->currentText()) : QString();
}

// "Choose a run folder..." is an action and does not stay selected: without a chooser, or when it
// returns nothing, the box goes back to the entry that was current before.
void OptimiseDialog::fromPicked(int index)
{
    if (m_from->itemData(index).toInt() != fromChoose) {
        m_lastFrom = index;
        return;
    }
    const QString chosen = m_choose ? m_choose() : QString();
    if (chosen.isEmpty()) {
        m_from->setCurrentIndex(m_lastFrom);
        return;
    }
    setFrom(OptimiseFrom::Folder, chosen);
}
