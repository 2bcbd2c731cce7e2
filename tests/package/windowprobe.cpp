// Loaded into an installed quenlor with LD_PRELOAD: once the window is up,
// prints what its Looper Table shows and quits, so a script can see that the
// installed program found its settings and read the session it was given.
#include <QApplication>
#include <QHeaderView>
#include <QTableWidget>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

namespace {

QString itemText(const QTableWidgetItem *item)
{
    return item ? item->text() : QString();
}

void report()
{
    QTextStream out(stdout);
    const QTableWidget *table = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        table = top->findChild<QTableWidget *>(QStringLiteral("LP_TBV_VariableValueTable"));
        if (table)
            break;
    }
    if (!table) {
        out << "no Looper Table in a visible window\n";
        QCoreApplication::exit(3);
        return;
    }
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList cells{itemText(table->verticalHeaderItem(row))};
        for (int column = 0; column < table->columnCount(); ++column)
            cells << itemText(table->item(row, column));
        out << cells.join(QLatin1Char('\t')) << '\n';
    }
    out.flush();
    QCoreApplication::exit(0);
}

void startProbe()
{
    // Queued until the program enters its event loop, after it loaded its file.
    QTimer::singleShot(0, qApp, report);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)
