/*
 * Turns the values typed for some rows, a way to combine them and a place for the result into a
 * plan of loops. A change in the form ends in refresh, which gathers a StudyRequest, has planStudy
 * make m_plan, fills the preview and sets the status line and the Apply button. For a sampled
 * plan, check also starts a worker that finds the points to draw, the coverage text and a possible
 * refusal to extend. m_check names the latest worker, so the answer of an older one is dropped.
 */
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
#include <QtConcurrent>

namespace {

// Clears only the editable flag, so the cell can still be selected; the edit triggers of the specs
// table would otherwise open labels for typing.
QTableWidgetItem *fixedItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

// Sampling methods share the mode list with the ways rows combine.
constexpr int sampledData = 100;

// A sampling entry carries 100 plus its method and a combining entry its plain StudyMode: 100 + m
// gives method m, anything below 100 gives None. This holds while the StudyMode values stay below
// 100.
SampleMethod methodOf(const QVariant &data)
{
    return data.toInt() >= sampledData ? SampleMethod(data.toInt() - sampledData) : SampleMethod::None;
}

} // namespace

PointsPreview::PointsPreview(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("SD_WGT_Points"));
    setMinimumSize(260, 260);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Points and ticks are given as fractions of the axes: 0 is the left or bottom edge of the square,
// 1 the right or top edge.
void PointsPreview::setPoints(const QList<QPointF> &points, const Axis &x, const Axis &y)
{
    m_points = points;
    m_x = x;
    m_y = y;
    update();
}

// Measures the labels first and gives the square what is left, so both axes are equally long on
// the screen.
void PointsPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics = fontMetrics();
    const int line = metrics.height();
    const int tick = 4;
    int yLabels = 0;
    for (const Tick &t : std::as_const(m_y.ticks))
        yLabels = std::max(yLabels, metrics.horizontalAdvance(t.label));
    // Left: the row's name turned, its values, the ticks; below: ticks, values, name.
    const int left = line + 4 + yLabels + tick + 2;
    const int bottom = tick + 2 + line + line + 4;
    const int top = line / 2 + 2;
    // The last label is centred on its tick, so up to half of it reaches past the right edge of
    // the square and needs room there.
    const int right =
        metrics.horizontalAdvance(m_x.ticks.isEmpty() ? QString() : m_x.ticks.constLast().label) / 2 + 4;
    // In a widget of 260 by 260 with a line height of 16, y labels 30 wide and a last x label 20
    // wide, the margins are left 56, right 14, top 10 and bottom 42. That leaves 190 by 208, so
    // the side is 190. The floor of 10 keeps the side positive in a tiny widget.
    const int side = std::max(10, std::min(width() - left - right, height() - top - bottom));
    const QRectF square(left, top, side, side);
    painter.fillRect(square, palette().base());
    painter.setPen(palette().mid().color());
    painter.drawRect(square);

    painter.setPen(palette().text().color());
    for (const Tick &t : std::as_const(m_x.ticks)) {
        const double x = square.left() + t.at * side;
        painter.drawLine(QPointF(x, square.bottom()), QPointF(x, square.bottom() + tick));
        const int w = metrics.horizontalAdvance(t.label);
        painter.drawText(QRectF(x - w / 2.0 - 1, square.bottom() + tick + 2, w + 2, line), Qt::AlignCenter,
                         t.label);
    }
    for (const Tick &t : std::as_const(m_y.ticks)) {
        // Widget coordinates grow downwards, so values are measured up from the bottom edge: 0.25
        // on a side of 200 lies 50 above it.
        const double y = square.bottom() - t.at * side;
        painter.drawLine(QPointF(square.left() - tick, y), QPointF(square.left(), y));
        painter.drawText(QRectF(square.left() - tick - 2 - yLabels, y - line / 2.0, yLabels, line),
                         Qt::AlignRight | Qt::AlignVCenter, t.label);
    }
    painter.drawText(QRectF(square.left(), square.bottom() + tick + 2 + line, side, line), Qt::AlignCenter,
                     m_x.label);
    painter.save();
    // With the origin at the lower left and a quarter turn back, the text's x axis runs up the
    // square, so a rectangle as long as the side centres the name along it. The restore below lets
    // the points be drawn unturned.
    painter.translate(2, square.bottom());
    painter.rotate(-90);
    painter.drawText(QRectF(0, 0, side, line), Qt::AlignCenter, m_y.label);
    painter.restore();

    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().highlight());
    // Smaller dots keep a dense cloud from running together; 1000 points still get the large ones.
    const double r = m_points.size() > 1000 ? 1.2 : 2.5;
    for (const QPointF &p : std::as_const(m_points))
        painter.drawEllipse(QPointF(square.left() + p.x() * side, square.bottom() - p.y() * side), r, r);
}

// Returns no ticks for an axis without printable values. maxTicks limits only categories; an
// interval gets at most five ticks.
QList<PointsPreview::Tick> axisTicks(const SampleAxis &axis, int maxTicks)
{
    QList<PointsPreview::Tick> ticks;
    const qint64 values = axis.printable();
    if (values <= 0 || maxTicks < 2)
        return ticks;
    if (axis.kind() == SampleAxis::Kind::Categories) {
        const qint64 shown = std::min<qint64>(values, maxTicks);
        for (qint64 k = 0; k < shown; ++k) {
            // Spreads the ticks over the list with both ends included: 10 values and 4 ticks give
            // offsets 0, 3, 6 and 9, while 8 values give 0, 2, 4 and 7, as the division rounds
            // down. A single tick takes offset 0, which avoids dividing by zero.
            const qint64 offset = shown == 1 ? 0 : k * (values - 1) / (shown - 1);
            ticks.append({axis.position(offset), axis.valueAt(offset)});
        }
        return ticks;
    }
    // Ends and quarters: a log interval's quarters of its logarithm show it is one.
    qint64 previous = -1;
    for (int k = 0; k <= 4; ++k) {
        // The last tick is set to the last value directly instead of being looked up by its
        // fraction.
        const qint64 offset = k == 4 ? values - 1 : axis.offsetNear(k / 4.0);
        // An axis of few values maps several quarters to the same offset; a repeat is skipped so
        // its label is not drawn twice.
        if (offset == previous)
            continue;
        previous = offset;
        ticks.append({axis.position(offset), axis.valueAt(offset)});
    }
    return ticks;
}

// Sets all defaults before connecting the signals, so that they cause no refresh; the call at the
// end makes the first plan.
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
    resize(900, 760);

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
        // Here i counts the rows of this dialog, while row.row is the place of the value in a
        // whole loop, so base is read by the latter.
        m_specs->setItem(i, 1, fixedItem(base.value(row.row)));
        // Made even though it is empty: specs() and setDefinition use this cell without checking
        // for null.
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
    m_mode->addItem(
        QStringLiteral("Saltelli: N groups of k + 2 loops for which row matters, N a power of two"),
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
    // The table one types into keeps its rows in sight when the previews appear.
    const int shownRows = std::clamp(int(rows.size()), 1, rowsAlwaysShown);
    // Room for the header and at least one row, at most rowsAlwaysShown. The hidden vertical
    // header still knows the row height.
    m_specs->setMinimumHeight(2 * m_specs->frameWidth() + m_specs->horizontalHeader()->sizeHint().height() +
                              shownRows * m_specs->verticalHeader()->defaultSectionSize() + 2);
    m_preview->setMinimumHeight(m_specs->minimumHeight());
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addWidget(m_specs, 2);
    m_ownFiles->setObjectName(QStringLiteral("SD_BTN_OwnFiles"));
    m_ownFiles->setToolTip(
        QStringLiteral("Put {loop:0N} before the extension of the pictures, movies and text "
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
    previews->addWidget(m_preview, 1);
    auto *pointsColumn = new QVBoxLayout;
    pointsColumn->addWidget(m_points, 1);
    pointsColumn->addWidget(m_coverage);
    previews->addLayout(pointsColumn, 1);
    layout->addLayout(previews, 3);
    layout->addWidget(m_buttons);

    connect(m_specs, &QTableWidget::itemChanged, this, &StudyDialog::refresh);
    connect(m_mode, &QComboBox::currentIndexChanged, this, &StudyDialog::refresh);
    // m_append needs no connection: the three buttons exclude each other, so a switch to or from
    // it toggles one of the other two.
    connect(m_replace, &QRadioButton::toggled, this, &StudyDialog::refresh);
    connect(m_extend, &QRadioButton::toggled, this, &StudyDialog::refresh);
    connect(m_count, &QSpinBox::valueChanged, this, &StudyDialog::refresh);
    connect(m_seed, &QSpinBox::valueChanged, this, &StudyDialog::refresh);
    connect(m_ownFiles, &QPushButton::clicked, this, &StudyDialog::giveEachLoopItsOwnFile);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    refresh();
}

// The new text reports itemChanged, which runs refresh. An index outside the table finds no item
// and is ignored.
void StudyDialog::setSpec(int index, const QString &text)
{
    if (QTableWidgetItem *item = m_specs->item(index, 2))
        item->setText(text);
}

void StudyDialog::setMode(StudyMode mode)
{
    m_mode->setCurrentIndex(m_mode->findData(int(mode)));
}

// SampleMethod::None leaves the mode as it is, but the count and the seed are still taken over.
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
    // Two copies of Loop 1 stand in for loops that differ in nothing, so the button is offered if
    // such loops would share a file.
    m_ownFiles->setEnabled(!ownFileSuggestions(m_session, {m_base, m_base}).isEmpty());
}

void StudyDialog::giveEachLoopItsOwnFile()
{
    // Loops as the study would make them; without a study yet, two alike.
    QList<QStringList> loops = m_plan.ok() ? studyLoops(m_plan) : QList<QStringList>{m_base, m_base};
    // A clash needs two loops, so a study of one is replaced by two copies of Loop 1.
    if (loops.size() < 2)
        loops = {m_base, m_base};
    // The number of loops there will be after applying: 20 new loops behind 5 kept ones make 25,
    // and 20 if they replace all.
    const qint64 total = m_plan.ok() && !m_replace->isChecked() ? m_loopCount + loops.size() : loops.size();
    // A suggestion names a row of the loop, so the matching dialog row is searched for. Each
    // setSpec refreshes and replaces m_plan, which is why the loops and the total were taken
    // beforehand.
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

void StudyDialog::setKeptLoops(const QList<QStringList> &loops)
{
    m_kept = loops;
    // Counted once here, as refresh passes the number to planStudy with each edit.
    m_keptCharacters = loopsCharacters(loops);
    refresh();
}

QString StudyDialog::coverageText() const
{
    return m_coverage->text();
}

void StudyDialog::setDefinition(const StudyDefinition &definition)
{
    if (definition.isEmpty())
        return;
    // Rows by label first: the same label is the same value of the session.
    for (int i = 0; i < m_rows.size(); ++i) {
        QString text;
        // A row the definition does not mention gets an empty text and so keeps its Loop 1 value.
        // If a label occurs twice, the later entry wins.
        for (const StudyRowSpec &row : definition.rows)
            if (row.label == m_rows.at(i).label)
                text = row.text;
        m_specs->item(i, 2)->setText(text);
    }
    // Count and seed are wider than int, so they are cut to the spin boxes' limits before the
    // cast: a seed of 3000000000 becomes 2147483647 instead of turning into some other number.
    setSampling(definition.method, int(std::min<qint64>(definition.count, m_count->maximum())),
                int(std::min<quint64>(definition.seed, quint64(m_seed->maximum()))));
}

StudyDefinition StudyDialog::definition() const
{
    return studyDefinitionOf(m_plan, specs());
}

// False selects Append, not Extend; that one is chosen through setExtend.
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

// Turns the table around: one list per loop, its texts in the order of the dialog's rows, with an
// empty text for a missing cell.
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

QList<StudyRowSpec> StudyDialog::specs() const
{
    QList<StudyRowSpec> specs;
    for (int i = 0; i < m_rows.size(); ++i)
        specs.append({m_rows.at(i).row, m_rows.at(i).label, m_specs->item(i, 2)->text()});
    return specs;
}

// The only place that makes m_plan. It reads the whole form each time, so the order in which the
// fields were changed does not matter.
void StudyDialog::refresh()
{
    StudyRequest request;
    request.sampling.method = methodOf(m_mode->currentData());
    const bool sampled = request.sampling.method != SampleMethod::None;
    if (!sampled)
        request.mode = StudyMode(m_mode->currentData().toInt());
    request.sampling.count = m_count->value();
    request.sampling.seed = quint64(m_seed->value());
    // Extending a study of 16 loops starts at 16, so a sequence goes on behind the points already
    // used; a new or appended study starts at 0.
    request.sampling.start = extend() ? m_loopCount : 0;
    m_count->setEnabled(sampled);
    m_seed->setEnabled(sampled);
    // Loops about to be replaced are passed as 0 loops and 0 characters, so they do not weigh on
    // the new plan.
    m_plan = planStudy(specs(), request, m_base, int(m_base.size()), replace() ? 0 : m_loopCount,
                       replace() ? 0 : m_keptCharacters);
    m_points->setVisible(sampled);
    // The worker answers through the event loop, after this method has ended. A refusal therefore
    // replaces the loop count written below, and not the other way round.
    check();

    const QList<QStringList> loops = studyLoops(m_plan, previewLoops);
    m_preview->setColumnCount(int(loops.size()));
    for (int c = 0; c < loops.size(); ++c) {
        // Numbers the loops as they will be after applying: behind 5 kept loops the first column
        // is headed "Loop 6".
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
    // Extending waits for the check that the loops there are the study's.
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(m_plan.ok() && !(checking() && extend()));
}

// Starts the slow part of a sampled plan and returns at once; any other plan just empties the
// picture and the coverage text.
void StudyDialog::check()
{
    // Comes before the early return too, so a check still running for an earlier plan cannot write
    // its result over this one.
    m_check = nullptr;
    if (!m_plan.ok() || !m_plan.sampled()) {
        m_coverage->clear();
        m_points->setPoints({}, {}, {});
        return;
    }
    PointsPreview::Axis x;
    PointsPreview::Axis y;
    // The picture has two axes, so only the first two sampled rows are drawn, however many there
    // are.
    const bool two = m_plan.axes.size() > 1;
    x.ticks = axisTicks(m_plan.axes.at(0));
    if (two)
        y.ticks = axisTicks(m_plan.axes.at(1));
    for (const Row &row : std::as_const(m_rows)) {
        // The plan's rows stand in the order of its axes, so the first one gives the name for the
        // x axis.
        if (row.row == m_plan.rows.at(0))
            x.label = row.label;
        if (two && row.row == m_plan.rows.at(1))
            y.label = row.label;
    }
    auto *watcher = new QFutureWatcher<StudyCheck>(this);
    m_check = watcher;
    // The axes are captured by value, so the points are drawn with the ticks and names of the plan
    // they were computed for. The watcher is deleted later because its own signal is being
    // handled.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, x, y] {
        watcher->deleteLater();
        if (m_check != watcher)
            return;
        m_check = nullptr;
        const StudyCheck done = watcher->result();
        m_points->setPoints(done.points, x, y);
        m_coverage->setText(done.coverage);
        if (!done.refusal.isEmpty())
            m_status->setText(done.refusal);
        // Gives back the Apply button that refresh held while an extension was checked, or turns
        // it off on a refusal.
        m_buttons->button(QDialogButtonBox::Ok)->setEnabled(m_plan.ok() && done.refusal.isEmpty());
    });
    m_coverage->setText(QStringLiteral("Working out the relative discrepancy\u2026"));
    // Many rows and points cost seconds: the worker has copies of its own.
    watcher->setFuture(QtConcurrent::run([plan = m_plan, kept = extend() ? m_kept : QList<QStringList>()] {
        StudyCheck done;
        const QList<SampleAxis> shown = plan.axes.mid(0, 2);
        // Each sample is a list of offsets, which position() turns into fractions for the picture.
        // With a single axis the points lie on a line at half height, 0.5.
        for (const QList<qint64> &point : samplePoints(plan.sampling, shown, coveragePoints))
            done.points.append({shown.at(0).position(point.at(0)),
                                shown.size() > 1 ? shown.at(1).position(point.at(1)) : 0.5});
        done.coverage = studyCoverage(plan);
        // The kept loops are empty unless the study is being extended, so only then is there
        // something to compare the plan with.
        done.refusal = studyExtensionRefusal(plan, kept);
        return done;
    }));
}
