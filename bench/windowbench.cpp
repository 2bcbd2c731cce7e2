// Opens a session or GUI state file in the window and reports the CPU time
// until the window is idle, the wall time until the Looper Table first paints
// and until it paints with the session's rows. With --generate, the CPU time
// of Generate Loops making a 100 x 100 grid of the session's rows 3 and 7.
// With --scroll, once the file is shown, the longest frame while the table
// scrolls a page at a time across every loop, and while the scroll bar is
// dragged to the end and back.
#include "dialogs/studydialog.h"
#include "main/quenlor.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTextStream>
#include <QTimer>

#include <ctime>

namespace {

// The table's first paint, and its first paint with the session's rows in it.
class Paints : public QObject
{
public:
    Paints(const QElapsedTimer &clock, const QTableView &table)
        : m_clock(clock)
        , m_table(table)
    {}
    qint64 first = -1;
    qint64 filled = -1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            if (first < 0)
                first = m_clock.elapsed();
            if (filled < 0 && m_table.model()->rowCount() > 0) {
                filled = m_clock.elapsed();
                // Idle once this paint and everything queued with it is done.
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer &m_clock;
    const QTableView &m_table;
};

// Answers only Generate Loops: a grid of 100 values in each of two rows.
class GridPrompts final : public Prompts
{
public:
    QString openFileName(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    QString existingDirectory(QWidget *, const QString &, const QString &) override { return {}; }
    QMessageBox::StandardButton message(const Message &) override { return QMessageBox::Ok; }
    int exec(QDialog &dialog) override
    {
        auto *study = qobject_cast<StudyDialog *>(&dialog);
        if (!study)
            return QDialog::Rejected;
        study->setSpec(2, QStringLiteral("1:100/100"));
        study->setSpec(6, QStringLiteral("0.5:1.49/100"));
        study->setMode(StudyMode::Grid);
        study->setReplace(true);
        study->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        return study->result();
    }
};

double cpuSeconds()
{
    return double(std::clock()) / CLOCKS_PER_SEC;
}

int generate(const QString &session)
{
    Quenlor window;
    window.setPrompts(std::make_unique<GridPrompts>());
    auto *table = window.findChild<QTableView *>(QStringLiteral("LP_TBV_VariableValueTable"));
    window.show();
    window.loadSessionFile(session);
    QCoreApplication::processEvents();
    const double start = cpuSeconds();
    window.generateLoops();
    // Until the table has painted the new loops.
    table->viewport()->repaint();
    QCoreApplication::processEvents();
    QTextStream(stdout) << "loops " << table->model()->columnCount() << " generate_cpu_s "
                        << cpuSeconds() - start << '\n';
    return table->model()->columnCount() == 10000 ? 0 : 1;
}

// The time of one frame: the view moved and painted, the events it queued done.
qint64 frameMs(QTableView &table, int value)
{
    QElapsedTimer frame;
    frame.start();
    table.horizontalScrollBar()->setValue(value);
    table.viewport()->repaint();
    table.horizontalHeader()->viewport()->repaint();
    QCoreApplication::processEvents();
    return frame.elapsed();
}

int scroll(QTableView &table)
{
    QScrollBar *bar = table.horizontalScrollBar();
    qint64 longest = 0;
    int frames = 0;
    for (int value = 0; value <= bar->maximum(); value += std::max(1, bar->pageStep())) {
        longest = std::max(longest, frameMs(table, value));
        ++frames;
    }
    qint64 dragged = 0;
    for (int value : {0, bar->maximum() / 2, bar->maximum(), bar->maximum() / 3, 0})
        dragged = std::max(dragged, frameMs(table, value));
    QTextStream(stdout) << "loops " << table.model()->columnCount() << " page_frames " << frames
                        << " longest_page_frame_ms " << longest << " longest_drag_frame_ms " << dragged
                        << '\n';
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == QLatin1String("--generate"))
        return generate(args.at(2));
    const bool scrolling = args.size() == 3 && args.at(1) == QLatin1String("--scroll");
    if (args.size() != 2 && !scrolling) {
        QTextStream(stderr)
            << "usage: quenlor-bench-window [--generate|--scroll] SESSION|STATE-FILE (Setting.xml in "
               "xml/ beside the program)\n";
        return 2;
    }
    const std::clock_t cpuStart = std::clock();
    QElapsedTimer clock;
    clock.start();
    Quenlor window;
    auto *table = window.findChild<QTableView *>(QStringLiteral("LP_TBV_VariableValueTable"));
    if (!table)
        return 1;
    Paints paints(clock, *table);
    table->viewport()->installEventFilter(&paints);
    // As the program starts: shown first, the session read once it painted.
    window.show();
    window.openWhenShown({args.constLast()});
    // Should the table never paint, give up after a while.
    QTimer::singleShot(20000, &app, &QCoreApplication::quit);
    app.exec();
    if (scrolling)
        return scroll(*table);
    const double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    QTextStream(stdout) << "rows " << table->model()->rowCount() << " loops " << table->model()->columnCount()
                        << " cpu_s " << cpu << " idle_ms " << clock.elapsed() << " first_paint_ms "
                        << paints.first << " filled_paint_ms " << paints.filled << '\n';
    return 0;
}
