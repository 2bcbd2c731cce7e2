// Runs the engine on a generated session, the way the benchmark scripts need it.
//
//   quenlor-runbench hosted LINES LOOPS SETTINGSDIR [--no-barriers]
//       LOOPS loops of LINES session lines on standard output, as a hosted run
//       without pauses; with --no-barriers the same lines go out flushed one by
//       one, nothing else.
//   quenlor-runbench standalone LINES LOOPS DIRS SETTINGSDIR
//       The temporary session file of a run, written into slot 0; nothing started.
//   quenlor-runbench recipe LINES LOOPS DIRS SETTINGSDIR RECIPE
//       What minimal-writer needs to write the same bytes as "standalone".
#include "runs/animatorchannel.h"
#include "runs/runengine.h"
#include "session/commandsettings.h"
#include "session/sessionparser.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

namespace {

const char *const shape[] = {
    "$ frontal impact, one picture per loop",
    "s[all]v[all]:xcm vie clo",
    "rea geo models/frontal/barrier.geo",
    "rea res results/run01/frontal.res;ani sta 1 40",
    "s[all]v[all]:col bac 1.0 1.0 1.0",
    "tit tex Frontal impact run 01",
    "vie zoo 1.2",
    "wri png pictures/run01/frontal.png",
    "cur xax time 0 10",
    "opt ani ste 1",
};

QString directory(int d)
{
    return QStringLiteral("/data/cases/case%1").arg(d, 5, 10, QLatin1Char('0'));
}

RunPlan makePlan(int lines, int loops, int dirs)
{
    QStringList text;
    for (int i = 0; i < lines; ++i)
        text.append(QString::fromLatin1(shape[i % std::size(shape)]));
    const CommandSettings settings =
        readCommandSettings(commandSettingsPath(QCoreApplication::applicationDirPath()));
    RunPlan plan;
    plan.session = parseSession(QStringLiteral("/bench.ses"), text, settings);
    const int rows = std::max(1, plan.session.rowCount());
    for (int k = 0; k < loops; ++k) {
        QStringList cells;
        for (int r = 0; r < rows; ++r)
            cells.append(QStringLiteral("v%1_%2").arg(r).arg(k));
        plan.loops.append(cells);
    }
    for (int d = 0; d < dirs; ++d)
        plan.directories.append(directory(d));
    return plan;
}

// The baseline of the barrier benchmark: the same lines, flushed one by one.
class PlainChannel final : public AnimatorChannel
{
public:
    void write(RunLineKind, QByteArrayView line) override
    {
        m_line.resize(0);
        m_line.append(line);
        m_line.append('\n');
        standardOutput().write(m_line);
    }
    bool finish() override { return true; }

private:
    QByteArray m_line;
};

int usage()
{
    QTextStream(stderr) << "usage: see the top of runbench.cpp\n";
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString mode = args.at(0);
    RunOptions options;
    options.pauseAfterLoop = true;

    if (mode == QLatin1String("hosted") && args.size() >= 4) {
        const RunPlan plan = makePlan(args.at(1).toInt(), args.at(2).toInt(), 0);
        options.hosted = true;
        options.pauseAfterLoop = false;
        options.settingsDir = args.at(3);
        if (args.contains(QStringLiteral("--no-barriers"))) {
            PlainChannel channel;
            writeRun(plan, options, channel);
            return 0;
        }
        return runSession(plan, options).outcome == RunOutcome::Done ? 0 : 1;
    }
    if (mode == QLatin1String("standalone") && args.size() == 5) {
        const RunPlan plan = makePlan(args.at(1).toInt(), args.at(2).toInt(), args.at(3).toInt());
        StandaloneChannel channel(args.at(4), 0);
        if (!channel.open())
            return 1;
        writeRun(plan, options, channel);
        return channel.finish() ? 0 : 1;
    }
    if (mode == QLatin1String("recipe") && args.size() == 6) {
        RunPlan plan = makePlan(args.at(1).toInt(), args.at(2).toInt(), 0);
        QFile recipe(args.at(5));
        if (!recipe.open(QIODevice::WriteOnly))
            return 1;
        recipe.write(startedRequest(args.at(4), 0).toLocal8Bit() + '\n');
        recipe.write(QByteArray::number(args.at(3).toInt()) + '\n');
        recipe.write("/data/cases/case\n");
        for (const RunLine &line : runLines(plan, options))
            recipe.write(line.text.toLocal8Bit() + '\n');
        return 0;
    }
    return usage();
}
