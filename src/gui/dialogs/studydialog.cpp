#include "dialogs/studydialog.h"

#include "results/outputs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QVariantMap>

namespace {

QTableWidgetItem *fixedItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

// Sampling methods share the mode list with the ways rows combine.
constexpr int sampledData = 100;

SampleMethod methodOf(const QVariant &data)
{
    return data.toInt() >= sampledData ? SampleMethod(data.toInt() - sampledData) : SampleMethod::None;
}

// Where the window keeps its last sampled study, so Extend finds it again.
const char *const lastStudyProperty = "quenlorLastSampledStudy";

} // namespace

PointsPreview::PointsPreview(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("SD_WGT_Points"));
    setMinimumSize(160, 160);
}

void PointsPreview::setPoints(const QList<QPointF> &points, const QString &xLabel, const QString &yLabel)
{
    m_points = points;
    m_x = xLabel;
    m_y = yLabel;
    update();
}

void PointsPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int margin = fontMetrics().height() + 4;
    const int side = std::max(10, std::min(width(), height()) - 2 * margin);
    const QRectF square(margin, 4, side, side);
    painter.fillRect(square, palette().base());
    painter.setPen(palette().mid().color());
    painter.drawRect(square);
    painter.setPen(palette().text().color());
    painter.drawText(QRectF(margin, square.bottom() + 2, side, margin), Qt::AlignCenter, m_x);
    painter.save();
    painter.translate(margin - 2, square.bottom());
    painter.rotate(-90);
    painter.drawText(QRectF(0, -margin, side, margin), Qt::AlignCenter, m_y);
    painter.restore();
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().highlight());
    const double r = m_points.size() > 1000 ? 1.2 : 2.5;
    for (const QPointF &p : m_points)
        painter.drawEllipse(QPointF(square.left() + p.x() * side, square.bottom() - p.y() * side), r, r);
}

StudyDialog::StudyDialog(const QList<Row> &rows, const QStringList &base, int loopCount, QWidget *parent)
    : QDialog(parent)
    , m_rows(rows)
    , m_base(base)
    , m_loopCount(loopCount)
    , m_specs(new QTableWidget(int(rows.size()), 3, this))
    , m_mode(new QComboBox(this))
    , m_replace(new QRadioButton(QStringLiteral("Replace all loops"), this))
    , m_append(new QRadioButton(QStringLiteral("Append after the last loop"), this))
    , m_extend(new QRadioButton(QStringLiteral("Extend the study there"), this))
    , m_count(new QSpinBox(this))
    , m_seed(new QSpinBox(this))
    , m_coverage(new QLabel(this))
    , m_points(new PointsPreview(this))
    , m_status(new QLabel(this))
    , m_preview(new QTableWidget(int(rows.size()), 0, this))
    , m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
    , m_ownFiles(new QPushButton(QStringLiteral("Each loop its own file"), this))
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
        m_specs->setItem(i, 1, fixedItem(base.value(row.row)));
        m_specs->setItem(i, 2, new QTableWidgetItem);
    }
    m_specs->resizeColumnsToContents();

    m_mode->setObjectName(QStringLiteral("SD_CBX_Mode"));
    m_mode->addItem(QStringLiteral("Grid: every combination, the first row slowest"), int(StudyMode::Grid));
    m_mode->addItem(QStringLiteral("Zip: the lists side by side"), int(StudyMode::Zip));
    m_mode->addItem(QStringLiteral("One at a time: each row around Loop 1"), int(StudyMode::OneAtATime));
    m_mode->addItem(QStringLiteral("Random: N points at random"), sampledData + int(SampleMethod::Random));
    m_mode->addItem(QStringLiteral("Latin hypercube: N points, one in each of N bins of every row"),
                    sampledData + int(SampleMethod::LatinHypercube));
    m_mode->addItem(QStringLiteral("Sobol: N scrambled points, N a power of two"),
                    sampledData + int(SampleMethod::Sobol));
    m_mode->addItem(QStringLiteral("Halton: N scrambled points"), sampledData + int(SampleMethod::Halton));
    m_mode->addItem(QStringLiteral("Saltelli: N groups of k + 2 loops for which row matters, N a power of two"),
                    sampledData + int(SampleMethod::Saltelli));
    m_count->setObjectName(QStringLiteral("SD_SPB_Count"));
    m_count->setRange(1, int(maxStudyLoops));
    m_count->setValue(16);
    m_seed->setObjectName(QStringLiteral("SD_SPB_Seed"));
    m_seed->setRange(0, std::numeric_limits<int>::max());
    m_seed->setValue(1);
    m_extend->setObjectName(QStringLiteral("SD_RBT_Extend"));
    m_extend->setToolTip(
        QStringLiteral("Keep the loops there: Sobol and Halton points go on from their count, "
                       "random and Latin hypercube points are drawn anew, a grid is appended."));
    m_coverage->setObjectName(QStringLiteral("SD_LBL_Coverage"));
    m_coverage->setWordWrap(true);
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
                                  "empty keeps the Loop 1 value. Sampled: an interval <b>LO:HI</b> "
                                  "(values with the decimals of LO and HI), <b>log:LO:HI</b>, or a list "
                                  "of categories."),
                   this);
    hint->setWordWrap(true);
    auto *where = new QHBoxLayout;
    where->addWidget(m_replace);
    where->addWidget(m_append);
    where->addWidget(m_extend);
    where->addStretch();
    auto *sampling = new QHBoxLayout;
    sampling->addWidget(new QLabel(QStringLiteral("N"), this));
    sampling->addWidget(m_count);
    sampling->addWidget(new QLabel(QStringLiteral("Seed"), this));
    sampling->addWidget(m_seed);
    sampling->addStretch();
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Combine"), m_mode);
    form->addRow(QStringLiteral("Points"), sampling);
    form->addRow(QStringLiteral("Loops"), where);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addWidget(m_specs, 3);
    m_ownFiles->setObjectName(QStringLiteral("SD_BTN_OwnFiles"));
    m_ownFiles->setToolTip(QStringLiteral("Put {loop:0N} before the extension of the pictures, movies and text "
                                          "files every loop would write alike"));
    m_ownFiles->setEnabled(false);
    auto *files = new QHBoxLayout;
    files->addWidget(m_ownFiles);
    files->addStretch();
    layout->addLayout(files);
    layout->addLayout(form);
    layout->addWidget(m_status);
    layout->addWidget(new QLabel(QStringLiteral("First loops:"), this));
    auto *previews = new QHBoxLayout;
    previews->addWidget(m_preview, 3);
    auto *pointsColumn = new QVBoxLayout;
    pointsColumn->addWidget(m_points, 1);
    pointsColumn->addWidget(m_coverage);
    previews->addLayout(pointsColumn, 1);
    layout->addLayout(previews, 2);
    layout->addWidget(m_buttons);

    connect(m_specs, &QTableWidget::itemChanged, this, &StudyDialog::refresh);
    connect(m_mode, &QComboBox::currentIndexChanged, this, &StudyDialog::refresh);
    connect(m_replace, &QRadioButton::toggled, this, &StudyDialog::refresh);
    connect(m_extend, &QRadioButton::toggled, this, &StudyDialog::refresh);
    connect(m_count, &QSpinBox::valueChanged, this, &StudyDialog::refresh);
    connect(m_seed, &QSpinBox::valueChanged, this, &StudyDialog::refresh);
    recall();
    connect(m_ownFiles, &QPushButton::clicked, this, &StudyDialog::giveEachLoopItsOwnFile);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    refresh();
}

void StudyDialog::setSpec(int index, const QString &text)
{
    if (QTableWidgetItem *item = m_specs->item(index, 2))
        item->setText(text);
}

void StudyDialog::setMode(StudyMode mode)
{
    m_mode->setCurrentIndex(m_mode->findData(int(mode)));
}

void StudyDialog::setSampling(SampleMethod method, int count, int seed)
{
    m_count->setValue(count);
    m_seed->setValue(seed);
    const int index = method == SampleMethod::None ? -1 : m_mode->findData(sampledData + int(method));
    if (index >= 0)
        m_mode->setCurrentIndex(index);
}

void StudyDialog::setSession(const Session &session)
{
    m_session = session;
    m_ownFiles->setEnabled(!ownFileSuggestions(m_session, {m_base, m_base}).isEmpty());
}

void StudyDialog::giveEachLoopItsOwnFile()
{
    // Loops as the study would make them; without a study yet, two alike.
    QList<QStringList> loops = m_plan.ok() ? studyLoops(m_plan) : QList<QStringList>{m_base, m_base};
    if (loops.size() < 2)
        loops = {m_base, m_base};
    const qint64 total = m_plan.ok() && !m_replace->isChecked() ? m_loopCount + loops.size() : loops.size();
    for (const auto &[row, name] : ownFileSuggestions(m_session, loops))
        for (int i = 0; i < m_rows.size(); ++i)
            if (m_rows.at(i).row == row)
                setSpec(i, ownFileName(loops.constFirst().value(row), total));
}

void StudyDialog::setExtend()
{
    m_extend->setChecked(true);
}

bool StudyDialog::extend() const
{
    return m_extend->isChecked();
}

QString StudyDialog::coverageText() const
{
    return m_coverage->text();
}

void StudyDialog::accept()
{
    if (m_plan.ok() && m_plan.sampled())
        remember();
    QDialog::accept();
}

// The mode, points, seed and texts by row label, kept on the window for the session.
void StudyDialog::remember() const
{
    if (!parentWidget())
        return;
    QVariantMap texts;
    for (int i = 0; i < m_rows.size(); ++i)
        texts.insert(m_rows.at(i).label, m_specs->item(i, 2)->text());
    QVariantMap last;
    last.insert(QStringLiteral("mode"), m_mode->currentData());
    last.insert(QStringLiteral("count"), m_count->value());
    last.insert(QStringLiteral("seed"), m_seed->value());
    last.insert(QStringLiteral("texts"), texts);
    parentWidget()->setProperty(lastStudyProperty, last);
}

void StudyDialog::recall()
{
    if (!parentWidget())
        return;
    const QVariantMap last = parentWidget()->property(lastStudyProperty).toMap();
    if (last.isEmpty())
        return;
    const QVariantMap texts = last.value(QStringLiteral("texts")).toMap();
    for (int i = 0; i < m_rows.size(); ++i)
        m_specs->item(i, 2)->setText(texts.value(m_rows.at(i).label).toString());
    m_count->setValue(last.value(QStringLiteral("count")).toInt());
    m_seed->setValue(last.value(QStringLiteral("seed")).toInt());
    m_mode->setCurrentIndex(std::max(0, m_mode->findData(last.value(QStringLiteral("mode")))));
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

void StudyDialog::refresh()
{
    QList<StudyRowSpec> specs;
    for (int i = 0; i < m_rows.size(); ++i)
        specs.append({m_rows.at(i).row, m_rows.at(i).label, m_specs->item(i, 2)->text()});
    StudyRequest request;
    request.sampling.method = methodOf(m_mode->currentData());
    const bool sampled = request.sampling.method != SampleMethod::None;
    if (!sampled)
        request.mode = StudyMode(m_mode->currentData().toInt());
    request.sampling.count = m_count->value();
    request.sampling.seed = quint64(m_seed->value());
    request.sampling.start = extend() ? m_loopCount : 0;
    m_count->setEnabled(sampled);
    m_seed->setEnabled(sampled);
    m_plan = planStudy(specs, request, m_base, int(m_base.size()), replace() ? 0 : m_loopCount);

    QList<QPointF> points;
    QString xLabel;
    QString yLabel;
    if (m_plan.ok() && m_plan.sampled()) {
        const QList<QList<qint64>> drawn = samplePoints(m_plan.sampling, m_plan.axes, coveragePoints);
        const bool two = m_plan.axes.size() > 1;
        for (const QList<qint64> &point : drawn)
            points.append({m_plan.axes.at(0).position(point.at(0)),
                           two ? m_plan.axes.at(1).position(point.at(1)) : 0.5});
        for (const Row &row : m_rows) {
            if (row.row == m_plan.rows.at(0))
                xLabel = row.label;
            if (two && row.row == m_plan.rows.at(1))
                yLabel = row.label;
        }
        m_coverage->setText(::coverageText(drawn, m_plan.axes));
    } else {
        m_coverage->clear();
    }
    m_points->setPoints(points, xLabel, yLabel);
    m_points->setVisible(sampled);

    const QList<QStringList> loops = studyLoops(m_plan, previewLoops);
    m_preview->setColumnCount(int(loops.size()));
    for (int c = 0; c < loops.size(); ++c) {
        m_preview->setHorizontalHeaderItem(
            c, new QTableWidgetItem(QStringLiteral("Loop %1").arg(c + 1 + (replace() ? 0 : m_loopCount))));
        for (int i = 0; i < m_rows.size(); ++i)
            m_preview->setItem(i, c, new QTableWidgetItem(loops.at(c).value(m_rows.at(i).row)));
    }
    if (m_plan.ok())
        m_status->setText(m_plan.loopCount == 1 ? QStringLiteral("1 loop")
                                                : QStringLiteral("%1 loops").arg(m_plan.loopCount));
    else
        m_status->setText(m_plan.error);
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(m_plan.ok());
}
