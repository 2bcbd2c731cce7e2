// The Results window on a study of large pictures.
//   quenlor-bench-results make FOLDER DIRS LOOPS
//       writes FOLDER/dNN/pictures/lKKK.png, 1920 x 1080, different per job
//   quenlor-bench-results window SETTINGS FOLDER DIRS LOOPS
//       opens the window on them and prints when the first thumbnail and all
//       thumbnails on screen were painted, the longest the event loop was
//       away while they loaded, the user scrolled and clicked pictures, and
//       how long the large view took to show a clicked picture.
//   quenlor-bench-results cache FOLDER DIRS LOOPS [unbounded]
//       asks the thumbnail cache for every picture, a screen of 32 at a time,
//       each screen waited for, as scrolling over the whole study does; then
//       prints what the cache kept and the peak memory. "unbounded" lifts the
//       cache's byte bound, as the cache was before it had one.
//   quenlor-bench-results show SETTINGS SESSION LOOPS DIR... [--jobs SPLIT] [--by ROWS,COLUMNS]
//       opens the window on a study (LOOPS in the --list format), the first
//       two pictures side by side, until it is closed: for screenshots.
//       --by lays it out by table rows (-1: run directory, -2: job).
//       --response NAME=SOURCE[:RULE] shows the Numbers view instead, and
//       --pick JOB clicks that job's point on the first chart once read.
//   quenlor-bench-results runs STORE, quenlor-bench-results sobol
//       the Runs window on a runs store, and Generate Loops drawing a Sobol
//       sample of two rows: for screenshots.
#include "dialogs/optimisedialog.h"
#include "dialogs/prompts.h"
#include "dialogs/studydialog.h"
#include "results/chartview.h"
#include "results/compareview.h"
#include "results/numbersview.h"
#include "results/resultswindow.h"
#include "results/thumbnailcache.h"
#include "runs/runsmodel.h"
#include "runs/runstore.h"
#include "runs/runswindow.h"
#include "session/commandsettings.h"
#include "setup.h"
#include "study/csv.h"

#include <QApplication>
#include <QBrush>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImageWriter>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRunnable>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextStream>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <variant>

#include <sys/resource.h>

namespace {

QString folderOf(const QString &base, int dir)
{
    return QDir(base).filePath(QStringLiteral("d%1").arg(dir, 2, 10, QLatin1Char('0')));
}

QString pictureName(int loop)
{
    return QStringLiteral("pictures/l%1.png").arg(loop, 3, 10, QLatin1Char('0'));
}

// Something like a rendered frame: shaded background, a few shapes, a label;
// it compresses about as well as one.
QImage frame(int dir, int loop)
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 1080);
    sky.setColorAt(0, QColor::fromHsv((dir * 36) % 360, 80, 230));
    sky.setColorAt(1, QColor::fromHsv((dir * 36 + 40) % 360, 160, 90));
    painter.fillRect(image.rect(), sky);
    for (int i = 0; i < 12; ++i) {
        QRadialGradient ball(QPointF(160 + i * 140, 540 + 300 * std::sin(loop * 0.1 + i)), 120);
        ball.setColorAt(0, Qt::white);
        ball.setColorAt(1, QColor::fromHsv((loop * 7 + i * 30) % 360, 200, 180));
        painter.setBrush(ball);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(ball.center(), 120, 120);
    }
    painter.setPen(Qt::black);
    QFont font = painter.font();
    font.setPixelSize(72);
    painter.setFont(font);
    painter.drawText(image.rect().adjusted(40, 40, -40, -40), Qt::AlignLeft | Qt::AlignTop,
                     QStringLiteral("directory %1, loop %2").arg(dir).arg(loop));
    return image;
}

int make(const QString &base, int dirs, int loops)
{
    std::atomic<int> failed = 0;
    QThreadPool pool;
    for (int d = 1; d <= dirs; ++d) {
        QDir(folderOf(base, d)).mkpath(QStringLiteral("pictures"));
        for (int k = 1; k <= loops; ++k)
            pool.start([&failed, base, d, k] {
                const QString path = QDir(folderOf(base, d)).filePath(pictureName(k));
                QImageWriter writer(path, "png");
                if (!QFileInfo::exists(path) && !writer.write(frame(d, k)))
                    ++failed;
            });
    }
    pool.waitForDone();
    return failed > 0 ? 1 : 0;
}

class NoPrompts final : public Prompts
{
public:
    QString openFileName(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    QString existingDirectory(QWidget *, const QString &, const QString &) override { return directory; }
    QMessageBox::StandardButton message(const Message &) override { return QMessageBox::Ok; }
    int exec(QDialog &) override { return 0; }
    QString directory; // the answer when a folder is asked for
};

// When the grid's viewport paints, and whether every cell on screen had its
// thumbnail by then.
class PaintWatch final : public QObject
{
public:
    PaintWatch(const QElapsedTimer &clock, ResultsWindow &window)
        : m_clock(clock)
        , m_window(window)
    {}
    qint64 firstPaint = -1;
    qint64 firstThumbnail = -1;
    qint64 allVisible = -1;
    qint64 scrolled = -1; // when the user stopped scrolling
    qint64 fullAgain = -1;
    int visibleCells = 0;
    bool anyLoaded = false;

    bool allOnScreenLoaded()
    {
        QTableWidget *grid = m_window.grid();
        const QRect area = grid->viewport()->rect();
        const int top = grid->rowAt(area.top());
        const int left = grid->columnAt(area.left());
        int bottom = grid->rowAt(area.bottom());
        int right = grid->columnAt(area.right());
        bottom = bottom < 0 ? grid->rowCount() - 1 : bottom;
        right = right < 0 ? grid->columnCount() - 1 : right;
        visibleCells = 0;
        bool all = top >= 0 && left >= 0;
        for (int row = std::max(top, 0); row <= bottom; ++row)
            for (int column = std::max(left, 0); column <= right; ++column)
                if (const QTableWidgetItem *item = grid->item(row, column)) {
                    ++visibleCells;
                    const QString path = item->data(ResultsWindow::PathRole).toString();
                    ThumbnailCache &cache = m_window.thumbnails();
                    // The paint just done asked for every cell on screen.
                    if (cache.thumbnail(path).isNull() && !cache.unreadable(path))
                        all = false;
                }
        return all;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            const bool result = QObject::eventFilter(watched, event);
            if (firstPaint < 0)
                firstPaint = m_clock.elapsed();
            if (anyLoaded && firstThumbnail < 0)
                firstThumbnail = m_clock.elapsed();
            if (allVisible < 0 && allOnScreenLoaded())
                allVisible = m_clock.elapsed();
            else if (scrolled >= 0 && fullAgain < 0 && allOnScreenLoaded())
                fullAgain = m_clock.elapsed() - scrolled;
            return result;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer &m_clock;
    ResultsWindow &m_window;
};

// One picture per job: loop k writes pictureName(k) into each of `dirs` folders of `base`.
std::optional<RunPlan> picturesPlan(const QString &settingsPath, const QString &base, int dirs, int loops)
{
    Setup setup;
    setSession(setup, QStringLiteral("bench.ses"),
               {QStringLiteral("tit tex Run 1"), QStringLiteral("wri png ") + pictureName(1)},
               readCommandSettings(settingsPath));
    RunPlan plan = runPlanOf(setup);
    if (plan.loops.isEmpty() || plan.loops.first().size() != 2) {
        QTextStream(stderr) << "the settings do not make table rows of tit and wri\n";
        return std::nullopt;
    }
    plan.loops.clear();
    for (int k = 1; k <= loops; ++k)
        plan.loops.append({QStringLiteral("Run %1").arg(k), pictureName(k)});
    for (int d = 1; d <= dirs; ++d)
        plan.directories.append(folderOf(base, d));
    return plan;
}

int window(const QString &settingsPath, const QString &base, int dirs, int loops)
{
    const std::optional<RunPlan> made = picturesPlan(settingsPath, base, dirs, loops);
    if (!made)
        return 2;
    const RunPlan &plan = *made;

    NoPrompts prompts;
    QElapsedTimer clock;
    clock.start();
    ResultsWindow results([&prompts]() -> Prompts & { return prompts; });
    PaintWatch watch(clock, results);
    results.grid()->viewport()->installEventFilter(&watch);
    QObject::connect(&results.thumbnails(), &ThumbnailCache::loaded, &results,
                     [&watch] { watch.anyLoaded = true; });
    results.resize(1600, 1000);
    results.setPlan(plan, QStringLiteral("bench.ses"),
                    {QStringLiteral("tit tex"), QStringLiteral("wri png")});
    results.show();
    const qint64 shown = clock.elapsed();

    // A 16 ms tick, as an animation would have: the longest gap between two
    // is the longest the window did not answer.
    qint64 lastTick = clock.elapsed();
    qint64 maxGap = 0;
    qint64 maxGapAt = 0;
    qint64 loadingGap = 0; // from the first thumbnail on
    QTimer tick;
    tick.setInterval(16);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (now - lastTick > maxGap) {
            maxGap = now - lastTick;
            maxGapAt = now;
        }
        if (watch.firstThumbnail >= 0 && lastTick >= watch.firstThumbnail)
            loadingGap = std::max(loadingGap, now - lastTick);
        lastTick = now;
    });
    tick.start();

    // Once the first screen is full: ten pages to the right, one every 50 ms, then a
    // picture clicked every 300 ms, each shown large, while the thumbnails
    // of the pages passed may still be read.
    int step = 0;
    qint64 clicked = 0;
    QList<qint64> largeTimes;
    QObject::connect(results.compareView(), &CompareView::picturesShown,
                     [&] { largeTimes.append(clock.elapsed() - clicked); });
    QTimer script;
    script.setInterval(50);
    QObject::connect(&script, &QTimer::timeout, [&] {
        if (watch.allVisible < 0 && clock.elapsed() < 20000)
            return;
        QTableWidget *grid = results.grid();
        if (step < 10) {
            grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->value() +
                                                  grid->viewport()->width());
            if (step == 9)
                watch.scrolled = clock.elapsed();
        } else if (step < 10 + 6 * 5 && (step - 10) % 6 == 0) {
            const int n = (step - 10) / 6;
            clicked = clock.elapsed();
            grid->setCurrentCell(grid->rowCount() - 1 - n, n * 7);
        } else if (step >= 10 + 6 * 5 + 10 && (watch.fullAgain >= 0 || clock.elapsed() > 30000)) {
            QApplication::quit();
        }
        ++step;
    });
    script.start();
    QTimer::singleShot(60000, &QApplication::quit);
    QApplication::exec();

    std::sort(largeTimes.begin(), largeTimes.end());
    QTextStream(stdout) << "jobs " << results.report().jobs.size() << " shown_ms " << shown
                        << " first_paint_ms " << watch.firstPaint << " first_thumbnail_ms "
                        << watch.firstThumbnail << " screen_full_ms " << watch.allVisible
                        << " cells_on_screen " << watch.visibleCells << " full_after_scroll_ms "
                        << watch.fullAgain << " max_tick_gap_ms " << maxGap << " (ending at " << maxGapAt
                        << " ms) max_gap_after_first_thumbnail_ms " << loadingGap << " large_view_ms "
                        << (largeTimes.isEmpty() ? -1 : largeTimes.at(largeTimes.size() / 2))
                        << " (median of " << largeTimes.size() << ")\n";
    return 0;
}

int cache(const QString &base, int dirs, int loops, bool unbounded)
{
    const qint64 byteBound =
        unbounded ? std::numeric_limits<qsizetype>::max() : ThumbnailCache::defaultByteBound;
    ThumbnailCache thumbnails(QSize(192, 120), nullptr, byteBound);
    QStringList paths;
    for (int d = 1; d <= dirs; ++d)
        for (int k = 1; k <= loops; ++k)
            paths.append(QDir(folderOf(base, d)).filePath(pictureName(k)));
    QElapsedTimer clock;
    clock.start();
    QStringList screen;
    QEventLoop loop;
    // The cells on screen ask again whenever a picture arrives, as their paints do.
    const auto allThere = [&thumbnails, &screen] {
        bool all = true;
        for (const QString &path : std::as_const(screen))
            if (thumbnails.thumbnail(path).isNull() && !thumbnails.unreadable(path))
                all = false;
        return all;
    };
    QObject::connect(&thumbnails, &ThumbnailCache::loaded, &loop, [&] {
        if (allThere())
            loop.quit();
    });
    for (qsizetype first = 0; first < paths.size(); first += 32) {
        screen = paths.mid(first, 32);
        if (!allThere())
            loop.exec();
    }
    struct rusage usage
    {
    };
    getrusage(RUSAGE_SELF, &usage);
    QTextStream(stdout) << (unbounded ? "unbounded" : "bounded") << ": pictures " << paths.size() << " kept "
                        << thumbnails.keptCount() << " kept_MB "
                        << QString::number(double(thumbnails.keptBytes()) / (1 << 20), 'f', 1) << " peak_MB "
                        << QString::number(double(usage.ru_maxrss) / 1024, 'f', 1) << " seconds "
                        << QString::number(double(clock.elapsed()) / 1000, 'f', 1) << '\n';
    return 0;
}

int show(const QString &settingsPath, const QString &sessionPath, const QString &loopsPath,
         const QStringList &dirs)
{
    Setup setup;
    setSession(setup, sessionPath, readCommandSettings(settingsPath));
    RunPlan plan = runPlanOf(setup);
    QFile loopsFile(loopsPath);
    if (!loopsFile.open(QIODevice::ReadOnly)) {
        QTextStream(stderr) << loopsPath << ": " << loopsFile.errorString() << '\n';
        return 2;
    }
    const CsvResult table = parseCsv(QString::fromUtf8(loopsFile.readAll()));
    QStringList labels;
    plan.loops.clear();
    for (qsizetype r = 1; r < table.records.size(); ++r) {
        const QStringList &record = table.records.at(r);
        labels.append(record.value(0).section(QStringLiteral(". "), 1));
        for (qsizetype k = 1; k < record.size(); ++k) {
            if (plan.loops.size() < k)
                plan.loops.append(QStringList());
            plan.loops[k - 1].append(record.at(k));
        }
    }
    QStringList directories = dirs;
    // Options after the run directories: a split folder's marks, a layout.
    const auto option = [&directories](const QString &name) {
        const qsizetype at = directories.indexOf(name);
        const QString value = at < 0 ? QString() : directories.value(at + 1);
        if (at >= 0)
            directories.remove(at, 2);
        return value;
    };
    const QString jobs = option(QStringLiteral("--jobs"));
    const QString by = option(QStringLiteral("--by"));
    const QString response = option(QStringLiteral("--response"));
    const QString pick = option(QStringLiteral("--pick"));
    plan.directories = directories;

    NoPrompts prompts;
    ResultsWindow results([&prompts]() -> Prompts & { return prompts; });
    results.setPlan(plan, QFileInfo(sessionPath).fileName(), labels);
    results.resize(1000, 900);
    results.show();
    if (const auto parsed = parseResponse(response); !response.isEmpty() && parsed) {
        results.setResponses({*parsed});
        results.showNumbers(true);
        auto *waiting = new QTimer(&results);
        QObject::connect(waiting, &QTimer::timeout, &results, [&results, waiting, pick] {
            const QList<ChartView *> charts = results.numbersView()->charts();
            if (results.readingNumbers() || charts.isEmpty() || pick.isEmpty())
                return;
            waiting->stop();
            // A click as the user makes it, on the point of that job.
            ChartView *chart = charts.constFirst();
            const QPointF at = chart->pointOf(pick.toInt());
            QMouseEvent press(QEvent::MouseButtonPress, at, chart->mapToGlobal(at), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(chart, &press);
        });
        waiting->start(200);
    }
    if (!jobs.isEmpty())
        results.setJobsFolder(jobs);
    if (!by.isEmpty())
        results.setLayoutKeys(by.section(QLatin1Char(','), 0, 0).toInt(),
                              by.section(QLatin1Char(','), 1).toInt());
    results.grid()->setRangeSelected(QTableWidgetSelectionRange(0, 0, 0, 1), true);
    return QApplication::exec();
}

int runs(const QString &store)
{
    NoPrompts prompts;
    RunsWindow window(store, [&prompts]() -> Prompts & { return prompts; }, {});
    window.resize(1000, 600);
    window.show();
    // The list comes from a read in the background.
    QObject::connect(
        window.runsModel(), &RunsModel::reloaded, &window, [&window] { window.runsTable()->selectRow(0); },
        Qt::SingleShotConnection);
    return QApplication::exec();
}

// The Numbers view of a run folder, with the best so far of one response
// (the lowest; the highest with "max" after it) first.
int best(const QString &settingsPath, const QString &folder, const QString &response, bool maximise)
{
    Setup setup;
    if (!std::holds_alternative<Open::Opened>(
            openSetup(QDir(folder).filePath(runSetupFileName), readCommandSettings(settingsPath), setup))) {
        QTextStream(stderr) << folder << ": no run set-up\n";
        return 2;
    }
    QStringList labels;
    for (const TableRow &row : setup.table.rows)
        labels.append(row.label);
    NoPrompts prompts;
    // A run without run directories wrote its files in its own folder.
    prompts.directory = folder;
    ResultsWindow results([&prompts]() -> Prompts & { return prompts; });
    results.setResponses(setup.responses);
    results.numbersView()->setBestSoFar(response, maximise);
    results.setPlan(runPlanOf(setup), QFileInfo(setup.session.path).fileName(), labels);
    results.setJobsFolder(folder);
    results.showNumbers(true);
    results.resize(1100, 700);
    results.show();
    return QApplication::exec();
}

int optimise()
{
    OptimiseDialog dialog(
        {{0, QStringLiteral("1. x1")}, {1, QStringLiteral("2. x2")}, {2, QStringLiteral("3. txt")}},
        {QStringLiteral("y")}, 2);
    OptimiseSettings settings;
    settings.budget = 30;
    settings.designCount = 8;
    settings.rows = {{0, QStringLiteral("1. x1"), QStringLiteral("-5.000:10.000")},
                     {1, QStringLiteral("2. x2"), QStringLiteral("0.000:15.000")},
                     {2, QStringLiteral("3. txt"), QStringLiteral("out/{loop:03}.txt")}};
    dialog.setSettings(settings);
    dialog.show();
    return QApplication::exec();
}

// Typing into Search over dirs x loops jobs whose pictures are not there:
// the time from each key to the window painted again.
int search(const QString &settingsPath, int dirs, int loops)
{
    const std::optional<RunPlan> plan = picturesPlan(
        settingsPath, QDir::temp().filePath(QStringLiteral("quenlor-bench-search-none")), dirs, loops);
    if (!plan)
        return 2;
    NoPrompts prompts;
    ResultsWindow results([&prompts]() -> Prompts & { return prompts; });
    results.resize(1600, 1000);
    results.setPlan(*plan, QStringLiteral("bench.ses"),
                    {QStringLiteral("tit tex"), QStringLiteral("wri png")});
    results.show();
    QApplication::processEvents();
    auto *box = results.findChild<QLineEdit *>(QStringLiteral("Search"));
    QElapsedTimer clock;
    qint64 longest = 0;
    qint64 total = 0;
    int keys = 0;
    // Typed, taken back and typed again, as a user looking for a loop does.
    const QString typed = QStringLiteral("run 42");
    QStringList texts;
    for (qsizetype n = 1; n <= typed.size(); ++n)
        texts.append(typed.left(n));
    for (qsizetype n = typed.size() - 1; n >= 0; --n)
        texts.append(typed.left(n));
    for (const QString &text : std::as_const(texts)) {
        clock.start();
        box->setText(text);
        results.grid()->viewport()->repaint();
        QApplication::processEvents();
        const qint64 took = clock.elapsed();
        longest = std::max(longest, took);
        total += took;
        ++keys;
    }
    QTextStream(stdout) << dirs * loops << " jobs, " << keys << " keys: longest " << longest << " ms, mean "
                        << (total / std::max(1, keys)) << " ms from a key to the grid painted\n";
    return 0;
}

int sobol()
{
    StudyDialog dialog(
        {{0, QStringLiteral("vie zoo")}, {1, QStringLiteral("vie rot")}, {2, QStringLiteral("tit tex")}},
        {QStringLiteral("1.0"), QStringLiteral("0.0"), QStringLiteral("Run A")}, 1);
    dialog.setSampling(SampleMethod::Sobol, 64, 1);
    dialog.setSpec(0, QStringLiteral("0.50:2.00"));
    dialog.setSpec(1, QStringLiteral("0.0:90.0"));
    dialog.setSpec(2, QStringLiteral("Run A, Run B"));
    dialog.show();
    return QApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args.at(1) == QLatin1String("make"))
        return make(args.at(2), args.at(3).toInt(), args.at(4).toInt());
    if (args.size() == 6 && args.at(1) == QLatin1String("window"))
        return window(args.at(2), args.at(3), args.at(4).toInt(), args.at(5).toInt());
    if ((args.size() == 5 || args.size() == 6) && args.at(1) == QLatin1String("cache"))
        return cache(args.at(2), args.at(3).toInt(), args.at(4).toInt(),
                     args.value(5) == QLatin1String("unbounded"));
    if (args.size() >= 6 && args.at(1) == QLatin1String("show"))
        return show(args.at(2), args.at(3), args.at(4), args.mid(5));
    if (args.size() == 3 && args.at(1) == QLatin1String("runs"))
        return runs(args.at(2));
    if (args.size() == 5 && args.at(1) == QLatin1String("search"))
        return search(args.at(2), args.at(3).toInt(), args.at(4).toInt());
    if (args.size() == 2 && args.at(1) == QLatin1String("sobol"))
        return sobol();
    if (args.size() == 2 && args.at(1) == QLatin1String("optimise"))
        return optimise();
    if ((args.size() == 5 || args.size() == 6) && args.at(1) == QLatin1String("best"))
        return best(args.at(2), args.at(3), args.at(4), args.value(5) == QLatin1String("max"));
    QTextStream(stderr) << "usage: quenlor-bench-results make FOLDER DIRS LOOPS\n"
                           "       quenlor-bench-results window SETTINGS FOLDER DIRS LOOPS\n"
                           "       quenlor-bench-results cache FOLDER DIRS LOOPS [unbounded]\n"
                           "       quenlor-bench-results show SETTINGS SESSION LOOPS DIR... [--jobs SPLIT] "
                           "[--by ROWS,COLUMNS]\n"
                           "       quenlor-bench-results runs STORE\n"
                           "       quenlor-bench-results search SETTINGS DIRS LOOPS\n"
                           "       quenlor-bench-results sobol\n"
                           "       quenlor-bench-results best SETTINGS RUNFOLDER RESPONSE [max]\n"
                           "       quenlor-bench-results optimise\n";
    return 2;
}
