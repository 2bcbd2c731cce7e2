/*
 * Turns one values text per listed row into a plan of loops. The constructor builds the widgets
 * and connects their change signals to refresh, which collects the texts, the mode and the replace
 * or append choice, lets planStudy make m_plan from them, and redraws the preview, the status line
 * and the Apply button. The setters only change widgets; refresh then follows through the signals,
 * so the plan keeps up with what is shown.
 */
#include "studydialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Qt::ItemIsEditable is taken off per item because the edit triggers of m_specs apply to the whole
// table.
QTableWidgetItem *fixedItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

} // namespace

StudyDialog::StudyDialog(const QList<Row> &rows, const QStringList &base, int loopCount, QWidget *parent)
    : QDialog(parent)
    , m_rows(rows)
    , m_base(base)
    , m_loopCount(loopCount)
    , m_specs(new QTableWidget(int(rows.size()), 3, this))
    , m_mode(new QComboBox(this))
    , m_replace(new QRadioButton(QStringLiteral("Replace all loops"), this))
    , m_append(new QRadioButton(QStringLiteral("Append after the last loop"), this))
    , m_status(new QLabel(this))
    , m_preview(new QTableWidget(int(rows.size()), 0, this))
    , m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setObjectName(QStringLiteral("StudyDialog"));
    setWindowTitle(QStringLiteral("Generate Loops"));
    setWindowModality(Qt::WindowModal);
    resize(720, 560);

    m_specs->setObjectName(QStringLiteral("SD_TBW_Rows"));
    m_specs->setHorizontalHeaderLabels(
        {QStringLiteral("Variable"), QStringLiteral("Loop 1"), QStringLiteral("Values")});
    m_specs->verticalHeader()->hide();
    m_specs->horizontalHeader()->setStretchLastSection(true);
    m_specs->setEditTriggers(QAbstractItemView::AllEditTriggers);
    QStringList labels;
    for (int i = 0; i < rows.size(); ++i) {
        const Row &row = rows.at(i);
        labels.append(row.label);
        m_specs->setItem(i, 0, fixedItem(row.label));
        // Looked up by table row; value() gives an empty text when base is shorter than that.
        m_specs->setItem(i, 1, fixedItem(base.value(row.row)));
        // An empty item is needed even before anything is typed, as refresh reads item(i, 2)
        // without a null check.
        m_specs->setItem(i, 2, new QTableWidgetItem);
    }
    m_specs->resizeColumnsToContents();

    m_mode->setObjectName(QStringLiteral("SD_CBX_Mode"));
    // The mode travels as item data, so refresh and setMode do not depend on the order or wording
    // of the entries.
    m_mode->addItem(QStringLiteral("Grid: every combination, the first row slowest"), int(StudyMode::Grid));
    m_mode->addItem(QStringLiteral("Zip: the lists side by side"), int(StudyMode::Zip));
    m_mode->addItem(QStringLiteral("One at a time: each row around Loop 1"), int(StudyMode::OneAtATime));
    m_replace->setObjectName(QStringLiteral("SD_RBT_Replace"));
    m_append->setObjectName(QStringLiteral("SD_RBT_Append"));
    m_replace->setChecked(true);
    m_status->setObjectName(QStringLiteral("SD_LBL_Count"));
    m_status->setWordWrap(true);
    m_preview->setObjectName(QStringLiteral("SD_TBW_Preview"));
    m_preview->setVerticalHeaderLabels(labels);
    m_preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Apply"));

    auto *hint =
        new QLabel(QStringLiteral("Values: a list <b>a, b, c</b> (\"quotes\" around a value with a comma), "
                                  "a range <b>start:stop:step</b>, a count <b>start:stop/n</b>; "
                                  "empty keeps the Loop 1 value."),
                   this);
    hint->setWordWrap(true);
    auto *where = new QHBoxLayout;
    where->addWidget(m_replace);
    where->addWidget(m_append);
    where->addStretch();
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Combine"), m_mode);
    form->addRow(QStringLiteral("Loops"), where);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addWidget(m_specs, 3);
    layout->addLayout(form);
    layout->addWidget(m_status);
    layout->addWidget(new QLabel(QStringLiteral("First loops:"), this));
    layout->addWidget(m_preview, 2);
    layout->addWidget(m_buttons);

    // Connected only after the tables are filled: an earlier itemChanged would run refresh while
    // some rows still have no values item.
    connect(m_specs, &QTableWidget::itemChanged, this, &StudyDialog::refresh);
    connect(m_mode, &QComboBox::currentIndexChanged, this, &StudyDialog::refresh);
    // The two radio buttons share a parent and so exclude each other. Either choice toggles
    // m_replace, and one connection is enough.
    connect(m_replace, &QRadioButton::toggled, this, &StudyDialog::refresh);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // No signal has reached refresh yet, so the first plan, status and button state are made here.
    refresh();
}

// The index is the position in the rows given to the constructor. One outside the table finds no
// item and is ignored; a changed text reaches refresh through itemChanged.
void StudyDialog::setSpec(int index, const QString &text)
{
    if (QTableWidgetItem *item = m_specs->item(index, 2))
        item->setText(text);
}

void StudyDialog::setMode(StudyMode mode)
{
    m_mode->setCurrentIndex(m_mode->findData(int(mode)));
}

void StudyDialog::setReplace(bool replace)
{
    (replace ? m_replace : m_append)->setChecked(true);
}

bool StudyDialog::replace() const
{
    return m_replace->isChecked();
}

QString StudyDialog::statusText() const
{
    return m_status->text();
}

// Turns the table's columns into the outer list. A cell without an item becomes an empty text, so
// each loop has as many entries as there are rows.
QList<QStringList> StudyDialog::preview() const
{
    QList<QStringList> loops;
    for (int c = 0; c < m_preview->columnCount(); ++c) {
        QStringList loop;
        for (int r = 0; r < m_preview->rowCount(); ++r)
            loop.append(m_preview->item(r, c) ? m_preview->item(r, c)->text() : QString());
        loops.append(loop);
    }
    return loops;
}

// Rebuilds the plan from the widgets each time instead of patching it, so the order in which the
// inputs changed does not matter.
void StudyDialog::refresh()
{
    QList<StudyRowSpec> specs;
    for (int i = 0; i < m_rows.size(); ++i)
        specs.append({m_rows.at(i).row, m_rows.at(i).label, m_specs->item(i, 2)->text()});
    const auto mode = StudyMode(m_mode->currentData().toInt());
    // The last argument is 0 when replacing, otherwise the number of loops the table already has,
    // which the new ones follow.
    m_plan = planStudy(specs, mode, m_base, int(m_base.size()), replace() ? 0 : m_loopCount);

    // previewLoops limits the columns here; the count in the status line comes from the whole
    // plan.
    const QList<QStringList> loops = studyLoops(m_plan, previewLoops);
    m_preview->setColumnCount(int(loops.size()));
    for (int c = 0; c < loops.size(); ++c) {
        // Headers count from 1 and continue after existing loops: with 4 loops and append chosen,
        // column 0 reads Loop 5; with replace it reads Loop 1.
        m_preview->setHorizontalHeaderItem(
            c, new QTableWidgetItem(QStringLiteral("Loop %1").arg(c + 1 + (replace() ? 0 : m_loopCount))));
        // A loop's list is indexed by looper table row, unlike the preview's own line i. The table
        // owns its items, and setItem deletes the one it replaces.
        for (int i = 0; i < m_rows.size(); ++i)
            m_preview->setItem(i, c, new QTableWidgetItem(loops.at(c).value(m_rows.at(i).row)));
    }
    if (m_plan.ok())
        m_status->setText(m_plan.loopCount == 1 ? QStringLiteral("1 loop")
                                                : QStringLiteral("%1 loops").arg(m_plan.loopCount));
    else
        m_status->setText(m_plan.error);
    // With a plan that has an error the button stays disabled and the status line shows that error
    // instead of a count.
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(m_plan.ok());
}
