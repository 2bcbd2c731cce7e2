// Loaded into an installed quenlor with LD_PRELOAD: once the window is up
// and its Looper Table has rows, prints what the table shows and quits, so a
// script can see that the installed program found its settings and read the
// session it was given.
#include <QAbstractItemModel>
#include <QApplication>
#include <QTableView>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

namespace {

const QAbstractItemModel *visibleTable()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        if (const auto *table = top->findChild<QTableView *>(QStringLiteral("LP_TBV_VariableValueTable")))
            return table->model();
    }
    return nullptr;
}

void report()
{
    QTextStream out(stdout);
    const QAbstractItemModel *table = visibleTable();
    if (!table) {
        out << "no Looper Table in a visible window\n";
        QCoreApplication::exit(3);
        return;
    }
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList cells{table->headerData(row, Qt::Vertical).toString()};
        for (int column = 0; column < table->columnCount(); ++column)
            cells << table->index(row, column).data().toString();
        out << cells.join(QLatin1Char('\t')) << '\n';
    }
    out.flush();
    QCoreApplication::exit(0);
}

void startProbe()
{
    // The program reads its file once its window has painted: looked at
    // until the table has rows, for a few seconds at most.
    auto *look = new QTimer(qApp);
    look->setInterval(50);
    QObject::connect(look, &QTimer::timeout, qApp, [look, tries = 0]() mutable {
        const QAbstractItemModel *table = visibleTable();
        if ((table && table->rowCount() > 0) || ++tries >= 200) {
            look->stop();
            report();
        }
    });
    look->start();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)
