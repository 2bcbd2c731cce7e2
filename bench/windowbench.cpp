// Opens a session in the window and reports the CPU time until the window is
// idle and the wall time until the Looper Table first paints.
#include "quenlor.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QTableWidget>
#include <QTextStream>
#include <QTimer>

#include <ctime>

namespace {

class FirstPaint : public QObject
{
public:
    explicit FirstPaint(const QElapsedTimer &clock)
        : m_clock(clock)
    {}
    qint64 at = -1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && at < 0) {
            at = m_clock.elapsed();
            // Idle once this paint and everything queued with it is done.
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer &m_clock;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        QTextStream(stderr)
            << "usage: quenlor-bench-window SESSION (Setting.xml in xml/ beside the program)\n";
        return 2;
    }
    const std::clock_t cpuStart = std::clock();
    QElapsedTimer clock;
    clock.start();
    Quenlor window;
    auto *table = window.findChild<QTableWidget *>(QStringLiteral("LP_TBV_VariableValueTable"));
    FirstPaint paint(clock);
    if (table)
        table->viewport()->installEventFilter(&paint);
    window.openFromCommandLine({args.at(1)});
    const qint64 opened = clock.elapsed();
    window.show();
    // Should the table never paint, give up after a while.
    QTimer::singleShot(20000, &app, &QCoreApplication::quit);
    app.exec();
    const double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    QTextStream(stdout) << "rows " << (table ? table->rowCount() : -1) << " cpu_s " << cpu << " idle_ms "
                        << clock.elapsed() << " opened_ms " << opened << " first_paint_ms " << paint.at
                        << '\n';
    return 0;
}
