// Builds the loops of a study over a table of 20 rows: a grid of 10 x 10 x
// 10 x 100 values (100,000 loops), or the same count in one at a time or zip.
#include "study/study.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

// Picks row specifications by mode, turns them into a plan and expands the plan into loops, timing
// only the last two steps. A missing or unknown mode runs the grid. The exit code is 0 only if the
// plan is ok and exactly 100000 loops came out.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString mode = app.arguments().value(1, QStringLiteral("grid"));
    QStringList base;
    for (int r = 0; r < 20; ++r)
        base.append(QStringLiteral("value%1").arg(r));
    QList<StudyRowSpec> rows;
    StudyMode studyMode = StudyMode::Grid;
    if (mode == QLatin1String("zip")) {
        studyMode = StudyMode::Zip;
        // Ten rows, 0 to 18 in steps of two, each with 100000 values from 0.001 to 100. Zip
        // advances them together, so the count is not multiplied.
        for (int r = 0; r < 20; r += 2)
            rows.append({r, QString::number(r + 1), QStringLiteral("0.001:100:0.001")});
    } else if (mode == QLatin1String("one")) {
        studyMode = StudyMode::OneAtATime;
        // 24999 + 3 * 25000 gives 99999 single changes, one short of the total checked at the end.
        for (int r = 0; r < 4; ++r)
            rows.append({r, QString::number(r + 1),
                         r == 0 ? QStringLiteral("00001:24999:1") : QStringLiteral("00001:25000:1")});
    } else {
        // After a slash stands a number of values, not a step: 0:1/100 gives 100.
        rows = {{0, QStringLiteral("1"), QStringLiteral("a,b,c,d,e,f,g,h,i,j")},
                {5, QStringLiteral("6"), QStringLiteral("0.1:1.0:0.1")},
                {10, QStringLiteral("11"), QStringLiteral("001:010:1")},
                {19, QStringLiteral("20"), QStringLiteral("0:1/100")}};
    }
    QElapsedTimer timer;
    timer.start();
    const StudyPlan plan = planStudy(rows, studyMode, base, int(base.size()), 0);
    const QList<QStringList> loops = loopsWithStudy({base}, plan, true);
    QTextStream(stdout) << mode << " loops " << loops.size() << " rows " << loops.constLast().size() << " ms "
                        << timer.elapsed() << (plan.ok() ? QString() : QStringLiteral(" ") + plan.error)
                        << '\n';
    return plan.ok() && loops.size() == 100000 ? 0 : 1;
}
