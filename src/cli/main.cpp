// quenlor-batch: Quenlor's runs from scripts, without a window.
#include "batch.h"
#include "batchrun.h"
#include "sessionwriter.h"
#include "userenvironment.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

namespace {

int fail(const BatchError &error)
{
    QTextStream(stderr) << "quenlor-batch: " << error.message << '\n';
    return error.status;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quenlor-batch"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUENLOR_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Runs a Quenlor session file (.ses) or GUI state file (.sesb, .qxml) in Animator."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption settingsOption(QStringLiteral("settings"),
                                            QStringLiteral("Command settings file."), QStringLiteral("PATH"));
    const QCommandLineOption dirOption(
        QStringLiteral("dir"), QStringLiteral("Run directory, after those of a state file (repeatable)."),
        QStringLiteral("DIR"));
    const QCommandLineOption pauseOption(QStringLiteral("pause"), QStringLiteral("Pause after each loop."));
    const QCommandLineOption noPauseOption(QStringLiteral("no-pause"),
                                           QStringLiteral("Do not pause after loops."));
    const QCommandLineOption resetOption(QStringLiteral("reset"),
                                         QStringLiteral("Reset Animator before each loop."));
    const QCommandLineOption noResetOption(QStringLiteral("no-reset"),
                                           QStringLiteral("Do not reset before loops."));
    const QCommandLineOption listOption(QStringLiteral("list"),
                                        QStringLiteral("Print the Looper Table as CSV and exit."));
    const QCommandLineOption loopsOption(
        QStringLiteral("loops"), QStringLiteral("Take the loop values from CSV in the --list format."),
        QStringLiteral("CSV"));
    const QCommandLineOption printOption(QStringLiteral("print"),
                                         QStringLiteral("Print what the run would send, start nothing."));
    const QCommandLineOption saveOption(
        QStringLiteral("save-session"),
        QStringLiteral("Write the session back with its own values and exit."), QStringLiteral("OUT"));
    const QCommandLineOption exeOption(QStringLiteral("exe"),
                                       QStringLiteral("Animator executable (standalone run)."),
                                       QStringLiteral("PATH"));
    const QCommandLineOption splitOption(
        QStringLiteral("split"),
        QStringLiteral("Write one session file per directory and loop, with a "
                       "job list and a runner script."),
        QStringLiteral("OUTDIR"));
    parser.addOptions({settingsOption, dirOption, pauseOption, noPauseOption, resetOption, noResetOption,
                       listOption, loopsOption, printOption, saveOption, exeOption, splitOption});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Session file or GUI state file."));

    if (!parser.parse(app.arguments()))
        return fail({ExitUsage, parser.errorText()});
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1)
        return fail({ExitUsage, positional.isEmpty() ? QStringLiteral("no FILE given")
                                                     : QStringLiteral("one FILE only")});
    const QString path = positional.constFirst();
    if (fileKindOf(path) == FileKind::Unknown)
        return fail(
            {ExitUsage,
             QStringLiteral("%1: not a session file (.ses) or GUI state file (.sesb, .qxml)").arg(path)});

    const QString settingsPath = parser.isSet(settingsOption)
                                     ? parser.value(settingsOption)
                                     : commandSettingsPath(QCoreApplication::applicationDirPath());
    const CommandSettings settings = readCommandSettings(settingsPath);

    Setup setup;
    if (auto error = openError(path, openSetup(path, settings, setup)))
        return fail(*error);
    if (parser.isSet(loopsOption))
        if (auto error = applyLoopsCsv(parser.value(loopsOption), setup.table))
            return fail(*error);
    setup.directories += parser.values(dirOption);
    if (parser.isSet(pauseOption))
        setup.pause = true;
    if (parser.isSet(noPauseOption))
        setup.pause = false;
    if (parser.isSet(resetOption))
        setup.reset = true;
    if (parser.isSet(noResetOption))
        setup.reset = false;

    if (parser.isSet(listOption)) {
        QTextStream out(stdout);
        out.setEncoding(QStringConverter::Utf8);
        out << loopTableCsv(setup.table);
        return ExitOk;
    }
    if (parser.isSet(saveOption)) {
        const QString out = parser.value(saveOption);
        const SessionWriteResult written = writeSessionFile(out, setup.session);
        if (!written)
            return fail({ExitFailure, QStringLiteral("cannot write %1: %2").arg(out, written.error)});
        return ExitOk;
    }

    const UserEnvironment user = readUserEnvironment();
    BatchRunOptions run;
    run.settingsDir = user.settingsDir();
    run.hosted = user.hosted;
    run.executable = parser.value(exeOption);

    // Printing only names the settings folder: it need not exist.
    if (parser.isSet(printOption)) {
        if (auto error = printRun(setup, run))
            return fail(*error);
        return ExitOk;
    }
    QDir().mkpath(run.settingsDir);
    if (parser.isSet(splitOption)) {
        if (run.executable.isEmpty() && qEnvironmentVariableIsEmpty("QUENLOR_ANIMATOR"))
            return fail(
                {ExitUsage, QStringLiteral("--split needs --exe (or QUENLOR_ANIMATOR) for its jobs")});
        if (auto error = splitRun(setup, run, parser.value(splitOption)))
            return fail(*error);
        return ExitOk;
    }
    if (!run.hosted && run.executable.isEmpty())
        return fail({ExitUsage, QStringLiteral("a standalone run needs --exe (GNS_APPLICATION is not set)")});
    if (auto error = runBatch(setup, run))
        return fail(*error);
    return ExitOk;
}
