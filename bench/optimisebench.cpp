// Regrets of the optimiser's proposals on Branin and Hartmann6, seeds 1-5,
// at the budgets bench/optimise.sh gives Optuna's TPE as well.
#include "optimisation.h"

#include <QCoreApplication>

#include <cstdio>
#include <ctime>

using namespace optimisation;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    struct Case
    {
        const char *name;
        QStringList axes;
        Function f;
        // The function's known lowest value to six digits; subtracting it makes a regret near 0
        // mean the optimum was found, give or take the rounding.
        double minimum;
        int initial, budget, batch;
    };
    const QList<Case> cases = {
        {"branin",
         {QStringLiteral("-5.000:10.000"), QStringLiteral("0.000:15.000")},
         branin,
         0.397887,
         8,
         30,
         2},
        {"hartmann6", QStringList(6, QStringLiteral("0.0000:1.0000")), hartmann6, -3.32237, 12, 60, 2},
    };
    for (const Case &c : cases) {
        QList<double> regrets;
        // Processor time rather than wall time, taken over all five seeds of the case together,
        // with the printing left out.
        const std::clock_t start = std::clock();
        for (quint64 seed = 1; seed <= 5; ++seed)
            regrets.append(bestAfter(axesOf(c.axes), c.f, seed, c.initial, c.budget, c.batch) - c.minimum);
        const qint64 ms = qint64(1000.0 * double(std::clock() - start) / CLOCKS_PER_SEC);
        // Sorting a copy keeps the regrets printed below in seed order, 1 to 5.
        QList<double> sorted = regrets;
        std::sort(sorted.begin(), sorted.end());
        std::printf("quenlor  %-9s budget %2d initial LHS %2d batch %d: regrets", c.name, c.budget, c.initial,
                    c.batch);
        for (double r : regrets)
            std::printf(" %.4g", r);
        // Index 2 is the middle of five sorted regrets, so it has to change along with the number
        // of seeds.
        std::printf("  median %.4g  (%lld ms CPU)\n", sorted.at(2), qint64(ms));
    }
    return 0;
}
