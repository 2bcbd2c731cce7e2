// The Results window's Numbers view over a study of many jobs, offscreen:
// the table and every chart made and painted once. Prints the processor
// time of opening the view apart from making the study's table, since the
// table stands for files the window reads on a worker thread.
#include "results/chartview.h"
#include "results/numbersview.h"

#include <QApplication>
#include <QTableView>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int jobs = argc > 1 ? std::atoi(argv[1]) : 100000;
    const std::string mode = argc > 2 ? argv[2] : "";
    const bool open = mode != "table-only";

    JobTable table;
    table.variedRows = {0, 1, 2};
    table.variedLabels = {QStringLiteral("1.zoo"), QStringLiteral("2.sta"), QStringLiteral("3.res")};
    table.responses = {{QStringLiteral("energy"), QStringLiteral("out/{loop}.txt"), {}}};
    quint64 state = 12345;
    auto unit = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return double(state >> 11) / double(1ULL << 53);
    };
    table.jobs.reserve(jobs);
    for (int j = 0; j < jobs; ++j) {
        JobRow row;
        row.loop = j + 1;
        const double zoo = 0.5 + 1.5 * unit();
        const double sta = std::pow(10.0, 3 * unit());
        row.varied = {QString::number(zoo, 'f', 4), QString::number(sta, 'f', 2),
                      j % 3 == 0 ? QStringLiteral("a.res") : QStringLiteral("b.res")};
        row.files = {QStringLiteral("out/%1.txt").arg(j + 1)};
        row.state = j % 97 == 0 ? JobState::Failed : JobState::Done;
        if (row.state == JobState::Done)
            row.responses = {{zoo * zoo + std::log10(sta), {}}};
        else
            row.responses = {{std::nullopt, QStringLiteral("no number in the file")}};
        table.jobs.append(row);
    }
    if (!open)
        return 0;

    if (mode == "show") {
        // For a picture of the view: shown until the screen is taken.
        auto *view = new NumbersView;
        view->resize(1400, 900);
        view->setTable(table);
        view->show();
        return app.exec();
    }
    const std::clock_t start = std::clock();
    NumbersView view;
    view.resize(1600, 1000);
    view.setTable(table);
    view.show();
    // Every chart painted once, as a user sees the view open.
    for (ChartView *chart : view.charts())
        chart->repaint();
    view.tableView()->viewport()->repaint();
    app.processEvents();
    const double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
    std::printf("%d jobs, %lld charts: Numbers view opened in %.3f s of processor time\n", jobs,
                qlonglong(view.charts().size()), seconds);
    return 0;
}
