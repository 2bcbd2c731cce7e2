// quenlor-batch: Quenlor's runs from scripts, without a window.
#include "batch.h"
#include "batchfindings.h"
#include "batchjobs.h"
#include "batchoptimise.h"
#include "batchremote.h"
#include "batchreport.h"
#include "batchrun.h"
#include "files/regularfile.h"
#include "platform/userenvironment.h"
#include "runs/jobs.h"
#include "runs/runstore.h"
#include "session/sessionstream.h"
#include "session/sessionwriter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

#include <variant>

#ifndef Q_OS_WIN
#include <csignal>
#endif

namespace {

// The exit status travels inside the error: whoever builds the BatchError chooses it, and a caller
// ends with "return fail(...)". So readJobs() trouble, built with ExitFailure, gives 1, while an
// unreadable --settings file, built with ExitUsage, gives 2.
int fail(const BatchError &error)
{
    // Names from outside may hold escape sequences: they are shown, not sent to the terminal.
    QTextStream(stderr) << "quenlor-batch: " << shownText(error.message) << '\n';
    return error.status;
}

// A command line that cannot be run as it stands.
int usage(const QString &message)
{
    // Unlike fail(), the status is fixed here: whatever the message says, the caller ends with
    // ExitUsage and the reader is pointed to --help. Errors that carry ExitUsage are routed here
    // by main() in several places so that they get the same hint.
    QTextStream(stderr) << "quenlor-batch: " << message << "\nTry 'quenlor-batch --help'.\n";
    return ExitUsage;
}

// A long option written with one dash reads as a run of short ones ("-ssh-config":
// s, s, h, ...); it is named as it was typed, with the spelling that works.
QString singleDashError(const QCommandLineParser &parser, const QStringList &arguments)
{
    // The known names are taken from the generated help text, so options registered by the
    // add...Options() helpers are found without a second list to keep in step. The pattern wants
    // two or more characters after the dashes and captures the name without them: "--run-jobs"
    // gives "run-jobs".
    static const QRegularExpression longName(QStringLiteral("--([A-Za-z0-9][A-Za-z0-9-]+)"));
    QStringList known;
    // Descriptions mention other options too, so a name can land in the list more than once. That
    // does no harm, as the list is just searched with contains().
    for (const QRegularExpressionMatch &match : longName.globalMatch(parser.helpText()))
        known.append(match.captured(1));
    // The first argument is the program itself and is skipped.
    for (const QString &argument : arguments.mid(1)) {
        // After a bare "--" the parser takes what follows as file names, so a leading dash there
        // is no mistyped option.
        if (argument == QLatin1String("--"))
            break;
        // Two characters or fewer are left alone: "-h" is a genuine short option and "-" alone can
        // be a value, as in "--save-session -".
        if (!argument.startsWith(u'-') || argument.startsWith(QLatin1String("--")) || argument.size() < 3)
            continue;
        // A value joined with "=" is cut off before the lookup: "-exe=/opt/animator" is looked up,
        // and named in the message, as "exe".
        const QString name = argument.mid(1).section(u'=', 0, 0);
        if (known.contains(name))
            return QStringLiteral("unknown option -%1; did you mean --%1?").arg(name);
    }
    // An empty result tells main() to show the parser's own message instead.
    return {};
}

// A raw string, so the backslashes that continue the example commands are printed as they stand.
// The newline right after the opening parenthesis belongs to the text and sets it off from the
// generated help. The exit statuses listed here describe what main() returns; a change there has
// to be made here too.
const char *const helpTail = R"(
Exit status:
  0  done: the run, --print, --list, --save-session or --split went through;
     --report: every picture and movie is there; --status: every job is done
  1  failed: a file could not be read or written, or Animator did not run the
     session; --report: the page is written but files are missing;
     --status: some jobs are not done; --budget: a job failed, or no job of
     a round gave a value; --table, --sensitivity: a job that is
     done gave no number for a response (each named on standard error)
  2  the command line cannot be run: unknown or clashing options, a FILE of the
     wrong kind, a bad --vary or --loops; --report: no page was written

Environment:
  GNS_APPLICATION   when set (to any value), Animator hosts the run: the command
                    lines go to standard output instead of a started executable
  USERPROFILE       the profile folder holding the settings folder .quenlor
                    (HOME when not set)
  QUENLOR_ANIMATOR  the Animator executable of split jobs when no --exe is
                    given; run_one.sh prefers it to the one written with the jobs
  QUENLOR_JOBS_DIR  read by run_one.sh and submit.sbatch: the split folder once
                    it has been moved or copied elsewhere

Examples:
  Edit the loop values in a spreadsheet, then run them in two directories:
    quenlor-batch --list case.ses > loops.csv
    quenlor-batch --loops loops.csv --dir /data/a --dir /data/b --exe /opt/animator/bin/animator case.ses
  Three loops with sta = 1, 2 and 3, split into jobs for a Slurm cluster:
    quenlor-batch --vary 'sta=1:3:1' --exe /opt/animator/bin/animator --split jobs case.ses
  A web page of the pictures and movies the jobs wrote:
    quenlor-batch --report page.html --jobs jobs --vary 'sta=1:3:1' case.ses
  Each loop its own picture, and the number each job wrote, by run:
    quenlor-batch --lhs 8 --vary zoo=0.50:2.00 --vary 'png=pictures/{loop:03}/frontal.png' \
        --response 'peak=curves/{loop:03}.csv:col=2:max' --run-jobs case.ses
    quenlor-batch --table - --sensitivity which.csv RUNFOLDER
  The next four loops to try after that run, for the lowest peak:
    quenlor-batch --propose 4 --minimize peak --vary zoo=0.50:2.00 RUNFOLDER > next.csv
  Or let rounds of 2 proposed loops run until 30 loops in all have, then print the best:
    quenlor-batch --minimize peak --budget 30 --batch 2 --vary zoo=0.50:2.00 \
        --response 'peak=curves/{loop:03}.csv:col=2:max' --run-jobs case.ses
)";

// QCommandLineParser names the program as it was started, folders and all.
void showHelp(const QCommandLineParser &parser)
{
    // The first line has the form "Usage: ./bin/quenlor-batch [options] FILE". The part between
    // "Usage: ", which is 7 characters long, and " [options]" is the program name as typed. In
    // this example " [options]" is found at 26, so 19 characters from position 7 are replaced.
    QString text = parser.helpText();
    const qsizetype usageEnd = text.indexOf(u'\n');
    const qsizetype options = text.indexOf(QLatin1String(" [options]"));
    // The options marker must lie within the first line. When the text has another shape, for
    // instance with a translated usage word, it is printed unchanged rather than cut in the wrong
    // place.
    if (text.startsWith(QLatin1String("Usage: ")) && options > 0 && options < usageEnd)
        text.replace(7, options - 7, QStringLiteral("quenlor-batch"));
    QTextStream out(stdout);
    out << text << QString::fromUtf8(helpTail);
}

// One line per job and a summary, or only the pending ranges.
int showStatus(const QString &outDir, bool pendingOnly)
{
    const JobsRead read = readJobs(outDir);
    // A folder that cannot be read gives the same status, 1, as a folder with unfinished jobs; the
    // message on standard error is what tells them apart.
    if (!read.error.isEmpty())
        return fail({ExitFailure, read.error});
    QTextStream out(stdout);
    out.setEncoding(QStringConverter::Utf8);
    if (pendingOnly) {
        // With no job pending nothing is printed, not even an empty line, so a script can test the
        // output for being empty before it passes the ranges on.
        const QString ranges = pendingRanges(read.jobs);
        if (!ranges.isEmpty())
            out << ranges << '\n';
    } else {
        // The four columns (index, directory, loop, state) are separated by tabs for scripts to
        // split. The summary follows the job lines as the last line.
        for (const JobStatus &status : read.jobs)
            out << status.job.index << '\t' << shownText(status.job.directory) << '\t' << status.job.loop
                << '\t' << jobStateText(status) << '\n';
        out << jobsSummary(read.jobs) << '\n';
    }
    // The status is worked out the same way with and without --pending, so a script that asks for
    // the ranges also learns from the exit status whether work is left.
    return allDone(read.jobs) ? ExitOk : ExitFailure;
}

// Modes and options that cannot go together, or one that needs another: the
// first such pair, named; empty when the command line holds none.
QString optionClash(const QCommandLineParser &parser)
{
    // The checks run in a fixed order: two modes at once, opposite options, options that lack
    // their partner, then the extra strictness of --status. The names found are kept in the order
    // of this list, not of the command line, so "--status --list" is reported as "--list and
    // --status".
    const QStringList modes{QStringLiteral("list"),         QStringLiteral("print"),
                            QStringLiteral("save-session"), QStringLiteral("split"),
                            QStringLiteral("report"),       QStringLiteral("status"),
                            QStringLiteral("run-jobs"),     QStringLiteral("resume"),
                            QStringLiteral("runs"),         QStringLiteral("propose")};
    QStringList given;
    for (const QString &mode : modes)
        if (parser.isSet(mode))
            given.append(mode);
    // --table and --sensitivity go together, and with no other mode.
    if (parser.isSet(QStringLiteral("table")))
        given.append(QStringLiteral("table"));
    else if (parser.isSet(QStringLiteral("sensitivity")))
        given.append(QStringLiteral("sensitivity"));
    // --table and --sensitivity together add a single entry above, so the pair passes here, while
    // either of them beside another mode makes two entries and is refused.
    if (given.size() > 1)
        return QStringLiteral("--%1 and --%2 cannot go together").arg(given.at(0), given.at(1));
    // Refusing both halves of a pair here lets main() apply pause and reset with plain independent
    // ifs, where otherwise the later one would win silently. The sampled modes are not in these
    // pairs; main() counts them together with --grid, --zip and --one-at-a-time.
    const std::pair<const char *, const char *> opposites[] = {{"pause", "no-pause"},
                                                               {"reset", "no-reset"},
                                                               {"grid", "zip"},
                                                               {"grid", "one-at-a-time"},
                                                               {"zip", "one-at-a-time"}};
    for (const auto &[one, other] : opposites)
        if (parser.isSet(QLatin1String(one)) && parser.isSet(QLatin1String(other)))
            return QStringLiteral("--%1 and --%2 cannot go together")
                .arg(QLatin1String(one), QLatin1String(other));
    // First the option, then the one it depends on: "--pending" without "--status" is refused
    // because it would have nothing to narrow.
    const std::pair<const char *, const char *> needs[] = {{"grid", "vary"},          {"zip", "vary"},
                                                           {"one-at-a-time", "vary"}, {"pending", "status"},
                                                           {"jobs", "report"},        {"by", "report"}};
    // This one is handled apart from the pairs because three different options satisfy it, and a
    // pair can name just one.
    if (parser.isSet(QStringLiteral("results-dir")) && !parser.isSet(QStringLiteral("report")) &&
        !parser.isSet(QStringLiteral("table")) && !parser.isSet(QStringLiteral("sensitivity")))
        return QStringLiteral("--results-dir needs --report");
    for (const auto &[option, needed] : needs)
        if (parser.isSet(QLatin1String(option)) && !parser.isSet(QLatin1String(needed)))
            return QStringLiteral("--%1 needs --%2").arg(QLatin1String(option), QLatin1String(needed));
    // optionNames() holds the options found on the command line, so --status accepts nothing
    // beside it but --pending. "--status jobs --exe x" is refused, naming --exe, instead of
    // quietly ignoring it.
    if (parser.isSet(QStringLiteral("status")))
        for (const QString &option : parser.optionNames())
            if (option != QLatin1String("status") && option != QLatin1String("pending"))
                return QStringLiteral("--status and --%1 cannot go together").arg(option);
    return {};
}

} // namespace

// Options are declared and parsed first, then come the commands that need no FILE, then the checks
// of the study options, which cost no file access. After that the file becomes a Setup, which
// --loops, the study options, --dir, pause, reset and the responses change in that order. The
// modes then read the finished Setup, and those that handle the command return from here. A plain
// run is what remains at the end, so a new mode has to be placed after the changes it depends on
// and before the run.
int main(int argc, char *argv[])
{
#ifndef Q_OS_WIN
    // A reader that goes away is a failed write we report, not a silent end.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quenlor-batch"));
    // QStringLiteral accepts literals only, so QUENLOR_VERSION must expand to a quoted string, not
    // to a bare number.
    QCoreApplication::setApplicationVersion(QStringLiteral(QUENLOR_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Runs a Quenlor session file (.ses) or GUI state file (.sesb, .qxml) in Animator."));
    parser.addHelpOption();
    parser.addVersionOption();
    // The option objects are kept as named constants because they are used again below to ask
    // isSet() and value(), which spares repeating the names as strings.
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
    const QCommandLineOption splitOption(QStringLiteral("split"),
                                         QStringLiteral("Write one job per directory and loop for a cluster; "
                                                        "OUTDIR/submit.txt tells how to start them."),
                                         QStringLiteral("OUTDIR"));
    const QCommandLineOption statusOption(
        QStringLiteral("status"),
        QStringLiteral("Show what became of each job of a split folder; exit 0 "
                       "only when all are done."),
        QStringLiteral("OUTDIR"));
    const QCommandLineOption pendingOption(
        QStringLiteral("pending"), QStringLiteral("With --status: only the jobs not done, as Slurm array "
                                                  "ranges (3,7-9)."));
    const QCommandLineOption varyOption(
        QStringLiteral("vary"),
        QStringLiteral(
            "Generate the loops: ROW (a label as --list prints it, or a number from 1) takes the values "
            "of VALUES: a list \"a, b, c\", a range start:stop:step or a count start:stop/n (repeatable)."),
        QStringLiteral("ROW=VALUES"));
    const QCommandLineOption gridOption(
        QStringLiteral("grid"), QStringLiteral("Every combination of the --vary rows (the default)."));
    const QCommandLineOption zipOption(QStringLiteral("zip"),
                                       QStringLiteral("The --vary rows' values side by side."));
    const QCommandLineOption oneOption(
        QStringLiteral("one-at-a-time"),
        QStringLiteral("Loop 1, then each --vary row's values with the others at loop 1."));
    parser.addOptions({settingsOption, dirOption, pauseOption, noPauseOption, resetOption, noResetOption,
                       listOption, loopsOption, printOption, saveOption, exeOption, splitOption, statusOption,
                       pendingOption, varyOption, gridOption, zipOption, oneOption});
    // The counts of the sampled modes reach the parser as plain text. Whether they are numbers
    // from 1 is checked after parsing, by the points lambda.
    const QCommandLineOption randomOption(
        QStringLiteral("random"),
        QStringLiteral("N random points; each --vary row is an interval LO:HI, log:LO:HI or a list of "
                       "categories, its values with the decimals of LO and HI."),
        QStringLiteral("N"));
    const QCommandLineOption lhsOption(
        QStringLiteral("lhs"),
        QStringLiteral("N Latin hypercube points: each row's values one in each of N equal bins."),
        QStringLiteral("N"));
    const QCommandLineOption sobolOption(
        QStringLiteral("sobol"),
        QStringLiteral("N scrambled Sobol points, N a power of two: each row's first 2^m values one in "
                       "each of 2^m equal bins."),
        QStringLiteral("N"));
    const QCommandLineOption haltonOption(QStringLiteral("halton"),
                                          QStringLiteral("N scrambled Halton points."), QStringLiteral("N"));
    const QCommandLineOption seedOption(
        QStringLiteral("seed"),
        QStringLiteral("Seed of a sampled study (default 1): the same seed, the same loops."),
        QStringLiteral("S"));
    const QCommandLineOption extendOption(
        QStringLiteral("extend"),
        QStringLiteral("Keep the loops the file holds and add N points of the sampled study after them "
                       "(the mode, seed and --vary rows given again; the mode's own count is not used); "
                       "refused, naming the first loop that differs, when those loops are not that study's."),
        QStringLiteral("N"));
    const QCommandLineOption saltelliOption(
        QStringLiteral("saltelli"),
        QStringLiteral("N groups of k + 2 loops for k sampled rows (N a power of two) from scrambled Sobol "
                       "points, for --sensitivity's S1 and ST; --extend N adds N groups."),
        QStringLiteral("N"));
    parser.addOptions(
        {randomOption, lhsOption, sobolOption, haltonOption, seedOption, extendOption, saltelliOption});
    const QCommandLineOption reportOption(
        QStringLiteral("report"),
        QStringLiteral("Write a web page of the pictures and movies each job wrote and exit: 0 all there, "
                       "1 some missing, 2 no page."),
        QStringLiteral("PAGE"));
    const QCommandLineOption resultsDirOption(
        QStringLiteral("results-dir"),
        QStringLiteral(
            "With --report and no run directories: where relative file names are (default: here)."),
        QStringLiteral("DIR"));
    const QCommandLineOption jobsOption(
        QStringLiteral("jobs"),
        QStringLiteral("With --report: mark the jobs of this --split folder that failed or did not run."),
        QStringLiteral("OUTDIR"));
    const QCommandLineOption byOption(
        QStringLiteral("by"),
        QStringLiteral("With --report: lay the page out by ROW (its rows) or ROW,ROW (rows and columns), "
                       "each a label as --list prints it or a number from 1."),
        QStringLiteral("ROW[,ROW]"));
    parser.addOptions({reportOption, resultsDirOption, jobsOption, byOption});
    // These helpers have to run before parse(), which rejects an option it has not been told of.
    // optionClash() also looks up names such as "run-jobs" and "table" that are not declared
    // above.
    addJobOptions(parser);
    addRemoteOptions(parser);
    addFindingOptions(parser);
    addOptimiseOptions(parser);
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Session file or GUI state file."));

    // parse() rather than process(), because process() would print its own error and end the
    // program with status 1. Here a faulty command line has to end with ExitUsage, and a long
    // option typed with one dash gets the better message first.
    if (!parser.parse(app.arguments())) {
        const QString oneDash = singleDashError(parser, app.arguments());
        return usage(oneDash.isEmpty() ? commandLineMessage(parser.errorText()) : oneDash);
    }
    // Help is answered before the clash check, so it is shown even beside options that do not fit
    // together.
    if (parser.isSet(QStringLiteral("help"))) {
        showHelp(parser);
        return ExitOk;
    }
    // showVersion() prints and ends the process with status 0, so no return is needed after it.
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    // Clashes are refused before a file or folder named on the command line is opened.
    if (const QString clash = optionClash(parser); !clash.isEmpty())
        return usage(clash);
    if (parser.isSet(statusOption)) {
        if (!parser.positionalArguments().isEmpty())
            return usage(QStringLiteral("--status takes no FILE"));
        return showStatus(parser.value(statusOption), parser.isSet(pendingOption));
    }
    // The result is tested for holding a status, not for being nonzero: a command that succeeded
    // with 0 ends the program here as well. An empty result means there was no such command, and
    // the search for FILE goes on.
    if (const auto status = remoteCommandWithoutFile(parser, readUserEnvironment().settingsDir()))
        return *status;
    if (const auto status = runJobCommandWithoutFile(parser, readUserEnvironment().settingsDir()))
        return *status;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1)
        return usage(positional.isEmpty() ? QStringLiteral("no FILE given")
                                          : QStringLiteral("one FILE only"));
    const QString path = positional.constFirst();
    // A new sampled mode needs an entry here to be counted and have its number read; the messages
    // below that list the modes by name have to be extended by hand.
    const QList<std::pair<QCommandLineOption, SampleMethod>> samplers{
        {randomOption, SampleMethod::Random},
        {lhsOption, SampleMethod::LatinHypercube},
        {sobolOption, SampleMethod::Sobol},
        {haltonOption, SampleMethod::Halton},
        {saltelliOption, SampleMethod::Saltelli}};
    StudyRequest request;
    // A number of points from 1, or why not.
    const auto points = [&parser](const QCommandLineOption &option, qint64 &count) {
        // An empty string means the number is good. "8" stores 8 in count; "0" parses but is below
        // 1, and "2.5" does not parse as a whole number, so both give the message. Further demands
        // of a method, such as a power of two, are not checked at this point.
        bool ok = false;
        count = parser.value(option).toLongLong(&ok);
        return ok && count >= 1 ? QString()
                                : QStringLiteral("--%1 takes a number of points from 1, not \"%2\"")
                                      .arg(option.names().constFirst(), parser.value(option));
    };
    // The plain and the sampled modes share one counter, so "--grid --lhs 8" counts 2 and is
    // refused below. If two samplers are given, the later one in the table overwrites method and
    // count, which has no effect because the counter stops the run first.
    int modes = int(parser.isSet(gridOption)) + int(parser.isSet(zipOption)) + int(parser.isSet(oneOption));
    for (const auto &[option, method] : samplers) {
        if (!parser.isSet(option))
            continue;
        ++modes;
        request.sampling.method = method;
        if (const QString why = points(option, request.sampling.count); !why.isEmpty())
            return usage(why);
    }
    if (modes > 1)
        return usage(QStringLiteral("give one of --grid, --zip, --one-at-a-time, --random, --lhs, "
                                    "--sobol, --halton and --saltelli"));
    const bool sampling = request.sampling.method != SampleMethod::None;
    // --seed is also allowed without a sampled mode when proposals are wanted; --extend has no
    // such exception. The names are compared because QCommandLineOption has no equality operator.
    for (const QCommandLineOption &option : {seedOption, extendOption})
        if (parser.isSet(option) && !sampling &&
            !(option.names() == seedOption.names() && wantsProposals(parser)))
            return usage(QStringLiteral("--%1 needs --random, --lhs, --sobol, --halton or --saltelli")
                             .arg(option.names().constFirst()));
    if (parser.isSet(seedOption)) {
        bool ok = false;
        // The unsigned conversion turns down a minus sign as well as text and fractions, so "-1"
        // gives the message while "0" is a valid seed.
        request.sampling.seed = parser.value(seedOption).toULongLong(&ok);
        if (!ok)
            return usage(QStringLiteral("--seed takes a whole number from 0, not \"%1\"")
                             .arg(parser.value(seedOption)));
    }
    // This must follow the loop over the samplers, because it replaces the count read there:
    // "--lhs 8 --extend 4" ends with a count of 4. The mode's own number is still checked, so
    // "--lhs 0 --extend 4" is refused.
    if (parser.isSet(extendOption))
        if (const QString why = points(extendOption, request.sampling.count); !why.isEmpty())
            return usage(why);
    // A report tells missing files (1) from everything that kept it from being made (2).
    const bool reporting = parser.isSet(reportOption);
    // The error is taken by value so that its status can be changed. The same unreadable file
    // keeps the status it came with in an ordinary run, and gives 2 with --report, where 1 is kept
    // for a page with missing files.
    auto setupFailure = [reporting](BatchError error) {
        if (reporting)
            error.status = ExitUsage;
        return fail(error);
    };
    // A run folder stands for its set-up, directories and statuses.
    const bool runFolder = isRunFolder(path);
    // A folder has no file ending to judge by, so a run folder is let through before the kind of
    // file is asked for.
    if (!runFolder && fileKindOf(path) == FileKind::Unknown)
        return usage(
            QStringLiteral("%1: not a session file (.ses) or GUI state file (.sesb, .qxml)").arg(path));

    const QString settingsPath = parser.isSet(settingsOption)
                                     ? parser.value(settingsOption)
                                     : commandSettingsPath(QCoreApplication::applicationDirPath());
    // Only a path given by the user is checked here. The default one, derived from the program's
    // own folder, is passed on without this test.
    if (parser.isSet(settingsOption)) {
        // Without its rules every value would be silently dropped.
        const QFileInfo info(settingsPath);
        if (!info.isFile() || !info.isReadable())
            return fail({ExitUsage, QStringLiteral("cannot read the settings file %1").arg(settingsPath)});
    }
    const CommandSettings settings = readCommandSettings(settingsPath);

    const auto writeToStdout =
        [](const std::function<void(const std::function<void(const QString &)> &)> &write) {
            // Text goes out as UTF-8 bytes through a QFile, so that short writes can be noticed;
            // the number written is compared with the number of bytes in the chunk.
            QFile out;
            if (!out.open(stdout, QIODevice::WriteOnly))
                return fail({ExitFailure, QStringLiteral("cannot write to standard output")});
            bool written = true;
            write([&out, &written](const QString &chunk) {
                const QByteArray bytes = chunk.toUtf8();
                // Once a write has failed, the && keeps later chunks from being written, though
                // the producer still runs to its end.
                written = written && out.write(bytes) == bytes.size();
            });
            // Buffered bytes may fail only when they are flushed, so success is decided after the
            // flush. With SIGPIPE ignored, a reader that has gone away shows up here and gives
            // status 1.
            if (!out.flush() || !written)
                return fail({ExitFailure, QStringLiteral("cannot write to standard output")});
            // The cast is needed because the lambda's return type is deduced: the other returns
            // give the int of fail(), and an enum value beside them would not compile.
            return int(ExitOk);
        };
    // A session file listed or saved as it stands needs no parse kept in
    // memory: the list keeps only the lines that may hold variables, the save
    // holds the file once.
    const bool saveToStdout = parser.value(saveOption) == QLatin1String("-");
    // Options that change the loop table rule this shortcut out, as do run folders and state
    // files, since all of these need the full Setup. Saving to standard output takes the long way
    // too. --list and --save-session cannot both be set here, as optionClash() has refused that.
    if ((parser.isSet(listOption) || (parser.isSet(saveOption) && !saveToStdout)) &&
        !parser.isSet(loopsOption) && !parser.isSet(varyOption) && !sampling && !runFolder &&
        fileKindOf(path) == FileKind::Session) {
        QFile file(path);
        // When the file cannot be opened there is no message yet: control falls through to
        // openSetup() below, whose error is reported in the usual way.
        if (QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly)) {
            if (parser.isSet(listOption)) {
                // writeToStdout() reports trouble with the output only, so trouble with the input
                // comes back through this captured flag. It is looked at first and gives status 1
                // even when the output went well.
                bool read = true;
                const int status = writeToStdout(
                    [&](const auto &sink) { read = writeSessionTableCsv(file, settings, sink); });
                if (!read)
                    return fail({ExitFailure, QStringLiteral("cannot read %1").arg(path)});
                return status;
            }
            // Read, not mapped: a file cut short by another program while
            // mapped would end this one.
            const SessionText text(file.readAll());
            // The whole text is in memory by now, so the input can be closed before OUT is
            // written, which may be the same path.
            file.close();
            const QString out = parser.value(saveOption);
            const SessionWriteResult written = writeSessionFile(out, text, settings);
            if (!written)
                return fail({ExitFailure, QStringLiteral("cannot write %1: %2").arg(out, written.error)});
            return ExitOk;
        }
    }

    Setup setup;
    // For a run folder the set-up stored inside it is opened; path keeps naming the folder, for
    // the calls below that need it.
    const QString setupPath = runFolder ? QDir(path).filePath(runSetupFileName) : path;
    if (auto error = openError(setupPath, openSetup(setupPath, settings, setup)))
        return setupFailure(*error);
    // Proposals alone leave here, before --loops and the study options touch the table. They get
    // the absolute path of the run folder, or an empty string when FILE is a plain file.
    if (wantsProposals(parser) && !wantsOptimisation(parser))
        return writeProposals(parser, setup, runFolder ? QFileInfo(path).absoluteFilePath() : QString());
    // The CSV goes in before the study, so applyStudy() below is handed a table that already holds
    // these values.
    if (parser.isSet(loopsOption))
        if (auto error = applyLoopsCsv(parser.value(loopsOption), setup))
            return setupFailure(*error);
    // An error marked ExitUsage is shown with the hint to --help, and other errors keep their own
    // status.
    if (wantsOptimisation(parser))
        if (auto error = prepareOptimisation(parser, setup, request))
            return error->status == ExitUsage ? usage(error->message) : fail(*error);
    QString coverage;
    // The method is read from the request again instead of using the sampling flag, because that
    // flag was set before prepareOptimisation() was given the request.
    if (parser.isSet(varyOption) || request.sampling.method != SampleMethod::None) {
        // A sampled study arrives here with Grid, since the mode count has already refused a
        // sampler beside --zip or --one-at-a-time.
        request.mode = parser.isSet(zipOption)   ? StudyMode::Zip
                       : parser.isSet(oneOption) ? StudyMode::OneAtATime
                                                 : StudyMode::Grid;
        // The coverage figure is shown by --print alone; nobody else would see its cost.
        if (auto error =
                applyStudy(parser.values(varyOption), request, parser.isSet(extendOption), setup.table,
                           setup.rowVisible, parser.isSet(printOption) ? &coverage : nullptr, &setup.study))
            return error->status == ExitUsage ? usage(error->message) : setupFailure(*error);
    }
    // Directories are appended, so those of the file come first. Pause and reset below differ: an
    // option replaces the file's value, and with neither option given that value stays.
    setup.directories += parser.values(dirOption);
    if (parser.isSet(pauseOption))
        setup.pause = true;
    if (parser.isSet(noPauseOption))
        setup.pause = false;
    if (parser.isSet(resetOption))
        setup.reset = true;
    if (parser.isSet(noResetOption))
        setup.reset = false;

    // Responses are applied once the table and directories are final, and before findings,
    // optimisation and reports, which are handed this Setup.
    if (auto error = applyResponses(parser, setup))
        return error->status == ExitUsage ? usage(error->message) : fail(*error);
    if (wantsFindings(parser))
        return writeFindings(parser, setup, runFolder ? QFileInfo(path).absoluteFilePath() : QString());
    if (wantsOptimisation(parser)) {
        const QString settingsDir = readUserEnvironment().settingsDir();
        // mkpath() creates missing parent folders too and leaves an existing folder as it is.
        QDir().mkpath(settingsDir);
        return runOptimisation(parser, setup, settingsDir, request.sampling.seed);
    }

    // This list shows the table after --loops and --vary, so a generated study can be printed as
    // CSV, edited and fed back through --loops.
    if (parser.isSet(listOption))
        return writeToStdout([&](const auto &sink) { writeLoopTableCsv(setup.table, sink); });
    if (saveToStdout)
        return writeToStdout([&](const auto &sink) {
            for (const QString &line : sessionFileLines(setup.session))
                sink(line + u'\n');
        });
    if (parser.isSet(saveOption)) {
        const QString out = parser.value(saveOption);
        const SessionWriteResult written = writeSessionFile(out, setup.session);
        if (!written)
            return fail({ExitFailure, QStringLiteral("cannot write %1: %2").arg(out, written.error)});
        return ExitOk;
    }

    const RunPlan plan = runPlanOf(setup);
    if (reporting) {
        // Labels are collected in table order, so a position in this list is also the row's
        // position in the table. The --by lookup below depends on that.
        QStringList labels;
        for (const TableRow &row : setup.table.rows)
            labels.append(row.label);
        // The fields are filled by position, so their order must match the struct. The empty
        // braces stand for the --by rows added below. Inside this block the name request means the
        // report, not the study.
        ReportRequest request{parser.value(reportOption),
                              parser.value(resultsDirOption),
                              QFileInfo(path).fileName(),
                              labels,
                              parser.value(jobsOption),
                              {},
                              setup.responses};
        if (parser.isSet(byOption)) {
            // Two names at most: "zoo,sta" gives two entries, while "a,b,c" gives three and is
            // refused. Spaces around a name are trimmed before the lookup.
            const QStringList names = parser.value(byOption).split(u',');
            if (names.size() > 2)
                return usage(QStringLiteral("--by takes one row or two, ROW[,ROW]"));
            for (const QString &name : names) {
                const QList<int> rows = rowsNamed(labels, name.trimmed());
                // A name must lead to exactly one row. None and several get different messages,
                // because a shared label can be settled by typing it as --list prints it.
                if (rows.size() != 1)
                    return usage(rows.isEmpty() ? QStringLiteral("--by: no row is named \"%1\"").arg(name)
                                                : QStringLiteral("--by: \"%1\" names %2 rows; give the label "
                                                                 "as --list prints it")
                                                      .arg(name)
                                                      .arg(rows.size()));
                request.by.append(rows.constFirst());
            }
        }
        // fail() is used here rather than setupFailure(), so the status chosen by writeReport() is
        // kept and missing files can be told from a page that was not made.
        if (auto error = writeReport(plan, request))
            return fail(*error);
        return ExitOk;
    }

    const UserEnvironment user = readUserEnvironment();
    BatchRunOptions run;
    run.settingsDir = user.settingsDir();
    run.hosted = user.hosted;
    run.executable = parser.value(exeOption);

    // The warnings come before the --print branch, so a trial printout gives them as well as a
    // real run.
    warnOverwrites(plan);
    // Printing only names the settings folder: it need not exist.
    if (parser.isSet(printOption)) {
        // Seed and coverage go to standard error, which keeps standard output to what printRun()
        // writes. Without a study the coverage text is empty and the line is left out.
        if (!coverage.isEmpty())
            QTextStream(stderr) << "quenlor-batch: seed " << request.sampling.seed << ". " << coverage
                                << '\n';
        if (auto error = printRun(setup, run))
            return fail(*error);
        return ExitOk;
    }
    // The folder is created after --print has returned, so printing leaves the disk as it was.
    // Submitting, splitting, running jobs and the plain run come after this point.
    QDir().mkpath(run.settingsDir);
    if (wantsSubmit(parser))
        return submitToCluster(parser, setup, run.settingsDir, run.executable);
    if (parser.isSet(splitOption)) {
        // splitRun() returns either an error or a result in one variant. The error is ruled out
        // first, which makes the std::get below certain to find a SplitResult.
        const auto split = splitRun(setup, run, parser.value(splitOption));
        if (const auto *error = std::get_if<BatchError>(&split))
            return fail(*error);
        const SplitResult &written = std::get<SplitResult>(split);
        // Standard output stays free for scripts; what to do next goes with the other words.
        QTextStream(stderr) << "quenlor-batch: " << written.jobs
                            << (written.jobs == 1 ? " job written to " : " jobs written to ")
                            << QDir::toNativeSeparators(written.folder)
                            << "; submit with: " << slurmCommand(written.folder) << '\n';
        return ExitOk;
    }
    if (wantsRunJobs(parser))
        return runJobs(parser, setup, run.settingsDir, run.executable);
    // The check stands after submit, split and run-jobs, so those are not refused here for lack of
    // --exe. A hosted run needs no executable, because its command lines go to standard output.
    if (!run.hosted && run.executable.isEmpty())
        return usage(QStringLiteral("a standalone run needs --exe (GNS_APPLICATION is not set)"));
    // Reached when no other mode has returned: this is the run itself, and an error it returns
    // decides the exit status.
    if (auto error = runBatch(setup, run))
        return fail(*error);
    return ExitOk;
}
